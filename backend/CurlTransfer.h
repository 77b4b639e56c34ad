#pragma once

#include "backend/BackendReply.h"
#include "backend/CurlRoute.h"
#include "backend/HeaderFields.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <curl/curl.h>
#include <functional>
#include <limits>
#include <memory>

class CurlConnectionPool;
class UploadBodyDevice;

// One request with a streamed body, sent with libcurl: the body is pulled from its device in
// large pieces straight into libcurl's upload buffer, over HTTP/2 where a TLS server offers it,
// else HTTP/1.1. run() blocks until the transfer ends, so it runs on a worker thread; cancel()
// may be called from any thread and ends run() promptly, closing the connection.
class CurlTransfer
{
public:
    struct Request
    {
        QByteArray method;
        QUrl url;
        HeaderFields headers; // every field but Host and Content-Length
        std::unique_ptr<UploadBodyDevice> body;
        // The transfer fails when nothing was sent or received for this long.
        std::chrono::milliseconds idleTimeout;
        CurlRoute route;
        // Told, on the worker thread, each time more of the body has gone out (bytes so far).
        std::function<void(qint64)> bodySent;
        // Where the connection is taken from and left open for the next transfer; without one
        // the connection closes with the transfer.
        std::shared_ptr<CurlConnectionPool> connections;
        // The most bytes of reply body taken in: the transfer stops at the first byte beyond.
        qint64 maxReplyBodyBytes = std::numeric_limits<qint64>::max();
    };

    struct Outcome
    {
        enum class End {
            Replied, // a whole reply came, whatever its status
            Failed, // libcurl's code says why
            TimedOut, // nothing moved for the idle time-out
            Cancelled,
            SourceBroken, // the body's source shrank or could not be read
            ReplyTooLarge, // the reply's body went beyond maxReplyBodyBytes
        };
        End end = End::Failed;
        CURLcode code = CURLE_OK;
        long certificateVerifyResult = 0; // OpenSSL's verify result of the server's chain
        QByteArray errorText; // libcurl's words for a failure
        BackendReply reply;
    };

    explicit CurlTransfer(Request request);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer &) = delete;
    CurlTransfer &operator=(const CurlTransfer &) = delete;

    Outcome run();
    void cancel();
    const UploadBodyDevice &body() const { return *m_request.body; }
    qint64 maxReplyBodyBytes() const { return m_request.maxReplyBodyBytes; }

private:
    using Clock = std::chrono::steady_clock;

    bool configure();
    static size_t readBody(char *buffer, size_t size, size_t count, void *transfer);
    static size_t receiveBody(char *data, size_t size, size_t count, void *transfer);
    static size_t receiveHeader(char *data, size_t size, size_t count, void *transfer);
    static int noteProgress(void *transfer, curl_off_t downloadTotal, curl_off_t downloaded,
                            curl_off_t uploadTotal, curl_off_t uploaded);

    Request m_request;
    CURL *m_easy = nullptr;
    CURLM *m_multi = nullptr;
    curl_slist *m_headerLines = nullptr;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    std::atomic<bool> m_cancelled = false;
    bool m_replyTooLarge = false;
    Clock::time_point m_lastMovement;
    curl_off_t m_uploaded = 0;
    curl_off_t m_downloaded = 0;
    BackendReply m_reply;
};
