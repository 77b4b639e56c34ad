/*
 * Tests LaunchRequest::take and the platform helpers. take turns the command line into callback
 * URLs, an at-login flag and files to save, and it removes the activation token variables from the
 * environment. platformArguments and platformArgumentsFor decide whether the app is given
 * -platform xcb, and notchAvailableOn says on which Qt platform names the notch is offered. Tests
 * that change the working folder or the environment put them back with scope guards, so later
 * tests see the original values.
 */
#include "app/LaunchRequest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

// What a start of the app is asked for, and what it leaves to the programs it starts.
class LaunchRequestTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void arguments_data();
    void arguments();
    void activationTokenIsTakenOutOfTheEnvironment();
    void platformChoiceStaysOutOfChildProcesses();
    void platformChoice_data();
    void platformChoice();
    void notchOnlyOffWayland();
};

void LaunchRequestTest::arguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<bool>("atLogin");
    QTest::addColumn<QList<QUrl>>("itemsToSave");

    // A stowy: URL is kept as a URL to hand on, not treated as a file.
    const QUrl callback(QStringLiteral("stowy://login-callback?code=1"));
    // A relative URL stands for that file in the current folder, which arguments() makes.
    const QUrl picture(QStringLiteral("Beach.png"));
    const QList<QUrl> none;
    QTest::newRow("by hand") << QStringList{"stowy"} << none << false << none;
    QTest::newRow("at login") << QStringList{"stowy", "--autostart"} << none << true << none;
    QTest::newRow("a callback") << QStringList{"stowy", callback.toString()} << QList{callback}
                                << false << none;
    // A relative path naming no existing file is dropped, ending up neither as a URL nor as an
    // item.
    QTest::newRow("no such file") << QStringList{"stowy", "notes.txt"} << none << false << none;
    // "Open with" passes file URLs; a terminal passes paths, made absolute.
    QTest::newRow("a file URL") << QStringList{"stowy", "file:///pictures/Beach%20day.png"} << none
                                << false
                                << QList{QUrl(QStringLiteral("file:///pictures/Beach day.png"))};
    // Files and URLs may be mixed on one command line; each goes to its own list.
    QTest::newRow("a relative path") << QStringList{"stowy", "Beach.png", callback.toString()}
                                     << QList{callback} << false << QList{picture};
}

void LaunchRequestTest::arguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, atLogin);
    QFETCH(QList<QUrl>, itemsToSave);
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    // Working inside a fresh temporary folder means Beach.png exists only where this test made it,
    // and relative paths resolve there.
    QVERIFY(QDir::setCurrent(dir.path()));
    // Declared after dir, so it runs first and the old folder is current again before the
    // temporary one is deleted.
    auto restore = qScopeGuard([previous] { QDir::setCurrent(previous); });
    QFile picture(QStringLiteral("Beach.png"));
    QVERIFY(picture.open(QIODevice::WriteOnly));
    picture.close();

    const LaunchRequest request = LaunchRequest::take(arguments);
    QCOMPARE(request.urls, urls);
    QCOMPARE(request.atLogin, atLogin);
    // Expected relative URLs are made absolute against the temporary folder, since take resolves
    // paths against the current folder: Beach.png becomes a file URL under that folder.
    for (QUrl &item : itemsToSave) {
        if (item.isRelative())
            item = QUrl::fromLocalFile(QDir::current().absoluteFilePath(item.path()));
    }
    QCOMPARE(request.itemsToSave, itemsToSave);
}

