/*
 * Tests DesktopNotifier against a fake notification service on the session bus.
 * NotificationService exports GetCapabilities and Notify on a connection of its own. Notify
 * records each call as app, summary and body joined by bars, and emits notified so a test can wait
 * for it. The tests check three things: a notification reaches the service and not the fallback,
 * the body is escaped only when the listed capabilities include body-markup, and with no
 * registered service the fallback callback gets the title and body.
 */
#include "app/DesktopNotifier.h"

#include <QDBusConnection>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
// A body quoting a file name and a server's reason, with what a markup reader would act on.
const QString markedUpReason
    = QStringLiteral("<img src=\"file:///home/ann/x.png\"/><b>Tom & Jerry</b> -> \"it's\" &amp;");

// A notification service on the test's session bus that records what it is asked to show.
class NotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QStringList shown; // "<app>|<summary>|<body>"
    // The default advertises body-markup; a test replaces the list to choose which kind of service
    // it stands for.
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("body-markup")};

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }

    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints,
                int timeout)
    {
        Q_UNUSED(replaces);
        Q_UNUSED(icon);
        Q_UNUSED(actions);
        Q_UNUSED(hints);
        Q_UNUSED(timeout);
        // Only app, summary and body are recorded, joined with bars; the other arguments are
        // ignored.
        shown.append(app + u'|' + summary + u'|' + body);
        Q_EMIT notified();
        // Returns a running count as the notification id, starting at 1.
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
    void bodyIsEscapedWhereTheServiceReadsMarkup_data();
    void bodyIsEscapedWhereTheServiceReadsMarkup();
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
    // Exported at the standard path and claimed under the standard name, so DesktopNotifier finds
    // it as it would the desktop's service.
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                               QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(serviceName));
    int fallbacks = 0;
    DesktopNotifier notifier;
    // The fallback only counts its calls; a service that answers must keep the count at zero.
    notifier.setFallback([&fallbacks](const QString &, const QString &) { ++fallbacks; });

    QSignalSpy notified(&service, &NotificationService::notified);
    notifier.notify(QStringLiteral("Saved to stowy"), QStringLiteral("2 items were saved."));
    QVERIFY(notified.wait());
    QCOMPARE(service.shown, QStringList{"stowy|Saved to stowy|2 items were saved."});
    // A short wait gives a late fallback the chance to happen before the count is checked.
    QTest::qWait(50);
    QCOMPARE(fallbacks, 0);

    // Releasing the name and the connection lets the next test register its own service under the
    // same names.
    bus.unregisterService(serviceName);
    bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("notification-service"));
}

void DesktopNotifierTest::bodyIsEscapedWhereTheServiceReadsMarkup_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");

    // Every markup special is replaced by its entity, the existing &amp; included, while quotes
    // stay as they are.
    QTest::newRow("a service that reads markup: escaped")
        << QStringList{"actions", "body", "body-markup", "body-hyperlinks", "body-images"}
        << QStringLiteral(
               "&lt;img src=\"file:///home/ann/x.png\"/&gt;&lt;b&gt;Tom &amp; Jerry&lt;/b&gt; "
               "-&gt; \"it's\" &amp;amp;");
    QTest::newRow("a service that shows bodies as they are: unchanged")
        << QStringList{"actions", "body"} << markedUpReason;
}

// A reason quoting a server or a file name shows as written: the body is escaped for a service
// that reads markup in it, and only then; the summary, plain text to every service, never is.
void DesktopNotifierTest::bodyIsEscapedWhereTheServiceReadsMarkup()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, body);
    NotificationService service;
    service.capabilities = capabilities;
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                        QStringLiteral("notification-service"));
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                               QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(serviceName));
    // The guard unregisters even when a QVERIFY or QCOMPARE returns early, so a failed row does
    // not leave the name taken for the next row.
    const auto unregister = qScopeGuard([&bus] {
        bus.unregisterService(serviceName);
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-service"));
    });
    DesktopNotifier notifier;

    QSignalSpy notified(&service, &NotificationService::notified);
    // The summary also carries < and &, and it must arrive unchanged in both rows.
    notifier.notify(QStringLiteral("Couldn't save <1 & 2>"), markedUpReason);
    QVERIFY(notified.wait());
    QCOMPARE(service.shown, QStringList{"stowy|Couldn't save <1 & 2>|" + body});
}

void DesktopNotifierTest::fallbackWithoutAService()
{
    QStringList fallbacks;
    // Nothing is registered under the service name in this test, so the notifier must turn to the
    // fallback; QTRY allows for this happening after notify returns.
    DesktopNotifier notifier;
    notifier.setFallback([&fallbacks](const QString &title, const QString &body) {
        fallbacks.append(title + u'|' + body);
    });
    notifier.notify(QStringLiteral("Couldn't save"), QStringLiteral("It is gone."));
    QTRY_COMPARE(fallbacks, QStringList{"Couldn't save|It is gone."});
}

QTEST_MAIN(DesktopNotifierTest)
#include "tst_desktopnotifier.moc"
