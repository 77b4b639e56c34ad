#include "app/Configuration.h"

#include "BuildConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdlib>
#include <limits>
#include <memory>
#include <plist/plist.h>

namespace Configuration {

namespace {

// Publishable keys start with this prefix; the template's placeholder key is the prefix
// followed by "xxx".
constexpr char publishableKeyPrefix[] = "sb_publishable_";

bool isTemplatePlaceholder(const QString &value)
{
    return value.contains(QLatin1String("YOUR-PROJECT"))
        || value.startsWith(QLatin1String(publishableKeyPrefix) + QLatin1String("xxx"));
}

struct PlistDeleter
{
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

PlistPtr parsePlist(const QByteArray &bytes)
{
    plist_t root = nullptr;
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<int32_t>::max())
        return {};
    // Tells the binary and XML forms apart by their first bytes.
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &root);
    return PlistPtr(root);
}

} // namespace

std::optional<QString> secretsValueInFile(const QString &path, const QString &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;

    const PlistPtr root = parsePlist(bytes);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;

    plist_t node = plist_dict_get_item(root.get(), key.toUtf8().constData());
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;

    char *raw = nullptr;
    plist_get_string_val(node, &raw);
    if (!raw)
        return std::nullopt;
    const QString value = QString::fromUtf8(raw);
    std::free(raw);

    if (isTemplatePlaceholder(value))
        return std::nullopt;
    return value.trimmed();
}

QString secretsPath()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath()
                           + QLatin1String("/../share/stowy/Secrets.plist"));
}

std::optional<QString> secretsValue(const QString &key)
{
    return secretsValueInFile(secretsPath(), key);
}

QUrl resolveApiBaseURL(const std::optional<QString> &secretsURL)
{
    if (secretsURL && !secretsURL->isEmpty()) {
        const QUrl url(*secretsURL, QUrl::StrictMode);
        if (url.isValid())
            return url;
    }
    return QUrl(QString::fromUtf8(BuildConfig::apiBaseURL));
}

QString resolvePublishableKey(const std::optional<QString> &secretsKey)
{
    if (secretsKey && !secretsKey->isEmpty())
        return *secretsKey;
    return QString::fromUtf8(BuildConfig::publishableKey);
}

// Function-local statics give thread-safe one-time resolution.
QUrl apiBaseURL()
{
    static const QUrl value = resolveApiBaseURL(secretsValue(QStringLiteral("SUPABASE_URL")));
    return value;
}

QString publishableKey()
{
    static const QString value
        = resolvePublishableKey(secretsValue(QStringLiteral("SUPABASE_ANON_KEY")));
    return value;
}

QUrl callbackURL()
{
    static const QUrl value(QStringLiteral("stowy://login-callback"));
    return value;
}

QUrl webSiteURL()
{
    static const QUrl value(QString::fromUtf8(BuildConfig::webSiteURL));
    return value;
}

QUrl webAppURL()
{
    static const QUrl value = [] {
        QUrl url = webSiteURL();
        url.setPath(QStringLiteral("/app"));
        return url;
    }();
    return value;
}

} // namespace Configuration