void LaunchRequestTest::activationTokenIsTakenOutOfTheEnvironment()
{
    // Both names hold one token; take must return it and unset both, so a second take finds
    // nothing and yields an empty array.
    qputenv("DESKTOP_STARTUP_ID", "launcher-1-host-stowy-0_TIME7");
    qputenv("XDG_ACTIVATION_TOKEN", "launcher-1-host-stowy-0_TIME7");
    QCOMPARE(LaunchRequest::take({QStringLiteral("stowy")}).activationToken,
             QByteArray("launcher-1-host-stowy-0_TIME7"));
    QVERIFY(!qEnvironmentVariableIsSet("DESKTOP_STARTUP_ID"));
    QVERIFY(!qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
    QCOMPARE(LaunchRequest::take({QStringLiteral("stowy")}).activationToken, QByteArray());
}

// Under Wayland with XWayland the app runs on X11, but the browser it opens must not be told to.
void LaunchRequestTest::platformChoiceStaysOutOfChildProcesses()
{
    // DISPLAY, QT_QPA_PLATFORM and WAYLAND_DISPLAY are saved and put back, with isNull telling an
    // unset variable from an empty one.
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    auto restore = qScopeGuard([display, platform] {
        display.isNull() ? qunsetenv("DISPLAY") : qputenv("DISPLAY", display);
        platform.isNull() ? qunsetenv("QT_QPA_PLATFORM") : qputenv("QT_QPA_PLATFORM", platform);
    });
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    auto restoreWayland = qScopeGuard([wayland] {
        wayland.isNull() ? qunsetenv("WAYLAND_DISPLAY") : qputenv("WAYLAND_DISPLAY", wayland);
    });
    // No Wayland, an X display :0 and no platform chosen: the app is to run on xcb.
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("DISPLAY", ":0");
    qunsetenv("QT_QPA_PLATFORM");
    QCOMPARE(platformArguments(), (QStringList{"-platform", "xcb"}));

    // The choice is carried in the app's arguments, not in the environment, so a child process
    // sees no QT_QPA_PLATFORM.
    QProcess child;
    child.start(QStringLiteral("env"), {});
    QVERIFY(child.waitForFinished());
    QVERIFY(!child.readAllStandardOutput().contains("QT_QPA_PLATFORM="));

    // The session's choice of Wayland is passed over, and left as it was for what the app starts.
    qputenv("QT_QPA_PLATFORM", "wayland");
    QCOMPARE(platformArguments(), (QStringList{"-platform", "xcb"}));
    child.start(QStringLiteral("env"), {});
    QVERIFY(child.waitForFinished());
    // The match framed by newlines checks the exact value, not just a prefix such as wayland-egl.
    QVERIFY(child.readAllStandardOutput().contains("\nQT_QPA_PLATFORM=wayland\n"));
}

void LaunchRequestTest::platformChoice_data()
{
    // Columns: QT_QPA_PLATFORM's value, whether DISPLAY is set, whether it answers, whether a
    // Wayland session is seen, and whether -platform xcb is expected.
    QTest::addColumn<QByteArray>("qtPlatform");
    QTest::addColumn<bool>("hasDisplay");
    QTest::addColumn<bool>("displayReachable");
    QTest::addColumn<bool>("onWayland");
    QTest::addColumn<bool>("x11");

    QTest::newRow("X11 session") << QByteArray() << true << true << false << true;
    QTest::newRow("Wayland session with XWayland") << QByteArray() << true << true << true << true;
    QTest::newRow("QT_QPA_PLATFORM=wayland with XWayland")
        << QByteArray("wayland") << true << true << true << true;
    QTest::newRow("QT_QPA_PLATFORM=wayland-egl with XWayland")
        << QByteArray("wayland-egl") << true << true << true << true;
    QTest::newRow("QT_QPA_PLATFORM=wayland;xcb with XWayland")
        << QByteArray("wayland;xcb") << true << true << true << true;
    // Without a reachable X display, xcb is not forced and the wayland choice stands.
    QTest::newRow("Wayland without XWayland")
        << QByteArray("wayland") << false << false << true << false;
    QTest::newRow("XWayland named but not answering")
        << QByteArray("wayland") << true << false << true << false;
    // An unreachable display with no Wayland still gets xcb, so Qt's own error reports why the
    // start failed.
    QTest::newRow("X display not answering, no Wayland: Qt says why")
        << QByteArray() << true << false << false << true;
    // A non-Wayland platform the user chose is left alone, and xcb already chosen needs no
    // argument added.
    QTest::newRow("the user's offscreen stands")
        << QByteArray("offscreen") << true << true << false << false;
    QTest::newRow("the user's xcb needs no argument")
        << QByteArray("xcb") << true << true << true << false;
    // With no display of any kind there is nothing to choose.
    QTest::newRow("no display at all") << QByteArray() << false << false << false << false;
}

void LaunchRequestTest::platformChoice()
{
    QFETCH(QByteArray, qtPlatform);
    QFETCH(bool, hasDisplay);
    QFETCH(bool, displayReachable);
    QFETCH(bool, onWayland);
    QFETCH(bool, x11);

    QCOMPARE(platformArgumentsFor(qtPlatform, hasDisplay, displayReachable, onWayland),
             x11 ? QStringList({"-platform", "xcb"}) : QStringList());
}

void LaunchRequestTest::notchOnlyOffWayland()
{
    // The notch is offered on every name checked except the two Wayland ones.
    QVERIFY(notchAvailableOn(QStringLiteral("xcb")));
    QVERIFY(notchAvailableOn(QStringLiteral("offscreen")));
    QVERIFY(!notchAvailableOn(QStringLiteral("wayland")));
    QVERIFY(!notchAvailableOn(QStringLiteral("wayland-egl")));
}

QTEST_GUILESS_MAIN(LaunchRequestTest)
#include "tst_launchrequest.moc"
