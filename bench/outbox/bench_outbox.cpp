// What the outbox costs: the main-thread time an accepted drop spends writing it, and the memory
// of items that wait; and what the history of recent saves adds to both.
//   bench_outbox [rounds]   (default 50 rounds of each drop)

#include "accounts/AuthManager.h"
#include "accounts/WebAuthSession.h"
#include "backend/SecureStorage.h"
#include "bench/ProcessMemory.h"
#include "outbox/Outbox.h"
#include "outbox/OutboxStore.h"
#include "outbox/SaveHistory.h"
#include "saving/StowyClient.h"
#include "support/AwaitTask.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <vector>

using namespace TestSupport;

namespace {

const QString userId = QStringLiteral("8d0fd2b3-9ca7-4d9e-a95f-9e13dded323e");

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Milliseconds that accepting items takes, median of rounds (the accept runs on the main thread
// to its end: files and links need no worker).
double acceptMs(Outbox &outbox, const QList<Outbox::Item> &items, int rounds)
{
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        auto accepted = awaitTask(outbox.accept(items, std::nullopt));
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!accepted.succeeded() || accepted.value().size() != items.size())
            std::fprintf(stderr, "accept failed\n");
    }
    return median(times);
}

QByteArray noisePng(int side)
{
    QImage picture(side, side, QImage::Format_RGB32);
    auto *random = QRandomGenerator::global();
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = random->generate();
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 50;

    ScriptedHttpServer server;
    server.setResponder([](const RecordedRequest &request) {
        if (request.path() == "/auth/v1/verify")
            return ScriptedReply::json(200, tokenReply(userId));
        return ScriptedReply::json(200, QJsonObject{});
    });
    QNetworkAccessManager network;
    AuthManager auth(&network,
                     {server.url(), QStringLiteral("sb_publishable_bench"),
                      QUrl(QStringLiteral("stowy://login-callback"))},
                     nullptr, std::make_unique<WebAuthSession>([](const QUrl &) { return false; }));
    awaitTask(auth.startupFinished());
    awaitTask(auth.verify(QStringLiteral("ann@example.com"), QStringLiteral("123456")));
    if (!auth.isSignedIn()) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    StowyClient client(&auth);
    QTemporaryDir dir;
    Outbox outbox(&client, &auth, OutboxStore::open(dir.filePath(QStringLiteral("stowy"))));

    QList<Outbox::Item> tenFiles;
    for (int i = 0; i < 10; ++i) {
        const QString path = dir.filePath(QStringLiteral("photo-%1.jpg").arg(i));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(4096, 'x'));
        tenFiles.append(Outbox::Item::file(path, MediaType::ofFile(QUrl::fromLocalFile(path))));
    }
    QList<Outbox::Item> thousandLinks;
    for (int i = 0; i < 1000; ++i)
        thousandLinks.append(
            Outbox::Item::link(QStringLiteral("https://example.com/post/%1?utm_source=x").arg(i)));

    std::printf("main-thread time to keep a drop (median of %d):\n", rounds);
    std::printf("  10 files:    %8.3f ms   (goal < 2 ms)\n", acceptMs(outbox, tenFiles, rounds));
    std::printf("  1000 links:  %8.3f ms   (goal < 50 ms)\n",
                acceptMs(outbox, thousandLinks, std::max(1, rounds / 5)));

    // The history of recent saves: what it adds to an accepted drop of one file, and what its
    // twenty records take on disk and in memory.
    {
        const QList<Outbox::Item> oneFile = tenFiles.mid(0, 1);
        Outbox plain(&client, &auth, OutboxStore::open(dir.filePath(QStringLiteral("plain"))));
        Outbox kept(&client, &auth, OutboxStore::open(dir.filePath(QStringLiteral("history"))));
        acceptMs(plain, oneFile, 5);
        const double without = acceptMs(plain, oneFile, rounds);
        SaveHistory history(&kept);
        acceptMs(kept, oneFile, 5);
        const double with = acceptMs(kept, oneFile, rounds);
        std::printf("history: one file accepted %8.3f ms without, %8.3f ms with: %+.3f ms   "
                    "(goal < 1 ms)\n",
                    without, with, with - without);

        // Twenty files accepted by an outbox with the history and by one without; the database
        // files are compared once the write-ahead log is folded in.
        const auto databaseBytes = [&dir, &client, &auth](const QString &name, bool withHistory,
                                                          long *memoryKiB) {
            Outbox outbox(&client, &auth, OutboxStore::open(dir.filePath(name)));
            malloc_trim(0);
            const long before = rssAnonKiB();
            std::unique_ptr<SaveHistory> history;
            if (withHistory)
                history = std::make_unique<SaveHistory>(&outbox);
            const MediaType jpegType
                = MediaType::of(QStringLiteral("photo.jpg"), QStringLiteral("image/jpeg"));
            for (int i = 0; i < 20; ++i)
                awaitTask(outbox.accept(
                    {Outbox::Item::file(dir.filePath(QStringLiteral("photo-%1.jpg").arg(i % 10)),
                                        jpegType)},
                    std::nullopt));
            const qsizetype records = history ? history->recent(20).size() : 0;
            malloc_trim(0);
            *memoryKiB = rssAnonKiB() - before;
            QSqlQuery(outbox.store()->database())
                .exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            return std::pair(
                QFileInfo(dir.filePath(name + QStringLiteral("/outbox.sqlite"))).size(), records);
        };
        long memoryWithout = 0;
        long memoryWith = 0;
        const auto [bytesWithout, none]
            = databaseBytes(QStringLiteral("twenty-plain"), false, &memoryWithout);
        const auto [bytesWith, records]
            = databaseBytes(QStringLiteral("twenty"), true, &memoryWith);
        std::printf("history of %lld saves: database %+lld bytes, anonymous memory %+ld KiB   "
                    "(goal < 100 KB)\n",
                    qlonglong(records), qlonglong(bytesWith - bytesWithout),
                    memoryWith - memoryWithout);
    }

    // 100 items that wait: pictures of about 200 KB each, made one at a time, the server
    // unreachable. Freed memory goes back to the system before each reading, so that what is
    // read is what the waiting items hold.
    Outbox waiting(&client, &auth, OutboxStore::open(dir.filePath(QStringLiteral("waiting"))));
    const quint16 port = server.port();
    server.close();
    const auto waitAll = [&](int count) {
        for (int i = 0; i < count; ++i) {
            auto ids
                = awaitTask(waiting.accept({Outbox::Item::picture(noisePng(256))}, std::nullopt));
            awaitTask(waiting.deliver(ids.value().value(0)));
        }
    };
    waitAll(10); // warms the network stack, SQLite and the thread pool
    malloc_trim(0);
    const long before = rssAnonKiB();
    waitAll(100);
    malloc_trim(0);
    const long after = rssAnonKiB();
    std::printf("100 more waiting pictures (%d waiting in all): anonymous memory %+ld KiB   "
                "(goal < 1024 KiB)\n",
                waiting.waitingCount(), after - before);
    server.listen(port);
    return 0;
}
