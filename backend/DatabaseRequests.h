#pragma once

#include "backend/BackendRequest.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// The requests of the database (REST) service. Every one carries "Accept: application/json"
// and "Content-Type: application/json", reads included; only a delete carries "Prefer".
namespace DatabaseRequests {

// GET <table> with query in its order; the reply is a JSON array of row objects.
BackendRequest readRows(const QString &table, const QList<QueryItem> &query);
// POST <table> with record as one JSON object; the reply body is not read.
BackendRequest insertRow(const QString &table, const QJsonObject &record);
// DELETE <table> with query (its filters) in its order and "Prefer: return=representation"; the
// reply is a JSON array of the rows deleted, none when none matched.
BackendRequest deleteRows(const QString &table, const QList<QueryItem> &query);
// POST rpc/<name> with arguments as one JSON object; the reply body is not read.
BackendRequest callProcedure(const QString &name, const QJsonObject &arguments);

} // namespace DatabaseRequests
