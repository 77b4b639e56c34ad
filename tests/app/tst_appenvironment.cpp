#include "app/AppEnvironment.h"
#include "app/WindowsController.h"
#include "notch/NotchViewModel.h"
#include "support/AppFixture.h"
#include "support/AwaitTask.h"
#include "support/QuickProbe.h"

#include <QCoro/QCoroSignal>
#include <QQuickWindow>
#include <QTest>

using namespace TestSupport;

// The composition root's start and its hand-over of the URLs the app was opened with.
class AppEnvironmentTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void startWithoutSessionShowsSignInOnce();
    void startWithSessionLoadsWithoutSignIn();
    void onlyTheFirstURLIsHandled_data();
    void onlyTheFirstURLIsHandled();
    void waitingBrowserSignInTakesTheCallback();
    void reopeningBringsUpAWindow_data();
    void reopeningBringsUpAWindow();
    void noTrayOpensSettingsUnlessStartedAtLogin_data();
    void noTrayOpensSettingsUnlessStartedAtLogin();
};

void AppEnvironmentTest::initTestCase()
{
    prepareWindowTests();
}

void AppEnvironmentTest::startWithoutSessionShowsSignInOnce()
{
    AppFixture app;
    AppEnvironment &environment = *app.environment;
    QVERIFY(!environment.windows()->signInWindow());

    environment.start();
    QVERIFY(environment.isStarted());
    QQuickWindow *signIn = environment.windows()->signInWindow();
    QVERIFY(signIn);
    QVERIFY(signIn->isVisible());

    // A second start does nothing: the closed window stays closed.
    signIn->close();
    environment.start();
    QVERIFY(!signIn->isVisible());
    // Without a session a load asks the backend nothing.
    QCOMPARE(app.backend.requestCount("/rest/v1/projects"), 0);
}

void AppEnvironmentTest::startWithSessionLoadsWithoutSignIn()
{
    AppFixture app;
    QVERIFY(app.signIn());
    // The sign-in itself reloads the projects once.
    QTRY_COMPARE(app.backend.requestCount("/rest/v1/projects"), 1);

    app.environment->start();
    QTRY_COMPARE(app.backend.requestCount("/rest/v1/projects"), 2);
    QVERIFY(!app.environment->windows()->signInWindow());
}

void AppEnvironmentTest::onlyTheFirstURLIsHandled_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<bool>("linkSent"); // an e-mailed sign-in waits for its link
    QTest::addColumn<QString>("exchangedCode"); // empty: no code exchange

    const QUrl first(QStringLiteral("stowy://login-callback?code=first"));
    const QUrl second(QStringLiteral("stowy://login-callback?code=second"));
    const QUrl webPage(QStringLiteral("https://example.org/?code=web"));
    QTest::newRow("two callbacks") << QList<QUrl>{first, second} << true << "first";
    QTest::newRow("web page first") << QList<QUrl>{webPage, first} << true << "";
    QTest::newRow("none") << QList<QUrl>{} << true << "";
    QTest::newRow("no sign-in waits") << QList<QUrl>{first} << false << "";
}

void AppEnvironmentTest::onlyTheFirstURLIsHandled()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, linkSent);
    QFETCH(QString, exchangedCode);
    AppFixture app;
    AuthManager *auth = app.environment->auth();
    if (linkSent)
        QVERIFY(awaitTask(auth->sendSignInLink(*app.backend.userEmail)).succeeded());

    app.environment->openURLs(urls);
    QVERIFY(awaitTask([](AuthManager *auth) -> QCoro::Task<> {
                // Waits for the busy wrapper of a callback that started, if any.
                while (auth->isWorking())
                    co_await qCoro(auth, &AuthManager::isWorkingChanged);
            }(auth))
                .succeeded());

    QList<QString> exchanged;
    for (const RecordedRequest &request : app.backend.server.requests()) {
        if (request.path() == "/auth/v1/token")
            exchanged.append(request.jsonBody().value("auth_code").toString());
    }
    QCOMPARE(exchanged, exchangedCode.isEmpty() ? QList<QString>() : QList{exchangedCode});
    QCOMPARE(auth->isSignedIn(), !exchangedCode.isEmpty());
}

void AppEnvironmentTest::waitingBrowserSignInTakesTheCallback()
{
    AppFixture app([](ScriptedBackend &backend) { backend.google = true; });
    AuthManager *auth = app.environment->auth();
    auto signIn = auth->signInWithGoogle();
    QTRY_COMPARE(app.openedSignInPages.size(), 1);

    app.environment->openURLs({QUrl(QStringLiteral("stowy://login-callback?code=browser"))});
    QVERIFY(awaitTask(std::move(signIn)).succeeded());

    // The code went to the waiting sign-in and was exchanged once, not also as a callback.
    QVERIFY(auth->isSignedIn());
    QCOMPARE(app.backend.requestCount("/auth/v1/token"), 1);
    QCOMPARE(auth->lastErrorText(), QString());
}

void AppEnvironmentTest::reopeningBringsUpAWindow_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("signed out: sign-in") << false;
    QTest::newRow("signed in: settings") << true;
}

// The app launched again (app grid, terminal) while it runs: the user sees it.
void AppEnvironmentTest::reopeningBringsUpAWindow()
{
    QFETCH(bool, signedIn);
    AppFixture app;
    if (signedIn)
        QVERIFY(app.signIn());
    WindowsController *windows = app.environment->windows();

    app.environment->reopen("launcher-1-host-stowy-0_TIME7");
    QQuickWindow *shown = signedIn ? windows->settingsWindow() : windows->signInWindow();
    QQuickWindow *notShown = signedIn ? windows->signInWindow() : windows->settingsWindow();
    QVERIFY(shown && shown->isVisible());
    QVERIFY(!notShown || !notShown->isVisible());
    app.settle();
}

void AppEnvironmentTest::noTrayOpensSettingsUnlessStartedAtLogin_data()
{
    QTest::addColumn<bool>("atLogin");
    QTest::addColumn<bool>("signInOpen");
    QTest::addColumn<bool>("questionOpen");
    QTest::addColumn<bool>("settingsShown");
    QTest::newRow("launched by the user") << false << false << false << true;
    QTest::newRow("started at login") << true << false << false << false;
    QTest::newRow("launched, signing in") << false << true << false << false;
    QTest::newRow("launched with a file to ask about") << false << false << true << false;
}

// Without a tray, settings is the way in; at every login it would be in the way, and over an
// open sign-in window, or the notch's question about an opened file, it would take the keyboard
// from what the user is answering.
void AppEnvironmentTest::noTrayOpensSettingsUnlessStartedAtLogin()
{
    QFETCH(bool, atLogin);
    QFETCH(bool, signInOpen);
    QFETCH(bool, questionOpen);
    QFETCH(bool, settingsShown);
    AppFixture app;
    WindowsController *windows = app.environment->windows();
    app.environment->setStartedAtLogin(atLogin);
    if (signInOpen)
        windows->showSignIn();
    if (questionOpen) {
        app.environment->notchVM()->askToSave(
            {DroppedFile{QUrl::fromLocalFile(QStringLiteral("/home/ann/Beach.png"))}}, {});
    }
    app.environment->noTrayShown();
    QQuickWindow *settings = windows->settingsWindow();
    QCOMPARE(settings && settings->isVisible(), settingsShown);
    if (signInOpen)
        QVERIFY(windows->signInWindow()->isVisible());
    app.settle();
}

QTEST_MAIN(AppEnvironmentTest)
#include "tst_appenvironment.moc"
