#include "backend/BackendClient.h"

#include "BuildConfig.h"
#include "backend/AccessTokenSource.h"
#include "backend/CurlConnectionPool.h"
#include "backend/CurlRoute.h"
#include "backend/CurlUpload.h"
#include "backend/DatabaseRequests.h"
#include "backend/JsonFields.h"
#include "backend/ResumableUpload.h"
#include "backend/UploadBodyDevice.h"
#include "backend/UploadControl.h"
#include "common/Log.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSysInfo>
#include <memory>

namespace {

// Reserved characters that keep their meaning inside one query name or value are encoded;
// "+" too, which servers may read as a space.
QByteArray encodeQueryComponent(const QString &text)
{
    return QUrl::toPercentEncoding(text, "!$'()*,/:?@");
}

QUrl appendingPath(QUrl url, const QString &path)
{
    QString base = url.path(QUrl::FullyDecoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QString tail = path;
    while (tail.startsWith(QLatin1Char('/')))
        tail.remove(0, 1);
    url.setPath(base + QLatin1Char('/') + tail, QUrl::DecodedMode);
    return url;
}

QString servicePath(BackendClient::Service service)
{
    switch (service) {
    case BackendClient::Service::Auth:
        return QStringLiteral("auth/v1");
    case BackendClient::Service::Database:
        return QStringLiteral("rest/v1");
    case BackendClient::Service::Storage:
        return QStringLiteral("storage/v1");
    }
    Q_UNREACHABLE();
}

// Whether a finished reply has no complete HTTP reply to offer. Qt also reports statuses of
// 400 and above as errors; those replies are complete and go to the caller.
bool endedWithoutReply(const QNetworkReply &reply)
{
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return true;
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError)
        return false;
    const bool connectionOrProxy = error < QNetworkReply::ContentAccessDenied;
    return connectionOrProxy || error == QNetworkReply::ContentReSendError
        || error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
}

// Whether the connection closed before the whole body came. Qt sometimes ends such a reply
// without an error, when the close arrives together with the last bytes it read. A compressed
// body is counted before it is unpacked, and a HEAD reply states the length of a body it
// leaves out.
bool isCutShort(const QNetworkReply &reply, const QByteArray &body)
{
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() && body.size() < length.toLongLong()
        && reply.rawHeader("Content-Encoding").isEmpty()
        && reply.operation() != QNetworkAccessManager::HeadOperation;
}

[[noreturn]] void throwReplyError(BackendClient::Service service, BackendReply reply)
{
    if (service == BackendClient::Service::Database) {
        if (auto error = DatabaseError::fromBody(reply.body)) {
            error->setHttpStatus(reply.status);
            throw *error;
        }
    } else if (service == BackendClient::Service::Storage) {
        if (auto error = StorageRequestError::fromBody(reply.body)) {
            error->setHttpStatus(reply.status);
            throw *error;
        }
    }
    throw ReplyStatusError(std::move(reply));
}

// The reply of a finished network reply, or the error of one that ended without a complete
// reply.
BackendReply takeReply(QNetworkReply &reply, const UploadBodyDevice *bodyDevice, bool networkGone)
{
    if (bodyDevice && bodyDevice->sourceBroken())
        throw UploadSourceError(bodyDevice->errorString());
    if (endedWithoutReply(reply)) {
        const QNetworkReply::NetworkError error = reply.error();
        if (error == QNetworkReply::OperationCanceledError)
            throw networkGone ? TransportError::cancelled() : TransportError::timedOut();
        // The connection closed before the reply (and the body could not go out a second time,
        // or a proxy reset it): one text, whatever the protocol's own words were.
        const TransportFailure failure = TransportError::failureOf(error);
        if (failure == TransportFailure::NetworkConnectionLost)
            throw TransportError(failure, TransportError::connectionLost().description(), error);
        throw TransportError(failure, reply.errorString(), error);
    }

    BackendReply result;
    result.status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const QNetworkReply::RawHeaderPair &pair : reply.rawHeaderPairs())
        result.headers.set(pair.first, pair.second);
    result.body = reply.readAll();
    if (isCutShort(reply, result.body))
        throw TransportError(TransportFailure::NetworkConnectionLost,
                             TransportError::connectionLost().description(),
                             QNetworkReply::RemoteHostClosedError);
    return result;
}

struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

} // namespace

BackendClient::BackendClient(const QUrl &baseURL, const QString &publishableKey,
                             QNetworkAccessManager *network, QObject *parent)
    : BackendClient(baseURL, publishableKey, network, Options(), parent)
{
}

BackendClient::BackendClient(const QUrl &baseURL, const QString &publishableKey,
                             QNetworkAccessManager *network, Options options, QObject *parent)
    : QObject(parent)
    , m_baseURL(baseURL)
    , m_publishableKey(publishableKey)
    , m_options(std::move(options))
    , m_network(network)
    , m_uploadConnections(std::make_shared<CurlConnectionPool>())
{
    const QByteArray key = publishableKey.toUtf8();
    m_defaultHeaders.set("X-Client-Info", clientInfo());
    m_defaultHeaders.set("Authorization", "Bearer " + key);
    m_defaultHeaders.set("Apikey", key);
    if (network)
        connect(network, &QObject::destroyed, this, &BackendClient::cancelUploads);
}

BackendClient::~BackendClient()
{
    cancelUploads();
}

void BackendClient::cancelUploads()
{
    for (const QPointer<CurlUpload> &upload : std::as_const(m_uploads)) {
        if (upload)
            upload->cancel();
    }
}

QUrl BackendClient::serviceURL(Service service) const
{
    return appendingPath(m_baseURL, servicePath(service));
}

QByteArray BackendClient::clientInfo()
{
    return QStringLiteral("stowy/%1; platform=%2; platform-version=%3; runtime=qt; "
                          "runtime-version=%4")
        .arg(QLatin1String(BuildConfig::version), QSysInfo::productType(),
             QSysInfo::productVersion(), QLatin1String(qVersion()))
        .toUtf8();
}

