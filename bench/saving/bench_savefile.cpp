// Saves dropped files through StowyClient to a loopback server in the same process and reports
// time and anonymous memory (RssAnon).
//   bench_savefile [rounds]   (default 1000 rounds of refused files)

#include "accounts/AuthManager.h"
#include "accounts/WebAuthSession.h"
#include "backend/SecureStorage.h"
#include "bench/ProcessMemory.h"
#include "saving/StowyClient.h"
#include "support/AwaitTask.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <vector>

using namespace TestSupport;

namespace {

// Loopback responder. The one-time-code check gets a token reply, a storage object upload gets a
// Key/Id body, a REST call gets an empty 201, and anything else gets an empty JSON object.
ScriptedReply answer(const RecordedRequest &request)
{
    const QByteArray path = request.path();
    if (path == "/auth/v1/verify")
        return ScriptedReply::json(
            200, tokenReply(QStringLiteral("8d0fd2b3-9ca7-4d9e-a95f-9e13dded323e")));
    if (path.startsWith("/storage/v1/object/"))
        return ScriptedReply::json(200, QJsonObject{{"Key", "k"}, {"Id", "i"}});
    if (path.startsWith("/rest/v1/"))
        return ScriptedReply::empty(201);
    return ScriptedReply::json(200, QJsonObject{});
}

bool makeSparse(const QString &path, qint64 size)
{
    // Resizing a freshly created file extends it with bytes that read as zeros, without writing
    // them. Returns false when the open or the resize fails.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;

    QTemporaryDir dir;
    const auto file = [&dir](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
    // Sets up a 60 MiB image, a named pipe, a directory named like a picture, a link to /dev/zero
    // and a 45 MiB video. If any of them cannot be made, the bench ends with status 1.
    if (!makeSparse(file("big.png"), qint64(60) * 1024 * 1024)
        || ::mkfifo(QFile::encodeName(file("pipe.png")).constData(), 0600) != 0
        || !QDir(dir.path()).mkdir(QStringLiteral("folder.jpg"))
        || !QFile::link(QStringLiteral("/dev/zero"), file("zero.png"))
        || !makeSparse(file("video.mov"), qint64(45) * 1024 * 1024)) {
        std::fprintf(stderr, "cannot make the files\n");
        return 1;
    }
    // gone.png is never created, so it names a missing file. video.mov is left out here and saved
    // in the last part.
    const QList<QUrl> refused{
        QUrl::fromLocalFile(file("big.png")),    QUrl::fromLocalFile(file("pipe.png")),
        QUrl::fromLocalFile(file("folder.jpg")), QUrl::fromLocalFile(file("zero.png")),
        QUrl::fromLocalFile(file("gone.png")),
    };

    ScriptedHttpServer server;
    // The server runs in this process, so any bodies it kept would count in the same RssAnon
    // figures.
    server.setRecordBodies(false);
    server.setResponder(answer);
    QNetworkAccessManager network;
    AuthManager auth(&network,
                     {server.url(), QStringLiteral("sb_publishable_bench"),
                      QUrl(QStringLiteral("stowy://login-callback"))},
                     nullptr, std::make_unique<WebAuthSession>([](const QUrl &) { return true; }));
    // The sign-in must finish before the client is made. The checks below end the bench with
    // status 1 if it did not.
    awaitTask(auth.startupFinished());
    awaitTask(auth.verify(QStringLiteral("bench@example.com"), QStringLiteral("123456")));
    if (!auth.isSignedIn()) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    StowyClient client(&auth);

    // Warm-up: one round, so that lazily made state is not counted as growth.
    for (const QUrl &url : refused)
        awaitTask(client.saveFile(url, std::nullopt));
    // The baseline is taken after the warm-up, so growth counts only what the timed rounds add.
    const long idle = rssAnonKiB();

    std::vector<double> perCallUs;
    int failures = 0;
    QElapsedTimer clock;
    for (int round = 0; round < rounds; ++round) {
        clock.start();
        for (const QUrl &url : refused) {
            if (awaitTask(client.saveFile(url, std::nullopt)).failed())
                ++failures;
        }
        // Each round's time is split over its calls: five files in 500 us give 100 us per call.
        // The median of these is printed.
        perCallUs.push_back(double(clock.nsecsElapsed()) / 1e3 / double(refused.size()));
    }
    std::sort(perCallUs.begin(), perCallUs.end());
    const long afterRefusals = rssAnonKiB();
    std::printf("refused files: %d calls, %d refused, median %.1f us per call\n",
                rounds * int(refused.size()), failures, perCallUs[perCallUs.size() / 2]);
    std::printf("anonymous memory: %ld KiB before, %ld KiB after (%+ld KiB)\n", idle, afterRefusals,
                afterRefusals - idle);

    long peak = rssAnonKiB();
    QTimer sampler;
    // Samples every 5 ms while awaitTask runs the event loop, so the peak can miss shorter spikes.
    QObject::connect(&sampler, &QTimer::timeout, [&peak] { peak = std::max(peak, rssAnonKiB()); });
    sampler.start(5);
    for (int run = 1; run <= 3; ++run) {
        const long before = rssAnonKiB();
        // The peak is reset for each run, so each line reports that upload's own rise.
        peak = before;
        clock.start();
        const auto outcome
            = awaitTask(client.saveFile(QUrl::fromLocalFile(file("video.mov")), std::nullopt),
                        std::chrono::minutes(2));
        std::printf("45 MB video, run %d: %s in %lld ms, anonymous memory %ld KiB before, "
                    "peak %ld KiB (%+ld KiB)\n",
                    run, outcome.succeeded() ? "saved" : qPrintable(outcome.summary()),
                    clock.elapsed(), before, peak, peak - before);
    }
    return 0;
}
