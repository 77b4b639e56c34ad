#pragma once

#include "backend/BackendErrors.h"
#include "backend/BackendReply.h"
#include "backend/BackendRequest.h"
#include "backend/HeaderFields.h"
#include "backend/RetryPolicy.h"
#include "backend/StorageRequests.h"
#include "backend/UploadSource.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>

class AccessTokenSource;
class CurlConnectionPool;
class CurlUpload;
class UploadControl;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The one client of the backend service (auth, database and storage APIs). Every request goes
// out through send(): the service URL with the request's path and query, the default headers
// ("X-Client-Info", "Authorization" and "Apikey" with the publishable key) overridden by the
// request's own, the signed-in user's access token as bearer for database and storage, a JSON
// "Content-Type" for bodies without one, the transfer time-out and the service's retry policy.
// Database and storage replies outside 200-299 are thrown as DatabaseError,
// StorageRequestError or ReplyStatusError; a request without a reply throws TransportError.
//
// Requests go out through the network access manager, except those with a streamed body (file
// uploads), which are sent with libcurl: Qt's HTTP stack moves a body in small pieces, several
// times slower. Both take the same proxy and trust the same authorities, send the same header
// fields, and fail with the same errors.
//
// Coroutines of the client may outlive it: a request whose client is gone before it is sent
// ends with a cancellation, and so does an upload under way when the client goes.
class BackendClient : public QObject
{
    Q_OBJECT

public:
    enum class Service { Auth, Database, Storage };

    // Replies are read whole. None of the backend's comes near this size; a larger one is
    // refused (a DecodingError and one log line) rather than held in memory.
    static constexpr qint64 maxReplyBodySize = 32 * 1024 * 1024;

    struct Options
    {
        // The idle time-out of a request: it fails when nothing moves for this long.
        std::chrono::milliseconds transferTimeout = std::chrono::seconds(60);
        RetryWait retryWait = waitOnTimer;
    };

    // network is the process's one network access manager; it must outlive the client.
    BackendClient(const QUrl &baseURL, const QString &publishableKey,
                  QNetworkAccessManager *network, QObject *parent = nullptr);
    BackendClient(const QUrl &baseURL, const QString &publishableKey,
                  QNetworkAccessManager *network, Options options, QObject *parent = nullptr);
    ~BackendClient() override;

    QUrl baseURL() const { return m_baseURL; }
    QString publishableKey() const { return m_publishableKey; }
    // The base URL with "/auth/v1", "/rest/v1" or "/storage/v1" appended.
    QUrl serviceURL(Service service) const;
    const HeaderFields &defaultHeaders() const { return m_defaultHeaders; }
    // "stowy/<version>; platform=...; platform-version=...; runtime=qt; runtime-version=...".
    static QByteArray clientInfo();

    // Where database and storage requests get the access token. Not owned: it must outlive
    // the client or be replaced by nullptr first. Without one the publishable key is the bearer.
    void setAccessTokenSource(AccessTokenSource *source) { m_tokenSource = source; }

    // Database: rows of table matching query (retried after 503, 520 and transport failures).
    QCoro::Task<QList<QJsonObject>> readRows(QString table, QList<QueryItem> query);
    // The same, with the time the server's clock showed when it answered (its "Date" header),
    // when it said.
    struct DatedRows
    {
        QList<QJsonObject> rows;
        std::optional<QDateTime> serverTime;
    };
    QCoro::Task<DatedRows> readDatedRows(QString table, QList<QueryItem> query);
    // Database: one row inserted; any 2xx is success, whatever the body. Never retried.
    QCoro::Task<> insertRow(QString table, QJsonObject record);
    // Database: the rows of table matching query deleted (those the user may delete); answers
    // them, none when nothing matched. Never retried.
    QCoro::Task<QList<QJsonObject>> deleteRows(QString table, QList<QueryItem> query);
    // Database: the procedure called; any 2xx is success, and its reply is answered. Never
    // retried.
    QCoro::Task<BackendReply> callProcedure(QString name, QJsonObject arguments);
    // Storage: data uploaded to bucket at path, streamed: up to
    // StorageRequests::resumableChunkBytes as one multipart request (never retried), more as a
    // resumable upload (see ResumableUpload). control, when given, hears of the bytes sent and
    // of the resumable upload's resume point, may give a resume point to go on from, and
    // cancels the upload.
    QCoro::Task<UploadedObject> uploadObject(QString bucket, QString path, UploadSource data,
                                             QString contentType, QString cacheControl, bool upsert,
                                             UploadControl *control = nullptr);
    // Storage: request sent with the client's common steps; replies outside 200-299 are thrown.
    QCoro::Task<BackendReply> sendStorageRequest(BackendRequest request);
    // Where resumable uploads are created. A hosted project ("https://<ref>.supabase.co") takes
    // them at its storage host ("https://<ref>.storage.supabase.co"), which is made for large
    // files; any other base URL is used as it is.
    QUrl resumableUploadURL() const;

    // Storage: the object at path in bucket deleted. False when there was none to delete (the
    // service answers a missing object and another user's alike). Never retried.
    QCoro::Task<bool> removeObject(QString bucket, QString path);

    // Auth: request sent to the auth service with the default headers (the request's own win),
    // the "Content-Type" rule, the time-out and the auth retry policy, but without the access
    // token step. The reply comes back whatever its status: the auth component reads its own
    // error replies. Throws TransportError when no reply came.
    QCoro::Task<BackendReply> sendAuthRequest(BackendRequest request);

    // The full URL of request to service: service URL, path component, query in order.
    QUrl requestURL(Service service, const BackendRequest &request) const;

private:
    QCoro::Task<BackendReply> send(Service service, BackendRequest request);
    QCoro::Task<BackendReply> sendOnce(Service service, BackendRequest request, int retry,
                                       QByteArray retryCountHeader);
    QCoro::Task<std::optional<QString>> accessToken();
    QNetworkReply *startRequest(QNetworkRequest networkRequest, const BackendRequest &request);
    QCoro::Task<BackendReply> sendStreamed(QUrl url, QByteArray method, HeaderFields headers,
                                           BackendRequest request);
    void cancelUploads();
    RetryPolicy retryPolicy(Service service, const QByteArray &method) const;

    const QUrl m_baseURL;
    const QString m_publishableKey;
    const Options m_options;
    QPointer<QNetworkAccessManager> m_network;
    HeaderFields m_defaultHeaders;
    AccessTokenSource *m_tokenSource = nullptr;
    QList<QPointer<CurlUpload>> m_uploads;
    // Shared with the uploads under way, which may end after the client.
    std::shared_ptr<CurlConnectionPool> m_uploadConnections;
};
