/*
 * Tests the tray menu that MenuBarContent builds, by reading its QActions back as text rows and
 * triggering them by label. Each test starts an AppFixture with a scripted backend and makes the
 * menu from the fixture's environment. Where a test needs it, it then signs in, attaches the
 * outbox or a RecentMenu, and delivers an item. It then compares the rows, or checks the effects:
 * windows shown, signals emitted, backend requests counted. Message boxes are answered by
 * zero-delay timers, because triggering the row blocks inside the box's own event loop until it
 * closes.
 */
#include "app/MenuBarContent.h"
#include "app/RecentMenu.h"
#include "app/WindowsController.h"
#include "outbox/Outbox.h"
#include "settings/SettingsStore.h"
#include "support/AppFixture.h"
#include "support/AwaitTask.h"
#include "support/QuickProbe.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

using namespace TestSupport;

namespace {

// The menu as the app makes it; it needs no tray to be tested.
std::unique_ptr<MenuBarContent> makeMenu(const AppEnvironment &environment)
{
    // Only auth, settings, windows and app info go in here; tests that need the outbox or the
    // recent list attach them afterwards with setOutbox and setRecent.
    return std::make_unique<MenuBarContent>(environment.auth(), environment.settings(),
                                            environment.windows(), environment.appInfo());
}

// Delivers the outbox item and leaves how it ended in outcome.
QCoro::Task<> deliverInto(Outbox *outbox, qint64 id, std::optional<DeliveryOutcome> *outcome)
{
    // The caller keeps the returned task in a local and polls outcome, which stays empty until the
    // delivery has ended.
    QCoro::Task<DeliveryOutcome> delivering = outbox->deliver(id);
    *outcome = co_await delivering;
}

// A row's text as the menu draws it: "&&" is an "&", a single "&" marks the next letter.
QString shownText(const QString &text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // On an '&' the index moves to the next character, which is appended whatever it is: "&&x"
        // gives "&x", "&Open" gives "Open", and an '&' at the very end stops the loop with nothing
        // added.
        if (text.at(i) == QLatin1Char('&') && ++i == text.size())
            break;
        shown += text.at(i);
    }
    return shown;
}

// The menu's rows as shown: "---" for a separator, "(x)" around rows that cannot be clicked,
// "[x]"/"[ ]" before checkable rows, and the shortcut after a tab.
QStringList rows(const MenuBarContent &content)
{
    QStringList rows;
    for (const QAction *action : content.menu()->actions()) {
        if (action->isSeparator()) {
            rows.append(QStringLiteral("---"));
            continue;
        }
        QString row = shownText(action->text());
        if (action->isCheckable())
            row.prepend(action->isChecked() ? QStringLiteral("[x] ") : QStringLiteral("[ ] "));
        // The check mark is added before the parentheses, so a disabled checked row reads "([x]
        // Name)", and any shortcut comes after the closing parenthesis.
        if (!action->isEnabled())
            row = QStringLiteral("(%1)").arg(row);
        if (!action->shortcut().isEmpty())
            row += QLatin1Char('\t') + action->shortcut().toString(QKeySequence::PortableText);
        rows.append(row);
    }
    return rows;
}

// Matches the stored text, not shownText, so a label with a mnemonic or an escaped '&' must be
// passed as stored; only the first match is triggered, and when no row matches, QFAIL records a
// failure for the running test.
void trigger(const MenuBarContent &content, const QString &text)
{
    for (QAction *action : content.menu()->actions()) {
        if (action->text() == text) {
            action->trigger();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no row \"%1\"").arg(text)));
}

// The rows that follow the account rows in every state of rowsFollowTheAccount, with the notch row
// unchecked.
const QStringList commonRows{QStringLiteral("---"),
                             QStringLiteral("[ ] Show notch drop zone"),
                             QStringLiteral("Open example.org"),
                             QStringLiteral("---"),
                             QStringLiteral("Settings…\tCtrl+,"),
                             QStringLiteral("Quit stowy\tCtrl+Q")};

} // namespace

// The tray icon's menu: its rows for each account state, and what each row does.
class MenuBarContentTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void rowsFollowTheAccount_data();
    void rowsFollowTheAccount();
    void notchRowFollowsTheSetting();
    void rowsOpenWindowsAndPages();
    void signOutReturnsToSignIn();
    void shortcutsWorkInTheOpenMenu();
    void waitingItemsCanBeRetriedOrDiscarded();
    void savingRowShowsProgressAndCancels();
    void recentSavesListTheirRows();
    void removalQuestionShowsTheNameAsWritten();
    void relativeTimes_data();
    void relativeTimes();
};

