/*
 * Builds a whole app per test through AppFixture, scripts the backend's user and projects, may
 * sign in, and then opens the settings window through the windows controller. SettingsWindow wraps
 * that sequence: open() shows and activates the window and, when signed in, waits until a new
 * profiles request reaches the backend, so the form's values are loaded before tests read them.
 * Project rows come from project, varied with withField, and pngBytes supplies the image the
 * scripted server serves. Tests find items by objectName, drive them with clicks and keys, and
 * check both the items shown and the SettingsStore, in both directions.
 */
#include "accounts/AuthManager.h"
#include "app/WindowsController.h"
#include "settings/PinListModel.h"
#include "settings/SettingsStore.h"
#include "support/AccessibleControls.h"
#include "support/AppFixture.h"
#include "support/QuickProbe.h"

#include <QAccessible>
#include <QBuffer>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>

using namespace TestSupport;

namespace {

// Builds one project row in the backend's JSON shape, titled "Project <id>", with no colour, emoji
// or image and owned by the scripted user; a null parent makes it top level.
QJsonObject project(const QString &id, qint64 position, const QJsonValue &parent = QJsonValue::Null)
{
    return QJsonObject{{"id", id},
                       {"title", QStringLiteral("Project %1").arg(id)},
                       {"color", QJsonValue::Null},
                       {"emoji", QJsonValue::Null},
                       {"image_url", QJsonValue::Null},
                       {"parent_id", parent},
                       {"owner_id", ScriptedBackend::userId},
                       {"position", position}};
}

// Takes the row by value and returns a copy with one key added or replaced, so calls nest to set
// several fields.
QJsonObject withField(QJsonObject row, const char *key, const QJsonValue &value)
{
    row.insert(QLatin1String(key), value);
    return row;
}

// The settings window of a fresh app, shown and active.
struct SettingsWindow
{
    // Both arguments go straight to AppFixture; the default URL gives the About rows a host to
    // show.
    explicit SettingsWindow(const std::function<void(ScriptedBackend &)> &configure = {},
                            const QUrl &shownApiBaseURL
                            = QUrl(QStringLiteral("https://api.example.net")))
        : app(configure, shownApiBaseURL)
    {
    }

    // Opens the window, and waits for the load it starts to be published.
    bool open()
    {
        // The count is taken before the window is shown, so the wait below compares only against
        // requests this open makes.
        const qsizetype loads = app.backend.requestCount("/rest/v1/profiles");
        app.environment->windows()->showSettings();
        window = app.environment->windows()->settingsWindow();
        if (!window || !showAndActivate(window))
            return false;
        // When signed out no load is awaited and open succeeds once the window is active.
        if (!app.environment->auth()->isSignedIn())
            return true;
        // qWaitFor processes events while polling and returns false if its timeout passes first.
        return QTest::qWaitFor(
            [&] { return app.backend.requestCount("/rest/v1/profiles") > loads; });
    }

    QQuickItem *item(const QString &name) const { return findItem(window, name); }
    // A row's value is its child named after the row plus "Value", for example "accountRowValue".
    QString valueOf(const QString &row) const
    {
        return textOf(findItem(item(row), row + QStringLiteral("Value")));
    }
    SettingsStore *settings() const { return app.environment->settings(); }
    // The pin rows' project ids, top to bottom.
    QStringList pinRows() const;

    AppFixture app;
    QQuickWindow *window = nullptr;
};

QStringList SettingsWindow::pinRows() const
{
    // Walks the whole item tree from the content item, collects shown items named "pin:<id>",
    // orders them by scene y and strips the four-character prefix, so "pin:C" gives "C".
    QList<QQuickItem *> rows;
    std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
        if (item->objectName().startsWith(QLatin1String("pin:")) && isShown(item))
            rows.append(item);
        for (QQuickItem *child : item->childItems())
            collect(child);
    };
    collect(window->contentItem());
    // Ordering by scene position rather than tree order gives the rows as the user sees them.
    std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) {
        return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
    });
    QStringList ids;
    for (QQuickItem *row : rows)
        ids.append(row->objectName().mid(4));
    return ids;
}

