/*
 * Lends libcurl multi handles out and takes them back under one mutex, keeping at most maximumIdle
 * idle handles.
 */
#include "backend/CurlConnectionPool.h"

CurlConnectionPool::~CurlConnectionPool()
{
    // Only idle handles are cleaned up here; a handle still lent out is not freed.
    for (CURLM *multi : m_idle)
        curl_multi_cleanup(multi);
}

CURLM *CurlConnectionPool::take()
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            CURLM *multi = m_idle.back();
            m_idle.pop_back();
            return multi;
        }
    }
    // The handle is created after the lock is released, so other threads are not held while it is
    // made.
    return curl_multi_init();
}

void CurlConnectionPool::giveBack(CURLM *multi)
{
    // A null handle from a failed take() is ignored.
    if (!multi)
        return;
    {
        const std::lock_guard lock(m_mutex);
        if (m_idle.size() < maximumIdle) {
            m_idle.push_back(multi);
            return;
        }
    }
    // With two handles already idle, a third one given back is freed, outside the lock.
    curl_multi_cleanup(multi);
}
