// How long a drop of one 40-megapixel TIFF holds the main thread: the drop is read from the drag
// data and handed to the notch's view model, whose save run converts the picture to PNG and
// uploads it to a loopback backend (in this process). A 1 ms timer on the main thread measures
// the longest time the event loop did not turn from the drop until the run has ended. For
// comparison, the same conversion done on the main thread is timed too.
//
// Usage: bench_tiff_drop [runs] [none|lzw]   (TIFF compression; default 3 runs, uncompressed)

#include "accounts/AuthManager.h"
#include "accounts/WebAuthSession.h"
#include "backend/SecureStorage.h"
#include "notch/DroppedItem.h"
#include "notch/NotchViewModel.h"
#include "saving/StowyClient.h"
#include "support/AwaitTask.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QJsonObject>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

using namespace TestSupport;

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
    double worst() const { return *std::max_element(values.begin(), values.end()); }
    double median() const
    {
        QList<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

void report(const char *what, const Times &times)
{
    std::printf("%-46s best %7.0f ms   median %7.0f ms   worst %7.0f ms\n", what, times.best(),
                times.median(), times.worst());
}

// A backend that signs in and takes every save, counting upload bytes without keeping them.
ScriptedReply backendAnswer(const RecordedRequest &request)
{
    const QByteArray path = request.path();
    if (path == "/auth/v1/settings")
        return ScriptedReply::json(200, QJsonObject{{"external", QJsonObject{{"email", true}}}});
    if (path == "/auth/v1/verify")
        return ScriptedReply::json(
            200, tokenReply(QStringLiteral("8d0fd2b3-9ca7-4d9e-a95f-9e13dded323e")));
    if (path.startsWith("/storage/v1/object/"))
        return ScriptedReply::json(200,
                                   QJsonObject{{"Key", QString::fromUtf8(path.mid(19))},
                                               {"Id", "a1b2c3d4-0000-4000-8000-000000000001"}});
    return ScriptedReply::empty(201);
}

// The longest time between two turns of the main thread's event loop while it runs.
class StallMeter
{
public:
    StallMeter()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { tick(); });
    }

    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_ticker.start(1);
    }
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }
    // Stops, counting the time since the last turn as well.
    qint64 stop()
    {
        tick();
        m_ticker.stop();
        return m_longest;
    }

private:
    QTimer m_ticker;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int runs = arguments.size() > 1 ? std::max(1, arguments[1].toInt()) : 3;
    const bool lzw = arguments.size() > 2 && arguments[2] == QLatin1String("lzw");

    const QByteArray tiff = tiffOf(photoLikePicture(), lzw ? 1 : 0);
    std::printf("picture: %d x %d (%.1f MP), TIFF %s: %.1f MB\n", width, height,
                double(width) * height / 1e6, lzw ? "LZW" : "uncompressed", tiff.size() / 1e6);

    ScriptedHttpServer server;
    server.setRecordBodies(false);
    server.setResponder(backendAnswer);
    QNetworkAccessManager network;
    AuthManager auth(&network,
                     {server.url(), QStringLiteral("sb_publishable_bench"),
                      QUrl(QStringLiteral("stowy://login-callback"))},
                     nullptr, std::make_unique<WebAuthSession>([](const QUrl &) { return false; }));
    awaitTask(auth.startupFinished());
    if (!awaitTask(auth.verify(QStringLiteral("bench@example.com"), QStringLiteral("123456")))
             .succeeded()
        || !auth.isSignedIn())
        qFatal("cannot sign in to the loopback backend: %s", qPrintable(auth.lastErrorText()));
    StowyClient client(&auth);
    NotchViewModel vm(&client, &auth);

    Times reading, dropping, stalls, wholeRun, onMainThread;
    QString outcome;
    qsizetype pngSize = 0;
    StallMeter meter;
    for (int run = 0; run < runs; ++run) {
        QMimeData mimeData;
        mimeData.setData(QStringLiteral("image/tiff"), tiff);
        QSignalSpy finished(&vm, &NotchViewModel::saveRunFinished);

        meter.start();
        QElapsedTimer timer;
        timer.start();
        const QList<DroppedItem> items = readDroppedItems(&mimeData);
        reading.add(timer.nsecsElapsed());
        if (!vm.handleDrop(items, std::nullopt))
            qFatal("the drop was refused");
        dropping.add(timer.nsecsElapsed());
        if (!finished.wait(300000))
            qFatal("the save run did not end");
        wholeRun.add(timer.nsecsElapsed());
        stalls.add(meter.stop());
        outcome = vm.phase().message();

        timer.restart();
        const std::optional<QByteArray> png = std::get<DroppedImage>(items.first()).toPng();
        onMainThread.add(timer.nsecsElapsed());
        pngSize = png ? png->size() : 0;
    }

    report("reading the drop (main thread)", reading);
    report("reading and handing it to the view model", dropping);
    report("longest main-thread stall, drop to run's end", stalls);
    report("drop to run's end (convert, upload, record)", wholeRun);
    report("the conversion alone, if done on main thread", onMainThread);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("PNG: %.1f MB (upload limit %.1f MB); run ended: \"%s\"; peak memory: %.0f MB\n",
                pngSize / 1e6, StowyClient::uploadLimitBytes / 1e6, qPrintable(outcome),
                usage.ru_maxrss / 1024.0);
    return 0;
}