void MenuBarContentTest::initTestCase()
{
    prepareWindowTests();
}

// Each row gives whether to sign in, the address the scripted backend reports, and the rows
// expected before commonRows.
void MenuBarContentTest::rowsFollowTheAccount_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<std::optional<QString>>("email");
    QTest::addColumn<QStringList>("accountRows");

    QTest::newRow("signed out") << false << std::optional<QString>() << QStringList{"Sign in…"};
    QTest::newRow("signed in") << true << std::optional(QStringLiteral("ann@example.com"))
                               << QStringList{"(Signed in as ann@example.com)", "Sign out", "---",
                                              "Save clipboard"};
    // rows() reads through shownText, so for the address to show with its '&' the menu must store
    // it escaped as "&&".
    QTest::newRow("signed in, an address with &")
        << true << std::optional(QStringLiteral("tom&jerry@example.com"))
        << QStringList{"(Signed in as tom&jerry@example.com)", "Sign out", "---", "Save clipboard"};
    // A session that has no address shows the same single row as being signed out.
    QTest::newRow("signed in without an address")
        << true << std::optional<QString>() << QStringList{"Sign in…"};
}

void MenuBarContentTest::rowsFollowTheAccount()
{
    QFETCH(bool, signedIn);
    QFETCH(std::optional<QString>, email);
    QFETCH(QStringList, accountRows);
    // The backend reports this row's address, or none, for the user who signs in.
    AppFixture app([&email](ScriptedBackend &backend) { backend.userEmail = email; });
    const auto menu = makeMenu(*app.environment);

    // The menu is rebuilt when the session is published.
    if (signedIn)
        QVERIFY(app.signIn());
    // Comparing the whole list checks both the account rows and that commonRows follow them
    // unchanged.
    QCOMPARE(rows(*menu), accountRows + commonRows);
}

void MenuBarContentTest::notchRowFollowsTheSetting()
{
    AppFixture app;
    const auto menu = makeMenu(*app.environment);
    SettingsStore *settings = app.environment->settings();

    // The fixture starts with the notch off.
    trigger(*menu, QStringLiteral("Show notch drop zone"));
    QVERIFY(settings->notchEnabled());
    QVERIFY(rows(*menu).contains(QStringLiteral("[x] Show notch drop zone")));

    // Changing the store directly must also clear the check mark, so the row follows the setting
    // and not only its own clicks.
    settings->setNotchEnabled(false);
    QVERIFY(rows(*menu).contains(QStringLiteral("[ ] Show notch drop zone")));
}

void MenuBarContentTest::rowsOpenWindowsAndPages()
{
    AppFixture app;
    const auto menu = makeMenu(*app.environment);
    WindowsController *windows = app.environment->windows();

    // The row names the web site but opens the web app.
    trigger(*menu, QStringLiteral("Open example.org"));
    QCOMPARE(app.openedWebPages, QList{AppFixture::webAppURL()});

    // The fixture is signed out, so this row is present and opens the sign-in window.
    trigger(*menu, QStringLiteral("Sign in…"));
    QVERIFY(windows->signInWindow() && windows->signInWindow()->isVisible());

    trigger(*menu, QStringLiteral("Settings…"));
    QVERIFY(windows->settingsWindow() && windows->settingsWindow()->isVisible());
}

void MenuBarContentTest::signOutReturnsToSignIn()
{
    AppFixture app;
    const auto menu = makeMenu(*app.environment);
    QVERIFY(app.signIn());

    // "Save clipboard" asks for the clipboard to be saved.
    QSignalSpy saveClipboard(menu.get(), &MenuBarContent::saveClipboardRequested);
    trigger(*menu, QStringLiteral("Save clipboard"));
    QCOMPARE(saveClipboard.size(), 1);

    trigger(*menu, QStringLiteral("Sign out"));
    // The rows change only once the sign-out has gone through, so they are polled; exactly one
    // logout request must reach the backend.
    QTRY_COMPARE(rows(*menu).first(), QStringLiteral("Sign in…"));
    QCOMPARE(app.backend.requestCount("/auth/v1/logout"), 1);
}

void MenuBarContentTest::shortcutsWorkInTheOpenMenu()
{
    AppFixture app;
    const auto menu = makeMenu(*app.environment);
    QSignalSpy quit(menu.get(), &MenuBarContent::quitRequested);

    // Keys are sent to the shown menu, so the test waits until its window is exposed before
    // pressing them.
    menu->menu()->popup(QPoint(20, 20));
    QVERIFY(QTest::qWaitForWindowExposed(menu->menu()));
    QTest::keyClick(menu->menu(), Qt::Key_Comma, Qt::ControlModifier);
    QTRY_VERIFY(app.environment->windows()->settingsWindow());
    // Opening Settings by its shortcut also closes the menu.
    QVERIFY(!menu->menu()->isVisible());

    menu->menu()->popup(QPoint(20, 20));
    QVERIFY(QTest::qWaitForWindowExposed(menu->menu()));
    QTest::keyClick(menu->menu(), Qt::Key_Q, Qt::ControlModifier);
    QTRY_COMPARE(quit.count(), 1);
}

