#include "accounts/WebAuthPrompt.h"
#include "accounts/WebAuthSession.h"
#include "handover/SingleInstance.h"

#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

namespace {

const QString callbackScheme = QStringLiteral("stowy");
const QUrl authorizeURL(QStringLiteral(
    "http://127.0.0.1:1/auth/v1/authorize?provider=google&code_challenge=abc&redirect_to="
    "stowy%3A%2F%2Flogin-callback"));

// Stands in for the desktop's browser: records what it is asked to open, and can refuse.
struct BrowserStandIn
{
    QList<QUrl> opened;
    bool refuses = false;

    WebAuthSession::UrlOpener opener()
    {
        return [this](const QUrl &url) {
            opened.append(url);
            return !refuses;
        };
    }
};

// How one start ended, filled in by collect().
struct SignInOutcome
{
    bool finished = false;
    std::optional<QUrl> url;
    std::optional<WebAuthError> error;
};

QCoro::Task<> collect(QCoro::Task<QUrl> signIn, std::shared_ptr<SignInOutcome> outcome)
{
    try {
        outcome->url = co_await signIn;
    } catch (const WebAuthError &error) {
        outcome->error = error;
    }
    outcome->finished = true;
}

// The running app's end of the URL hand-over, routed as the app routes it: the first URL a later
// start hands over goes to the waiting sign-in, and what that does not take goes on to the
// account manager (recorded here).
class RunningApp
{
public:
    explicit RunningApp(WebAuthSession &session)
        : m_socketDir(m_base.filePath(QStringLiteral("run")))
    {
        QDir().mkpath(m_socketDir);
        QFile::setPermissions(m_socketDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_instance = std::make_unique<SingleInstance>(m_socketDir);
        m_listening = m_instance->claim({}) == SingleInstance::Role::Primary;
        QObject::connect(m_instance.get(), &SingleInstance::urlsReceived, &session,
                         [this, &session](const QList<QUrl> &urls) {
                             ++handOvers;
                             if (!session.offerCallback(urls.constFirst()))
                                 passedOn.append(urls.constFirst());
                         });
    }

    bool isListening() const { return m_listening; }

    // Runs a later start of the app that hands input over (URLs one a line, or raw bytes), and
    // waits until it has ended and the hand-over has been dealt with.
    bool handOver(const QByteArray &input, bool raw = false)
    {
        const int before = handOvers;
        QProcess sender;
        QStringList arguments{m_socketDir};
        if (raw)
            arguments.append(QStringLiteral("--raw"));
        sender.start(QStringLiteral(STOWY_CALLBACK_SENDER_PATH), arguments);
        if (!sender.waitForStarted())
            return false;
        sender.write(input);
        sender.closeWriteChannel();
        // The event loop runs meanwhile: this process reads what the sender writes.
        QElapsedTimer clock;
        clock.start();
        while (sender.state() != QProcess::NotRunning && clock.elapsed() < 60000)
            QTest::qWait(10);
        if (sender.exitCode() != 0 || sender.readAllStandardOutput().trimmed() != "handed-over")
            return false;
        // A hand-over that yields no URL is dropped without a signal: give it a moment.
        for (int waited = 0; handOvers == before && waited < 2000; waited += 10)
            QTest::qWait(10);
        return true;
    }

    int handOvers = 0;
    QList<QUrl> passedOn;

private:
    QTemporaryDir m_base;
    QString m_socketDir;
    std::unique_ptr<SingleInstance> m_instance;
    bool m_listening = false;
};

QQuickWindow *promptWindow(const WebAuthSession &session)
{
    return session.prompt()->window();
}

bool promptShown(const WebAuthSession &session)
{
    return promptWindow(session) && promptWindow(session)->isVisible();
}

// One sign-in under test: the session with a stand-in browser, and the running app's end of the
// hand-over.
struct SignInUnderTest
{
    BrowserStandIn browser;
    WebAuthSession session{browser.opener()};
    RunningApp app{session};
    std::vector<QCoro::Task<>> running;

