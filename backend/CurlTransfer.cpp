#include "backend/CurlTransfer.h"

#include "backend/CurlConnectionPool.h"
#include "backend/UploadBodyDevice.h"

#include <QLocale>
#include <algorithm>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

using namespace std::chrono_literals;

// The body is pulled and written in pieces this large: few calls per megabyte, and a bounded
// amount in memory whatever the size of the file.
constexpr long uploadBufferBytes = 512 * 1024;

// How long a connection left open by an earlier transfer may be taken for the next one. The
// pieces of an upload follow each other within milliseconds; a connection idle for longer may
// have died unseen (the computer slept, the network changed), and a request on it would only
// fail after the idle time-out.
constexpr long reuseConnectionsIdleForSeconds = 20;

// What the socket may hold that has not gone out yet. Without a bound the kernel takes megabytes
// of the body at once, progress runs seconds ahead of the link and then stands still while they
// drain; bytes in flight are not bounded by it, so fast links stay fast.
constexpr int unsentBytesLimit = 128 * 1024;

int limitUnsentBytes(void *, curl_socket_t socket, curlsocktype purpose)
{
    if (purpose == CURLSOCKTYPE_IPCXN)
        setsockopt(socket, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unsentBytesLimit,
                   sizeof unsentBytesLimit);
    return CURL_SOCKOPT_OK;
}

void initializeCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The language fields Qt's HTTP stack adds to every request, for a request that looks the same
// whichever stack sent it.
QByteArray qtAcceptLanguage()
{
    const QString locale = QLocale::system().name().replace(u'_', u'-');
    if (locale == QLatin1String("C"))
        return "en,*";
    if (locale.startsWith(QLatin1String("en-")))
        return (locale + QLatin1String(",*")).toLatin1();
    return (locale + QLatin1String(",en,*")).toLatin1();
}

// Qt's defaults where the request has none of its own: a user agent, the languages, and on
// HTTP/1.1 a persistent connection. The encodings are asked for by libcurl (which then decodes
// them, as Qt does); libcurl's own "Accept" and "Expect: 100-continue" are not sent.
curl_slist *headerLines(const HeaderFields &requestHeaders)
{
    HeaderFields headers{{"Connection", "Keep-Alive"},
                         {"Accept-Language", qtAcceptLanguage()},
                         {"User-Agent", "Mozilla/5.0"},
                         {"Accept", QByteArray()},
                         {"Expect", QByteArray()}};
    headers.merge(requestHeaders);
    curl_slist *lines = nullptr;
    for (const HeaderFields::Field &field : headers.fields()) {
        // "Name:" removes a field libcurl would add; "Name;" sends one without a value.
        const bool removal = field.second.isEmpty() && !requestHeaders.contains(field.first);
        const QByteArray line = field.second.isEmpty() ? field.first + (removal ? ":" : ";")
                                                       : field.first + ": " + field.second;
        lines = curl_slist_append(lines, line.constData());
    }
    return lines;
}

} // namespace

CurlTransfer::CurlTransfer(Request request)
    : m_request(std::move(request))
{
    initializeCurlOnce();
    m_easy = curl_easy_init();
    m_multi = m_request.connections ? m_request.connections->take() : curl_multi_init();
}

CurlTransfer::~CurlTransfer()
{
    if (m_multi && m_easy)
        curl_multi_remove_handle(m_multi, m_easy);
    if (m_easy)
        curl_easy_cleanup(m_easy);
    if (m_request.connections)
        m_request.connections->giveBack(m_multi);
    else if (m_multi)
        curl_multi_cleanup(m_multi);
    curl_slist_free_all(m_headerLines);
}

bool CurlTransfer::configure()
{
    if (!m_easy || !m_multi)
        return false;
    const QByteArray url = m_request.url.toEncoded();
    m_headerLines = headerLines(m_request.headers);
    const bool failed = curl_easy_setopt(m_easy, CURLOPT_URL, url.constData())
        || curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https")
        || curl_easy_setopt(m_easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS))
        || curl_easy_setopt(m_easy, CURLOPT_POST, 1L)
        || (m_request.method != "POST"
            && curl_easy_setopt(m_easy, CURLOPT_CUSTOMREQUEST, m_request.method.constData()))
        || curl_easy_setopt(m_easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body().size()))
        || curl_easy_setopt(m_easy, CURLOPT_UPLOAD_BUFFERSIZE, uploadBufferBytes)
        || curl_easy_setopt(m_easy, CURLOPT_READFUNCTION, &CurlTransfer::readBody)
        || curl_easy_setopt(m_easy, CURLOPT_READDATA, this)
        || curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headerLines)
        || (!m_request.headers.contains("Accept-Encoding")
            && curl_easy_setopt(m_easy, CURLOPT_ACCEPT_ENCODING, "zstd, br, gzip, deflate"))
        || curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::receiveBody)
        || curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this)
        || curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &CurlTransfer::receiveHeader)
        || curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this)
        || curl_easy_setopt(m_easy, CURLOPT_NOPROGRESS, 0L)
        || curl_easy_setopt(m_easy, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::noteProgress)
        || curl_easy_setopt(m_easy, CURLOPT_XFERINFODATA, this)
        || curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, m_errorBuffer)
        || curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L)
        || curl_easy_setopt(m_easy, CURLOPT_SOCKOPTFUNCTION, &limitUnsentBytes)
        || curl_easy_setopt(m_easy, CURLOPT_MAXAGE_CONN, reuseConnectionsIdleForSeconds)
        // The certificate chain, its dates and the host name are always checked.
        || curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYPEER, 1L)
        || curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYHOST, 2L)
        // The proxy Qt chose, or none; never the environment's, which libcurl reads otherwise.
        || curl_easy_setopt(m_easy, CURLOPT_PROXY, m_request.route.proxy.constData())
        || curl_easy_setopt(m_easy, CURLOPT_NOPROXY, "");
    if (failed)
        return false;
    // Authorities added for development take the place of the system's bundle file; the system's
    // stay trusted through their hashed folder (libcurl's CA path), which is read only for the
    // issuer looked up, so a connection does not parse every system certificate again.
    if (!m_request.route.authoritiesPem.isEmpty()) {
        curl_blob authorities{const_cast<char *>(m_request.route.authoritiesPem.constData()),
                              size_t(m_request.route.authoritiesPem.size()), CURL_BLOB_COPY};
        if (curl_easy_setopt(m_easy, CURLOPT_CAINFO_BLOB, &authorities))
            return false;
    }
    return true;
}

