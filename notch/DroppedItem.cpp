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

// The drop's picture as PNG, from the first of its encodings that decodes.
std::optional<QByteArray> readImage(const QMimeData &mimeData)
{
    for (const QString &format : {QStringLiteral("image/png"), QStringLiteral("image/tiff")}) {
        if (!mimeData.hasFormat(format))
            continue;
        if (std::optional<QByteArray> png = pngFromEncodedImage(mimeData.data(format)))
            return png;
    }
    if (mimeData.hasImage())
        return pngFromImage(qvariant_cast<QImage>(mimeData.imageData()));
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
    if (std::optional<QByteArray> png = readImage(*mimeData))
        return {DroppedImage{*png}};
    return {};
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
