#pragma once

#include "devserver/HttpMessage.h"
#include "devserver/Procedures.h"
#include "devserver/RowWriter.h"

namespace DevServer {

class Clock;
class Database;
class Gateway;
struct Caller;
struct TableSchema;

// The database API below "/rest/v1": reads, inserts and deletes of the tables in Schema, and
// the procedures. A user reads, writes and deletes only their own rows; anonymous callers read
// nothing and write nothing. Deleting a row deletes the rows that reference it (an item's
// filings with the item).
class RestService
{
public:
    RestService(Database &database, const Clock &clock, const Gateway &gateway);

    // route is the path below "/rest/v1/", e.g. "projects" or "rpc/save_item".
    HttpResponse handle(const HttpRequest &request, const QString &route);

private:
    HttpResponse route(const HttpRequest &request, const QString &route);
    HttpResponse read(const TableSchema &table, const HttpRequest &request, const Caller &caller);
    HttpResponse insert(const TableSchema &table, const HttpRequest &request, const Caller &caller);
    HttpResponse remove(const TableSchema &table, const HttpRequest &request, const Caller &caller);
    HttpResponse call(const QString &name, const HttpRequest &request, const Caller &caller);

    Database &m_database;
    const Gateway &m_gateway;
    RowWriter m_writer;
    Procedures m_procedures;
};

} // namespace DevServer
