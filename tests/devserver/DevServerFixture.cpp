/*
 * Implements the devserver test helpers: a fixture that runs a DevServer::Server on a loopback
 * port from a temporary folder, a blocking HTTP client for it, and sign-in and project helpers
 * built on that client. The fixture keeps the options its server started with, real port included,
 * so restart() brings up a fresh server on the same port and data. DevServerClient::send spins a
 * local event loop until the reply finishes or timeoutMs passes, which is also when the in-process
 * server gets to answer. signInByCode and addProject chain client calls and return empty results
 * when a status is not the one expected.
 */
#include "devserver/DevServerFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTimer>
#include <QUuid>

namespace DevServerTest {

namespace {

// Unpadded URL-safe base64: 24 bytes give 32 characters and 64 bytes give 86.
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The uninitialized array is fully overwritten by the system generator before it is returned.
QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes;
}

} // namespace

// Defaults are set first and configure runs after them, so a test's changes win; port 0 lets the
// server pick a free port.
DevServerFixture::DevServerFixture(const std::function<void(DevServer::ServerOptions &)> &configure)
{
    DevServer::ServerOptions options;
    options.dataDir = m_dir.path();
    options.port = 0;
    // A random key for each fixture: the 32 base64 characters of 24 bytes, cut to 31 after the
    // prefix.
    options.publishableKey
        = QStringLiteral("sb_publishable_") + base64Url(randomBytes(24)).left(31);
    options.console = false;
    if (configure)
        configure(options);
    m_server = std::make_unique<DevServer::Server>(options, m_clock);
    // The server is not started when the temporary folder could not be made; m_running then stays
    // false.
    m_running = m_dir.isValid() && m_server->start(&m_error);
    // The bound port replaces 0 in the kept options, so url() and restart() use the real port.
    m_options = options;
    m_options.port = m_server->port();
}

// Destroying the server is what stops it; the kept options and the data folder stay for restart().
void DevServerFixture::stop()
{
    m_server.reset();
    m_running = false;
}

bool DevServerFixture::restart()
{
    // A new server from the kept options and the same clock object, so time the test has moved
    // carries over.
    m_server = std::make_unique<DevServer::Server>(m_options, m_clock);
    m_running = m_server->start(&m_error);
    return m_running;
}

DevServerFixture::~DevServerFixture() = default;

QUrl DevServerFixture::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_options.port));
}

QString DevServerFixture::publishableKey() const
{
    return m_options.publishableKey;
}

QString DevServerFixture::dataDir() const
{
    return m_dir.path();
}

QByteArray DevServerFixture::devSecret() const
{
    return readDevSecret(dataDir());
}

std::optional<DevServer::Mail> DevServerFixture::latestMail(const QString &email) const
{
    // Dereferences m_server, so it needs a server to exist: after stop() only once restart() has
    // made one.
    return m_server->mailbox().latest(email);
}

