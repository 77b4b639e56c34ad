#pragma once

#include "backend/BackendReply.h"
#include "backend/CurlTransfer.h"

#include <QObject>
#include <atomic>
#include <thread>

// A CurlTransfer run on a worker thread of its own, told on this object's thread by finished().
// Destroying it (or cancel()) aborts the transfer, closes its connection and waits for the
// worker, which returns promptly.
class CurlUpload : public QObject
{
    Q_OBJECT

public:
    explicit CurlUpload(CurlTransfer::Request request, QObject *parent = nullptr);
    ~CurlUpload() override;

    void start();
    void cancel();
    bool isFinished() const { return m_finished; }
    // After finished(): the reply, whatever its status. Throws UploadSourceError when the body's
    // source broke, else TransportError when no whole reply came.
    BackendReply takeReply();

Q_SIGNALS:
    void finished();
    // More of the body went out: sentBytes of it so far. Coalesced: while one is on its way to
    // this object's thread, later counts only update the value it carries.
    void bodyProgressed(qint64 sentBytes);

private:
    void noteBodySent(qint64 sentBytes);

    const QUrl m_url;
    std::atomic<qint64> m_sentBytes = 0;
    std::atomic<bool> m_progressQueued = false;
    CurlTransfer m_transfer;
    CurlTransfer::Outcome m_outcome;
    std::thread m_worker;
    bool m_finished = false;
};
