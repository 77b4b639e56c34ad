/*
 * Sets the local server up and routes each request. start makes the data folder owner-only, loads
 * or creates the signing and dev secrets, opens the SQLite file and listens on 127.0.0.1. It then
 * builds the services from references to the database, clock, signer, gateway and object store, so
 * those come first, and last it may add demo data. Each request passes through handle, which turns
 * exceptions into 500 and stamps a Date header, and then through dispatch. dispatch refuses
 * non-loopback Host headers, checks the API key and body size, and routes by path prefix to auth,
 * rest or storage, or otherwise to the dev service.
 */
#include "devserver/Server.h"

#include "devserver/AuthService.h"
#include "devserver/Clock.h"
#include "devserver/Console.h"
#include "devserver/Database.h"
#include "devserver/DevService.h"
#include "devserver/Gateway.h"
#include "devserver/HttpServer.h"
#include "devserver/Jwt.h"
#include "devserver/Mailbox.h"
#include "devserver/ObjectStore.h"
#include "devserver/RestService.h"
#include "devserver/ResumableUploads.h"
#include "devserver/Secrets.h"
#include "devserver/Seed.h"
#include "devserver/StorageService.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonObject>
#include <QRegularExpression>

namespace DevServer {

namespace {

constexpr char databaseFileName[] = "stowy-devserver.sqlite";
constexpr char objectsFolderName[] = "objects";
constexpr char resumableFolderName[] = "resumable";

// The part of a path below prefix ("/auth/v1/otp" below "/auth/v1/" is "otp"), if it is there.
std::optional<QString> below(const QString &path, QLatin1String prefix)
{
    // A plain prefix match. "/auth/v1" without the trailing slash is not below "/auth/v1/", and
    // "/auth/v1/" itself gives an empty remainder.
    if (!path.startsWith(prefix))
        return std::nullopt;
    return path.mid(prefix.size());
}

} // namespace

Server::Server(ServerOptions options, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_clock(clock)
{
}

Server::~Server() = default;

bool Server::start(QString *error)
{
    QDir data(m_options.dataDir);
    // The data folder is the user's alone, also one made earlier by someone else's mkdir: it
    // holds the secrets.
    if ((!data.exists() && !QDir().mkpath(data.absolutePath()))
        || !QFile::setPermissions(data.absolutePath(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | QFileDevice::ExeOwner)) {
        *error = QStringLiteral("Cannot create the data folder ") + data.absolutePath()
            + QStringLiteral(" or make it owner-only");
        return false;
    }
    // A secret given in the options wins. Otherwise the file's secret, made on the first start, is
    // used run after run.
    if (m_options.jwtSecret.isEmpty()) {
        m_options.jwtSecret = loadOrMakeSecret(QLatin1String(jwtSecretFileName), error);
        if (m_options.jwtSecret.isEmpty())
            return false;
    }
    // The dev secret always comes from the data folder. An empty answer means loadOrMakeSecret has
    // already filled error.
    const QByteArray devSecret = loadOrMakeSecret(QLatin1String(devSecretFileName), error);
    if (devSecret.isEmpty())
        return false;

    m_database = std::make_unique<Database>();
    if (!m_database->open(data.filePath(QLatin1String(databaseFileName)), error))
        return false;

    // The handlers capture this. m_http is owned through its QObject parent rather than a
    // unique_ptr.
    m_http = new HttpServer([this](const HttpRequest &request) { return handle(request); }, this);
    // The limit depends on the request's route; see bodyLimit.
    m_http->setBodyLimit([this](const HttpRequest &head) { return bodyLimit(head); });
    if (!m_http->listen(QHostAddress::LocalHost, m_options.port)) {
        *error = QStringLiteral("Cannot listen on 127.0.0.1:%1: %2")
                     .arg(m_options.port)
                     .arg(m_http->errorString());
        return false;
    }

    m_jwt = std::make_unique<Jwt>(m_options.jwtSecret, m_clock);
    m_gateway = std::make_unique<Gateway>(m_options.publishableKey, *m_jwt);
    m_mailbox = std::make_unique<Mailbox>(m_options.console);
    m_objects = std::make_unique<ObjectStore>(*m_database, m_clock,
                                              data.filePath(QLatin1String(objectsFolderName)));
    // url() is read here, after listen, so the service gets the port m_http reports rather than 0.
    m_auth = std::make_unique<AuthService>(*m_database, m_clock, *m_jwt, *m_gateway, *m_mailbox,
                                           m_options, url(), devSecret);
    m_rest = std::make_unique<RestService>(*m_database, m_clock, *m_gateway);
    m_resumable = std::make_unique<ResumableUploads>(
        *m_objects, m_clock, data.filePath(QLatin1String(resumableFolderName)),
        m_options.maxObjectSize);
    m_storage = std::make_unique<StorageService>(*m_gateway, *m_objects, m_options.maxObjectSize,
                                                 *m_resumable);
    m_dev = std::make_unique<DevService>(*m_database, *m_mailbox, devSecret);

    // A failure while seeding ends start as any other setup failure does. The services already
    // built stay until the Server is destroyed.
    if (m_options.seed) {
        try {
            if (seedDemoData(*m_database, m_clock, m_auth->users()) && m_options.console)
                printLine(QStringLiteral("stowy-devserver: added the demo user %1 with projects")
                              .arg(QLatin1String(AuthService::demoEmail)));
        } catch (const std::exception &failure) {
            *error
                = QStringLiteral("Cannot add the demo data: ") + QString::fromUtf8(failure.what());
            return false;
        }
    }
    return true;
}

quint16 Server::port() const
{
    return m_http ? m_http->port() : 0;
}

QUrl Server::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

const Mailbox &Server::mailbox() const
{
    return *m_mailbox;
}

QByteArray Server::loadOrMakeSecret(const QString &fileName, QString *error) const
{
    const QString path = QDir(m_options.dataDir).filePath(fileName);
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Cannot read ") + path;
            return {};
        }
        // trimmed drops the newline written with the secret and any whitespace added by editing,
        // so the length check counts only the secret itself.
        const QByteArray secret = file.readAll().trimmed();
        if (secret.size() < ServerOptions::minSecretLength) {
            *error = path
                + QStringLiteral(" is too short to be a secret; delete it to have a new one made");
            return {};
        }
        return secret;
    }
    // Made once per data folder, readable by its owner only from the first byte, and put in
    // place by a rename so that a crash never leaves half a secret.
    const QByteArray secret = Secrets::randomToken(48);
    // The random suffix keeps two starts on the same folder from sharing a temporary file, and
    // NewOnly refuses to open one that already exists.
    QFile temporary(path + QStringLiteral(".new-") + Secrets::randomHex(4));
    // write must report every byte, which is the secret plus one newline.
    if (!temporary.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || temporary.write(secret + '\n') != secret.size() + 1 || !temporary.flush()) {
        *error = QStringLiteral("Cannot write ") + path;
        temporary.remove();
        return {};
    }
    temporary.close();
    // QFile::rename refuses when the target exists. If another process made the secret in the
    // meantime, this start fails rather than replacing it.
    if (!temporary.rename(path)) {
        *error = QStringLiteral("Cannot write ") + path;
        temporary.remove();
        return {};
    }
    return secret;
}

bool Server::isLoopbackHost(const QByteArray &host)
{
    QByteArray name = host.trimmed().toLower();
    // "[::1]:8080", "127.0.0.1:8080", "localhost:8080": the port, when given, is digits.
    const qsizetype colon = name.lastIndexOf(':');
    // A colon after the last ']' starts a port. In a bare "[::1]" the last colon lies inside the
    // brackets and is kept.
    if (colon >= 0 && colon > name.lastIndexOf(']')) {
        const QByteArray port = name.mid(colon + 1);
        // An empty or non-numeric port, as in "localhost:" or "localhost:x", refuses the host.
        if (port.isEmpty() || !std::all_of(port.cbegin(), port.cend(), [](char c) {
                return c >= '0' && c <= '9';
            }))
            return false;
        name.truncate(colon);
    }
    // An empty name falls through to the quad test and fails it.
    if (name == "localhost")
        return true;
    if (name.startsWith('[') && name.endsWith(']'))
        return name == "[::1]";
    // Dotted quads only: "127.1" or "2130706433" are names a resolver would have to read.
    static const QRegularExpression quad(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    if (!quad.match(QString::fromLatin1(name)).hasMatch())
        return false;
    QHostAddress address;
    return address.setAddress(QString::fromLatin1(name)) && address.isLoopback()
        && address.protocol() == QAbstractSocket::IPv4Protocol;
}

// Only routes under /storage/v1/ ask the storage service. Its answer never goes below the default,
// so small storage requests keep the usual allowance.
qint64 Server::bodyLimit(const HttpRequest &head) const
{
    if (below(head.path, QLatin1String("/storage/v1/")))
        return std::max(m_storage->bodyLimit(head), HttpServer::defaultBodyLimit);
    return HttpServer::defaultBodyLimit;
}

HttpResponse Server::handle(const HttpRequest &request)
{
    HttpResponse response;
    try {
        response = dispatch(request);
    } catch (const std::exception &failure) {
        // Failures no request can cause (disk full, a broken database file).
        printLine(QStringLiteral("stowy-devserver: %1 %2 failed: %3")
                      .arg(QString::fromLatin1(request.method), request.path,
                           QString::fromUtf8(failure.what())));
        response = HttpResponse::json(
            500, QJsonObject{{QStringLiteral("message"), QStringLiteral("Internal server error")}});
    }
    // As the hosted backend's proxy does; the app reads the server's clock from it.
    response.setHeader("Date", httpDate(m_clock.now()));
    // The request is logged after the Date header is set and with the final status, including a
    // 500 from the catch above.
    if (m_options.logRequests) {
        // The path only: query items can carry sign-in secrets.
        printLine(QStringLiteral("%1 %2 %3")
                      .arg(QString::fromLatin1(request.method), request.path)
                      .arg(response.status));
    }
    return response;
}

HttpResponse Server::dispatch(const HttpRequest &request)
{
    // A page from elsewhere that a rebound DNS name points at this port names that other host.
    if (!isLoopbackHost(request.header("Host"))) {
        return HttpResponse::json(
            421,
            QJsonObject{{QStringLiteral("message"),
                         QStringLiteral("stowy-devserver answers only requests addressed to "
                                        "localhost, 127.0.0.1 or [::1]")}});
    }
    const QString &path = request.path;
    const auto auth = below(path, QLatin1String("/auth/v1/"));
    const auto rest = below(path, QLatin1String("/rest/v1/"));
    const auto storage = below(path, QLatin1String("/storage/v1/"));

    // Paths outside the three API prefixes go to the dev service and skip the API-key and
    // body-size checks below.
    if (!auth && !rest && !storage)
        return m_dev->handle(request, path);
    // Only auth routes that AuthService counts as browser pages skip the key check. Every other
    // API route must pass it first.
    const bool browserPage = auth && AuthService::isBrowserRoute(request, *auth);
    if (!browserPage) {
        if (auto refusal = m_gateway->checkApiKey(request))
            return *refusal;
    }
    // Storage receives oversized bodies and answers them itself, while other routes get 413 here.
    // Because this comes after the key check, a request with a bad key is refused for the key
    // first.
    if (request.bodyTooLarge && !storage) {
        return HttpResponse::json(
            413,
            QJsonObject{{QStringLiteral("message"), QStringLiteral("Request body too large")}});
    }
    if (auth)
        return m_auth->handle(request, *auth);
    if (rest)
        return m_rest->handle(request, *rest);
    return m_storage->handle(request, *storage);
}

} // namespace DevServer
