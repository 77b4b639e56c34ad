#pragma once

#include <QByteArray>
#include <optional>

class QNetworkAccessManager;
class QUrl;

// How a request sent with libcurl reaches its host, decided where Qt decides it for its own
// requests, so that both take the same way: the proxy Qt's network access manager would use for
// the URL, and the authorities Qt trusts when some were added for development. libcurl never
// consults the proxy variables of the environment itself (it reads them differently from Qt).
struct CurlRoute
{
    // For CURLOPT_PROXY: a proxy URL, or empty for a direct connection.
    QByteArray proxy;
    // For CURLOPT_CAINFO_BLOB: the PEM certificates of the authorities added for development, or
    // empty. The system's are trusted either way.
    QByteArray authoritiesPem;

    // Nothing when none of the proxies Qt offers for url can carry the request (Qt then fails
    // it with "No suitable proxy found").
    static std::optional<CurlRoute> forUrl(const QUrl &url, const QNetworkAccessManager &network);
};
