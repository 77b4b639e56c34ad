#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace TestSupport {

// picture encoded in format ("png", "tiff", ...).
QByteArray encodedImage(const QImage &picture, const char *format);

// Writes a small PNG of one colour to path; the path, or an empty text when it cannot be written.
QString writeSmallPng(const QString &path, Qt::GlobalColor colour = Qt::darkMagenta);

// The size of a 40-megapixel photo, 3:2.
inline constexpr QSize fortyMegapixels{7728, 5176};

// A picture of that size as uncompressed TIFF (160 MB): all one colour, qRgb(40, 90, 160),
// but for a red pixel in the bottom-right corner.
QByteArray fortyMegapixelTiff();

} // namespace TestSupport
