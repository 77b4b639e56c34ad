#include "app/TrayIcon.h"

#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

// The tray icon on an X11 display (Xvfb) and a private session bus, where a StatusNotifier host
// comes only after the app has started.
class TrayIconTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hostThatComesLateGetsTheIcon();
};

void TrayIconTest::hostThatComesLateGetsTheIcon()
{
    QMenu menu;
    TrayIcon tray(&menu);
    tray.show();
    QVERIFY(!tray.isVisible());

    QProcess watcher;
    watcher.start(QStringLiteral(STOWY_WATCHER_PATH), {});
    auto stop = qScopeGuard([&watcher] {
        watcher.kill();
        watcher.waitForFinished();
    });
    QTRY_VERIFY_WITH_TIMEOUT(watcher.canReadLine(), 10000);
    QCOMPARE(watcher.readLine().trimmed(), QByteArray("serving"));

    // The host appears and the icon registers with it.
    QTRY_VERIFY_WITH_TIMEOUT(watcher.canReadLine(), 20000);
    QVERIFY(watcher.readLine().startsWith("registered "));
    QVERIFY(tray.isVisible());
}

QTEST_MAIN(TrayIconTest)
#include "tst_trayicon.moc"
