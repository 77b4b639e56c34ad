#include "saving/TypeRegistry.h"

#include <QMimeDatabase>
#include <array>
#include <utility>

namespace {

using Override = std::pair<QLatin1String, QLatin1String>;

// Where the database's first answer for an extension is not the one users mean.
const std::array<Override, 2> mimeTypeOverrides{{
    // The database lists Qt Linguist files first; dropped .ts files are video.
    {QLatin1String("ts"), QLatin1String("video/mp2t")},
    // The database folds HEIC into HEIF; browsers and servers tell them apart.
    {QLatin1String("heic"), QLatin1String("image/heic")},
}};

// Where the database prefers a rarer extension than the one users know.
const std::array<Override, 6> extensionOverrides{{
    {QLatin1String("image/jpeg"), QLatin1String("jpg")},
    {QLatin1String("image/tiff"), QLatin1String("tiff")},
    {QLatin1String("image/heic"), QLatin1String("heic")},
    {QLatin1String("image/heif"), QLatin1String("heif")},
    {QLatin1String("video/quicktime"), QLatin1String("mov")},
    {QLatin1String("video/mp2t"), QLatin1String("ts")},
}};

template<std::size_t N>
std::optional<QString> lookUp(const std::array<Override, N> &table, const QString &key)
{
    for (const auto &[from, to] : table) {
        if (key == from)
            return QString(to);
    }
    return std::nullopt;
}

const QLatin1String octetStream("application/octet-stream");

} // namespace

namespace TypeRegistry {

std::optional<QString> mimeTypeForExtension(const QString &extension)
{
    const QString key = extension.toLower();
    if (key.isEmpty())
        return std::nullopt;
    if (auto mimeType = lookUp(mimeTypeOverrides, key))
        return mimeType;
    // Only the glob patterns are asked: nothing on disk is looked at.
    const QList<QMimeType> candidates
        = QMimeDatabase().mimeTypesForFileName(QStringLiteral("file.") + key);
    if (candidates.isEmpty() || candidates.first().name() == octetStream)
        return std::nullopt;
    return candidates.first().name();
}

std::optional<QString> preferredExtension(const QString &mimeType)
{
    const QString key = mimeType.toLower();
    if (key.isEmpty())
        return std::nullopt;
    if (auto extension = lookUp(extensionOverrides, key))
        return extension;
    const QMimeType type = QMimeDatabase().mimeTypeForName(key);
    const QString suffix = type.isValid() ? type.preferredSuffix().toLower() : QString();
    if (suffix.isEmpty())
        return std::nullopt;
    return suffix;
}

QString pathExtension(const QUrl &url)
{
    QString path = url.path(QUrl::FullyDecoded);
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return QString();
    return name.mid(dot + 1).toLower();
}

std::optional<QString> mimeTypeForFile(const QUrl &url)
{
    return mimeTypeForExtension(pathExtension(url));
}

std::optional<MediaKind> mediaKind(const QString &mimeType)
{
    if (mimeType.startsWith(QLatin1String("image/"), Qt::CaseInsensitive))
        return MediaKind::Image;
    if (mimeType.startsWith(QLatin1String("video/"), Qt::CaseInsensitive))
        return MediaKind::Video;
    return std::nullopt;
}

bool isImageOrVideoFile(const QUrl &url)
{
    const std::optional<QString> mimeType = mimeTypeForFile(url);
    return mimeType && mediaKind(*mimeType);
}

} // namespace TypeRegistry
