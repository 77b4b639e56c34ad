#pragma once

#include "backend/BackendRequest.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// The requests of the database (REST) service. Every one carries "Accept: application/json"
// and "Content-Type: application/json", reads included, and never "Prefer".
namespace DatabaseRequests {

// GET <table> with query in its order; the reply is a JSON array of row objects.
BackendRequest readRows(const QString &table, const QList<QueryItem> &query);
// POST <table> with record as one JSON object; the reply body is not read.
BackendRequest insertRow(const QString &table, const QJsonObject &record);
// POST rpc/<name> with arguments as one JSON object; the reply body is not read.
BackendRequest callProcedure(const QString &name, const QJsonObject &arguments);

} // namespace DatabaseRequests