QByteArray pngBytes()
{
    // A small one-colour image, encoded as PNG in memory.
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// The settings window's form in a real window: its groups signed in and out, the pin list and
// its swatches, and the values it shows about the app.
class SettingsViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void accountAndPinsFollowTheSession_data();
    void accountAndPinsFollowTheSession();
    void accountButtons();
    void pinListListsLeafProjectsAndTogglesPins();
    void noProjectsNamesTheWebSite();
    void unreadableWaitingItemsAreTold();
    void switchesFollowTheStore();
    void positionFollowsTheStore();
    void swatchShowsImageEmojiOrInitial_data();
    void swatchShowsImageEmojiOrInitial();
    void aboutRows_data();
    void aboutRows();
    void everyShownControlIsAccessible_data();
    void everyShownControlIsAccessible();
};

void SettingsViewTest::initTestCase()
{
    prepareWindowTests();
    // As on a desktop with a screen reader: Qt Quick's controls name themselves only then.
    QAccessible::setActive(true);
}

void SettingsViewTest::accountAndPinsFollowTheSession_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<std::optional<QString>>("email");
    QTest::addColumn<QString>("accountLabel");
    QTest::addColumn<QString>("accountValue");
    QTest::addColumn<QStringList>("pins");

    // Signed out, the account row names no one and no pin rows are shown.
    QTest::newRow("signed out") << false << std::optional<QString>() << "Account"
                                << "Not signed in" << QStringList();
    QTest::newRow("signed in") << true << std::optional(QStringLiteral("ann@example.com"))
                               << "Signed in as"
                               << "ann@example.com" << QStringList{"C"};
    // Without an address the account reads as signed out, but the pins are there.
    QTest::newRow("signed in without an address") << true << std::optional<QString>() << "Account"
                                                  << "Not signed in" << QStringList{"C"};
}

void SettingsViewTest::accountAndPinsFollowTheSession()
{
    QFETCH(bool, signedIn);
    QFETCH(std::optional<QString>, email);
    QFETCH(QString, accountLabel);
    QFETCH(QString, accountValue);
    QFETCH(QStringList, pins);
    SettingsWindow view([&](ScriptedBackend &backend) {
        backend.userEmail = email;
        backend.projects = {project("C", 0)};
    });
    if (signedIn)
        QVERIFY(view.app.signIn());
    QVERIFY(view.open());

    QQuickItem *account = view.item(QStringLiteral("accountRow"));
    QCOMPARE(account->property("label").toString(), accountLabel);
    QCOMPARE(view.valueOf(QStringLiteral("accountRow")), accountValue);
    // The sign-out button needs both a session and an address, while the pin texts follow the
    // session alone.
    const bool showsAddress = email && signedIn;
    QCOMPARE(isShown(view.item(QStringLiteral("signOutButton"))), showsAddress);
    QCOMPARE(isShown(view.item(QStringLiteral("signInButton"))), !showsAddress);
    QCOMPARE(isShown(view.item(QStringLiteral("pinsSignedOutText"))), !signedIn);
    QCOMPARE(isShown(view.item(QStringLiteral("pinsHintText"))), signedIn);
    // The single top-level project has no children, so it is a leaf and gets a row.
    QCOMPARE(view.pinRows(), pins);
}

