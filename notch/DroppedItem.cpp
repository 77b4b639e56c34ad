#include "notch/DroppedItem.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>

namespace {

// Qt refuses to decode images that need more than 128 MB by default, which a 40-megapixel photo
// (160 MB as 32-bit pixels) already does. Such drops must work, so the process-wide limit is
// raised once to a bound that still refuses the absurd sizes a broken or hostile file may claim.
constexpr int decodedImageLimitMB = 1024;

void allowLargeImages()
{
    static const bool raised = [] {
        const int current = QImageReader::allocationLimit();
        if (current != 0 && current < decodedImageLimitMB)
            QImageReader::setAllocationLimit(decodedImageLimitMB);
        return true;
    }();
    Q_UNUSED(raised);
}

QList<DroppedItem> readFiles(const QList<QUrl> &urls)
{
    QList<DroppedItem> files;
    for (const QUrl &url : urls) {
        if (url.isValid() && url.isLocalFile())
            files.append(DroppedFile{url});
    }
    return files;
}

QList<DroppedItem> readLinks(const QList<QUrl> &urls)
{
    QList<DroppedItem> links;
    for (const QUrl &url : urls) {
        if (url.isValid() && !url.isEmpty() && !url.isLocalFile())
            links.append(DroppedWebURL{url});
    }
    return links;
}

// Whether encoded starts like a picture Qt can read: its header gives a size. Cheap whatever
// the picture's size; a picture whose body turns out broken fails later, when it is saved.
bool hasPictureHeader(const QByteArray &encoded)
{
    QBuffer buffer;
    buffer.setData(encoded);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.canRead() && reader.size().isValid();
}

// The drop's picture, from the first of its encodings that looks readable.
std::optional<DroppedImage> readImage(const QMimeData &mimeData)
{
    for (const QString &format : {QStringLiteral("image/png"), QStringLiteral("image/tiff")}) {
        if (!mimeData.hasFormat(format))
            continue;
        if (QByteArray encoded = mimeData.data(format); hasPictureHeader(encoded))
            return DroppedImage{std::move(encoded)};
    }
    if (mimeData.hasImage()) {
        if (auto picture = qvariant_cast<QImage>(mimeData.imageData()); !picture.isNull())
            return DroppedImage{std::move(picture)};
    }
    return std::nullopt;
}

} // namespace

QList<DroppedItem> readDroppedItems(const QMimeData *mimeData)
{
    if (!mimeData)
        return {};
    const QList<QUrl> urls = mimeData->hasUrls() ? mimeData->urls() : QList<QUrl>();
    if (QList<DroppedItem> files = readFiles(urls); !files.isEmpty())
        return files;
    if (QList<DroppedItem> links = readLinks(urls); !links.isEmpty())
        return links;
    if (std::optional<DroppedImage> image = readImage(*mimeData))
        return {*std::move(image)};
    return {};
}

std::optional<QByteArray> DroppedImage::toPng() const
{
    if (const auto *encoded = std::get_if<QByteArray>(&picture))
        return pngFromEncodedImage(*encoded);
    return pngFromImage(std::get<QImage>(picture));
}

std::optional<QByteArray> pngFromEncodedImage(const QByteArray &encoded)
{
    allowLargeImages();
    return pngFromImage(QImage::fromData(encoded));
}

std::optional<QByteArray> pngFromImage(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return std::nullopt;
    return png;
}
