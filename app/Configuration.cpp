#include "app/Configuration.h"

#include "BuildConfig.h"
#include "common/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <plist/plist.h>

namespace Configuration {

namespace {

// Publishable keys start with this prefix; the template's placeholder key is the prefix
// followed by "xxx".
constexpr char publishableKeyPrefix[] = "sb_publishable_";
constexpr char supabaseURLKey[] = "SUPABASE_URL";
constexpr char publishableKeyKey[] = "SUPABASE_ANON_KEY";
// A property list of two short texts; anything much larger is not one.
constexpr qint64 maxSecretsFileSize = 1024 * 1024;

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
#ifdef STOWY_PLIST_FROM_MEMORY_HAS_FORMAT
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &root, nullptr);
#else
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &root);
#endif
    return PlistPtr(root);
}

// The text under key in the dictionary root, trimmed; nothing when it is absent, a template
// placeholder or of another type (then problem says so, naming the key, never a value).
std::optional<QString> valueIn(plist_t root, const QString &key, QString *problem)
{
    if (plist_get_node_type(root) != PLIST_DICT)
        return std::nullopt;
    plist_t node = plist_dict_get_item(root, key.toUtf8().constData());
    if (!node)
        return std::nullopt;
    if (plist_get_node_type(node) != PLIST_STRING) {
        *problem = QStringLiteral("%1 is not a text").arg(key);
        return std::nullopt;
    }
    // A text with a NUL byte in it is no URL or key (and libplist's own copy of it fails).
    uint64_t length = 0;
    const char *raw = plist_get_string_ptr(node, &length);
    if (!raw || std::memchr(raw, 0, size_t(length))) {
        *problem = QStringLiteral("%1 is not a text").arg(key);
        return std::nullopt;
    }
    const QString value = QString::fromUtf8(raw, qsizetype(length));
    if (isTemplatePlaceholder(value))
        return std::nullopt;
    return value.trimmed();
}

} // namespace

// The shipped Secrets.plist, read once; a file that is there but cannot be read whole is
// logged once, with what is used in its place.
const Secrets &shippedSecrets()
{
    static const Secrets secrets = [] {
        QFile file(secretsPath());
        if (!file.exists() || !file.open(QIODevice::ReadOnly))
            return Secrets{};
        Secrets read = readSecrets(file.read(maxSecretsFileSize + 1));
        if (!read.problem.isEmpty()) {
            stowyLog(QStringLiteral("Secrets.plist could not be read whole (%1); the built-in "
                                    "backend settings are used where it has no readable value")
                         .arg(read.problem));
        }
        return read;
    }();
    return secrets;
}

std::optional<QString> secretsValueInFile(const QString &path, const QString &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    const PlistPtr root = parsePlist(bytes);
    QString unused;
    return root ? valueIn(root.get(), key, &unused) : std::nullopt;
}

Secrets readSecrets(const QByteArray &bytes)
{
    Secrets secrets;
    if (bytes.size() > maxSecretsFileSize) {
        secrets.problem = QStringLiteral("it is larger than %1 bytes").arg(maxSecretsFileSize);
        return secrets;
    }
    const PlistPtr root = parsePlist(bytes);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) {
        secrets.problem = QStringLiteral("it is not a property list of keys and values");
        return secrets;
    }
    QStringList problems;
    QString problem;
    secrets.supabaseURL = valueIn(root.get(), QString::fromLatin1(supabaseURLKey), &problem);
    if (!problem.isEmpty())
        problems.append(problem);
    problem.clear();
    secrets.publishableKey = valueIn(root.get(), QString::fromLatin1(publishableKeyKey), &problem);
    if (!problem.isEmpty())
        problems.append(problem);
    secrets.problem = problems.join(QLatin1String("; "));
    return secrets;
}

QString secretsPath()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath()
                           + QLatin1String("/../share/stowy/Secrets.plist"));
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
    static const QUrl value = resolveApiBaseURL(shippedSecrets().supabaseURL);
    return value;
}

QString publishableKey()
{
    static const QString value = resolvePublishableKey(shippedSecrets().publishableKey);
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
