#include "app/AppEnvironment.h"
#include "app/WindowsController.h"
#include "accounts/AuthManager.h"
#include "support/AppFixture.h"
#include "support/AwaitTask.h"
#include "support/QuickProbe.h"

#include <QQuickWindow>
#include <QTest>

using namespace TestSupport;

// The app started again, with the session of its last run in the desktop's secret service: the
// sign-in window is for users who are signed out, and it waits for the stored session to be read.
class AppStartTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void signInWindowOnlyWhenSignedOut_data();
    void signInWindowOnlyWhenSignedOut();
};

void AppStartTest::initTestCase()
{
    prepareWindowTests();
}

void AppStartTest::signInWindowOnlyWhenSignedOut_data()
{
    QTest::addColumn<bool>("signedOutLastRun");
    QTest::newRow("signed in when it last ran") << false;
    QTest::newRow("signed out when it last ran") << true;
}

void AppStartTest::signInWindowOnlyWhenSignedOut()
{
    QFETCH(bool, signedOutLastRun);
    {
        AppFixture lastRun;
        QVERIFY(lastRun.signIn());
        if (signedOutLastRun) {
            lastRun.environment->auth()->signOut();
            QTRY_VERIFY(!lastRun.environment->auth()->isSignedIn());
        }
    }

    AppFixture app({}, QUrl(QStringLiteral("https://api.example.net")),
                   AppFixture::Startup::Running);
    AuthManager *auth = app.environment->auth();
    WindowsController *windows = app.environment->windows();
    QVERIFY(!auth->isSessionRestored());
    app.environment->start();
    QVERIFY(!windows->signInWindow());

    QVERIFY(awaitTask(auth->startupFinished()).succeeded());
    QCOMPARE(auth->isSignedIn(), !signedOutLastRun);
    if (signedOutLastRun) {
        QVERIFY(windows->signInWindow());
        QVERIFY(windows->signInWindow()->isVisible());
    } else {
        QVERIFY(!windows->signInWindow());
    }
}

QTEST_MAIN(AppStartTest)
#include "tst_appstart.moc"