// Items that wait are counted in the menu, can be tried again, and discarded after a question.
void MenuBarContentTest::waitingItemsCanBeRetriedOrDiscarded()
{
    // save_item always answers 503, so every delivery and retry leaves the link waiting.
    AppFixture app([](ScriptedBackend &backend) {
        backend.replies.insert("/rest/v1/rpc/save_item",
                               ScriptedReply::json(503, QJsonObject{{"message", "down"}}));
        // Before a link is sent again it is looked up: not there.
        backend.replies.insert("/rest/v1/items", ScriptedReply::json(200, QJsonArray()));
    });
    const auto menu = makeMenu(*app.environment);
    Outbox *outbox = app.environment->outbox();
    menu->setOutbox(outbox);
    QVERIFY(app.signIn());
    auto accepted = awaitTask(outbox->accept(
        {Outbox::Item::link(QStringLiteral("https://example.com/a"))}, std::nullopt));
    QVERIFY(accepted.succeeded());
    QCOMPARE(awaitTask(outbox->deliver(accepted.value().constFirst())).value().result,
             DeliveryOutcome::Result::Waiting);
    const QStringList waitingRows{"(1 waiting to upload)", "Retry now", "Discard waiting items…",
                                  "---"};
    // After sign-in the waiting block is expected at positions 5 to 8 of the rows.
    QCOMPARE(rows(*menu).mid(5, 4), waitingRows);

    // The count is taken before the retry so the poll below can see a new save_item request; the
    // item stays waiting because the backend still refuses.
    const qsizetype calls = app.backend.requestCount("/rest/v1/rpc/save_item");
    trigger(*menu, QStringLiteral("Retry now"));
    QTRY_VERIFY(app.backend.requestCount("/rest/v1/rpc/save_item") > calls);
    QTRY_COMPARE(outbox->waitingCount(), 1);

    // The question is answered: first "Cancel", which keeps the item, then "Discard".
    for (const bool discard : {false, true}) {
        // The box opened by the row runs its own event loop, so this timer fires while the
        // question is open; it clicks each button whose label test matches the round, every
        // non-Discard button in the first round and Discard in the second.
        QTimer::singleShot(0, [discard] {
            auto *question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(question);
            for (QAbstractButton *button : question->buttons()) {
                if ((button->text() == QLatin1String("Discard")) == discard)
                    button->click();
            }
        });
        trigger(*menu, QStringLiteral("Discard waiting items…"));
        // trigger returns only after the box has closed, so the count can be checked at once.
        QCOMPARE(outbox->waitingCount(), discard ? 0 : 1);
    }
    QVERIFY(!rows(*menu).contains(QStringLiteral("Retry now")));
}

