#pragma once

#include "backend/BackendReply.h"
#include "backend/CurlTransfer.h"

#include <QObject>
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

private:
    const QUrl m_url;
    CurlTransfer m_transfer;
    CurlTransfer::Outcome m_outcome;
    std::thread m_worker;
    bool m_finished = false;
};
