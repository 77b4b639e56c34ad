#include "backend/CurlRoute.h"

#include "backend/DevelopmentTrust.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QUrl>

namespace {

// The proxies the network access manager offers for url, in its order of preference.
QList<QNetworkProxy> proxiesFor(const QUrl &url, const QNetworkAccessManager &network)
{
    const QNetworkProxyQuery query(url);
    if (QNetworkProxyFactory *factory = network.proxyFactory()) {
        const QList<QNetworkProxy> proxies = factory->queryProxy(query);
        return proxies.isEmpty() ? QList<QNetworkProxy>{QNetworkProxy::NoProxy} : proxies;
    }
    if (network.proxy().type() != QNetworkProxy::DefaultProxy)
        return {network.proxy()};
    return QNetworkProxyFactory::proxyForQuery(query);
}

QByteArray proxyURL(const QNetworkProxy &proxy)
{
    if (proxy.type() == QNetworkProxy::NoProxy)
        return QByteArray();
    QUrl url;
    const bool socks = proxy.type() == QNetworkProxy::Socks5Proxy;
    const bool proxyResolves = proxy.capabilities() & QNetworkProxy::HostNameLookupCapability;
    url.setScheme(socks ? (proxyResolves ? QStringLiteral("socks5h") : QStringLiteral("socks5"))
                        : QStringLiteral("http"));
    url.setHost(proxy.hostName());
    url.setPort(proxy.port());
    url.setUserName(proxy.user());
    url.setPassword(proxy.password());
    return url.toEncoded();
}

} // namespace

std::optional<CurlRoute> CurlRoute::forUrl(const QUrl &url, const QNetworkAccessManager &network)
{
    CurlRoute route;
    const bool encrypted = url.scheme() == QLatin1String("https");
    // Qt's choice: the first proxy that can carry the request. A plain request may go to a
    // caching HTTP proxy; any request through one that tunnels (CONNECT, SOCKS) or directly.
    std::optional<QNetworkProxy> chosen;
    for (const QNetworkProxy &proxy : proxiesFor(url, network)) {
        const bool caching = !encrypted && (proxy.capabilities() & QNetworkProxy::CachingCapability)
            && (proxy.type() == QNetworkProxy::HttpProxy
                || proxy.type() == QNetworkProxy::HttpCachingProxy);
        if (caching || proxy.isTransparentProxy()) {
            chosen = proxy;
            break;
        }
    }
    if (!chosen)
        return std::nullopt;
    route.proxy = proxyURL(*chosen);
    for (const QSslCertificate &authority : DevelopmentTrust::addedAuthorities())
        route.authoritiesPem += authority.toPem();
    return route;
}
