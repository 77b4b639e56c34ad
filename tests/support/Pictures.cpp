#include "support/Pictures.h"

#include <QBuffer>
#include <QImageWriter>

namespace TestSupport {

QByteArray encodedImage(const QImage &picture, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(picture);
    return bytes;
}

QByteArray fortyMegapixelTiff()
{
    QImage picture(fortyMegapixels, QImage::Format_RGB32);
    picture.fill(qRgb(40, 90, 160));
    picture.setPixel(fortyMegapixels.width() - 1, fortyMegapixels.height() - 1, qRgb(255, 0, 0));
    return encodedImage(picture, "tiff");
}

} // namespace TestSupport