void SettingsViewTest::accountButtons()
{
    SettingsWindow view;
    QVERIFY(view.open());
    WindowsController *windows = view.app.environment->windows();

    // Clicking sign in opens the sign-in window.
    click(view.item(QStringLiteral("signInButton")));
    QVERIFY(windows->signInWindow() && windows->signInWindow()->isVisible());

    QVERIFY(view.app.signIn());
    QTRY_VERIFY(isShown(view.item(QStringLiteral("signOutButton"))));
    QVERIFY(showAndActivate(view.window));
    click(view.item(QStringLiteral("signOutButton")));
    QTRY_COMPARE(view.valueOf(QStringLiteral("accountRow")), QStringLiteral("Not signed in"));
    // Signing out sends exactly one logout request to the backend.
    QCOMPARE(view.app.backend.requestCount("/auth/v1/logout"), 1);
    QVERIFY(isShown(view.item(QStringLiteral("pinsSignedOutText"))));
}

void SettingsViewTest::pinListListsLeafProjectsAndTogglesPins()
{
    // A (top, 2), B (top, 1), C (child of A, 0), D (child of B, 5), in the server's order.
    SettingsWindow view([](ScriptedBackend &backend) {
        backend.projects
            = {project("C", 0, "A"), project("B", 1), project("A", 2), project("D", 5, "B")};
    });
    QVERIFY(view.app.signIn());
    QVERIFY(view.open());
    // A and B have children, so only the leaves C and D get rows, C above D.
    QCOMPARE(view.pinRows(), (QStringList{"C", "D"}));
    QQuickItem *rowC = view.item(QStringLiteral("pin:C"));
    QQuickItem *rowD = view.item(QStringLiteral("pin:D"));
    QCOMPARE(textOf(rowC), QStringLiteral("Project C"));

    click(rowD);
    click(rowC);
    // Pins keep the order they were clicked in, D then C.
    QCOMPARE(view.settings()->pinnedProjectIds(), (QStringList{"D", "C"}));
    QVERIFY(rowC->property("checked").toBool() && rowD->property("checked").toBool());
    // Clicking a checked row unpins it, leaving only C.
    click(rowD);
    QCOMPARE(view.settings()->pinnedProjectIds(), QStringList{"C"});
    QVERIFY(!rowD->property("checked").toBool());

    // A pin changed elsewhere shows in the rows.
    view.settings()->togglePin(QStringLiteral("C"));
    // Unpinning clears the check but keeps the row, so both rows stay in their order.
    QVERIFY(!rowC->property("checked").toBool());
    QCOMPARE(view.pinRows(), (QStringList{"C", "D"}));
}

void SettingsViewTest::noProjectsNamesTheWebSite()
{
    SettingsWindow view;
    QVERIFY(view.app.signIn());
    QVERIFY(view.open());

    // With no projects scripted there are no rows, and the hint gives way to the empty text.
    QVERIFY(view.pinRows().isEmpty());
    QVERIFY(!isShown(view.item(QStringLiteral("pinsHintText"))));
    QQuickItem *empty = view.item(QStringLiteral("pinsEmptyText"));
    QVERIFY(isShown(empty));
    QCOMPARE(textOf(empty),
             QStringLiteral("Create projects on example.org, then pin them here to "
                            "drop straight into the right project."));
}

// Waiting items of an earlier outbox that could not be read back are told in one line, and only
// when there are some.
void SettingsViewTest::unreadableWaitingItemsAreTold()
{
    SettingsWindow view;
    QVERIFY(view.open());
    QQuickItem *line = view.item(QStringLiteral("unreadableWaitingText"));
    QVERIFY(line);
    QVERIFY(!isShown(line));

    // Setting the count on the app info is enough for the form's line to appear.
    view.app.environment->appInfo()->setUnreadableWaitingCount(3);
    QVERIFY(QTest::qWaitFor([line] { return isShown(line); }));
    // Only the start is matched, so "item" and "items" both pass.
    QVERIFY2(textOf(line).startsWith(QLatin1String("3 waiting item")), qPrintable(textOf(line)));
    QVERIFY(textOf(line).contains(QLatin1String("of an earlier outbox could not be read")));
}

