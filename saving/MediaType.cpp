/*
 * Builds a MediaType: ofFile supplies the URL's decoded name and the registry's MIME type, falling
 * back to application/octet-stream, and of derives the extension before kept adds the kind.
 */
#include "saving/MediaType.h"

#include "saving/FileExtension.h"

MediaType MediaType::ofFile(const QUrl &url)
{
    const QString name = url.fileName(QUrl::FullyDecoded);
    return of(
        name,
        TypeRegistry::mimeTypeForFile(url).value_or(QStringLiteral("application/octet-stream")));
}

MediaType MediaType::of(const QString &filename, const QString &mimeType)
{
    return kept(mimeType, fileExtension(filename, mimeType));
}

MediaType MediaType::kept(const QString &mimeType, const QString &extension)
{
    return {TypeRegistry::mediaKind(mimeType), mimeType, extension};
}
