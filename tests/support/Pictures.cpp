/*
 * Makes test images in memory with QImageWriter: a small one-colour PNG written to a file, and a
 * large one-colour TIFF whose single red corner pixel shows whether the whole image came through.
 */
#include "support/Pictures.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

namespace TestSupport {

QByteArray encodedImage(const QImage &picture, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed write is not reported here; callers get only what reached bytes.
    QImageWriter(&buffer, format).write(picture);
    return bytes;
}

QString writeSmallPng(const QString &path, Qt::GlobalColor colour)
{
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(colour);
    QFile file(path);
    // A write() of 0 bytes also counts as failure, so an image that encoded to nothing gives an
    // empty path.
    if (!file.open(QIODevice::WriteOnly) || file.write(encodedImage(picture, "png")) <= 0)
        return QString();
    return file.fileName();
}

QByteArray fortyMegapixelTiff()
{
    QImage picture(fortyMegapixels, QImage::Format_RGB32);
    picture.fill(qRgb(40, 90, 160));
    picture.setPixel(fortyMegapixels.width() - 1, fortyMegapixels.height() - 1, qRgb(255, 0, 0));
    return encodedImage(picture, "tiff");
}

} // namespace TestSupport
