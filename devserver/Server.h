#pragma once

#include "devserver/HttpMessage.h"
#include "devserver/ServerOptions.h"

#include <QObject>
#include <QUrl>
#include <memory>

namespace DevServer {

class AuthService;
class Clock;
class Database;
class DevService;
class Gateway;
class HttpServer;
class Jwt;
class Mailbox;
class ObjectStore;
class RestService;
class ResumableUploads;
class StorageService;

// stowy-devserver: the auth, database and storage APIs the app relies on, on 127.0.0.1, with
// its data in one folder (SQLite file, objects, signing secret, the run's secret).
class Server : public QObject
{
    Q_OBJECT

public:
    explicit Server(ServerOptions options, const Clock &clock, QObject *parent = nullptr);
    ~Server() override;

    // Opens the data folder and listens; on failure says why in error.
    bool start(QString *error);

    quint16 port() const;
    // "http://127.0.0.1:<port>", the API base URL clients use.
    QUrl url() const;
    const ServerOptions &options() const { return m_options; }
    const Mailbox &mailbox() const;

    // Files in the data folder: the signing secret (unless given) and the run's secret, which
    // /dev/* and the provider page ask for.
    static constexpr char jwtSecretFileName[] = "jwt-secret";
    static constexpr char devSecretFileName[] = "dev-secret";
    // Where requests to /dev/* carry the run's secret.
    static constexpr char devSecretHeader[] = "X-Stowy-Dev-Secret";

private:
    HttpResponse handle(const HttpRequest &request);
    HttpResponse dispatch(const HttpRequest &request);
    qint64 bodyLimit(const HttpRequest &head) const;
    // The secret in fileName of the data folder; made there, owner-only, when missing.
    QByteArray loadOrMakeSecret(const QString &fileName, QString *error) const;

    // Whether host (a "Host" header) names this machine's loopback interface.
    static bool isLoopbackHost(const QByteArray &host);

    ServerOptions m_options;
    const Clock &m_clock;
    std::unique_ptr<Database> m_database;
    std::unique_ptr<Jwt> m_jwt;
    std::unique_ptr<Gateway> m_gateway;
    std::unique_ptr<Mailbox> m_mailbox;
    std::unique_ptr<ObjectStore> m_objects;
    std::unique_ptr<AuthService> m_auth;
    std::unique_ptr<RestService> m_rest;
    std::unique_ptr<ResumableUploads> m_resumable;
    std::unique_ptr<StorageService> m_storage;
    std::unique_ptr<DevService> m_dev;
    HttpServer *m_http = nullptr;
};

} // namespace DevServer
