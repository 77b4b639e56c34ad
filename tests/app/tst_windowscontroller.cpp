#include "app/WindowsController.h"
#include "support/AppFixture.h"
#include "support/QuickProbe.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

using namespace TestSupport;

// The sign-in and settings windows: made once, kept when closed, closed by a new session.
class WindowsControllerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void windowsAreMadeOnceAndFitTheirContent_data();
    void windowsAreMadeOnceAndFitTheirContent();
    void settingsTwiceGivesOneWindowAndTwoLoads();
    void reopenedSignInWindowKeepsTheTypedAddress();
    void sessionArrivingClosesTheSignInWindow();
    void sessionWithoutOpenWindowShowsNothing();
    void signInWindowFollowsItsContentHeight();
};

void WindowsControllerTest::initTestCase()
{
    prepareWindowTests();
}

void WindowsControllerTest::windowsAreMadeOnceAndFitTheirContent_data()
{
    QTest::addColumn<bool>("settings");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("width");

    QTest::newRow("sign-in") << false << "Sign in to stowy" << 360;
    QTest::newRow("settings") << true << "stowy Settings" << 420;
}

void WindowsControllerTest::windowsAreMadeOnceAndFitTheirContent()
{
    QFETCH(bool, settings);
    QFETCH(QString, title);
    QFETCH(int, width);
    AppFixture app;
    WindowsController *windows = app.environment->windows();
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
    const QPoint screenCentre = window->screen()->availableGeometry().center();
    // Its content settles over the first frames; it stays centred meanwhile.
    QTRY_VERIFY2((window->geometry().center() - screenCentre).manhattanLength() <= 2,
                 "a new window is centred on the screen");

    // Moved by the user, closed and shown again: the same window, where it was left.
    window->setPosition(window->position() + QPoint(30, 40));
    const QPoint movedTo = window->position();
    window->close();
    QVERIFY(!window->isVisible());
    QCOMPARE(show(), window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->position(), movedTo);
}

void WindowsControllerTest::settingsTwiceGivesOneWindowAndTwoLoads()
{
    AppFixture app;
    QVERIFY(app.signIn());
    QTRY_COMPARE(app.backend.requestCount("/rest/v1/projects"), 1);
    WindowsController *windows = app.environment->windows();

    windows->showSettings();
    QQuickWindow *first = windows->settingsWindow();
    windows->showSettings();
    QCOMPARE(windows->settingsWindow(), first);
    QTRY_COMPARE(app.backend.requestCount("/rest/v1/projects"), 3);
}

void WindowsControllerTest::reopenedSignInWindowKeepsTheTypedAddress()
{
    AppFixture app;
    WindowsController *windows = app.environment->windows();
    windows->showSignIn();
    QQuickWindow *window = windows->signInWindow();
    QVERIFY(showAndActivate(window));
    type(findItem(window, QStringLiteral("emailField")), QStringLiteral("ann@exa"));

    window->close();
    windows->showSignIn();
    QVERIFY(showAndActivate(window));
    QCOMPARE(windows->signInWindow(), window);
    QCOMPARE(textOf(findItem(window, QStringLiteral("emailField"))), QStringLiteral("ann@exa"));
}

void WindowsControllerTest::sessionArrivingClosesTheSignInWindow()
{
    AppFixture app;
    WindowsController *windows = app.environment->windows();
    windows->start();
    windows->showSignIn();
    QVERIFY(QTest::qWaitForWindowExposed(windows->signInWindow()));

    QVERIFY(app.signIn());
    QTRY_VERIFY(!windows->signInWindow()->isVisible());

    // Signing out does not bring it back.
    app.environment->auth()->signOut();
    QTRY_VERIFY(!app.environment->auth()->isSignedIn());
    QTest::qWait(50);
    QVERIFY(!windows->signInWindow()->isVisible());
}

void WindowsControllerTest::sessionWithoutOpenWindowShowsNothing()
{
    AppFixture app;
    WindowsController *windows = app.environment->windows();
    windows->start();
    QVERIFY(app.signIn());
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
    QTRY_VERIFY(window->height() > before);
    QCOMPARE(window->minimumSize(), window->size());
}

QTEST_MAIN(WindowsControllerTest)
#include "tst_windowscontroller.moc"
