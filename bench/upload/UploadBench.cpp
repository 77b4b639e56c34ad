// stowy-upload-bench <base URL> <file> [memory]: uploads file through the app's backend client
// (over HTTP, or HTTPS with the authority STOWY_DEVELOPMENT_CA_FILE names), the way a dropped
// file is saved (streamed from the open file: one multipart request up to 6 MiB, a resumable
// upload above; with "memory", from the whole file read into memory first), and prints the
// anonymous memory of the idle process before the upload, the upload's duration, and how often
// progress was told (events, and the longest gap between two).

#include "backend/BackendClient.h"
#include "backend/DevelopmentTrust.h"
#include "backend/UploadControl.h"
#include "bench/ProcessMemory.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTimer>
#include <cstdio>

namespace {

QCoro::Task<int> run(BackendClient &client, QString path, bool inMemory)
{
    QString error;
    const long idle = rssAnonKiB();
    auto source = UploadSource::openFile(path, &error);
    if (!source) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(path), qPrintable(error));
        co_return 1;
    }
    if (inMemory) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            co_return 1;
        source = UploadSource::fromBytes(file.readAll());
    }
    std::printf("idle_rss_anon_kib=%ld\n", idle);
    std::fflush(stdout);
    // Leaves the sampler time to see the idle process.
    QTimer pause;
    pause.setSingleShot(true);
    pause.start(300);
    co_await pause;

    QElapsedTimer clock;
    clock.start();
    UploadControl control;
    int progressEvents = 0;
    qint64 lastEventNs = 0;
    qint64 longestGapNs = 0;
    QObject::connect(&control, &UploadControl::progressed, &control, [&](qint64, qint64) {
        const qint64 now = clock.nsecsElapsed();
        longestGapNs = std::max(longestGapNs, now - lastEventNs);
        lastEventNs = now;
        ++progressEvents;
    });
    try {
        co_await client.uploadObject("uploads", "bench/upload.mp4", *source, "video/mp4", "3600",
                                     false, &control);
    } catch (const BackendError &failure) {
        std::fprintf(stderr, "upload failed: %s\n", failure.what());
        co_return 1;
    }
    std::printf("upload_seconds=%.3f\n", double(clock.nsecsElapsed()) / 1e9);
    std::printf("progress_events=%d\n", progressEvents);
    std::printf("progress_longest_gap_ms=%.0f\n", double(longestGapNs) / 1e6);
    std::printf("bytes=%lld\n", static_cast<long long>(source->size()));
    co_return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: stowy-upload-bench <base URL> <file> [memory]\n");
        return 2;
    }
    // A base URL behind the test proxy comes with its authority in STOWY_DEVELOPMENT_CA_FILE.
    const QUrl baseURL(QString::fromLocal8Bit(argv[1]));
    DevelopmentTrust::applyFromEnvironment(baseURL);
    QNetworkAccessManager network;
    BackendClient client(
        baseURL, QStringLiteral("sb_publishable_BenchKeyForTheLoopbackSink00000001"), &network);
    int status = 1;
    const bool inMemory = argc == 4 && qstrcmp(argv[3], "memory") == 0;
    run(client, QString::fromLocal8Bit(argv[2]), inMemory).then([&](int result) {
        status = result;
        app.quit();
    });
    app.exec();
    return status;
}