CurlTransfer::Outcome CurlTransfer::run()
{
    Outcome outcome;
    if (!configure()) {
        outcome.code = CURLE_FAILED_INIT;
        return outcome;
    }
    m_lastMovement = Clock::now();
    curl_multi_add_handle(m_multi, m_easy);
    int running = 1;
    bool idle = false;
    while (!m_cancelled) {
        if (curl_multi_perform(m_multi, &running) != CURLM_OK || !running || m_cancelled)
            break;
        // Sleeps until a socket is ready, libcurl has a timer due, the time-out is near or
        // cancel() wakes it. A time-out of 0 is none, as for Qt's requests.
        auto wait = std::chrono::milliseconds(60'000);
        if (m_request.idleTimeout.count() > 0) {
            const auto quiet = Clock::now() - m_lastMovement;
            if (quiet >= m_request.idleTimeout) {
                idle = true;
                break;
            }
            wait = std::min(
                wait, std::chrono::ceil<std::chrono::milliseconds>(m_request.idleTimeout - quiet));
        }
        curl_multi_poll(m_multi, nullptr, 0, int(wait.count()), nullptr);
    }
    int queued = 0;
    while (CURLMsg *message = curl_multi_info_read(m_multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == m_easy)
            outcome.code = message->data.result;
    }
    const bool done = !running;
    if (!done && !idle && !m_cancelled)
        outcome.code = CURLE_FAILED_INIT; // the multi handle itself failed
    curl_easy_getinfo(m_easy, CURLINFO_SSL_VERIFYRESULT, &outcome.certificateVerifyResult);
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    // An unfinished transfer is removed mid-way: libcurl closes its connection.
    curl_multi_remove_handle(m_multi, m_easy);

    if (body().sourceBroken())
        outcome.end = Outcome::End::SourceBroken;
    else if (m_replyTooLarge)
        outcome.end = Outcome::End::ReplyTooLarge;
    else if (m_cancelled)
        outcome.end = Outcome::End::Cancelled;
    else if (idle || (done && outcome.code == CURLE_OPERATION_TIMEDOUT))
        outcome.end = Outcome::End::TimedOut;
    else if (done && outcome.code == CURLE_OK)
        outcome.end = Outcome::End::Replied;
    else
        outcome.end = Outcome::End::Failed;
    if (outcome.end == Outcome::End::Replied) {
        m_reply.status = int(status);
        outcome.reply = std::move(m_reply);
    }
    outcome.errorText = QByteArray(m_errorBuffer);
    if (outcome.errorText.isEmpty())
        outcome.errorText = curl_easy_strerror(outcome.code);
    return outcome;
}

void CurlTransfer::cancel()
{
    m_cancelled = true;
    if (m_multi)
        curl_multi_wakeup(m_multi);
}

size_t CurlTransfer::readBody(char *buffer, size_t size, size_t count, void *transfer)
{
    auto *self = static_cast<CurlTransfer *>(transfer);
    UploadBodyDevice &body = *self->m_request.body;
    if (self->m_cancelled)
        return CURL_READFUNC_ABORT;
    if (body.atEnd())
        return 0;
    const qint64 read = body.read(buffer, qint64(size * count));
    return read < 0 ? CURL_READFUNC_ABORT : size_t(read);
}

size_t CurlTransfer::receiveBody(char *data, size_t size, size_t count, void *transfer)
{
    auto *self = static_cast<CurlTransfer *>(transfer);
    const qint64 length = qint64(size * count);
    // Stopped as it comes, not once it is all in memory: a short count ends the transfer.
    if (length > self->m_request.maxReplyBodyBytes - self->m_reply.body.size()) {
        self->m_replyTooLarge = true;
        return 0;
    }
    self->m_reply.body.append(data, qsizetype(length));
    return size * count;
}

size_t CurlTransfer::receiveHeader(char *data, size_t size, size_t count, void *transfer)
{
    auto *self = static_cast<CurlTransfer *>(transfer);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    // A status line starts a reply (an interim "100 Continue" one is forgotten).
    if (line.startsWith("HTTP/")) {
        self->m_reply.headers = HeaderFields();
        return size * count;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) {
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Repeated fields are joined as Qt joins them.
        HeaderFields &headers = self->m_reply.headers;
        headers.set(name, headers.contains(name) ? headers.value(name) + ", " + value : value);
    }
    return size * count;
}

int CurlTransfer::noteProgress(void *transfer, curl_off_t, curl_off_t downloaded, curl_off_t,
                               curl_off_t uploaded)
{
    auto *self = static_cast<CurlTransfer *>(transfer);
    if (uploaded != self->m_uploaded || downloaded != self->m_downloaded) {
        if (uploaded != self->m_uploaded && self->m_request.bodySent)
            self->m_request.bodySent(qint64(uploaded));
        self->m_uploaded = uploaded;
        self->m_downloaded = downloaded;
        self->m_lastMovement = Clock::now();
    }
    return self->m_cancelled ? 1 : 0;
}