void SettingsViewTest::switchesFollowTheStore()
{
    SettingsWindow view;
    QVERIFY(view.open());
    SettingsStore *settings = view.settings();
    QQuickItem *notch = view.item(QStringLiteral("notchSwitch"));
    QQuickItem *openAfterSave = view.item(QStringLiteral("openAfterSaveSwitch"));
    QQuickItem *launchAtLogin = view.item(QStringLiteral("launchAtLoginSwitch"));
    // The fixture starts with the notch off.
    QVERIFY(!notch->property("checked").toBool());
    // The rows take the form's width, not their texts' (the switches stay in the window).
    for (QQuickItem *row : {notch, openAfterSave, launchAtLogin})
        QVERIFY(row->mapToScene(QPointF(row->width(), 0)).x() <= view.window->width());

    // Each click toggles a switch and writes through to the store; launch at login creates the
    // entry under the fixture's preferences folder.
    click(notch);
    click(openAfterSave);
    click(launchAtLogin);
    QVERIFY(settings->notchEnabled());
    QVERIFY(settings->openAppAfterSave());
    QVERIFY(settings->launchAtLogin());
    QVERIFY(
        QFile::exists(view.app.preferences.filePath(QStringLiteral("autostart/stowy.desktop"))));

    // A change made in the store turns the switch off without any click.
    settings->setNotchEnabled(false);
    QVERIFY(!notch->property("checked").toBool());
}

// The box shows the stored position and stores the one chosen.
void SettingsViewTest::positionFollowsTheStore()
{
    SettingsWindow view;
    QVERIFY(view.open());
    SettingsStore *settings = view.settings();
    QQuickItem *box = view.item(QStringLiteral("positionBox"));
    // Nothing stored yet, so the box shows Centre.
    QCOMPARE(box->property("displayText").toString(), QStringLiteral("Centre"));

    settings->setNotchPosition(NotchPosition::OverTopPanel);
    QCOMPARE(box->property("displayText").toString(), QStringLiteral("Over the top panel"));

    QVERIFY(QMetaObject::invokeMethod(box, "forceActiveFocus"));
    // Up from the last choice, as the keyboard does; the box stores what it shows.
    QTest::keyClick(view.window, Qt::Key_Up);
    // Up from the last choice, Over the top panel, selects Right, and the store takes it at once.
    QCOMPARE(box->property("displayText").toString(), QStringLiteral("Right"));
    QCOMPARE(settings->notchPosition(), NotchPosition::Right);
}

void SettingsViewTest::swatchShowsImageEmojiOrInitial_data()
{
    QTest::addColumn<QJsonObject>("row");
    QTest::addColumn<QString>("shown"); // "picture", or the text over the tint

    const QJsonObject plain = project("P", 0);
    // The initial is the title's first letter in upper case, accented letters included.
    QTest::newRow("initial in upper case") << withField(plain, "title", "éclair") << "É";
    // With no image the emoji shows over the colour, instead of the initial.
    QTest::newRow("emoji over a colour")
        << withField(withField(plain, "emoji", "🍋"), "color", "#ffcc00") << "🍋";
    // A loading image wins over the emoji.
    QTest::newRow("image") << withField(withField(plain, "emoji", "🍋"), "image_url", "/picture.png")
                           << "picture";
    // An image that fails to load leaves only the circle, with neither emoji nor initial.
    QTest::newRow("image that does not load shows only the circle")
        << withField(withField(plain, "emoji", "🍋"), "image_url", "/missing.png") << "";
    // A URL with a space does not parse as one, so the emoji shows instead.
    QTest::newRow("image URL that does not read as one")
        << withField(withField(plain, "emoji", "🍋"), "image_url", "http://exa mple.org/x.png")
        << "🍋";
}

