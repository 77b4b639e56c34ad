#pragma once

#include "devserver/HttpMessage.h"

#include <QString>

namespace DevServer {

// A refusal of the database API, in its JSON form: "code", "message", "details", "hint".
struct RestError
{
    int status = 400;
    QString code;
    QString message;
    QString details; // null in the reply when empty
    QString hint; // null in the reply when empty

    HttpResponse reply() const;

    // The refusal of a row-level security check: 401 for anonymous callers, 403 for users.
    static RestError rowSecurity(bool anonymous, const QString &table);
    static RestError parse(const QString &what, const QString &value, const QString &details = {});
    static RestError unknownColumn(const QString &table, const QString &column);
    static RestError badValue(const QString &typeName, const QString &value);
};

} // namespace DevServer
