#pragma once

#include "devserver/HttpMessage.h"

namespace DevServer {

class Database;
class Mailbox;

// Helpers for scripts and the demo, outside the backend's own APIs: the latest sign-in e-mail
// per address (GET /dev/mail), every saved item (GET /dev/items) and a short page at "/".
// /dev/* hands out sign-in codes and everyone's items, so it answers only requests that carry
// the run's secret; any local program or web page could otherwise read them.
class DevService
{
public:
    DevService(Database &database, const Mailbox &mailbox, QByteArray devSecret);

    // path is the whole request path.
    HttpResponse handle(const HttpRequest &request, const QString &path);

private:
    HttpResponse mail(const HttpRequest &request) const;
    HttpResponse items() const;

    Database &m_database;
    const Mailbox &m_mailbox;
    QByteArray m_devSecret;
};

} // namespace DevServer
