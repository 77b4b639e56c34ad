/*
 * Runs a CurlTransfer on a std::thread of its own and brings its results back to this object's
 * thread. start() launches the worker, which blocks in run() and then posts the outcome through a
 * queued call that stores it and emits finished(). Progress from the worker is coalesced through
 * an atomic flag, so at most one bodyProgressed() is queued at a time. takeReply() turns the
 * stored outcome into a reply or a thrown error.
 */
#include "backend/CurlUpload.h"

#include "backend/CurlErrors.h"
#include "backend/UploadBodyDevice.h"
#include "common/Log.h"

CurlUpload::CurlUpload(CurlTransfer::Request request, QObject *parent)
    : QObject(parent)
    , m_url(request.url)
    , m_transfer([this](CurlTransfer::Request request) {
        request.bodySent = [this](qint64 sentBytes) { noteBodySent(sentBytes); };
        return request;
    }(std::move(request)))
{
}

CurlUpload::~CurlUpload()
{
    // Cancelling first lets run() return promptly, so the join does not wait on a live transfer.
    cancel();
    if (m_worker.joinable())
        m_worker.join();
}

void CurlUpload::start()
{
    Q_ASSERT(!m_worker.joinable());
    m_worker = std::thread([this] {
        CurlTransfer::Outcome outcome = m_transfer.run();
        // Handed over on this object's thread; dropped with the object if it is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, outcome = std::move(outcome)]() mutable {
                m_outcome = std::move(outcome);
                m_finished = true;
                Q_EMIT finished();
            },
            Qt::QueuedConnection);
    });
}

void CurlUpload::noteBodySent(qint64 sentBytes)
{
    m_sentBytes = sentBytes;
    // With counts of 100, 200 and 300 arriving before the queued call runs, only one call is
    // queued, and it emits 300.
    if (m_progressQueued.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before emitting, so a count that arrives during the emit queues a fresh
            // call.
            m_progressQueued = false;
            Q_EMIT bodyProgressed(m_sentBytes);
        },
        Qt::QueuedConnection);
}

void CurlUpload::cancel()
{
    m_transfer.cancel();
}

BackendReply CurlUpload::takeReply()
{
    Q_ASSERT(m_finished);
    switch (m_outcome.end) {
    case CurlTransfer::Outcome::End::Replied:
        return std::move(m_outcome.reply);
    case CurlTransfer::Outcome::End::SourceBroken:
        throw UploadSourceError(m_transfer.body().errorString());
    case CurlTransfer::Outcome::End::Cancelled:
        throw TransportError::cancelled();
    case CurlTransfer::Outcome::End::TimedOut:
        throw TransportError::timedOut();
    case CurlTransfer::Outcome::End::ReplyTooLarge:
        stowyLog(QStringLiteral("refused a reply of the backend larger than %1 bytes")
                     .arg(m_transfer.maxReplyBodyBytes()));
        // A reply larger than allowed is reported as a malformed reply.
        throw DecodingError(DecodingError::Reason::Malformed);
    case CurlTransfer::Outcome::End::Failed:
        break;
    }
    // Failed maps libcurl's code to the same error Qt's stack would give.
    throw CurlErrors::transportError(m_outcome, m_url);
}