// While a large file uploads, the menu says how far it has got and offers "Cancel saving",
// which ends the upload on the server; then both rows go.
void MenuBarContentTest::savingRowShowsProgressAndCancels()
{
    // The file is 7 MiB; the scripted replies below make the save go through resumable upload, and
    // the row is expected to read "6 of 8 MB" while the first piece waits for its reply.
    constexpr qint64 size = 7 * 1024 * 1024;
    AppFixture app([](ScriptedBackend &backend) {
        const QByteArray upload = "/storage/v1/upload/resumable/1";
        // Creating the upload answers 201 with a Location on the same scripted server, and the
        // pieces are then sent to that path.
        backend.replies.insert("/storage/v1/upload/resumable",
                               ScriptedReply::empty(201).withHeader(
                                   "Location", backend.server.url().toEncoded() + upload));
        // The first piece's reply is slow to come: the save is under way meanwhile.
        backend.replies.insert(upload,
                               ScriptedReply::empty(204)
                                   .withHeader("Upload-Offset", "6291456")
                                   .after(std::chrono::seconds(3)));
    });
    const auto menu = makeMenu(*app.environment);
    Outbox *outbox = app.environment->outbox();
    menu->setOutbox(outbox);
    QVERIFY(app.signIn());
    QTemporaryFile file(app.preferences.filePath(QStringLiteral("XXXXXX.mp4")));
    QVERIFY(file.open());
    QCOMPARE(file.write(QByteArray(size, 'x')), size);
    file.close();
    auto accepted = awaitTask(outbox->accept(
        {Outbox::Item::file(file.fileName(),
                            MediaType::ofFile(QUrl::fromLocalFile(file.fileName())))},
        std::nullopt));
    QVERIFY(accepted.succeeded());

    std::optional<DeliveryOutcome> outcome;
    // The task stays in a local for the rest of the test while the rows are polled and the save is
    // cancelled.
    const QCoro::Task<> delivering = deliverInto(outbox, accepted.value().constFirst(), &outcome);
    QTRY_VERIFY(rows(*menu).contains(QStringLiteral("(Saving… 6 of 8 MB)")));
    QVERIFY(rows(*menu).contains(QStringLiteral("Cancel saving")));
    trigger(*menu, QStringLiteral("Cancel saving"));
    // The long timeout leaves room for the piece reply, which is delayed by three seconds.
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 20000);
    QCOMPARE(outcome->reason, QStringLiteral("Cancelled"));
    QStringList sent;
    // Each request becomes "METHOD path", so a failure prints everything that was sent.
    for (const RecordedRequest &request : app.backend.server.requests())
        sent.append(QString::fromLatin1(request.method + ' ' + request.path()));
    QVERIFY2(sent.contains(QStringLiteral("DELETE /storage/v1/upload/resumable/1")),
             qPrintable(sent.join(u'\n')));
    QVERIFY(!rows(*menu).contains(QStringLiteral("Cancel saving")));
    // A cancelled save is not kept waiting in the outbox.
    QCOMPARE(outbox->waitingCount(), 0);
}

