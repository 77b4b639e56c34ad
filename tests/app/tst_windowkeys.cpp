#include "accounts/AuthManager.h"
#include "app/WindowsController.h"
#include "support/AppFixture.h"
#include "support/QuickProbe.h"

#include <QJsonObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace TestSupport;

namespace {

QJsonObject project(const QString &id, qint64 position)
{
    return QJsonObject{{"id", id},
                       {"title", QStringLiteral("Project %1").arg(id)},
                       {"color", QJsonValue::Null},
                       {"emoji", QJsonValue::Null},
                       {"image_url", QJsonValue::Null},
                       {"parent_id", QJsonValue::Null},
                       {"owner_id", ScriptedBackend::userId},
                       {"position", position}};
}

// An app whose backend offers both providers and two projects.
void withProvidersAndProjects(ScriptedBackend &backend)
{
    backend.google = true;
    backend.apple = true;
    backend.projects = {project(QStringLiteral("a"), 0), project(QStringLiteral("b"), 1)};
}

// The name of the item with the keyboard focus: its own, or its nearest named ancestor's.
QString focusName(QQuickWindow *window)
{

    for (QQuickItem *item = window->activeFocusItem(); item; item = item->parentItem()) {
        if (!item->objectName().isEmpty())
            return item->objectName();
    }
    return {};
}

// Types text key by key into the window's focused item.
void typeKeys(QQuickWindow *window, const char *text)
{
    for (const char *key = text; *key; ++key)
        QTest::keyClick(window, *key);
}

QQuickWindow *open(AppFixture &app, bool settings)
{
    WindowsController *windows = app.environment->windows();
    settings ? windows->showSettings() : windows->showSignIn();
    QQuickWindow *window = settings ? windows->settingsWindow() : windows->signInWindow();
    if (!window || !showAndActivate(window))
        return nullptr;
    return window;
}

} // namespace

// Both windows from the keyboard alone: the first control has the focus when a window opens,
// Tab walks the controls in reading order and keeps the one it reaches in view, Return presses
// the focused button or the form's default, Escape and Ctrl+W close.
class WindowKeysTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareWindowTests(); }
    void firstControlHasTheFocus_data();
    void firstControlHasTheFocus();
    void tabFollowsTheReadingOrder_data();
    void tabFollowsTheReadingOrder();
    void returnSendsTheEmailForm();
    void returnPressesTheFocusedButton();
    void escapeAndCloseKeysClose_data();
    void escapeAndCloseKeysClose();
};

void WindowKeysTest::firstControlHasTheFocus_data()
{
    QTest::addColumn<bool>("settings");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("first");

    QTest::newRow("sign-in") << false << false << "emailField";
    QTest::newRow("settings, signed out") << true << false << "signInButton";
    QTest::newRow("settings, signed in") << true << true << "signOutButton";
}

void WindowKeysTest::firstControlHasTheFocus()
{
    QFETCH(bool, settings);
    QFETCH(bool, signedIn);
    QFETCH(QString, first);
    AppFixture app(withProvidersAndProjects);
    if (signedIn)
        QVERIFY(app.signIn());
    QQuickWindow *window = open(app, settings);
    QVERIFY(window);
    QTRY_COMPARE(focusName(window), first);
}

void WindowKeysTest::tabFollowsTheReadingOrder_data()
{
    QTest::addColumn<bool>("settings");
    QTest::addColumn<QStringList>("order");

    QTest::newRow("sign-in") << false
                             << QStringList{"emailField", "sendLinkButton", "appleButton",
                                            "googleButton"};
    QTest::newRow("settings")
        << true
        << QStringList{"signOutButton", "notchSwitch", "positionBox",         "openAfterSaveSwitch",
                       "pin:a",         "pin:b",       "launchAtLoginSwitch", "openWebSiteButton"};
}

