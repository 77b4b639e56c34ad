#include "saving/LinkRecognition.h"

#include <QRegularExpression>
#include <QStringView>
#include <QUrl>
#include <array>

namespace {

bool parses(const QString &text)
{
    return QUrl(text, QUrl::StrictMode).isValid();
}

// Query item names that only track the visitor; matched against the percent-decoded name.
const std::array<QRegularExpression, 11> &trackingParameterPatterns()
{
    constexpr auto options = QRegularExpression::CaseInsensitiveOption;
    static const std::array<QRegularExpression, 11> patterns{
        QRegularExpression(QStringLiteral("^utm_"), options),
        QRegularExpression(QStringLiteral("^fbclid$"), options),
        QRegularExpression(QStringLiteral("^gclid$"), options),
        QRegularExpression(QStringLiteral("^mc_"), options),
        QRegularExpression(QStringLiteral("^igsh$"), options),
        QRegularExpression(QStringLiteral("^igshid$"), options),
        QRegularExpression(QStringLiteral("^si$"), options),
        QRegularExpression(QStringLiteral("^feature$"), options),
        QRegularExpression(QStringLiteral("^_t$"), options),
        QRegularExpression(QStringLiteral("^_r$"), options),
        QRegularExpression(QStringLiteral("^share_"), options),
    };
    return patterns;
}

// A link written inside other text: lower-case scheme, then up to a blank (any Unicode white
// space), <, >, " or '.
const QRegularExpression &embeddedLinkPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(https?://[^\s<>"']+)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

bool isTrackingItem(QStringView item)
{
    const QStringView rawName = item.left(item.indexOf(QLatin1Char('=')));
    const QString name = QUrl::fromPercentEncoding(rawName.toUtf8());
    for (const QRegularExpression &pattern : trackingParameterPatterns()) {
        if (pattern.match(name).hasMatch())
            return true;
    }
    return false;
}

// The query without its tracking items. The text is kept as written when nothing goes, and the
// surviving items keep their own text (no decoding and re-encoding) when something does; empty
// pieces between "&"s carry no item and go with the rest.
std::optional<QString> queryWithoutTracking(QStringView query)
{
    const QList<QStringView> items = query.split(QLatin1Char('&'));
    QStringList kept;
    bool removedAny = false;
    for (QStringView item : items) {
        if (isTrackingItem(item))
            removedAny = true;
        else if (!item.isEmpty())
            kept.append(item.toString());
    }
    if (!removedAny)
        return query.toString();
    if (kept.isEmpty())
        return std::nullopt;
    return kept.join(QLatin1Char('&'));
}

// One row of the platform table: domain matches itself and its subdomains, exactDomain (a
// short-link domain, or X's own) only itself.
struct PlatformDomains
{
    QLatin1String code;
    QLatin1String domain;
    QLatin1String exactDomain;
};

const std::array<PlatformDomains, 7> platformTable{{
    {QLatin1String("tiktok"), QLatin1String("tiktok.com"), QLatin1String()},
    {QLatin1String("instagram"), QLatin1String("instagram.com"), QLatin1String()},
    {QLatin1String("youtube"), QLatin1String("youtube.com"), QLatin1String("youtu.be")},
    {QLatin1String("x"), QLatin1String("twitter.com"), QLatin1String("x.com")},
    {QLatin1String("facebook"), QLatin1String("facebook.com"), QLatin1String("fb.watch")},
    {QLatin1String("reddit"), QLatin1String("reddit.com"), QLatin1String("redd.it")},
    {QLatin1String("pinterest"), QLatin1String("pinterest.com"), QLatin1String("pin.it")},
}};

bool isDomainOrSubdomain(QStringView host, QLatin1String domain)
{
    if (host == domain)
        return true;
    return host.size() > domain.size() && host.endsWith(domain)
        && host[host.size() - domain.size() - 1] == QLatin1Char('.');
}

} // namespace

bool isWebLink(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

std::optional<QString> extractLink(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (isWebLink(trimmed))
        return trimmed;
    const QRegularExpressionMatch match = embeddedLinkPattern().match(trimmed);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(0);
}

QString canonicalLink(const QString &link)
{
    const QString t = link.trimmed();
    if (!parses(t))
        return t;

    // The reference's own text is cut at its delimiters (the first "#" starts the fragment, the
    // first "?" before it the query), so scheme, authority and path stay exactly as written.
    const qsizetype fragmentStart = t.indexOf(QLatin1Char('#'));
    const QStringView beforeFragment = QStringView(t).left(fragmentStart);
    const qsizetype queryStart = beforeFragment.indexOf(QLatin1Char('?'));
    if (queryStart < 0)
        return beforeFragment.toString();

    QString canonical = beforeFragment.left(queryStart).toString();
    if (const std::optional<QString> query
        = queryWithoutTracking(beforeFragment.mid(queryStart + 1))) {
        canonical += QLatin1Char('?') + *query;
    }
    return canonical;
}

QString platformForLink(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    QString host = url.isValid() ? url.host(QUrl::FullyDecoded).toLower() : QString();
    if (host.isEmpty())
        return QStringLiteral("other");
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);

    for (const PlatformDomains &row : platformTable) {
        if (isDomainOrSubdomain(host, row.domain)
            || (!row.exactDomain.isEmpty() && host == row.exactDomain)) {
            return row.code;
        }
    }
    return QStringLiteral("web");
}