QUrl BackendClient::requestURL(Service service, const BackendRequest &request) const
{
    if (request.url.isValid())
        return request.url;
    QUrl url = appendingPath(serviceURL(service), request.path);
    QByteArray query;
    for (const QueryItem &item : request.query) {
        if (!query.isEmpty())
            query += '&';
        query += encodeQueryComponent(item.name);
        if (item.value)
            query += '=' + encodeQueryComponent(*item.value);
    }
    url.setQuery(query.isEmpty() ? QString() : QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

QCoro::Task<QList<QJsonObject>> BackendClient::readRows(QString table, QList<QueryItem> query)
{
    const BackendReply reply
        = co_await send(Service::Database, DatabaseRequests::readRows(table, query));
    co_return JsonFields::parseArrayOfObjects(reply.body);
}

QCoro::Task<> BackendClient::insertRow(QString table, QJsonObject record)
{
    co_await send(Service::Database, DatabaseRequests::insertRow(table, record));
}

QCoro::Task<QList<QJsonObject>> BackendClient::deleteRows(QString table, QList<QueryItem> query)
{
    const BackendReply reply
        = co_await send(Service::Database, DatabaseRequests::deleteRows(table, query));
    co_return JsonFields::parseArrayOfObjects(reply.body);
}

QCoro::Task<BackendClient::DatedRows> BackendClient::readDatedRows(QString table,
                                                                   QList<QueryItem> query)
{
    const BackendReply reply
        = co_await send(Service::Database, DatabaseRequests::readRows(table, query));
    co_return DatedRows{JsonFields::parseArrayOfObjects(reply.body),
                        parseHttpDate(reply.headers.value("Date"))};
}

QCoro::Task<BackendReply> BackendClient::callProcedure(QString name, QJsonObject arguments)
{
    co_return co_await send(Service::Database, DatabaseRequests::callProcedure(name, arguments));
}

QCoro::Task<UploadedObject> BackendClient::uploadObject(QString bucket, QString path,
                                                        UploadSource data, QString contentType,
                                                        QString cacheControl, bool upsert,
                                                        UploadControl *control)
{
    UploadControl ownControl;
    const QPointer<UploadControl> following = control ? control : &ownControl;
    if (data.size() > StorageRequests::resumableChunkBytes) {
        ResumableUpload upload(this, resumableUploadURL(),
                               {bucket, path, contentType, cacheControl, upsert}, std::move(data),
                               following);
        QCoro::Task<UploadedObject> uploading = upload.run();
        co_return co_await uploading;
    }
    BackendRequest request
        = StorageRequests::uploadObject(bucket, path, data, contentType, cacheControl, upsert);
    request.control = following;
    request.progressTotal = data.size();
    QCoro::Task<BackendReply> sending = send(Service::Storage, std::move(request));
    const BackendReply reply = co_await sending;
    if (following)
        following->reportProgress(data.size(), data.size());
    co_return StorageRequests::decodeUpload(reply.body);
}

QCoro::Task<BackendReply> BackendClient::sendStorageRequest(BackendRequest request)
{
    return send(Service::Storage, std::move(request));
}

QUrl BackendClient::resumableUploadURL() const
{
    QUrl base = m_baseURL;
    static const QRegularExpression hosted(QStringLiteral("^([a-z0-9]+)\\.supabase\\.co$"));
    const QRegularExpressionMatch match = hosted.match(base.host());
    if (base.scheme() == QLatin1String("https") && match.hasMatch())
        base.setHost(match.captured(1) + QLatin1String(".storage.supabase.co"));
    return appendingPath(appendingPath(base, servicePath(Service::Storage)),
                         QStringLiteral("upload/resumable"));
}

QCoro::Task<bool> BackendClient::removeObject(QString bucket, QString path)
{
    try {
        co_await send(Service::Storage, StorageRequests::removeObject(bucket, path));
    } catch (const StorageRequestError &error) {
        if (error.statusCode() == QLatin1String("404"))
            co_return false;
        throw;
    }
    co_return true;
}

QCoro::Task<BackendReply> BackendClient::sendAuthRequest(BackendRequest request)
{
    return send(Service::Auth, std::move(request));
}

RetryPolicy BackendClient::retryPolicy(Service service, const QByteArray &method) const
{
    switch (service) {
    case Service::Auth:
        return RetryPolicy::authRequest(method);
    case Service::Database:
        return method == "GET" || method == "HEAD" ? RetryPolicy::databaseRead()
                                                   : RetryPolicy::none();
    case Service::Storage:
        return RetryPolicy::none();
    }
    Q_UNREACHABLE();
}

QCoro::Task<BackendReply> BackendClient::send(Service service, BackendRequest request)
{
    const RetryPolicy policy = retryPolicy(service, request.method);
    // Each attempt checks that the client still lives: a retry may come after a long wait.
    QPointer<BackendClient> self(this);
    RequestAttempt attempt = [self, service, request, header = policy.retryCountHeader](int retry) {
        if (!self)
            throw TransportError::cancelled();
        return self->sendOnce(service, request, retry, header);
    };
    BackendReply reply = co_await sendWithRetries(policy, m_options.retryWait, std::move(attempt));
    if (service != Service::Auth && !reply.isSuccess())
        throwReplyError(service, std::move(reply));
    co_return reply;
}

QCoro::Task<std::optional<QString>> BackendClient::accessToken()
{
    if (!m_tokenSource)
        co_return std::nullopt;
    // Nothing means signed out: the publishable key is the bearer. A failure fails the request:
    // sent with the publishable key in place of the user's token, it would be refused or,
    // worse, answered as for nobody.
    co_return co_await m_tokenSource->currentAccessToken();
}

QCoro::Task<BackendReply> BackendClient::sendOnce(Service service, BackendRequest request,
                                                  int retry, QByteArray retryCountHeader)
{
    QPointer<BackendClient> self(this);
    HeaderFields headers = m_defaultHeaders;
    headers.merge(request.headers);
    std::optional<QString> token;
    if (service != Service::Auth)
        token = co_await accessToken();
    if (!self || !m_network)
        throw TransportError::cancelled();
    if (token)
        headers.set("Authorization", "Bearer " + token->toUtf8());
    if (request.body.isPresent() && !headers.contains("Content-Type"))
        headers.set("Content-Type", "application/json");
    if (retry > 0 && !retryCountHeader.isEmpty())
        headers.set(retryCountHeader, QByteArray::number(retry));
    if (request.body.isStreamed()) {
        QCoro::Task<BackendReply> sending = sendStreamed(
            requestURL(service, request), request.method.toUpper(), headers, request);
        co_return co_await sending;
    }

    QNetworkRequest networkRequest(requestURL(service, request));
    for (const HeaderFields::Field &field : headers.fields())
        networkRequest.setRawHeader(field.first, field.second);
    networkRequest.setTransferTimeout(int(m_options.transferTimeout.count()));

    QPointer<QNetworkReply> reply = startRequest(networkRequest, request);
    // The body device, if any, is a child of the reply and lives as long as it.
    QPointer<UploadBodyDevice> bodyDevice = reply->findChild<UploadBodyDevice *>();
    const auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [reply = reply.data(), tooLarge](qint64 received, qint64) {
                if (received > maxReplyBodySize && !*tooLarge) {
                    *tooLarge = true;
                    reply->abort();
                }
            });
    co_await reply.data();
    // The network access manager deletes its replies when it goes away.
    if (!reply)
        throw TransportError::cancelled();
    const std::unique_ptr<QNetworkReply, DeleteLater> finished(reply.data());
    if (*tooLarge) {
        stowyLog(QStringLiteral("refused a reply of the backend larger than %1 bytes")
                     .arg(maxReplyBodySize));
        throw DecodingError(DecodingError::Reason::Malformed);
    }
    // Nothing here aborts a reply, so a cancelled one ran into the transfer time-out, unless the
    // client or the network access manager went away under it.
    const bool networkGone = !self || !m_network;
    co_return takeReply(*finished, bodyDevice, networkGone);
}

QNetworkReply *BackendClient::startRequest(QNetworkRequest networkRequest,
                                           const BackendRequest &request)
{
    const QByteArray method = request.method.toUpper();
    const RequestBody &body = request.body;
    // Qt sends a request again by itself when its connection closes before the reply. That is
    // harmless for idempotent methods but could repeat an insert or a procedure call, so every
    // other request goes out with a body that cannot be rewound, which Qt does not resend.
    static const QList<QByteArray> idempotentMethods
        = {"GET", "HEAD", "OPTIONS", "TRACE", "PUT", "DELETE"};
    if (!idempotentMethods.contains(method)) {
        networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        networkRequest.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        QIODevice *device = body.openDevice(nullptr);
        QNetworkReply *reply = m_network->sendCustomRequest(networkRequest, method, device);
        device->setParent(reply);
        return reply;
    }
    if (body.isPresent())
        return m_network->sendCustomRequest(networkRequest, method, body.bytes());
    if (method == "GET")
        return m_network->get(networkRequest);
    if (method == "HEAD")
        return m_network->head(networkRequest);
    if (method == "DELETE")
        return m_network->deleteResource(networkRequest);
    return m_network->sendCustomRequest(networkRequest, method);
}

// The upload is owned here and nowhere else: whatever ends the coroutine ends it. The client
// only cancels it when it goes away; this coroutine must not touch the client after the wait.
QCoro::Task<BackendReply> BackendClient::sendStreamed(QUrl url, QByteArray method,
                                                      HeaderFields headers, BackendRequest request)
{
    const std::optional<CurlRoute> route = CurlRoute::forUrl(url, *m_network);
    if (!route) {
        throw TransportError(
            TransportFailure::CannotFindHost,
            QCoreApplication::translate("QNetworkAccessManager", "No suitable proxy found"),
            QNetworkReply::ProxyNotFoundError);
    }
    CurlTransfer::Request transfer{
        .method = std::move(method),
        .url = url,
        .headers = std::move(headers),
        .body = std::unique_ptr<UploadBodyDevice>(request.body.openDevice(nullptr)),
        .idleTimeout = m_options.transferTimeout,
        .route = *route,
        .bodySent = {},
        .connections = m_uploadConnections,
        .maxReplyBodyBytes = maxReplyBodySize,
    };
    const auto upload = std::make_unique<CurlUpload>(std::move(transfer));
    m_uploads.removeIf([](const QPointer<CurlUpload> &running) { return running.isNull(); });
    m_uploads.append(upload.get());
    if (UploadControl *control = request.control) {
        if (control->isCancelled())
            throw TransportError::cancelled();
        connect(control, &UploadControl::cancelRequested, upload.get(), &CurlUpload::cancel);
        connect(upload.get(), &CurlUpload::bodyProgressed, control,
                [control, offset = request.progressOffset, total = request.progressTotal](
                    qint64 sent) { control->reportProgress(offset + sent, total); });
    }
    upload->start();
    co_await qCoro(upload.get(), &CurlUpload::finished);
    co_return upload->takeReply();
}
