#include "backend/ResumableUpload.h"

#include "backend/BackendClient.h"
#include "backend/BackendErrors.h"
#include "backend/UploadControl.h"
#include "common/Log.h"

namespace {

// Failed pieces in a row after which the upload gives up for this attempt: the server was
// asked each time and the upload did not move.
constexpr int mostFailuresInARow = 3;

// The status an error stands for: a storage error's own "statusCode" where it gives one (the
// service may answer 400 for all of them), else the reply's.
int statusOf(const BackendError &error)
{
    if (const auto *storage = dynamic_cast<const StorageRequestError *>(&error)) {
        bool ok = false;
        const int code = storage->statusCode().value_or(QString()).toInt(&ok);
        if (ok)
            return code;
    }
    return error.httpStatus();
}

int statusOf(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const TransportError &) {
        return 0;
    } catch (const BackendError &error) {
        return statusOf(error);
    } catch (...) {
    }
    return 0;
}

bool isLostReply(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const TransportError &error) {
        return error.failure() != TransportFailure::Cancelled;
    } catch (...) {
    }
    return false;
}

// Uploads expire; the server then answers that it does not know them.
bool isGone(int status)
{
    return status == 404 || status == 410;
}

// An "Upload-Offset" field: a whole number from 0 to most.
qint64 offsetField(const BackendReply &reply, qint64 least, qint64 most)
{
    bool ok = false;
    const qint64 offset = reply.headers.value("Upload-Offset").toLongLong(&ok);
    if (!ok || offset < least || offset > most)
        throw DecodingError(DecodingError::Reason::Malformed);
    return offset;
}

// An upload's address as it is used: on the endpoint's host, over the endpoint's scheme and port,
// for it is sent the user's token with every piece. Empty when it is on another host. Both a
// new address from the server and one kept from an earlier attempt go through this.
QUrl onEndpointHost(const QUrl &endpoint, const QUrl &address)
{
    if (!address.isValid() || address.host().isEmpty() || address.host() != endpoint.host())
        return {};
    QUrl checked = address;
    checked.setScheme(endpoint.scheme());
    checked.setPort(endpoint.port());
    return checked;
}

bool isBrokenSource(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const UploadSourceError &) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace

ResumableUpload::ResumableUpload(BackendClient *client, QUrl endpoint, Target target,
                                 UploadSource data, UploadControl *control)
    : m_client(client)
    , m_endpoint(std::move(endpoint))
    , m_target(std::move(target))
    , m_data(std::move(data))
    , m_control(control)
{
}

BackendClient &ResumableUpload::client() const
{
    if (!m_client || !m_control)
        throw TransportError::cancelled();
    return *m_client;
}

QCoro::Task<UploadedObject> ResumableUpload::run()
{
    const qint64 size = m_data.size();
    QUrl uploadURL;
    qint64 offset = 0;
    client(); // throws when the client or the control is gone already
    if (const std::optional<UploadControl::ResumePoint> point = m_control->resumePoint()) {
        uploadURL = onEndpointHost(m_endpoint, point->uploadURL);
        if (uploadURL.isEmpty()) {
            // Kept on disk, so checked as a new one is before anything goes to it.
            stowyLog(QStringLiteral("a kept upload address is not on the storage host; the "
                                    "upload starts again from the beginning"));
            m_control->setResumePoint(std::nullopt);
        } else {
            QCoro::Task<qint64> asking = recover({}, uploadURL);
            offset = co_await asking;
            if (offset < 0)
                uploadURL.clear();
            else
                confirm(uploadURL, offset);
        }
    }
    int failuresInARow = 0;
    while (true) {
        if (!m_control || m_control->isCancelled()) {
            if (uploadURL.isValid()) {
                QCoro::Task<> ending = endOnServer(uploadURL);
                co_await ending;
            }
            throw TransportError::cancelled();
        }
        if (!uploadURL.isValid()) {
            QCoro::Task<QUrl> creating = create();
            uploadURL = co_await creating;
            offset = 0;
            confirm(uploadURL, offset);
        }
        if (offset >= size)
            break;
        std::exception_ptr failure;
        try {
            // Checked before each piece too, so that no piece of another version goes at all.
            if (m_data.hasChanged())
                throw UploadSourceError(UploadSource::changedText());
            QCoro::Task<qint64> appending = append(uploadURL, offset);
            offset = co_await appending;
            failuresInARow = 0;
            confirm(uploadURL, offset);
            continue;
        } catch (...) {
            failure = std::current_exception();
        }
        if (m_control && m_control->isCancelled())
            continue;
        // Pieces of two versions of a file never make one object: the piece under way was cut
        // off before its end, and the upload is ended.
        if (isBrokenSource(failure)) {
            QCoro::Task<> ending = endOnServer(uploadURL);
            co_await ending;
            std::rethrow_exception(failure);
        }
        if (++failuresInARow >= mostFailuresInARow)
            std::rethrow_exception(failure);
        qint64 serverOffset = -1;
        try {
            QCoro::Task<qint64> recovering = recover(failure, uploadURL);
            serverOffset = co_await recovering;
        } catch (const TransportError &unasked) {
            // The server cannot be reached to ask either: what stopped the upload is the lost
            // piece, and its reason is the one a single request would have given.
            if (unasked.failure() == TransportFailure::Cancelled || !isLostReply(failure))
                throw;
            std::rethrow_exception(failure);
        }
        if (serverOffset < 0) {
            uploadURL.clear();
        } else {
            if (serverOffset > offset)
                failuresInARow = 0;
            offset = serverOffset;
            confirm(uploadURL, offset);
        }
    }
    co_return UploadedObject{
        m_target.bucket + u'/' + StorageRequests::normalizedObjectPath(m_target.path), QString()};
}

