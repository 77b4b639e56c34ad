#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <variant>

class QImage;
class QMimeData;

// One thing dropped on the notch: a local file, a link, or image contents without a file.

struct DroppedFile
{
    QUrl url; // a local file URL; may name a folder (whether it can be saved is decided later)

    friend bool operator==(const DroppedFile &, const DroppedFile &) = default;
};

struct DroppedWebURL
{
    QUrl url; // any URL that is not a file URL

    friend bool operator==(const DroppedWebURL &, const DroppedWebURL &) = default;
};

struct DroppedImage
{
    QByteArray data; // always PNG
    QString mimeType = QStringLiteral("image/png");
    QString filename = QStringLiteral("image.png");

    friend bool operator==(const DroppedImage &, const DroppedImage &) = default;
};

using DroppedItem = std::variant<DroppedFile, DroppedWebURL, DroppedImage>;

// The items of a drop, of one kind only: the local files if there are any, else the links if
// there are any, else the image. Order is kept. Nothing here fails: what cannot be read is left
// out, and a drop with nothing usable gives an empty list.
//
// A drop carries at most one image: its PNG, TIFF and Qt image data are alternative encodings of
// the same picture, so the first of them that decodes becomes the one image item. Decoding and
// PNG encoding happen here, in full, on the calling thread.
QList<DroppedItem> readDroppedItems(const QMimeData *mimeData);

// The image in encoded (any format Qt reads, TIFF and PNG included) as PNG bytes, or nothing
// when it cannot be decoded or encoded. Pictures up to 1 GB decoded are read (the first call
// raises Qt's process-wide limit of 128 MB to that). Thread-safe: may run off the main thread.
std::optional<QByteArray> pngFromEncodedImage(const QByteArray &encoded);

// image as PNG bytes, or nothing for a null image. Thread-safe.
std::optional<QByteArray> pngFromImage(const QImage &image);
