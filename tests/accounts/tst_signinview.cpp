#include "accounts/AuthManager.h"
#include "accounts/WebAuthPrompt.h"
#include "accounts/WebAuthSession.h"
#include "app/WindowsController.h"
#include "support/AccessibleControls.h"
#include "support/AppFixture.h"
#include "support/QuickProbe.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace TestSupport;

namespace {

const QString email = QStringLiteral("ann@example.com");

// The sign-in window of a fresh app, shown and active.
struct SignInWindow
{
    explicit SignInWindow(const std::function<void(ScriptedBackend &)> &configure = {})
        : app(configure)
    {
        app.environment->windows()->showSignIn();
        window = app.environment->windows()->signInWindow();
        if (!window || !showAndActivate(window))
            qWarning("the sign-in window was not shown");
    }

    QQuickItem *item(const char *name) const { return findItem(window, QString::fromLatin1(name)); }
    AuthManager *auth() const { return app.environment->auth(); }

    // Types the address and asks for the e-mail; true once the view shows the code form.
    bool sendLink()
    {
        type(item("emailField"), email);
        click(item("sendLinkButton"));
        return QTest::qWaitFor([this] { return isShown(item("codeField")); });
    }

    AppFixture app;
    QQuickWindow *window = nullptr;
};

// The path's next answers come late, so that the operation stays at work for a while.
void answerLate(ScriptedBackend &backend, const QByteArray &path, const ScriptedReply &reply)
{
    ScriptedReply late = reply;
    backend.replies.insert(path, late.after(std::chrono::milliseconds(400)));
}

// The shown items that lie under item, named by their type: the window's content that it covers.
QStringList shownItemsUnder(QQuickItem *item)
{
    const QRectF area = item->mapRectToScene(item->boundingRect());
    QStringList covered;
    QList<QQuickItem *> pending = item->window()->contentItem()->childItems();
    while (!pending.isEmpty()) {
        QQuickItem *candidate = pending.takeLast();
        if (candidate == item || !candidate->isVisible())
            continue;
        const QList<QQuickItem *> children = candidate->childItems();
        pending += children;
        // Only what draws something of its own: leaves, but not the window's whole background.
        const QRectF rect = candidate->mapRectToScene(candidate->boundingRect());
        if (children.isEmpty() && !rect.isEmpty() && rect.intersects(area)
            && rect.size() != item->window()->contentItem()->size())
            covered.append(QString::fromLatin1(candidate->metaObject()->className()));
    }
    return covered;
}

} // namespace

// The sign-in view in a real window: its two states, what is disabled when, the providers'
// buttons and the error.
class SignInViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void emailSentShowsTheCodeForm();
    void sendButtonNeedsTypedText_data();
    void sendButtonNeedsTypedText();
    void returnInEmptyFieldStillAsks();
    void whileWorkingOnlyTheCodeFormStaysUsable();
    void useDifferentEmailKeepsTheAddress();
    void busyIndicatorStopsWhenTheWindowHides();
    void providersButtons_data();
    void providersButtons();
    void longErrorWraps();
    void everyShownControlIsAccessible_data();
    void everyShownControlIsAccessible();
};

void SignInViewTest::initTestCase()
{
    prepareWindowTests();
    // As on a desktop with a screen reader: Qt Quick's controls name themselves only then.
    QAccessible::setActive(true);
}

void SignInViewTest::emailSentShowsTheCodeForm()
{
    SignInWindow view;
    QVERIFY(isUsable(view.item("emailField")));
    QVERIFY(isShown(view.item("sendLinkButton")));
    for (const char *name : {"instructions", "codeField", "verifyButton", "differentEmailButton"})
        QVERIFY2(!isShown(view.item(name)), name);

    QVERIFY(view.sendLink());
    QCOMPARE(view.app.backend.server.requests().last().jsonBody().value("email").toString(), email);
    QVERIFY(!isUsable(view.item("emailField")));
    QVERIFY(!isShown(view.item("sendLinkButton")));
    for (const char *name : {"instructions", "codeField", "differentEmailButton"})
        QVERIFY2(isUsable(view.item(name)), name);
    QVERIFY2(!isUsable(view.item("verifyButton")), "Verify waits for a code");

    // The code goes out with the address as typed before; the keyboard is in the code field.
    QTRY_VERIFY(view.item("codeField")->hasActiveFocus());
    for (const char digit : "123456")
        if (digit)
            QTest::keyClick(view.window, digit);
    click(view.item("verifyButton"));
    QTRY_VERIFY(view.auth()->isSignedIn());
    const QJsonObject verify = view.app.backend.lastRequestTo("/auth/v1/verify").jsonBody();
    QCOMPARE(verify.value("email").toString(), email);
    QCOMPARE(verify.value("token").toString(), QStringLiteral("123456"));
}

