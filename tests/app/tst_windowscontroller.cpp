/*
 * Drives the sign-in and settings windows through WindowsController inside an AppFixture, whose
 * scripted backend stands in for the server. The windows are created and released asynchronously,
 * so each test keeps a QPointer to a window or engine and waits with QTRY until it turns null,
 * which is how deletion is observed. Data-driven rows run the same checks on both windows,
 * choosing between them with a settings flag. Signing in goes through the fixture, and backend
 * load counts are read from its request log.
 */
#include "app/WindowsController.h"
#include "support/AppFixture.h"
#include "support/QuickProbe.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

using namespace TestSupport;

// The sign-in and settings windows: made when shown, released when closed (and the QML engine
// with the last of them), back as they were left; the sign-in window closed by a new session.
class WindowsControllerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void windowsFitTheirContentAndComeBackWhereLeft_data();
    void windowsFitTheirContentAndComeBackWhereLeft();
    void closedWindowsAreReleasedWithTheEngine();
    void settingsTwiceGivesOneWindowAndTwoLoads();
    void reopenedSignInWindowKeepsTheTypedAddress();
    void sessionArrivingClosesTheSignInWindow();
    void sessionWithoutOpenWindowShowsNothing();
    void signInWindowFollowsItsContentHeight();
};

void WindowsControllerTest::initTestCase()
{
    // Runs once before any test function, so every window test starts from the same prepared
    // display.
    prepareWindowTests();
}

void WindowsControllerTest::windowsFitTheirContentAndComeBackWhereLeft_data()
{
    QTest::addColumn<bool>("settings");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("width");

    // Widths are fixed per window, while height is left free and only checked to be positive,
    // because it follows the content.
    QTest::newRow("sign-in") << false << "Sign in to stowy" << 360;
    QTest::newRow("settings") << true << "stowy Settings" << 420;
}

void WindowsControllerTest::windowsFitTheirContentAndComeBackWhereLeft()
{
    QFETCH(bool, settings);
    QFETCH(QString, title);
    QFETCH(int, width);
    AppFixture app;
    WindowsController *windows = app.environment->windows();
    // One helper both shows and fetches the window, so a second call after a close gets the newly
    // created instance rather than the deleted one.
    auto show = [&]() {
        settings ? windows->showSettings() : windows->showSignIn();
        return settings ? windows->settingsWindow() : windows->signInWindow();
    };

    QQuickWindow *window = show();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->title(), title);
    QCOMPARE(window->width(), width);
    QVERIFY(window->height() > 0);
    // Not resizable: its only size is its content's.
    QCOMPARE(window->minimumSize(), window->size());
    QCOMPARE(window->maximumSize(), window->size());
    QVERIFY(!(window->flags() & Qt::WindowMaximizeButtonHint));
    // Centring is checked against the screen's available geometry with a tolerance of 2 in
    // Manhattan length, which allows for rounding as the content height settles.
    const QPoint screenCentre = window->screen()->availableGeometry().center();
    // Its content settles over the first frames; it stays centred meanwhile.
    QTRY_VERIFY2((window->geometry().center() - screenCentre).manhattanLength() <= 2,
                 "a new window is centred on the screen");

    // Moved by the user, closed (which releases it) and shown again: where it was left.
    window->setPosition(window->position() + QPoint(30, 40));
    const QPoint movedTo = window->position();
    // A QPointer becomes null once the window object is destroyed, which lets the test see that
    // closing released the window and did not only hide it.
    QPointer<QQuickWindow> closed(window);
    window->close();
    QVERIFY(!window->isVisible());
    QTRY_VERIFY(!closed);
    window = show();
    QVERIFY(window && window->isVisible());
    // The reopened window is a new object yet appears at the moved position, so the position must
    // be kept outside the window.
    QCOMPARE(window->position(), movedTo);
}

