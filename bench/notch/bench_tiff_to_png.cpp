// How long reading a drop of one 40-megapixel TIFF blocks the thread that reads it: the TIFF is
// decoded and encoded again as PNG before the drop's items exist. Prints the time of each step
// (best and median of the runs), the PNG's size and the peak memory of the process.
//
// Usage: bench_tiff_to_png [runs] [none|lzw]   (TIFF compression; default 3 runs, uncompressed)

#include "notch/DroppedItem.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int width = 7728;
constexpr int height = 5176; // 40.0 megapixels, 3:2

// Smooth colour gradients with sensor-like noise, so the PNG compresses like a photo would.
QImage photoLikePicture()
{
    QImage picture(width, height, QImage::Format_RGB32);
    quint32 state = 2463534242u;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int noise = int(state & 15) - 8;
            const auto channel = [noise](int value) { return std::clamp(value + noise, 0, 255); };
            line[x] = qRgb(channel(x * 255 / width), channel(y * 255 / height),
                           channel(128 + (x - y) * 64 / width));
        }
    }
    return picture;
}

QByteArray tiffOf(const QImage &picture, int compression)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    writer.setCompression(compression);
    if (!writer.write(picture))
        qFatal("cannot write TIFF: %s", qPrintable(writer.errorString()));
    return bytes;
}

struct Times
{
    QList<double> values;

    void add(qint64 nanoseconds) { values.append(double(nanoseconds) / 1e6); }
    double best() const { return *std::min_element(values.begin(), values.end()); }
    double median() const
    {
        QList<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

void report(const char *what, const Times &times)
{
    std::printf("%-34s best %8.0f ms   median %8.0f ms\n", what, times.best(), times.median());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int runs = arguments.size() > 1 ? std::max(1, arguments[1].toInt()) : 3;
    const bool lzw = arguments.size() > 2 && arguments[2] == QLatin1String("lzw");

    const QByteArray tiff = tiffOf(photoLikePicture(), lzw ? 1 : 0);
    std::printf("picture: %d x %d (%.1f MP), TIFF %s: %.1f MB\n", width, height,
                double(width) * height / 1e6, lzw ? "LZW" : "uncompressed", tiff.size() / 1e6);

    Times whole, decode, encode;
    qsizetype pngSize = 0;
    for (int run = 0; run < runs; ++run) {
        QMimeData mimeData;
        mimeData.setData(QStringLiteral("image/tiff"), tiff);
        QElapsedTimer timer;
        timer.start();
        const QList<DroppedItem> items = readDroppedItems(&mimeData);
        whole.add(timer.nsecsElapsed());
        if (items.size() != 1 || !std::holds_alternative<DroppedImage>(items.first()))
            qFatal("the drop did not give one image");
        pngSize = std::get<DroppedImage>(items.first()).data.size();

        timer.restart();
        const QImage decoded = QImage::fromData(tiff);
        decode.add(timer.nsecsElapsed());
        timer.restart();
        if (!pngFromImage(decoded))
            qFatal("cannot encode PNG");
        encode.add(timer.nsecsElapsed());
    }

    report("readDroppedItems (blocks the drop)", whole);
    report("  of which TIFF decoding", decode);
    report("  of which PNG encoding", encode);

    // For comparison: the same encoding at faster zlib levels (QImageWriter's quality q maps to
    // level (100 - q) * 9 / 91), with the size each gives.
    const QImage decoded = QImage::fromData(tiff);
    for (const int quality : {80, 60}) {
        Times faster;
        QByteArray png;
        for (int run = 0; run < runs; ++run) {
            png.clear();
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "png");
            writer.setQuality(quality);
            QElapsedTimer timer;
            timer.start();
            writer.write(decoded);
            faster.add(timer.nsecsElapsed());
        }
        const QByteArray label = QByteArray("  PNG at zlib level ")
            + QByteArray::number((100 - quality) * 9 / 91) + " ("
            + QByteArray::number(png.size() / 1e6, 'f', 1) + " MB)";
        report(label.constData(), faster);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("PNG: %.1f MB; peak memory of the process: %.0f MB\n", pngSize / 1e6,
                usage.ru_maxrss / 1024.0);
    return 0;
}
