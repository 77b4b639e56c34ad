#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace DevServer {

// What a server is started with. The command line fills it; tests set it directly.
struct ServerOptions
{
    QString dataDir; // SQLite file, objects folder and the generated signing secret
    quint16 port = 54321; // 0 picks a free port
    QString publishableKey; // expected in "Apikey" (and accepted as an anonymous bearer)
    QByteArray jwtSecret; // empty: read from, or generated into, the data folder
    QStringList redirectUrls {QStringLiteral("stowy://login-callback")}; // allowed "redirect_to"
    QString siteUrl; // where a refused "redirect_to" leads; empty: the server's root
    qint64 tokenLifetime = 3600; // seconds an access token lives
    qint64 emailInterval = 60; // seconds between two sign-in e-mails to one address
    qint64 codeLifetime = 3600; // seconds an e-mailed code or link stays valid
    qint64 flowStateLifetime = 300; // seconds a code-exchange flow lives
    qint64 maxObjectSize = 50 * 1024 * 1024; // bytes of one stored object
    bool seed = false; // add the demo user, projects and profile when missing
    bool console = true; // print sign-in e-mails and notes to standard output
    bool logRequests = false; // print one line per request (method, path, status)
    QString portFile; // written with the port once listening, when set

    static constexpr qsizetype minSecretLength = 32;
};

} // namespace DevServer
