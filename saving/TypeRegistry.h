#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// Lookups between filename extensions and MIME types, on the shared MIME database with a few
// answers replaced where the database's differs from what users expect (".mov" for QuickTime,
// ".jpg" for JPEG, ".ts" as video). Thread-safe. Lookups ignore case; answers are the
// database's names (lower case). "No type" is an empty optional, also where the database only
// knows application/octet-stream.
namespace TypeRegistry {

// The MIME type of files with extension (given without the dot), if the registry knows one.
std::optional<QString> mimeTypeForExtension(const QString &extension);

// The extension (lower case, without the dot) preferred for mimeType, if the registry has one.
std::optional<QString> preferredExtension(const QString &mimeType);

// The extension of url's last path component, lower-cased: the text after its last ".", or
// empty when there is none or the name only starts with a dot. A trailing "/" is ignored.
QString pathExtension(const QUrl &url);

// The MIME type that url's path extension stands for, if the registry knows one. Only the name
// is looked at, never the file.
std::optional<QString> mimeTypeForFile(const QUrl &url);

enum class MediaKind { Image, Video };

// Image for a MIME type starting with "image/", Video for "video/" (in any case), else none.
std::optional<MediaKind> mediaKind(const QString &mimeType);

// Whether url names an image or a video file by its extension's MIME type.
bool isImageOrVideoFile(const QUrl &url);

} // namespace TypeRegistry