void WindowsControllerTest::closedWindowsAreReleasedWithTheEngine()
{
    AppFixture app;
    WindowsController *windows = app.environment->windows();
    windows->showSignIn();
    windows->showSettings();
    QPointer<QQuickWindow> signIn(windows->signInWindow());
    QPointer<QQuickWindow> settings(windows->settingsWindow());
    // The engine is reached through the first child of the settings window's content item, which
    // is enough because both windows share one engine.
    QPointer<QQmlEngine> engine(qmlEngine(settings->contentItem()->childItems().first()));
    QVERIFY(signIn && settings && engine);

    // The engine stays while a window still uses it.
    signIn->close();
    QTRY_VERIFY(!signIn);
    QVERIFY(!windows->signInWindow());
    QVERIFY(settings && engine);
    // Exposure of the remaining window shows that releasing its sibling did not disturb it.
    QVERIFY(QTest::qWaitForWindowExposed(settings));

    settings->close();
    QTRY_VERIFY(!settings);
    // Only after the last window is gone does the engine pointer become null.
    QVERIFY(!engine);

    // And both come back on a new engine.
    windows->showSettings();
    QVERIFY(windows->settingsWindow() && windows->settingsWindow()->isVisible());
    QVERIFY(findItem(windows->settingsWindow(), QStringLiteral("notchSwitch")));
}

void WindowsControllerTest::settingsTwiceGivesOneWindowAndTwoLoads()
{
    AppFixture app;
    QVERIFY(app.signIn());
    // Signing in loads projects once; the test waits for that load so the later count starts from
    // a known value.
    QTRY_COMPARE(app.backend.requestCount("/rest/v1/projects"), 1);
    WindowsController *windows = app.environment->windows();

    windows->showSettings();
    QQuickWindow *first = windows->settingsWindow();
    windows->showSettings();
    QCOMPARE(windows->settingsWindow(), first);
    // Three loads means one from the sign-in plus one for each showSettings call, even though the
    // second call reuses the window.
    QTRY_COMPARE(app.backend.requestCount("/rest/v1/projects"), 3);
}

void WindowsControllerTest::reopenedSignInWindowKeepsTheTypedAddress()
{
    AppFixture app;
    WindowsController *windows = app.environment->windows();
    windows->showSignIn();
    QQuickWindow *window = windows->signInWindow();
    QVERIFY(showAndActivate(window));
    // Typing only part of an address shows that the text survives even when it is not a complete
    // address.
    type(findItem(window, QStringLiteral("emailField")), QStringLiteral("ann@exa"));

    QPointer<QQuickWindow> closed(window);
    window->close();
    QTRY_VERIFY(!closed);
    windows->showSignIn();
    window = windows->signInWindow();
    QVERIFY(showAndActivate(window));
    QCOMPARE(textOf(findItem(window, QStringLiteral("emailField"))), QStringLiteral("ann@exa"));
}

void WindowsControllerTest::sessionArrivingClosesTheSignInWindow()
{
    AppFixture app;
    WindowsController *windows = app.environment->windows();
    // Starting the controller connects it to session changes; without this call the sign-in window
    // would not react to a new session.
    windows->start();
    windows->showSignIn();
    QVERIFY(QTest::qWaitForWindowExposed(windows->signInWindow()));

    QVERIFY(app.signIn());
    QTRY_VERIFY(!windows->signInWindow());

    // Signing out does not bring it back.
    app.environment->auth()->signOut();
    QTRY_VERIFY(!app.environment->auth()->isSignedIn());
    // A short wait gives any queued reaction to the sign-out a chance to reopen the window before
    // the check.
    QTest::qWait(50);
    QVERIFY(!windows->signInWindow());
}

void WindowsControllerTest::sessionWithoutOpenWindowShowsNothing()
{
    AppFixture app;
    WindowsController *windows = app.environment->windows();
    windows->start();
    QVERIFY(app.signIn());
    // Same wait as above, so a queued reaction to the new session would have time to open a
    // window.
    QTest::qWait(50);
    QVERIFY(!windows->signInWindow());
    QVERIFY(!windows->settingsWindow());
}

void WindowsControllerTest::signInWindowFollowsItsContentHeight()
{
    AppFixture app;
    WindowsController *windows = app.environment->windows();
    windows->showSignIn();
    QQuickWindow *window = windows->signInWindow();
    const int before = window->height();

    app.environment->auth()->setLastError(QStringLiteral("Something went wrong."));
    // Setting an error makes the content taller, and the window grows with it while keeping its
    // minimum size equal to its size.
    QTRY_VERIFY(window->height() > before);
    QCOMPARE(window->minimumSize(), window->size());
}

QTEST_MAIN(WindowsControllerTest)
#include "tst_windowscontroller.moc"
