// stowy-upload-bench <base URL> <file> [memory]: uploads file through the app's backend client
// (over HTTP, or HTTPS with the authority STOWY_DEVELOPMENT_CA_FILE names), the way a dropped
// file is saved (multipart, streamed from the open file; with "memory", from the whole file read
// into memory first), and prints the anonymous memory of the idle process before the upload and
// the upload's duration.

#include "backend/BackendClient.h"
#include "backend/DevelopmentTrust.h"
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
    try {
        co_await client.uploadObject("uploads", "bench/upload.mp4", *source, "video/mp4", "3600",
                                     false);
    } catch (const BackendError &failure) {
        std::fprintf(stderr, "upload failed: %s\n", failure.what());
        co_return 1;
    }
    std::printf("upload_seconds=%.3f\n", double(clock.nsecsElapsed()) / 1e9);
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
    DevelopmentTrust::applyFromEnvironment();
    QNetworkAccessManager network;
    BackendClient client(QUrl(QString::fromLocal8Bit(argv[1])),
                         QStringLiteral("sb_publishable_BenchKeyForTheLoopbackSink00000001"),
                         &network);
    int status = 1;
    const bool inMemory = argc == 4 && qstrcmp(argv[3], "memory") == 0;
    run(client, QString::fromLocal8Bit(argv[2]), inMemory).then([&](int result) {
        status = result;
        app.quit();
    });
    app.exec();
    return status;
}