// What the server holds of uploadURL after failure (none: a resume point of an earlier
// attempt), or -1 when it no longer knows that upload and a new one must be made.
QCoro::Task<qint64> ResumableUpload::recover(std::exception_ptr failure, QUrl uploadURL)
{
    const int status = failure ? statusOf(failure) : 0;
    // 409: the piece did not start where the server's bytes end.
    if (failure && !isLostReply(failure) && status != 409 && !isGone(status))
        std::rethrow_exception(failure);
    if (!isGone(status)) {
        try {
            QCoro::Task<qint64> offset = serverOffset(uploadURL);
            co_return co_await offset;
        } catch (const BackendError &error) {
            if (!isGone(statusOf(error)))
                throw;
        }
    }
    stowyLog(QStringLiteral("the server no longer knows an unfinished upload; it starts again "
                            "from the beginning"));
    co_return -1;
}

QCoro::Task<QUrl> ResumableUpload::create()
{
    BackendRequest request = StorageRequests::createResumableUpload(
        m_target.bucket, m_target.path, m_data.size(), m_target.contentType, m_target.cacheControl,
        m_target.upsert);
    request.url = m_endpoint;
    BackendReply reply;
    try {
        QCoro::Task<BackendReply> sending = client().sendStorageRequest(std::move(request));
        reply = co_await sending;
    } catch (const StorageRequestError &) {
        throw;
    } catch (const BackendError &error) {
        if (error.httpStatus() != 409)
            throw;
        // An object of that path exists: told as the single request tells it.
        StorageRequestError exists(error.description(), QStringLiteral("409"),
                                   QStringLiteral("Duplicate"));
        exists.setHttpStatus(409);
        throw exists;
    }
    // The upload's address: on the server that made it, and never over a weaker scheme.
    const QByteArray field = reply.headers.value("Location");
    const QUrl location = field.isEmpty()
        ? QUrl()
        : onEndpointHost(m_endpoint,
                         m_endpoint.resolved(QUrl::fromEncoded(field, QUrl::StrictMode)));
    if (location.isEmpty())
        throw DecodingError(DecodingError::Reason::Missing);
    co_return location;
}

QCoro::Task<qint64> ResumableUpload::serverOffset(QUrl uploadURL)
{
    QCoro::Task<BackendReply> asking
        = client().sendStorageRequest(StorageRequests::askUploadOffset(uploadURL));
    const BackendReply reply = co_await asking;
    co_return offsetField(reply, 0, m_data.size());
}

QCoro::Task<qint64> ResumableUpload::append(QUrl uploadURL, qint64 offset)
{
    const qint64 length = std::min(StorageRequests::resumableChunkBytes, m_data.size() - offset);
    BackendRequest request
        = StorageRequests::appendToUpload(uploadURL, offset, m_data.slice(offset, length));
    request.control = m_control;
    request.progressOffset = offset;
    request.progressTotal = m_data.size();
    QCoro::Task<BackendReply> sending = client().sendStorageRequest(std::move(request));
    const BackendReply reply = co_await sending;
    co_return offsetField(reply, offset + 1, offset + length);
}

// Best effort: an upload the server keeps expires there anyway.
QCoro::Task<> ResumableUpload::endOnServer(QUrl uploadURL)
{
    if (!m_client)
        co_return;
    try {
        QCoro::Task<BackendReply> ending
            = m_client->sendStorageRequest(StorageRequests::endUpload(uploadURL));
        co_await ending;
    } catch (const BackendError &) {
    }
    if (m_control)
        m_control->setResumePoint(std::nullopt);
}

void ResumableUpload::confirm(const QUrl &uploadURL, qint64 offset)
{
    if (!m_control)
        return;
    m_control->setResumePoint(UploadControl::ResumePoint{uploadURL, offset});
    m_control->reportProgress(offset, m_data.size());
}