    // Starts a sign-in with url; the outcome fills in once it has ended.
    std::shared_ptr<SignInOutcome> start(const QUrl &url = authorizeURL)
    {
        auto outcome = std::make_shared<SignInOutcome>();
        running.push_back(collect(session.start(url, callbackScheme), outcome));
        return outcome;
    }
};

} // namespace

class WebAuthSessionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void errorDescriptions_data();
    void errorDescriptions();
    void callbackFromALaterStartIsTheResult();
    void otherURLsAreNotTaken_data();
    void otherURLsAreNotTaken();
    void cancelEndsTheSignIn_data();
    void cancelEndsTheSignIn();
    void refusedBrowserCannotStart();
    void browserThatFailsLaterIsSeen();
    void onlyTheFirstOutcomeCounts();
    void newStartTakesOverFromAWaitingOne();
    void goingAwayWhileWaitingCancels();
    void unusualCallbacks_data();
    void unusualCallbacks();
    void oversizedHandOverIsDropped();
};

void WebAuthSessionTest::errorDescriptions_data()
{
    QTest::addColumn<WebAuthError::Code>("code");
    QTest::addColumn<QString>("description");
    QTest::newRow("cannot start") << WebAuthError::Code::cannotStart
                                  << "Couldn't open the sign-in window.";
    QTest::newRow("cancelled") << WebAuthError::Code::cancelled << "Sign-in was cancelled.";
}

void WebAuthSessionTest::errorDescriptions()
{
    QFETCH(WebAuthError::Code, code);
    QFETCH(QString, description);
    const WebAuthError error(code);
    QCOMPARE(error.description(), description);
    QCOMPARE(QString::fromUtf8(error.what()), description);
    QVERIFY(error == WebAuthError(code));
    QCOMPARE(qHash(error), qHash(WebAuthError(code)));
}

void WebAuthSessionTest::callbackFromALaterStartIsTheResult()
{
    SignInUnderTest t;
    QVERIFY(t.app.isListening());
    const auto outcome = t.start();
    QCOMPARE(t.browser.opened, QList<QUrl>{authorizeURL});
    QVERIFY(t.session.isWaiting());
    QVERIFY(promptShown(t.session));
    QVERIFY(!outcome->finished);

    const QUrl callback(QStringLiteral("stowy://login-callback?code=6f1c2a"));
    QVERIFY(t.app.handOver(callback.toEncoded() + '\n'));
    QTRY_VERIFY(outcome->finished);
    QCOMPARE(outcome->url, std::optional<QUrl>(callback));
    QVERIFY(t.app.passedOn.isEmpty());
    QVERIFY(!t.session.isWaiting());
    QVERIFY(!promptShown(t.session));
}

void WebAuthSessionTest::otherURLsAreNotTaken_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("a web page") << QByteArray("https://example.com/login-callback?code=1");
    QTest::newRow("a scheme that begins like ours") << QByteArray("stowyx://login-callback");
}

void WebAuthSessionTest::otherURLsAreNotTaken()
{
    QFETCH(QByteArray, sent);
    SignInUnderTest t;
    const auto outcome = t.start();
    QVERIFY(t.app.handOver(sent + '\n'));
    QCOMPARE(t.app.handOvers, 1);
    QCOMPARE(t.app.passedOn, QList<QUrl>{QUrl(QString::fromUtf8(sent))});
    QTest::qWait(50);
    QVERIFY(!outcome->finished);
    QVERIFY(t.session.isWaiting());
    QVERIFY(promptShown(t.session));

    // Any host and path of the callback scheme is the result, in any letter case of the scheme.
    const QUrl callback(QStringLiteral("STOWY://elsewhere/path?code=2"));
    QVERIFY(t.app.handOver(callback.toEncoded() + '\n'));
    QTRY_VERIFY(outcome->finished);
    QCOMPARE(outcome->url, std::optional<QUrl>(callback));
    QCOMPARE(t.app.passedOn.size(), 1);
}

void WebAuthSessionTest::cancelEndsTheSignIn_data()
{
    QTest::addColumn<bool>("byClosingTheWindow");
    QTest::newRow("the Cancel button") << false;
    QTest::newRow("closing the window") << true;
}