QByteArray HttpReply::header(QByteArrayView name) const
{
    // Case-insensitive linear search: the first matching header wins, and an absent one gives an
    // empty array.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QJsonObject HttpReply::object() const
{
    // A body that is not a JSON object gives an empty object rather than an error; array() works
    // the same way for arrays.
    return QJsonDocument::fromJson(body).object();
}

QJsonArray HttpReply::array() const
{
    return QJsonDocument::fromJson(body).array();
}

QByteArray readDevSecret(const QString &dataDir)
{
    QFile file(QDir(dataDir).filePath(QLatin1String(DevServer::Server::devSecretFileName)));
    // Trimmed so a trailing newline in the file never reaches the header; empty when the file
    // cannot be opened.
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// The bearer starts as the publishable key until setBearer replaces it, for instance with a user's
// access token.
DevServerClient::DevServerClient(QUrl baseUrl, QString publishableKey, QByteArray devSecret)
    : m_baseUrl(std::move(baseUrl))
    , m_publishableKey(std::move(publishableKey))
    , m_devSecret(std::move(devSecret))
    , m_bearer(m_publishableKey.toUtf8())
{
}

void DevServerClient::setBearer(const QByteArray &bearer)
{
    m_bearer = bearer;
}

HttpReply DevServerClient::send(const QByteArray &method, const QString &pathAndQuery,
                                const QByteArray &body, const Headers &extra)
{
    // The base URL and path are joined as text, so pathAndQuery must start with "/" and be encoded
    // already; strict parsing leaves a malformed one as an invalid URL.
    QNetworkRequest request(QUrl(m_baseUrl.toString() + pathAndQuery, QUrl::StrictMode));
    // Redirects are not followed, so tests see the 3xx status and its Location header instead of
    // the target's reply.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    Headers headers{{"apikey", m_publishableKey.toUtf8()}, {"Authorization", "Bearer " + m_bearer}};
    // The dev secret is added only when known and only for paths under /dev/.
    if (!m_devSecret.isEmpty() && pathAndQuery.startsWith(QLatin1String("/dev/")))
        headers.append({DevServer::Server::devSecretHeader, m_devSecret});
    // Each extra header first removes any header of the same name, case-insensitively, then is
    // added only if non-empty; for example {"Authorization", ""} sends no Authorization header at
    // all.
    for (const auto &[name, value] : extra) {
        headers.removeIf([&name](const auto &entry) {
            return entry.first.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (!value.isEmpty())
            headers.append({name, value});
    }
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);

    // HEAD by its name: a custom verb would wait for the body its Content-Length announces.
    QNetworkReply *reply = method == "HEAD" ? m_network.head(request)
                                            : m_network.sendCustomRequest(request, method, body);
    // Whichever comes first, the finished signal or the time-out, quits the loop; the server in
    // this process answers while it runs.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();

    HttpReply result;
    // A reply still unfinished means the time-out fired: the request is aborted and status stays
    // 0.
    if (!reply->isFinished()) {
        reply->abort();
        result.transportError = QStringLiteral("no reply within %1 ms").arg(timeoutMs);
    } else {
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.headers = reply->rawHeaderPairs();
        result.body = reply->readAll();
        // Status 0 on a finished reply means no HTTP response came, as with a refused connection
        // after stop(); an HTTP error status keeps its body and leaves transportError empty.
        if (result.status == 0)
            result.transportError = reply->errorString();
    }
    reply->deleteLater();
    return result;
}

HttpReply DevServerClient::get(const QString &pathAndQuery, const Headers &extra)
{
    return send("GET", pathAndQuery, {}, extra);
}

HttpReply DevServerClient::post(const QString &pathAndQuery, const QJsonObject &body,
                                const Headers &extra)
{
    // The JSON content type goes first, so a Content-Type among the extras replaces it in send.
    Headers headers{{"Content-Type", "application/json"}};
    headers.append(extra);
    return send("POST", pathAndQuery, QJsonDocument(body).toJson(QJsonDocument::Compact), headers);
}

PkcePair PkcePair::make()
{
    // 64 random bytes give an 86-character verifier; the challenge is the unpadded base64url
    // SHA-256 of the verifier's text.
    const QString verifier = base64Url(randomBytes(64));
    return {verifier,
            base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256))};
}

std::optional<SignedInUser> signInByCode(DevServerClient &client, const QString &email,
                                         QString *failure)
{
    // Writes the step's name, status, body and any transport error into failure when given, and
    // returns nullopt so each step can return it directly.
    const auto fail = [failure](const QString &why, const HttpReply &reply) {
        if (failure)
            *failure = why + QStringLiteral(": ") + QString::number(reply.status) + u' '
                + QString::fromUtf8(reply.body) + reply.transportError;
        return std::nullopt;
    };
    const HttpReply otp
        = client.post(QStringLiteral("/auth/v1/otp"),
                      {{QStringLiteral("email"), email}, {QStringLiteral("create_user"), true}});
    // Each step must answer 200, or the chain stops there.
    if (otp.status != 200)
        return fail(QStringLiteral("otp"), otp);
    // The code is read from the mailbox on this /dev/ path, which needs the client to carry the
    // run's secret.
    const HttpReply mail = client.get(QStringLiteral("/dev/mail?email=")
                                      + QString::fromLatin1(QUrl::toPercentEncoding(email)));
    if (mail.status != 200)
        return fail(QStringLiteral("mail"), mail);
    const HttpReply verify = client.post(
        QStringLiteral("/auth/v1/verify"),
        {{QStringLiteral("email"), email},
         {QStringLiteral("token"), mail.object().value(QStringLiteral("code")).toString()},
         {QStringLiteral("type"), QStringLiteral("email")}});
    if (verify.status != 200)
        return fail(QStringLiteral("verify"), verify);
    const QJsonObject reply = verify.object();
    // Fields missing from the verify reply come out empty; the whole reply is kept as tokenReply.
    return SignedInUser{
        reply.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(),
        email, reply.value(QStringLiteral("access_token")).toString().toUtf8(),
        reply.value(QStringLiteral("refresh_token")).toString(), reply};
}

QString addProject(DevServerClient &client, const QString &ownerId, const QString &title)
{
    // The id is made here and sent with the row, so the caller knows it without reading the reply.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const HttpReply reply = client.post(
        QStringLiteral("/rest/v1/projects"),
        QJsonObject{{"id", id}, {"title", title}, {"owner_id", ownerId}, {"position", 0}});
    // Only 201 counts as created; any other status, including 0 from a transport failure, gives an
    // empty id.
    return reply.status == 201 ? id : QString();
}

} // namespace DevServerTest