void SignInViewTest::sendButtonNeedsTypedText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("empty") << "" << false;
    QTest::newRow("spaces count as typed") << "   " << true;
    QTest::newRow("an address") << "ann@example.com" << true;
}

void SignInViewTest::sendButtonNeedsTypedText()
{
    QFETCH(QString, typed);
    QFETCH(bool, enabled);
    SignInWindow view;

    type(view.item("emailField"), typed);
    QCOMPARE(isUsable(view.item("sendLinkButton")), enabled);
}

void SignInViewTest::returnInEmptyFieldStillAsks()
{
    SignInWindow view;
    QVERIFY(!isShown(view.item("errorText")));

    pressReturn(view.item("emailField"));
    QTRY_VERIFY(isShown(view.item("errorText")));
    QCOMPARE(textOf(view.item("errorText")), QStringLiteral("Enter a valid email address."));
}

void SignInViewTest::whileWorkingOnlyTheCodeFormStaysUsable()
{
    SignInWindow view([](ScriptedBackend &backend) {
        backend.google = true;
        backend.apple = true;
    });
    QVERIFY(!isShown(view.item("busyIndicator")));

    // At work on the e-mail: the spinner shows and the form waits.
    answerLate(view.app.backend, "/auth/v1/otp", ScriptedReply::json(200, QJsonObject{}));
    type(view.item("emailField"), email);
    pressReturn(view.item("emailField"));
    QTRY_VERIFY(view.auth()->isWorking());
    QVERIFY(isShown(view.item("busyIndicator")));
    const QStringList covered = shownItemsUnder(view.item("busyIndicator"));
    QVERIFY2(covered.isEmpty(), qPrintable(covered.join(QStringLiteral(", "))));
    for (const char *name : {"emailField", "sendLinkButton", "appleButton", "googleButton"})
        QVERIFY2(!isUsable(view.item(name)), name);
    QTRY_VERIFY(isShown(view.item("codeField")));
    QTRY_VERIFY(!view.auth()->isWorking());

    // At work on a code: the code field and "Use a different email" stay usable, and Return in
    // the code field sends another code.
    answerLate(view.app.backend, "/auth/v1/verify",
               ScriptedReply::json(400, QJsonObject{{"msg", "Token has expired or is invalid"}}));
    type(view.item("codeField"), QStringLiteral("111111"));
    click(view.item("verifyButton"));
    QTRY_VERIFY(view.auth()->isWorking());
    QVERIFY(!isUsable(view.item("verifyButton")));
    QVERIFY(isUsable(view.item("codeField")));
    QVERIFY(isUsable(view.item("differentEmailButton")));
    pressReturn(view.item("codeField"));
    QTRY_COMPARE(view.app.backend.requestCount("/auth/v1/verify"), 2);
    QTRY_VERIFY(!view.auth()->isWorking());
    QVERIFY(!isShown(view.item("busyIndicator")));
}

// A sign-in closes the window while the work still goes on: the indicator must not turn on
// unseen, waking the app 60 times a second for the rest of the run.
void SignInViewTest::busyIndicatorStopsWhenTheWindowHides()
{
    SignInWindow view;
    const QObject *turning = view.item("busyIndicator")->findChild<QObject *>("turning");
    QVERIFY(turning);
    QVERIFY(!turning->property("running").toBool());

    answerLate(view.app.backend, "/auth/v1/otp", ScriptedReply::json(200, QJsonObject{}));
    type(view.item("emailField"), email);
    pressReturn(view.item("emailField"));
    QTRY_VERIFY(view.auth()->isWorking());
    QVERIFY(turning->property("running").toBool());

    view.window->hide();
    QVERIFY(view.auth()->isWorking());
    QVERIFY(!turning->property("running").toBool());
    QTRY_VERIFY(!view.auth()->isWorking());
    QVERIFY(!turning->property("running").toBool());
}

void SignInViewTest::useDifferentEmailKeepsTheAddress()
{
    SignInWindow view;
    QVERIFY(view.sendLink());
    type(view.item("codeField"), QStringLiteral("999"));
    view.auth()->setLastError(QStringLiteral("Token has expired or is invalid"));
    QTRY_VERIFY(isShown(view.item("errorText")));

    click(view.item("differentEmailButton"));
    QVERIFY(!view.auth()->otpEmailSent());
    QVERIFY(!isShown(view.item("errorText")));
    QVERIFY(isUsable(view.item("emailField")));
    QCOMPARE(textOf(view.item("emailField")), email);
    QVERIFY(isShown(view.item("sendLinkButton")));
    // The code field is emptied for the next time it shows.
    QCOMPARE(textOf(view.item("codeField")), QString());
}