void SettingsViewTest::swatchShowsImageEmojiOrInitial()
{
    QFETCH(QJsonObject, row);
    QFETCH(QString, shown);
    SettingsWindow view([&row](ScriptedBackend &backend) {
        // Image paths are served by the scripted server itself.
        const QString image = row.value("image_url").toString();
        // Paths starting with "/" are made absolute on the scripted server; only /picture.png has
        // a reply, so /missing.png fails to load.
        if (image.startsWith(QLatin1Char('/')))
            row.insert("image_url", backend.server.url().toString() + image);
        backend.replies.insert("/picture.png", ScriptedReply::text(200, pngBytes()));
        backend.projects = {row};
    });
    QVERIFY(view.app.signIn());
    QVERIFY(view.open());
    QQuickItem *pin = view.item(QStringLiteral("pin:P"));
    QVERIFY(pin);

    // The parts shown are joined with commas: "picture" for the image, and the shown text for the
    // emoji or initial.
    auto showing = [pin]() {
        QStringList showing;
        for (const char *name : {"swatchPicture", "swatchEmoji", "swatchInitial"}) {
            QQuickItem *part = findItem(pin, QString::fromLatin1(name));
            if (isShown(part))
                showing.append(name == QByteArray("swatchPicture") ? QStringLiteral("picture")
                                                                   : textOf(part));
        }
        return showing.join(QLatin1Char(','));
    };
    // Images load asynchronously, so the comparison is retried until it matches or times out.
    QTRY_COMPARE(showing(), shown);
    // An empty result also holds before anything loads, so after a short wait it is checked again
    // to see that nothing appeared later.
    if (shown.isEmpty()) {
        QTest::qWait(100);
        QCOMPARE(showing(), shown);
    }
}

void SettingsViewTest::aboutRows_data()
{
    QTest::addColumn<QUrl>("apiBaseURL");
    QTest::addColumn<QString>("server");

    // The server row shows the API URL's host; a URL without one shows a dash.
    QTest::newRow("host") << QUrl(QStringLiteral("https://abcd.supabase.co")) << "abcd.supabase.co";
    QTest::newRow("no host") << QUrl(QStringLiteral("file:///srv/api")) << "—";
}

void SettingsViewTest::aboutRows()
{
    QFETCH(QUrl, apiBaseURL);
    QFETCH(QString, server);
    SettingsWindow view({}, apiBaseURL);
    QVERIFY(view.open());

    QCOMPARE(view.valueOf(QStringLiteral("serverRow")), server);
    QCOMPARE(view.valueOf(QStringLiteral("versionRow")), QStringLiteral("2.3.0 (45)"));
    QQuickItem *open = view.item(QStringLiteral("openWebSiteButton"));
    QCOMPARE(textOf(open), QStringLiteral("Open example.org"));
    click(open);
    // The click is recorded by the fixture as the website URL, not opened in a browser.
    QCOMPARE(view.app.openedWebPages, QList{AppFixture::webSiteURL()});
}

void SettingsViewTest::everyShownControlIsAccessible_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("signed out") << false;
    QTest::newRow("signed in, with projects to pin") << true;
}

// Whatever takes input is an accessible element with a role and a name, and what is hidden is
// not offered to assistive technologies.
void SettingsViewTest::everyShownControlIsAccessible()
{
    QFETCH(bool, signedIn);
    SettingsWindow view([](ScriptedBackend &backend) {
        backend.projects = {project("C", 0), project("D", 1)};
    });
    if (signedIn)
        QVERIFY(view.app.signIn());
    QVERIFY(view.open());
    // Waiting for both pin rows makes sure they are included in the checks.
    if (signedIn)
        QTRY_COMPARE(view.pinRows().size(), 2);

    // Each list names the controls that break the rule, and the failure message prints them one
    // per line.
    const QStringList inaccessible = inaccessibleControls(view.window);
    QVERIFY2(inaccessible.isEmpty(), qPrintable(inaccessible.join(QLatin1Char('\n'))));
    const QStringList hidden = hiddenControlsExposed(view.window);
    QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(QLatin1Char('\n'))));
}

QTEST_MAIN(SettingsViewTest)
#include "tst_settingsview.moc"