void WindowKeysTest::tabFollowsTheReadingOrder()
{
    QFETCH(bool, settings);
    QFETCH(QStringList, order);
    AppFixture app(withProvidersAndProjects);
    if (settings)
        QVERIFY(app.signIn());
    QQuickWindow *window = open(app, settings);
    QVERIFY(window);
    if (!settings)
        typeKeys(window, "ann@example.com");
    if (settings)
        QTRY_VERIFY(findItem(window, QStringLiteral("pin:b")));
    QTRY_COMPARE(focusName(window), order.first());

    QStringList visited{focusName(window)};
    for (qsizetype i = 1; i <= order.size(); ++i) {
        QTest::keyClick(window, Qt::Key_Tab);
        visited.append(focusName(window));
        // What has the focus is in the window's view, scrolled there where the form scrolls.
        const QQuickItem *focused = window->activeFocusItem();
        QVERIFY(focused);
        const QRectF onWindow = focused->mapRectToScene(focused->boundingRect());
        QVERIFY2(QRectF(QPointF(), window->size()).contains(onWindow), qPrintable(visited.last()));
    }
    // Around once, and back at the start.
    QCOMPARE(visited, order + QStringList{order.first()});

    // Backtab walks back.
    QTest::keyClick(window, Qt::Key_Backtab);
    QCOMPARE(focusName(window), order.last());
}

void WindowKeysTest::returnSendsTheEmailForm()
{
    AppFixture app(withProvidersAndProjects);
    QQuickWindow *window = open(app, false);
    QVERIFY(window);
    QTRY_COMPARE(focusName(window), QStringLiteral("emailField"));
    typeKeys(window, "ann@example.com");
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(app.environment->auth()->otpEmailSent());
    // The code form takes the focus at once: the code is typed and sent with Enter.
    QTRY_COMPARE(focusName(window), QStringLiteral("codeField"));
    typeKeys(window, "123456");
    QTest::keyClick(window, Qt::Key_Enter);
    QTRY_VERIFY(app.environment->auth()->isSignedIn());
}

void WindowKeysTest::returnPressesTheFocusedButton()
{
    AppFixture app(withProvidersAndProjects);
    QQuickWindow *window = open(app, true);
    QVERIFY(window);
    QQuickItem *openWebSite = findItem(window, QStringLiteral("openWebSiteButton"));
    QVERIFY(openWebSite);
    openWebSite->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Return);
    QCOMPARE(app.openedWebPages, QList<QUrl>{AppFixture::webSiteURL()});
    // A switch keeps Space for its own: Return leaves it as it was.
    QQuickItem *notchSwitch = findItem(window, QStringLiteral("notchSwitch"));
    notchSwitch->forceActiveFocus(Qt::TabFocusReason);
    const bool checked = notchSwitch->property("checked").toBool();
    QTest::keyClick(window, Qt::Key_Return);
    QCOMPARE(notchSwitch->property("checked").toBool(), checked);
    QTest::keyClick(window, Qt::Key_Space);
    QCOMPARE(notchSwitch->property("checked").toBool(), !checked);
}

void WindowKeysTest::escapeAndCloseKeysClose_data()
{
    QTest::addColumn<bool>("settings");
    QTest::addColumn<QKeyCombination>("key");

    QTest::newRow("sign-in, Escape") << false << QKeyCombination(Qt::Key_Escape);
    QTest::newRow("sign-in, Ctrl+W") << false << QKeyCombination(Qt::ControlModifier, Qt::Key_W);
    QTest::newRow("settings, Escape") << true << QKeyCombination(Qt::Key_Escape);
    QTest::newRow("settings, Ctrl+W") << true << QKeyCombination(Qt::ControlModifier, Qt::Key_W);
}

void WindowKeysTest::escapeAndCloseKeysClose()
{
    QFETCH(bool, settings);
    QFETCH(QKeyCombination, key);
    AppFixture app(withProvidersAndProjects);
    QQuickWindow *window = open(app, settings);
    QVERIFY(window);
    QPointer<QQuickWindow> shown(window);
    QTest::keyClick(window, key.key(), key.keyboardModifiers());
    // Hidden at once and released soon after.
    QVERIFY(!shown || !shown->isVisible());
    QTRY_VERIFY(!shown);
    app.settle();
}

QTEST_MAIN(WindowKeysTest)
#include "tst_windowkeys.moc"
