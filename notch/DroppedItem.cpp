#include "notch/DroppedItem.h"

#include "common/Log.h"
#include "saving/RemoteFile.h"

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

// One line of the drag's URI list: its text as carried, and that text parsed.
struct DraggedUri
{
    QString text;
    QUrl url;
};

// The drag's URI list line by line. The lines are kept as text: QMimeData::urls() would give
// them parsed, and a link written out again from its parsed form is not what was dragged.
QList<DraggedUri> readUriList(const QMimeData &mimeData)
{
    QList<DraggedUri> uris;
    if (!mimeData.hasUrls())
        return uris;
    const QByteArray list = mimeData.data(QStringLiteral("text/uri-list"));
    if (list.size() > DropLimits::maxUriListBytes) {
        stowyLog(QStringLiteral("refused a drop: its URI list is larger than %1 bytes")
                     .arg(DropLimits::maxUriListBytes));
        return uris;
    }
    bool linkRefused = false;
    for (const QByteArray &line : list.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        // Lines starting with "#" are comments.
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        if (trimmed.size() > DropLimits::maxLinkLength) {
            linkRefused = true;
            continue;
        }
        if (uris.size() == DropLimits::maxItems) {
            stowyLog(
                QStringLiteral("refused a drop of more than %1 items").arg(DropLimits::maxItems));
            return {};
        }
        const QString text = QString::fromUtf8(trimmed);
        uris.append({text, QUrl(text)});
    }
    if (linkRefused) {
        stowyLog(QStringLiteral("refused a dropped link longer than %1 bytes")
                     .arg(DropLimits::maxLinkLength));
    }
    return uris;
}

bool isFile(const QUrl &url)
{
    return url.isValid() && (url.isLocalFile() || RemoteFile::isRemoteFile(url));
}

QList<DroppedItem> readFiles(const QList<DraggedUri> &uris)
{
    QList<DroppedItem> files;
    for (const DraggedUri &uri : uris) {
        if (isFile(uri.url))
            files.append(DroppedFile{uri.url});
    }
    return files;
}

QList<DroppedItem> readLinks(const QList<DraggedUri> &uris)
{
    QList<DroppedItem> links;
    for (const DraggedUri &uri : uris) {
        if (uri.url.isValid() && !uri.url.isEmpty() && !isFile(uri.url))
            links.append(DroppedWebURL{uri.text});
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
    const QList<DraggedUri> uris = readUriList(*mimeData);
    if (QList<DroppedItem> files = readFiles(uris); !files.isEmpty())
        return files;
    if (QList<DroppedItem> links = readLinks(uris); !links.isEmpty())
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
