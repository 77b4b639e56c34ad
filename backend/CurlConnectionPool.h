#pragma once

#include <curl/curl.h>
#include <mutex>
#include <vector>

// The open connections of one client's streamed uploads, kept between its transfers: the pieces
// of a resumable upload then go over the connection the previous piece used, where each would
// otherwise pay a new TCP and TLS handshake. libcurl keeps idle connections in a multi handle's
// cache, and a multi handle serves one transfer at a time, so the pool lends each transfer a
// handle of its own and takes it back when the transfer ends. Thread-safe: transfers run on
// worker threads.
class CurlConnectionPool
{
public:
    CurlConnectionPool() = default;
    ~CurlConnectionPool();
    CurlConnectionPool(const CurlConnectionPool &) = delete;
    CurlConnectionPool &operator=(const CurlConnectionPool &) = delete;

    // An idle handle, the most recently used first (its connections are the likeliest to be
    // open still), or a new one; null when libcurl cannot make one.
    CURLM *take();
    // The handle back, with no transfer left in it.
    void giveBack(CURLM *multi);

private:
    // Uploads run one after another; a few spare handles cover a burst of them.
    static constexpr std::size_t maximumIdle = 2;

    std::mutex m_mutex;
    std::vector<CURLM *> m_idle;
};
