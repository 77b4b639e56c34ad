#pragma once

#include "saving/TypeRegistry.h"

#include <QString>
#include <QUrl>
#include <optional>

// What a file or picture is saved as, worked out once when it is taken in and carried with it
// to the upload: the item's kind (none for what is neither an image nor a video, which is not
// saved), the MIME type its object is sent with, and the extension its object is stored under.
struct MediaType
{
    std::optional<TypeRegistry::MediaKind> kind;
    QString mimeType;
    QString extension;

    // A file, by its name's extension.
    static MediaType ofFile(const QUrl &url);
    // Something called filename (may be empty) of mimeType.
    static MediaType of(const QString &filename, const QString &mimeType);
    // One worked out earlier, kept as its MIME type and extension.
    static MediaType kept(const QString &mimeType, const QString &extension);

    friend bool operator==(const MediaType &, const MediaType &) = default;
};
