#include "app/DesktopNotifier.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");

// A notification service on the test's session bus that records what it is asked to show.
class NotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QStringList shown; // "<app>|<summary>|<body>"

public Q_SLOTS:
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints,
                int timeout)
    {
        Q_UNUSED(replaces);
        Q_UNUSED(icon);
        Q_UNUSED(actions);
        Q_UNUSED(hints);
        Q_UNUSED(timeout);
        shown.append(app + u'|' + summary + u'|' + body);
        Q_EMIT notified();
        return uint(shown.size());
    }

Q_SIGNALS:
    void notified();
};

} // namespace

// Notifications go to the desktop's notification service, or to the fallback without one.
class DesktopNotifierTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void shownByTheNotificationService();
    void fallbackWithoutAService();
};

void DesktopNotifierTest::initTestCase()
{
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("no session bus (scripts/test runs the tests in one)");
}

void DesktopNotifierTest::shownByTheNotificationService()
{
    NotificationService service;
    // A connection of its own, as the service has in its own process.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                        QStringLiteral("notification-service"));
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                               QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(serviceName));
    int fallbacks = 0;
    DesktopNotifier notifier;
    notifier.setFallback([&fallbacks](const QString &, const QString &) { ++fallbacks; });

    QSignalSpy notified(&service, &NotificationService::notified);
    notifier.notify(QStringLiteral("Saved to stowy"), QStringLiteral("2 items were saved."));
    QVERIFY(notified.wait());
    QCOMPARE(service.shown, QStringList{"stowy|Saved to stowy|2 items were saved."});
    QTest::qWait(50);
    QCOMPARE(fallbacks, 0);

    bus.unregisterService(serviceName);
    bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("notification-service"));
}

void DesktopNotifierTest::fallbackWithoutAService()
{
    QStringList fallbacks;
    DesktopNotifier notifier;
    notifier.setFallback([&fallbacks](const QString &title, const QString &body) {
        fallbacks.append(title + u'|' + body);
    });
    notifier.notify(QStringLiteral("Couldn't save"), QStringLiteral("It is gone."));
    QTRY_COMPARE(fallbacks, QStringList{"Couldn't save|It is gone."});
}

QTEST_MAIN(DesktopNotifierTest)
#include "tst_desktopnotifier.moc"
