// The notch panel as the app puts it together (signed out, against a backend that does not
// answer), measured in one of two ways:
//   bench_notch_window idle [seconds]   CPU time and memory while the shown notch sits idle
//   bench_notch_window expand [runs]    from a drag entering the notch to the first frame drawn
//                                       after it, and to the card fully grown
#include "accounts/AuthManager.h"
#include "notch/NotchPlacement.h"
#include "notch/NotchViewModel.h"
#include "notch/NotchWindowController.h"
#include "projects/ProjectsStore.h"
#include "saving/StowyClient.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sys/resource.h>

// Registers the statically linked QML plugin, so its types resolve without loading a plugin
// library at run time.
Q_IMPORT_QML_PLUGIN(StowyPlugin)

namespace {

// User plus system CPU time of the process. Seconds and microseconds are summed apart, so carries
// still count: 1 s 700000 µs plus 0 s 500000 µs gives 1 + 1.2 = 2.2 s.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A field of /proc/self/status in MB ("VmRSS", "VmHWM").
double memoryMB(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmRSS:   123456 kB" gives 123456 after the colon, about 120.6 MB. The result
    // is -1 when the file cannot be opened or the field is absent.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

double percentile(QList<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    // Nearest rank on a sorted copy: with 50 values, 0.9 picks index 45. 1.0 would be index 50, so
    // it is held at 49, the maximum.
    return values.at(qMin(values.size() - 1, qsizetype(fraction * double(values.size()))));
}

// Runs the event loop for ms milliseconds without waking up on its own (QTest::qWait polls).
void idleFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// How the panel is drawn: the platform and the scene graph's graphics interface.
QString rendering(QQuickWindow *window)
{
    const QSGRendererInterface::GraphicsApi api = window->rendererInterface()->graphicsApi();
    // Any interface other than software or OpenGL is reported as RHI.
    const QString graphics = api == QSGRendererInterface::Software ? QStringLiteral("software")
        : api == QSGRendererInterface::OpenGL                      ? QStringLiteral("OpenGL")
                                                                   : QStringLiteral("RHI");
    const QString session = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        ? QString()
        : QStringLiteral(", in a Wayland session (input through the layer surface)");
    return QGuiApplication::platformName() + QStringLiteral(", ") + graphics
        + QStringLiteral(" scene graph") + session;
}

// Members are built top to bottom and destroyed in reverse, so each object outlives those given a
// pointer to it. Port 9 on loopback leaves the backend unanswered. Settings and autostart live in
// the temporary directory.
struct Notch
{
    QTemporaryDir scratch;
    QNetworkAccessManager network;
    AuthManager auth{&network,
                     AuthManager::Settings{QUrl(QStringLiteral("http://127.0.0.1:9")),
                                           QStringLiteral("sb_publishable_bench"),
                                           QUrl(QStringLiteral("stowy://login-callback"))}};
    StowyClient client{&auth};
    ProjectsStore projects{&auth};
    SettingsStore settings{std::make_unique<QSettings>(
                               scratch.filePath(QStringLiteral("stowy.ini")), QSettings::IniFormat),
                           LoginItem(scratch.filePath(QStringLiteral("autostart")))};
    NotchViewModel vm{&client, &auth};
    NotchWindowController controller{&vm, &auth, &settings, &projects};

    // findChild gives null when no item carries that objectName.
    QQuickItem *body() const
    {
        return controller.rootView()->findChild<QQuickItem *>(QStringLiteral("notchBody"));
    }
};

int idle(Notch &notch, int seconds)
{
    // Start-up settles first: the first frames, the session restore, the providers request.
    idleFor(3000);
    const double cpuBefore = cpuSeconds();
    idleFor(seconds * 1000);
    // Only the measured window counts. Per minute it scales: 0.3 s over 30 s reads as 0.6 s.
    const double cpu = cpuSeconds() - cpuBefore;
    QTextStream(stdout) << "idle " << seconds << " s with the notch shown ("
                        << rendering(notch.controller.panel()) << ")\n"
                        << "  CPU: " << cpu << " s (" << cpu * 60.0 / seconds
                        << " s per idle minute)\n"
                        << "  RSS: " << memoryMB("VmRSS") << " MB now, " << memoryMB("VmHWM")
                        << " MB at most\n";
    // Status 1 when the panel is hidden by the end.
    return notch.controller.panel()->isVisible() ? 0 : 1;
}

int expand(Notch &notch, int runs)
{
    QQuickWindow *panel = notch.controller.panel();
    QQuickItem *body = notch.body();
    QMimeData data;
    // One URL is the drag's payload. onNotch is the panel's horizontal middle, 10 pixels from its
    // top.
    data.setUrls({QUrl(QStringLiteral("https://example.com/"))});
    const QPoint onNotch(NotchPlacement::panelWidth / 2, 10);
    const QSizeF card(NotchPlacement::expandedWidth, NotchPlacement::expandedHeight);

    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> firstFrameNs{-1};
    // frameSwapped may come from the render thread, hence the direct connection and the atomic.
    // Compare-exchange from -1 keeps only the first frame after each reset.
    QObject::connect(
        panel, &QQuickWindow::frameSwapped, panel,
        [&] {
            qint64 unset = -1;
            firstFrameNs.compare_exchange_strong(unset, clock.nsecsElapsed());
        },
        Qt::DirectConnection);

    QList<double> firstFrame;
    QList<double> fullyGrown;
    QTest::qWait(1000);
    for (int run = 0; run < runs; ++run) {
        const qint64 start = clock.nsecsElapsed();
        // Reset before the events are sent, so a frame from the previous run cannot count.
        firstFrameNs = -1;
        // Enter and move are delivered synchronously, so the view model must already be expanded
        // when they return.
        QDragEnterEvent enter(onNotch, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panel, &enter);
        QDragMoveEvent move(onNotch, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panel, &move);
        if (!notch.vm.isExpanded()) {
            QTextStream(stderr) << "the drag did not open the notch\n";
            return 1;
        }
        // Both waits are needed: the first frame can be drawn well before the body reaches the
        // expanded size.
        if (!QTest::qWaitFor([&] { return firstFrameNs >= 0; }, 2000)
            || !QTest::qWaitFor([&] { return body->size() == card; }, 2000)) {
            QTextStream(stderr) << "the card did not show\n";
            return 1;
        }
        // Both times run from before the enter event: start at 5.000 s and first frame at 5.012 s
        // give 12 ms.
        firstFrame.append(double(firstFrameNs - start) / 1e6);
        fullyGrown.append(double(clock.nsecsElapsed() - start) / 1e6);
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(panel, &leave);
        // Each run waits for the compact size and 100 ms more, so the next drag meets a closed
        // notch.
        if (!QTest::qWaitFor([&] { return body->size() == notch.vm.compactSize(); }, 3000)) {
            QTextStream(stderr) << "the notch did not close\n";
            return 1;
        }
        QTest::qWait(100);
    }
    QTextStream(stdout) << "drag entering the notch, " << runs << " runs (" << rendering(panel)
                        << ")\n"
                        << "  to the first frame: median " << percentile(firstFrame, 0.5)
                        << " ms, 90th percentile " << percentile(firstFrame, 0.9) << " ms, max "
                        << percentile(firstFrame, 1.0) << " ms\n"
                        << "  to the card fully grown: median " << percentile(fullyGrown, 0.5)
                        << " ms\n";
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The app must not quit when its last window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList arguments = QApplication::arguments();
    // Without arguments the mode is idle. The next argument sets seconds (default 60) or runs
    // (default 50).
    const QString mode = arguments.value(1, QStringLiteral("idle"));
    if (mode != QLatin1String("idle") && mode != QLatin1String("expand")) {
        std::fprintf(stderr, "usage: bench_notch_window idle [seconds] | expand [runs]\n");
        return 2;
    }

    Notch notch;
    notch.controller.start();
    // Measuring starts only once the panel is exposed on screen. Five seconds without that ends
    // with status 1.
    if (!notch.controller.panel()
        || !QTest::qWaitFor([&] { return notch.controller.panel()->isExposed(); }, 5000)) {
        std::fprintf(stderr, "the notch did not show\n");
        return 1;
    }
    if (mode == QLatin1String("idle"))
        return idle(notch, arguments.value(2, QStringLiteral("60")).toInt());
    return expand(notch, arguments.value(2, QStringLiteral("50")).toInt());
}