// "Recent" lists the signed-in user's saves; a row's submenu offers what fits the item.
void MenuBarContentTest::recentSavesListTheirRows()
{
    // As in the waiting test: saves are refused with the message "down", and the lookup before a
    // retry finds nothing.
    AppFixture app([](ScriptedBackend &backend) {
        backend.replies.insert("/rest/v1/rpc/save_item",
                               ScriptedReply::json(503, QJsonObject{{"message", "down"}}));
        backend.replies.insert("/rest/v1/items", ScriptedReply::json(200, QJsonArray()));
    });
    const auto menu = makeMenu(*app.environment);
    Outbox *outbox = app.environment->outbox();
    menu->setOutbox(outbox);
    // RecentMenu takes its rows from history and uses removal, outbox and projects for the actions
    // in each row's submenu.
    RecentMenu recent(app.environment->history(), app.environment->removal(), outbox,
                      app.environment->projects());
    QList<QUrl> opened;
    // Open calls this opener, so the test records the URL instead of launching a browser.
    recent.setUrlOpener([&opened](const QUrl &url) { opened.append(url); });
    menu->setRecent(&recent);
    // With no signed-in user there is no Recent row.
    QVERIFY(!rows(*menu).contains(QStringLiteral("Recent")));

    QVERIFY(app.signIn());
    auto accepted = awaitTask(outbox->accept(
        {Outbox::Item::link(QStringLiteral("https://example.com/a&b"))}, std::nullopt));
    QVERIFY(accepted.succeeded());
    QCOMPARE(awaitTask(outbox->deliver(accepted.value().constFirst())).value().result,
             DeliveryOutcome::Result::Waiting);
    QVERIFY(rows(*menu).contains(QStringLiteral("Recent")));

    // Looked up by shown text, since the stored label may carry a mnemonic; it returns null when
    // there is no Recent submenu.
    const auto submenu = [&menu](const QString &text) -> QMenu * {
        for (QAction *action : menu->menu()->actions()) {
            if (action->menu() && shownText(action->text()) == text)
                return action->menu();
        }
        return nullptr;
    };
    QMenu *list = submenu(QStringLiteral("Recent"));
    QVERIFY(list);
    QCOMPARE(list->actions().size(), 1);
    QAction *rowAction = list->actions().constFirst();
    QCOMPARE(shownText(rowAction->text()),
             QStringLiteral("https://example.com/a&b · just now · waiting"));
    QStringList itemRows;
    for (const QAction *action : rowAction->menu()->actions())
        itemRows.append(action->isSeparator() ? QStringLiteral("---") : shownText(action->text()));
    // The first row is the server's message from the refused save, followed by the actions that
    // suit a waiting link.
    QCOMPARE(itemRows, (QStringList{"down", "Open", "Copy link", "---", "Retry", "Discard"}));

    // Each action whose shown text matches is triggered.
    const auto triggerRow = [rowAction](const QString &text) {
        for (QAction *action : rowAction->menu()->actions()) {
            if (shownText(action->text()) == text)
                action->trigger();
        }
    };
    triggerRow(QStringLiteral("Open"));
    QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/a&b"))});
    triggerRow(QStringLiteral("Copy link"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("https://example.com/a&b"));
    triggerRow(QStringLiteral("Discard"));
    QCOMPARE(outbox->waitingCount(), 0);
    // The row changes to "discarded" only later and the submenu may be rebuilt, so Recent is
    // looked up again on every poll.
    QTRY_COMPARE(shownText(submenu(QStringLiteral("Recent"))->actions().constFirst()->text()),
                 QStringLiteral("https://example.com/a&b · just now · discarded"));
}

// The question before a saved item is removed quotes its name as written, markup and all.
void MenuBarContentTest::removalQuestionShowsTheNameAsWritten()
{
    // Markup in the link's query would change the question if it were read as rich text.
    const QString link = QStringLiteral("https://example.com/?q=<b>bold</b><img src=x.png>");
    AppFixture app([](ScriptedBackend &backend) {
        // save_item answers 200 with a JSON string, so the delivery below ends as Saved.
        backend.replies.insert(
            "/rest/v1/rpc/save_item",
            ScriptedReply::rawJson(200, "\"5b0a8c2e-2f47-4d3c-9a55-0a1f4b0c9d11\""));
    });
    const auto menu = makeMenu(*app.environment);
    Outbox *outbox = app.environment->outbox();
    RecentMenu recent(app.environment->history(), app.environment->removal(), outbox,
                      app.environment->projects());
    menu->setRecent(&recent);
    QVERIFY(app.signIn());
    auto accepted = awaitTask(outbox->accept({Outbox::Item::link(link)}, std::nullopt));
    QVERIFY(accepted.succeeded());
    QCOMPARE(awaitTask(outbox->deliver(accepted.value().constFirst())).value().result,
             DeliveryOutcome::Result::Saved);

    QMenu *list = nullptr;
    // The lambda is called anew on each poll, until Recent exists and has at least one row.
    QTRY_VERIFY([&] {
        for (QAction *action : menu->menu()->actions()) {
            if (action->menu() && shownText(action->text()) == QLatin1String("Recent"))
                list = action->menu();
        }
        return list && !list->actions().isEmpty();
    }());
    QAction *removal = nullptr;
    for (QAction *action : list->actions().constFirst()->menu()->actions()) {
        if (shownText(action->text()) == QStringLiteral("Remove from stowy…"))
            removal = action;
    }
    QVERIFY(removal);

    Qt::TextFormat format = Qt::AutoText;
    QString text;
    // text and format are captured by reference and set while the box is open; trigger returns
    // only after Cancel closes it, so both are filled before the comparisons.
    QTimer::singleShot(0, [&format, &text] {
        auto *question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!question)
            return;
        format = question->textFormat();
        text = question->text();
        question->button(QMessageBox::Cancel)->click();
    });
    removal->trigger();
    QCOMPARE(text, QStringLiteral("“%1” will be deleted from your stowy library.").arg(link));
    // Plain text makes the box show the markup as characters instead of rendering it.
    QCOMPARE(format, Qt::PlainText);
}

// The boundaries: 59 s is still "just now" and 60 s gives the first minute; 2 min 30 s shows as 2
// min and 3 h 59 min as 3 h; three days back shows the date in the locale's short format.
void MenuBarContentTest::relativeTimes_data()
{
    QTest::addColumn<qint64>("secondsAgo");
    QTest::addColumn<QString>("text");
    QTest::newRow("seconds") << qint64(59) << "just now";
    QTest::newRow("a minute") << qint64(60) << "1 min ago";
    QTest::newRow("minutes") << qint64(2 * 60 + 30) << "2 min ago";
    QTest::newRow("hours") << qint64(3 * 3600 + 59 * 60) << "3 h ago";
    QTest::newRow("days: the date")
        << qint64(3 * 24 * 3600) << QLocale().toString(QDate(2026, 12, 10), QLocale::ShortFormat);
}

void MenuBarContentTest::relativeTimes()
{
    QFETCH(qint64, secondsAgo);
    QFETCH(QString, text);
    // A fixed UTC instant keeps the expected texts independent of the clock and the machine's time
    // zone.
    const QDateTime now(QDate(2026, 12, 13), QTime(12, 0), QTimeZone::utc());
    QCOMPARE(RecentMenu::relativeTime(now.addSecs(-secondsAgo), now), text);
}

// Menus, message boxes and the clipboard need a QApplication, which QTEST_MAIN creates because
// QApplication is included.
QTEST_MAIN(MenuBarContentTest)
#include "tst_menubarcontent.moc"