void SignInViewTest::providersButtons_data()
{
    QTest::addColumn<bool>("google");
    QTest::addColumn<bool>("apple");

    QTest::newRow("e-mail only") << false << false;
    QTest::newRow("Google only") << true << false;
    QTest::newRow("Apple only") << false << true;
    QTest::newRow("both") << true << true;
}

void SignInViewTest::providersButtons()
{
    QFETCH(bool, google);
    QFETCH(bool, apple);
    SignInWindow view([=](ScriptedBackend &backend) {
        backend.google = google;
        backend.apple = apple;
    });

    QCOMPARE(isShown(view.item("providersSeparator")), google || apple);
    QCOMPARE(isShown(view.item("googleButton")), google);
    QCOMPARE(isShown(view.item("appleButton")), apple);

    // Each button starts its provider's sign-in in the browser.
    QStringList opened;
    for (const char *name : {"appleButton", "googleButton"}) {
        if (!isShown(view.item(name)))
            continue;
        click(view.item(name));
        QTRY_COMPARE(view.app.openedSignInPages.size(), opened.size() + 1);
        opened.append(QUrlQuery(view.app.openedSignInPages.last()).queryItemValue("provider"));
        view.auth()->webAuth()->cancel();
        QTRY_VERIFY(!view.auth()->isWorking());
    }
    QStringList expected;
    if (apple)
        expected.append(QStringLiteral("apple"));
    if (google)
        expected.append(QStringLiteral("google"));
    QCOMPARE(opened, expected);
}

void SignInViewTest::longErrorWraps()
{
    SignInWindow view;
    view.auth()->setLastError(QStringLiteral("stowy"));
    QTRY_VERIFY(isShown(view.item("errorText")));
    const int oneLine = view.window->height();

    view.auth()->setLastError(
        QStringLiteral("The sign-in server did not answer in time. Check your connection, then "
                       "try again in a minute or two; the link in your e-mail stays valid until "
                       "you ask for a new one, so there is no need to request another."));
    QQuickItem *error = view.item("errorText");
    QTRY_VERIFY(error->property("lineCount").toInt() >= 3);
    QVERIFY(!error->property("truncated").toBool());
    QVERIFY(error->mapToScene(QPointF(error->width(), 0)).x() <= view.window->width());
    QTRY_VERIFY(view.window->height() > oneLine);
}

void SignInViewTest::everyShownControlIsAccessible_data()
{
    QTest::addColumn<QString>("state");
    for (const char *state :
         {"e-mail form", "code form", "providers and an error", "sign-in in the browser"})
        QTest::newRow(state) << QString::fromLatin1(state);
}

// In each of the window's states, whatever takes input is an accessible element with a role and
// a name, and what is hidden is not offered to assistive technologies.
void SignInViewTest::everyShownControlIsAccessible()
{
    QFETCH(QString, state);
    SignInWindow view([](ScriptedBackend &backend) {
        backend.google = true;
        backend.apple = true;
    });
    QQuickWindow *window = view.window;
    if (state == QLatin1String("code form")) {
        QVERIFY(view.sendLink());
    } else if (state == QLatin1String("providers and an error")) {
        view.auth()->setLastError(QStringLiteral("Couldn't send the e-mail"));
        QTRY_VERIFY(isShown(view.item("errorText")));
    } else if (state == QLatin1String("sign-in in the browser")) {
        click(view.item("googleButton"));
        QTRY_VERIFY(view.auth()->webAuth()->prompt()->window()
                    && view.auth()->webAuth()->prompt()->window()->isVisible());
        window = view.auth()->webAuth()->prompt()->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    const QStringList inaccessible = inaccessibleControls(window);
    QVERIFY2(inaccessible.isEmpty(), qPrintable(inaccessible.join(QLatin1Char('\n'))));
    const QStringList hidden = hiddenControlsExposed(window);
    QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(QLatin1Char('\n'))));
    if (state == QLatin1String("sign-in in the browser")) {
        view.auth()->webAuth()->cancel();
        QTRY_VERIFY(!view.auth()->isWorking());
    }
}

QTEST_MAIN(SignInViewTest)
#include "tst_signinview.moc"