void WebAuthSessionTest::cancelEndsTheSignIn()
{
    QFETCH(bool, byClosingTheWindow);
    SignInUnderTest t;
    const auto outcome = t.start();
    QQuickWindow *window = promptWindow(t.session);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    if (byClosingTheWindow) {
        QVERIFY(window->close());
    } else {
        auto *cancel = window->findChild<QQuickItem *>(QStringLiteral("cancelButton"));
        QVERIFY(cancel);
        const QPointF centre = cancel->mapToScene(QPointF(cancel->width(), cancel->height()) / 2);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    QTRY_VERIFY(outcome->finished);
    QCOMPARE(outcome->error, std::optional<WebAuthError>(WebAuthError::Code::cancelled));
    QVERIFY(!window->isVisible());

    // A callback that arrives after the cancel is not this sign-in's any more.
    const QUrl late(QStringLiteral("stowy://login-callback?code=late"));
    QVERIFY(t.app.handOver(late.toEncoded() + '\n'));
    QCOMPARE(t.app.passedOn, QList<QUrl>{late});
}

void WebAuthSessionTest::refusedBrowserCannotStart()
{
    SignInUnderTest t;
    t.browser.refuses = true;
    const auto outcome = t.start();
    QTRY_VERIFY(outcome->finished);
    QCOMPARE(outcome->error, std::optional<WebAuthError>(WebAuthError::Code::cannotStart));
    QCOMPARE(t.browser.opened, QList<QUrl>{authorizeURL});
    QVERIFY(!t.session.isWaiting());
    QVERIFY(!promptShown(t.session));

    const QUrl late(QStringLiteral("stowy://login-callback?code=late"));
    QVERIFY(t.app.handOver(late.toEncoded() + '\n'));
    QCOMPARE(t.app.passedOn, QList<QUrl>{late});
}

void WebAuthSessionTest::onlyTheFirstOutcomeCounts()
{
    SignInUnderTest t;
    const auto outcome = t.start();
    // Two later starts, the first handing over two URLs: only the first URL of a hand-over is
    // looked at, and only the first callback is the result.
    const QUrl first(QStringLiteral("stowy://login-callback?code=first"));
    const QUrl second(QStringLiteral("stowy://login-callback?code=second"));
    QVERIFY(t.app.handOver(first.toEncoded() + "\nstowy://login-callback?code=ignored\n"));
    t.session.cancel(); // after the callback: no second outcome
    QVERIFY(t.app.handOver(second.toEncoded() + '\n'));
    QTRY_VERIFY(outcome->finished);
    QTest::qWait(50);
    QCOMPARE(outcome->url, std::optional<QUrl>(first));
    QCOMPARE(outcome->error, std::nullopt);
    QCOMPARE(t.app.passedOn, QList<QUrl>{second});
}

void WebAuthSessionTest::newStartTakesOverFromAWaitingOne()
{
    SignInUnderTest t;
    const QUrl appleURL(QStringLiteral("http://127.0.0.1:1/auth/v1/authorize?provider=apple"));
    const auto older = t.start();
    const auto newer = t.start(appleURL);
    QCOMPARE(t.browser.opened, (QList<QUrl>{authorizeURL, appleURL}));
    QTRY_VERIFY(older->finished);
    QCOMPARE(older->error, std::optional<WebAuthError>(WebAuthError::Code::cancelled));
    QVERIFY(!newer->finished);
    QVERIFY(promptShown(t.session));

    const QUrl callback(QStringLiteral("stowy://login-callback?code=apple"));
    QVERIFY(t.app.handOver(callback.toEncoded() + '\n'));
    QTRY_VERIFY(newer->finished);
    QCOMPARE(newer->url, std::optional<QUrl>(callback));
}

void WebAuthSessionTest::goingAwayWhileWaitingCancels()
{
    BrowserStandIn browser;
    auto session = std::make_unique<WebAuthSession>(browser.opener());
    auto outcome = std::make_shared<SignInOutcome>();
    QCoro::Task<> signIn = collect(session->start(authorizeURL, callbackScheme), outcome);
    session.reset();
    QTRY_VERIFY(outcome->finished);
    QCOMPARE(outcome->error, std::optional<WebAuthError>(WebAuthError::Code::cancelled));
}

void WebAuthSessionTest::unusualCallbacks_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("raw");
    QTest::addColumn<bool>("taken");

    QByteArray longCallback("stowy://login-callback?code=");
    longCallback.append(3 * 1024 * 1024, 'a');
    QTest::newRow("three megabytes") << longCallback << false << true;
    QTest::newRow("percent-encoded bytes that are not UTF-8")
        << QByteArray("stowy://login-callback?code=%FF%FE%00%C3%28&state=%E2%82") << false << true;
    QTest::newRow("non-ASCII letters and a fragment")
        << QByteArray("stowy://login-callback?code=\xc3\xa9t\xc3\xa9#\xe2\x82\xac") << false
        << true;
    // Written to the channel as they are: only a well-formed message is taken.
    QTest::newRow("raw message") << QByteArray(
        R"({"type":"open","urls":["stowy://login-callback?code=raw"]})"
        "\n") << true << true;
    QTest::newRow("raw bytes that are not UTF-8") << QByteArray(
        "{\"type\":\"open\",\"urls\":[\"stowy://login-callback?code=\xff\xfe%zz\"]}\n")
                                                  << true << false;
    QTest::newRow("raw control characters")
        << QByteArray("{\"type\":\"open\",\"urls\":[\"\x01\x02stowy://\x7f\"]}\n") << true << false;
    QTest::newRow("raw percent-encoded scheme")
        << QByteArray(R"({"type":"open","urls":["st%6Fwy://x"]})"
                      "\n")
        << true << false;
    QTest::newRow("raw URL lines of no message")
        << QByteArray("stowy://login-callback?code=1\n") << true << false;
}

