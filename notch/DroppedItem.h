#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <variant>

class QMimeData;

// One thing dropped on the notch: a file, a link, or image contents without a file.

struct DroppedFile
{
    // A local file URL, or the URI of a file in a remote place of the desktop's file layer
    // (RemoteFile); may name a folder (whether it can be saved is decided later).
    QUrl url;

    friend bool operator==(const DroppedFile &, const DroppedFile &) = default;
};

struct DroppedWebURL
{
    // The link exactly as the drag carried it (its line of the URI list), for any URI that names
    // no file. Never parsed and written out again: that would change its case and escapes.
    QString text;

    friend bool operator==(const DroppedWebURL &, const DroppedWebURL &) = default;
};

// Image contents, saved as PNG. A drop keeps the picture as the drag carried it: turning a large
// photo into PNG takes seconds, so that happens when it is saved, off the main thread (toPng()).
struct DroppedImage
{
    // Encoded bytes in a format Qt reads (PNG, TIFF, ...), or Qt's own image data.
    std::variant<QByteArray, QImage> picture;
    // Of the PNG that toPng() makes.
    QString mimeType = QStringLiteral("image/png");
    QString filename = QStringLiteral("image.png");

    // The picture as PNG bytes, or nothing when it cannot be decoded or encoded. Slow for large
    // pictures; thread-safe.
    std::optional<QByteArray> toPng() const;

    friend bool operator==(const DroppedImage &, const DroppedImage &) = default;
};

using DroppedItem = std::variant<DroppedFile, DroppedWebURL, DroppedImage>;

// What one drop (or clipboard) may carry. Beyond these the drop, or the one link, is refused
// with a log line rather than read into memory.
namespace DropLimits {
constexpr qsizetype maxUriListBytes = 16 * 1024 * 1024;
constexpr qsizetype maxItems = 10000;
constexpr qsizetype maxLinkLength = 64 * 1024;
} // namespace DropLimits

// The items of a drop, of one kind only: the files if there are any (local ones, and those of
// remote places that RemoteFile reads), else the links if there are any, else the image. Order
// is kept. Nothing here fails: what cannot be read is left
// out, and a drop with nothing usable gives an empty list.
//
// A drop carries at most one image: its PNG, TIFF and Qt image data are alternative encodings of
// the same picture, so the first of them whose header reads as a picture becomes the one image
// item. Only headers are read here; the picture is decoded when it is saved.
QList<DroppedItem> readDroppedItems(const QMimeData *mimeData);

// The image in encoded (any format Qt reads, TIFF and PNG included) as PNG bytes, or nothing
// when it cannot be decoded or encoded. Pictures up to 1 GB decoded are read (the first call
// raises Qt's process-wide limit of 128 MB to that). Thread-safe: may run off the main thread.
std::optional<QByteArray> pngFromEncodedImage(const QByteArray &encoded);

// image as PNG bytes, or nothing for a null image. Thread-safe.
std::optional<QByteArray> pngFromImage(const QImage &image);