void WebAuthSessionTest::unusualCallbacks()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, raw);
    QFETCH(bool, taken);
    SignInUnderTest t;
    const auto outcome = t.start();
    QVERIFY(t.app.handOver(raw ? sent : sent + '\n', raw));
    if (taken) {
        QTRY_VERIFY(outcome->finished);
        QVERIFY(outcome->url.has_value());
        QCOMPARE(outcome->url->scheme(), callbackScheme);
        if (!raw)
            QCOMPARE(outcome->url->toEncoded(), QUrl(QString::fromUtf8(sent)).toEncoded());
    } else {
        QTest::qWait(50);
        QVERIFY(!outcome->finished);
        t.session.cancel();
        QTRY_VERIFY(outcome->finished);
    }
}

void WebAuthSessionTest::oversizedHandOverIsDropped()
{
    SignInUnderTest t;
    const auto outcome = t.start();
    QByteArray oversized("stowy://login-callback?code=");
    oversized.append(Handover::maxMessageSize, 'a');
    t.app.handOver(oversized + '\n');
    QCOMPARE(t.app.handOvers, 0);
    QVERIFY(!outcome->finished);

    const QUrl callback(QStringLiteral("stowy://login-callback?code=after"));
    QVERIFY(t.app.handOver(callback.toEncoded() + '\n'));
    QTRY_VERIFY(outcome->finished);
    QCOMPARE(outcome->url, std::optional<QUrl>(callback));
}

// The desktop's opener finds no browser: xdg-open (a stand-in on PATH here) exits with an error
// after it started. The prompt says so and offers the page's link; the sign-in goes on waiting
// for the callback of a browser the user opens by hand.
void WebAuthSessionTest::browserThatFailsLaterIsSeen()
{
    QTemporaryDir bin;
    QFile opener(bin.filePath(QStringLiteral("xdg-open")));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\nexit 3\n");
    opener.close();
    QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    auto restorePath = qScopeGuard([path] { qputenv("PATH", path); });

    WebAuthSession session;
    auto outcome = std::make_shared<SignInOutcome>();
    QCoro::Task<> running = collect(session.start(authorizeURL, callbackScheme), outcome);
    QVERIFY(promptShown(session));
    QTRY_VERIFY(session.prompt()->openFailed());
    QQuickWindow *window = promptWindow(session);
    auto *heading = window->findChild<QQuickItem *>(QStringLiteral("heading"));
    QVERIFY(heading);
    QCOMPARE(heading->property("text").toString(),
             QStringLiteral("Couldn't open the sign-in window."));

    auto *copy = window->findChild<QQuickItem *>(QStringLiteral("copyLinkButton"));
    QVERIFY(copy);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QPointF centre = copy->mapToScene(QPointF(copy->width(), copy->height()) / 2);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), authorizeURL.toString(QUrl::FullyEncoded));
    QVERIFY(!outcome->finished);
    QVERIFY(session.isWaiting());

    QVERIFY(session.offerCallback(QUrl(QStringLiteral("stowy://login-callback?code=by-hand"))));
    QTRY_VERIFY(outcome->finished);
    QCOMPARE(outcome->url,
             std::optional(QUrl(QStringLiteral("stowy://login-callback?code=by-hand"))));
}

QTEST_MAIN(WebAuthSessionTest)
#include "tst_webauthsession.moc"
