/*
 * Qt Test suite that drives the notch panel through a NotchFixture, which supplies the panel
 * window, its view model, settings, the projects store and sign-in. init builds a fresh fixture
 * before every test function and data row, and cleanup destroys it, so no panel, pin or phase
 * carries over. Each test sets state through the view model or the settings, usually opens the
 * card with expand() and waits with waitUntilSettled(), then reads QML items by object name, the
 * window mask, keyboard focus and accessibility interfaces. Data-driven tests pair a _data
 * function with columns read back by QFETCH.
 */
#include "NotchFixture.h"
#include "accounts/AuthManager.h"
#include "notch/NotchPlacement.h"
#include "notch/NotchViewModel.h"
#include "notch/NotchWindowController.h"
#include "notch/SaveQuestionWindow.h"
#include "projects/ProjectsStore.h"
#include "settings/SettingsStore.h"
#include "support/AccessibleControls.h"
#include "support/AwaitTask.h"
#include "support/ScriptedHttpServer.h"

#include <QAccessible>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::awaitTask;

namespace {

// The notch in the 380-point-wide panel: collapsed (210 x 32), and the expanded card with its
// shadow (340 x 176, blur 10, dropped by 5).
const QRect compactNotch(85, 0, 210, 32);
// Centred in the 380-wide panel: (380 - 340) / 2 = 20. The compact notch above is centred the same
// way: (380 - 210) / 2 = 85.
const QRect card(20, 0, 340, 176);
// The blur spreads 10 to each side, so x is 20 - 10 = 10 and the width is 340 + 20 = 360. The
// height is 176 + 10 blur + 5 drop = 191, and the top stays at 0 because the panel starts at the
// screen's edge.
const QRect cardWithShadow(10, 0, 360, 191);
// Inside compactNotch: x 190 lies within 85..295, and y 16 is half of the 32-point height.
const QPoint onCompactNotch(190, 16);
// Outside the compact notch (x < 85, y > 32) but inside the card. Adding (0, 30) gives y 180,
// which is past the card's 176 but still within the shadowed mask.
const QPoint besideTheNotch(20, 150);

// Object names of the card's six content pages. expandedContent expects exactly one of them to be
// visible, and the question tests expect none.
const QStringList contentPages{"signInMessage", "dropInvitation", "zoneRow",
                               "progressText",  "successMessage", "failureMessage"};

} // namespace

// The notch panel as the app shows it: placement, the region that takes the pointer, the
// preference, and what the card shows. Drags and drops are in tst_notchdrops.
class NotchWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void panelSitsAtTheTopCentre();
    void maskFollowsTheNotch();
    void maskFollowsTheCompactSize();
    void notchEnabledShowsAndHidesTheSamePanel();
    void expandedContent_data();
    void expandedContent();
    void failureReasonIsShownAsItsCharacters();
    void signInMessageOpensSignIn();
    void rightClickOpensTheMenu();
    void hoverExpandsAndRefreshesStaleProjects();
    void chipSwatch_data();
    void chipSwatch();
    void manyChipsScrollInsideTheCard_data();
    void manyChipsScrollInsideTheCard();
    void questionTakesTheKeyboardUntilAnswered_data();
    void questionTakesTheKeyboardUntilAnswered();
    void questionInAWindowWhereTheNotchIsOff_data();
    void questionInAWindowWhereTheNotchIsOff();
    void everyShownControlIsAccessible_data();
    void everyShownControlIsAccessible();
    void undoPressedByAssistiveTechnology();
    void outcomeIsAnnouncedOnce_data();
    void outcomeIsAnnouncedOnce();

private:
    // A small picture in the test's folder; its path.
    QString makePicture(const QString &name);
    // Asks the view model about a picture "Beach.png" opened with the app.
    void askAboutAPicture();
    // Signed in and saving through the outbox, drops a picture and waits for "Saved to stowy"
    // with "Undo" in the card.
    void saveADrop();
    // Both forward to the fixture, which owns the window and looks items up by objectName.
    QQuickWindow *panel() const { return m_notch->panel(); }
    QQuickItem *item(const QString &objectName) const { return m_notch->item(objectName); }
    // Expands the notch as the pointer does and waits for the card.
    void expand();

    // Rebuilt in init and released in cleanup, so every test function and data row starts from a
    // new panel.
    std::unique_ptr<NotchFixture> m_notch;
    // Lives as long as the test object, so pictures outlast single test functions. Saving under
    // the same name again overwrites the earlier file.
    QTemporaryDir m_files;
};

void NotchWindowTest::initTestCase()
{
    // As on a desktop with a screen reader: Qt Quick's controls name themselves only then.
    QAccessible::setActive(true);
}

void NotchWindowTest::init()
{
    // One fixture per test function and per data row.
    m_notch = std::make_unique<NotchFixture>();
    // A non-empty failure() means the fixture could not be set up. QVERIFY2 stops this test
    // function and prints the reason.
    QVERIFY2(m_notch->failure().isEmpty(), qPrintable(m_notch->failure()));
}

void NotchWindowTest::cleanup()
{
    // Destroys the panel and everything it holds before the next init builds another.
    m_notch.reset();
}

void NotchWindowTest::expand()
{
    // Hovering expands at once: the next line checks without QTRY.
    m_notch->vm().setIsHovering(true);
    QVERIFY(m_notch->vm().isExpanded());
    // Returns false if the card never stops moving, which fails the check.
    QVERIFY(m_notch->waitUntilSettled());
}

void NotchWindowTest::panelSitsAtTheTopCentre()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    QCOMPARE(panel()->screen(), screen);
    // The geometry must be exactly the frame NotchPlacement derives from the primary screen.
    QCOMPARE(panel()->geometry(), NotchPlacement::panelFrame(NotchPlacement::fromScreen(screen)));
    QCOMPARE(panel()->geometry().top(), screen->geometry().top());
    const Qt::WindowFlags flags = panel()->flags();
    // Each flag is checked separately, and a missing one is printed in hexadecimal.
    for (Qt::WindowType flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                                Qt::WindowDoesNotAcceptFocus})
        QVERIFY2(flags.testFlag(flag), qPrintable(QString::number(flag, 16)));
    // Transparent, so only the drawn notch is seen and not the rest of the 380-wide frame.
    QCOMPARE(panel()->color(), QColor(Qt::transparent));
    QCOMPARE(m_notch->vm().compactSize(), QSizeF(210, 32));
    // Collapsed, only the 210 x 32 notch at x 85 takes the pointer.
    QCOMPARE(panel()->mask(), QRegion(compactNotch));
}

// Clicks beside the collapsed notch reach the windows below; the card takes the pointer at once
// when it opens, and keeps it until it has shrunk back.
void NotchWindowTest::maskFollowsTheNotch()
{
    NotchViewModel &vm = m_notch->vm();
    vm.setIsHovering(true);
    // Checked before the card settles: the mask already covers the whole card. The check is
    // contains rather than equality because the shadow part may still be growing.
    QVERIFY(panel()->mask().contains(card));
    QVERIFY(m_notch->waitUntilSettled());
    // Once the card has settled, the mask is exactly the card plus its shadow.
    QCOMPARE(panel()->mask(), QRegion(cardWithShadow));

    vm.setIsHovering(false);
    // QTRY because collapsing after the pointer leaves is not immediate.
    QTRY_VERIFY(!vm.isExpanded());
    // Still the whole card while it starts to shrink.
    QVERIFY(panel()->mask().contains(card));
    QVERIFY(m_notch->waitUntilSettled());
    // QTRY because the mask may reach the compact shape slightly after the animation settles.
    QTRY_COMPARE(panel()->mask(), QRegion(compactNotch));
}

void NotchWindowTest::maskFollowsTheCompactSize()
{
    m_notch->vm().setCompactSize(QSizeF(110, 38));
    QVERIFY(m_notch->waitUntilSettled());
    // The new size is centred again: (380 - 110) / 2 = 135, with the height of 38 starting at the
    // top.
    QTRY_COMPARE(panel()->mask(), QRegion(135, 0, 110, 38));
}

// The change arrives on a later pass of the event loop; the panel is hidden, not rebuilt.
void NotchWindowTest::notchEnabledShowsAndHidesTheSamePanel()
{
    // Kept to compare identity after the notch has been turned off and on.
    QQuickWindow *const shownPanel = panel();
    QQuickItem *const shownView = m_notch->rootView();

    m_notch->settings().setNotchEnabled(false);
    // Still visible straight after the change, which proves the hide is queued and not done within
    // the setter.
    QVERIFY(shownPanel->isVisible());
    QTRY_VERIFY(!shownPanel->isVisible());

    m_notch->settings().setNotchEnabled(true);
    QVERIFY(!shownPanel->isVisible());
    QTRY_VERIFY(shownPanel->isVisible());
    // The controller hands back the very same window and root item, so turning the notch on again
    // did not rebuild them.
    QCOMPARE(m_notch->controller().panel(), shownPanel);
    QCOMPARE(m_notch->controller().rootView(), shownView);
}

void NotchWindowTest::expandedContent_data()
{
    // Each row gives the sign-in state, whether a project is pinned, the phase, the one page
    // expected to be visible and that page's title (empty to skip the title check).
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("pinned");
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("text");

    // Being signed out wins over every phase and over a pin, as the next two rows show.
    QTest::newRow("signed out") << false << false << Phase::idle() << "signInMessage"
                                << "Sign in to stowy";
    QTest::newRow("signed out, after a refused drop")
        << false << false << Phase::failure("Sign in to stowy first") << "signInMessage"
        << "Sign in to stowy";
    QTest::newRow("signed out while saving")
        << false << true << Phase::uploading(0, 1) << "signInMessage"
        << "Sign in to stowy";
    QTest::newRow("no pinned project: the invitation")
        << true << false << Phase::idle() << "dropInvitation"
        << "Drop to stowy";
    // The zones have no title, so an empty text makes expandedContent return before its title
    // check.
    QTest::newRow("a pinned project: the zones")
        << true << true << Phase::idle() << "zoneRow" << QString();
    // With one item the count is left out; with three items the text reads "Saving 0/3…" or
    // "Saving 2/3…".
    QTest::newRow("one item saving") << true << false << Phase::uploading(0, 1) << "progressText"
                                     << "Saving…";
    QTest::newRow("three items, none saved yet")
        << true << true << Phase::uploading(0, 3) << "progressText"
        << "Saving 0/3…";
    QTest::newRow("three items, two saved")
        << true << false << Phase::uploading(2, 3) << "progressText"
        << "Saving 2/3…";
    QTest::newRow("saved") << true << true << Phase::success("Saved 2, 1 failed")
                           << "successMessage"
                           << "Saved 2, 1 failed";
    QTest::newRow("nothing saved")
        << true << false << Phase::failure("Couldn't save") << "failureMessage"
        << "Couldn't save";
}

void NotchWindowTest::expandedContent()
{
    QFETCH(bool, signedIn);
    QFETCH(bool, pinned);
    QFETCH(Phase, phase);
    QFETCH(QString, shown);
    QFETCH(QString, text);
    if (pinned) {
        // addProject returns the new project's id, or an empty string if adding failed.
        const QString project = m_notch->addProject(QStringLiteral("Holiday"));
        QVERIFY(!project.isEmpty());
        m_notch->settings().setPinnedProjectIds({project});
    }
    if (signedIn)
        QCOMPARE(m_notch->signIn(), QString());

    // The phase is set before expanding, so the card opens straight on the matching page.
    m_notch->vm().setPhase(phase);
    expand();
    for (const QString &page : contentPages) {
        QQuickItem *view = item(page);
        QVERIFY2(view, qPrintable(page));
        // Every page must exist, and a page is visible only when it is the expected one.
        QVERIFY2(view->isVisible() == (page == shown), qPrintable(page));
    }
    if (text.isEmpty())
        return;
    QQuickItem *view = item(shown);
    // The progress page is itself the text item; every other page holds a child named
    // messageTitle.
    QQuickItem *title = shown == QLatin1String("progressText")
        ? view
        : view->findChild<QQuickItem *>(QStringLiteral("messageTitle"));
    QVERIFY(title);
    QCOMPARE(title->property("text").toString(), text);
}

// A server's reason with markup in it is shown as the characters it is made of: its image is
// not fetched, and no part of it is a link.
void NotchWindowTest::failureReasonIsShownAsItsCharacters()
{
    // The img tag in the reason points at this local server, so any attempt to load the image
    // would reach it as a request.
    TestSupport::ScriptedHttpServer images;
    const QString reason
        = QStringLiteral("<img src=\"%1/x.png\"><a href=\"https://example.com/\">Server down</a>")
              .arg(images.url().toString());
    QCOMPARE(m_notch->signIn(), QString());
    // The markup travels as the phase's detail, under the plain title "Couldn't save".
    m_notch->vm().setPhase(Phase::failure(QStringLiteral("Couldn't save")).withDetail(reason));
    expand();

    QQuickItem *message = item(QStringLiteral("failureMessage"));
    QVERIFY(message && message->isVisible());
    auto *subtitle = message->findChild<QQuickItem *>(QStringLiteral("messageSubtitle"));
    QVERIFY(subtitle && subtitle->isVisible());
    // Waits up to 2 seconds for one request and expects none, so waitForRequests returns false.
    QVERIFY(!images.waitForRequests(1, std::chrono::seconds(2)));
    QCOMPARE(subtitle->property("text").toString(), reason);
    // Plain text, so the tags appear as characters and are never rendered.
    QCOMPARE(subtitle->property("textFormat").toInt(), int(Qt::PlainText));
    // Samples the subtitle every 2 points and calls the QML Text's linkAt at each point.
    // invokeMethod itself returns false if linkAt cannot be called, which fails the test rather
    // than passing it silently.
    for (int y = 0; y < int(subtitle->height()); y += 2) {
        for (int x = 0; x < int(subtitle->width()); x += 2) {
            QString link;
            QVERIFY(QMetaObject::invokeMethod(subtitle, "linkAt", Q_RETURN_ARG(QString, link),
                                              Q_ARG(qreal, x), Q_ARG(qreal, y)));
            QVERIFY2(link.isEmpty(), qPrintable(link));
        }
    }
}

void NotchWindowTest::signInMessageOpensSignIn()
{
    expand();
    QQuickItem *message = item(QStringLiteral("signInMessage"));
    QVERIFY(message->isVisible());
    QTest::mouseClick(panel(), Qt::LeftButton, {}, NotchFixture::centreOf(message));
    // The fixture counts sign-in requests; a single click must make exactly one.
    QCOMPARE(m_notch->signInRequests, 1);
}

void NotchWindowTest::rightClickOpensTheMenu()
{
    // A right click lands on the collapsed notch, which lies inside the compact mask.
    QTest::mouseClick(panel(), Qt::RightButton, {}, onCompactNotch);
    QCOMPARE(m_notch->menuRequests, 1);
    // The menu position is reported in global screen coordinates.
    QCOMPARE(m_notch->menuPosition, panel()->mapToGlobal(onCompactNotch));
    QTest::mouseClick(panel(), Qt::LeftButton, {}, onCompactNotch);
    // A left click at the same spot does not open the menu again; the count stays at 1.
    QCOMPARE(m_notch->menuRequests, 1);
}

// Each expansion asks for projects that are 6 seconds old or older.
void NotchWindowTest::hoverExpandsAndRefreshesStaleProjects()
{
    QCOMPARE(m_notch->signIn(), QString());
    ProjectsStore &projects = m_notch->projects();
    const QDateTime loadedAt = QDateTime::currentDateTimeUtc();
    QDateTime now = loadedAt;
    // The store reads time from this lambda, so changing now moves the store's clock without any
    // waiting.
    projects.setClock([&now] { return now; });
    // Blocks until the first load is done.
    awaitTask(projects.load());
    // lastLoaded is stamped from the injected clock.
    QCOMPARE(projects.lastLoaded(), loadedAt);
    // Counts loadingChanged only from this point, leaving the first load out.
    QSignalSpy loads(&projects, &ProjectsStore::loadingChanged);

    // 5 seconds: one short of the staleness threshold.
    now = loadedAt.addSecs(5);
    // From beside the notch: a move to where the pointer already is would not count.
    QTest::mouseMove(panel(), besideTheNotch);
    QTest::mouseMove(panel(), onCompactNotch);
    QTRY_VERIFY(m_notch->vm().isHovering());
    QVERIFY(m_notch->vm().isExpanded());
    // (20, 180) lies below the card's 176 points, so hovering ends and the card collapses.
    QTest::mouseMove(panel(), besideTheNotch + QPoint(0, 30));
    QTRY_VERIFY(!m_notch->vm().isHovering());
    QTRY_VERIFY(!m_notch->vm().isExpanded());
    // No load started while the data was only 5 seconds old.
    QCOMPARE(loads.count(), 0);

    now = loadedAt.addSecs(6);
    QTest::mouseMove(panel(), onCompactNotch);
    QTRY_VERIFY(m_notch->vm().isExpanded());
    // A new lastLoaded equal to the injected now shows that the expansion started a refresh.
    QTRY_COMPARE(projects.lastLoaded(), now);
}

void NotchWindowTest::chipSwatch_data()
{
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("text");

    // The initial comes from the title's first letter, upper-cased: "red things" gives "R".
    QTest::newRow("the initial, upper-cased")
        << QJsonObject{{"title", "red things"}, {"color", "#FF0000"}} << "chipInitial"
        << "R";
    QTest::newRow("the emoji") << QJsonObject{{"title", "Trips"}, {"emoji", "🧳"}} << "chipEmoji"
                               << "🧳";
    // The image URL cannot load, so none of the three parts shows text and the row expects every
    // part hidden.
    QTest::newRow("an image that does not load: the faint circle only")
        << QJsonObject{{"title", "Photos"},
                       {"emoji", "📷"},
                       {"image_url", "http://127.0.0.1:9/missing.png"}}
        << QString() << QString();
}

void NotchWindowTest::chipSwatch()
{
    QFETCH(QJsonObject, fields);
    QFETCH(QString, shown);
    QFETCH(QString, text);
    // The row's fields are handed over as the project's JSON.
    const QString project = m_notch->addProject(fields.value("title").toString(), fields);
    QVERIFY(!project.isEmpty());
    QCOMPARE(m_notch->signIn(), QString());
    m_notch->pin({project});
    expand();

    // Each zone is named "zone-" followed by the project's id.
    QQuickItem *zone = item(QStringLiteral("zone-") + project);
    QVERIFY(zone);
    const auto part
        = [zone](const char *name) { return zone->findChild<QQuickItem *>(QLatin1String(name)); };
    for (const char *name : {"chipInitial", "chipEmoji", "chipAllSymbol", "chipPicture"})
        QVERIFY2(part(name)->isVisible() == (shown == QLatin1String(name)), name);
    if (!shown.isEmpty())
        QCOMPARE(part(shown.toLatin1())->property("text").toString(), text);

    // The zone's colour, or white at 0.6 without one, fills the swatch faintly.
    const QColor base = fields.contains("color") ? QColor(fields.value("color").toString())
                                                 : QColor::fromRgbF(1, 1, 1, 0.6f);
    // Checked at 22% of the base alpha, in hundredths: red at alpha 1.0 gives 22, and white at 0.6
    // gives 0.132, which rounds to 13.
    const QColor fill = part("chipFill")->property("color").value<QColor>();
    QCOMPARE(fill.rgb(), base.rgb());
    QCOMPARE(qRound(fill.alphaF() * 100), qRound(base.alphaF() * 22));
    // The outline uses the base colour at its full alpha.
    QCOMPARE(part("chipOutline")->property("border").value<QObject *>()->property("color"),
             QVariant(base));

    // The All zone comes first, with its symbol.
    QQuickItem *all = item(QStringLiteral("zone-all"));
    QVERIFY(all);
    QVERIFY(all->findChild<QQuickItem *>(QStringLiteral("chipAllSymbol"))->isVisible());
    // The All zone lies to the left of the project's zone.
    QVERIFY(all->x() < zone->x());
}

void NotchWindowTest::manyChipsScrollInsideTheCard_data()
{
    QTest::addColumn<QPoint>("wheel");
    // One wheel step of 120 in each row. Both rows expect the row to scroll sideways, so a
    // vertical turn also moves the row horizontally.
    QTest::newRow("a wheel turned towards the user") << QPoint(0, -120);
    QTest::newRow("a wheel tilted to the right") << QPoint(-120, 0);
}

// The card keeps its size; the row of chips scrolls sideways inside it.
void NotchWindowTest::manyChipsScrollInsideTheCard()
{
    QFETCH(QPoint, wheel);
    QStringList pins;
    // Eight pinned projects give more chips than the card's width holds.
    for (int i = 0; i < 8; ++i)
        pins.append(m_notch->addProject(QStringLiteral("Project %1").arg(i)));
    // A failed addProject would show up here as an empty id.
    QVERIFY(!pins.contains(QString()));
    QCOMPARE(m_notch->signIn(), QString());
    m_notch->pin(pins);
    expand();

    // The body keeps the expanded size from NotchPlacement however many chips there are.
    QCOMPARE(item(QStringLiteral("notchBody"))->size(),
             QSizeF(NotchPlacement::expandedWidth, NotchPlacement::expandedHeight));
    QQuickItem *scroller = item(QStringLiteral("zoneScroller"));
    // The content is wider than the viewport, so it can scroll, and it starts at the left edge.
    QVERIFY(scroller->property("contentWidth").toReal() > scroller->width());
    QCOMPARE(scroller->property("contentX").toReal(), 0.0);

    const QPoint onRow = NotchFixture::centreOf(scroller);
    // Arguments in order: local and global position, no pixel delta, the row's angle delta, no
    // buttons or modifiers, no scroll phase, not inverted.
    QWheelEvent turn(onRow, panel()->mapToGlobal(onRow), QPoint(), wheel, Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    // Delivered synchronously to the panel at the centre of the row.
    QCoreApplication::sendEvent(panel(), &turn);
    QTRY_VERIFY(scroller->property("contentX").toReal() > 0);
}

QString NotchWindowTest::makePicture(const QString &name)
{
    const QString path = m_files.filePath(name);
    // An 8 x 8 image of one colour is enough for a valid PNG.
    QImage pixels(8, 8, QImage::Format_RGB32);
    pixels.fill(Qt::darkCyan);
    // Returns an empty path if saving fails; callers check for that.
    return pixels.save(path, "png") ? path : QString();
}

void NotchWindowTest::askAboutAPicture()
{
    const QString picture = makePicture(QStringLiteral("Beach.png"));
    QVERIFY(!picture.isEmpty());
    // One file opened with the app. Per the questionTakesTheKeyboardUntilAnswered test, this asks
    // rather than saving at once.
    m_notch->vm().askToSave({DroppedFile{QUrl::fromLocalFile(picture)}}, {});
}

void NotchWindowTest::saveADrop()
{
    QCOMPARE(m_notch->signIn(), QString());
    // Saves go through the outbox in this helper, as its callers need for Undo.
    m_notch->saveThroughOutbox();
    const QString picture = makePicture(QStringLiteral("Receipt.png"));
    QVERIFY(!picture.isEmpty());
    // Hovering keeps the card open while the drop is handled.
    m_notch->vm().setIsHovering(true);
    // handleDrop must accept the file. The second argument is std::nullopt, so no zone is chosen.
    QVERIFY(m_notch->vm().handleDrop({DroppedFile{QUrl::fromLocalFile(picture)}}, std::nullopt));
    // The save may take up to 30 seconds to finish.
    QTRY_COMPARE_WITH_TIMEOUT(m_notch->vm().phase().message(), QStringLiteral("Saved to stowy"),
                              30000);
    QVERIFY(m_notch->vm().canUndo());
    QCOMPARE(m_notch->savedItems().size(), 1);
    // Waits for the card to stop moving, so callers read a still card.
    QVERIFY(m_notch->waitUntilSettled());
}

void NotchWindowTest::questionTakesTheKeyboardUntilAnswered_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("saves");
    QTest::newRow("Return") << "Return" << true;
    QTest::newRow("Escape") << "Escape" << false;
    QTest::newRow("Save clicked") << "questionSave" << true;
    QTest::newRow("Cancel clicked") << "questionCancel" << false;
    // A leading "accessible " marks a press made through the accessibility action. The rest is the
    // button's object name.
    QTest::newRow("Save pressed by assistive technology") << "accessible questionSave" << true;
    QTest::newRow("Cancel pressed by assistive technology") << "accessible questionCancel" << false;
}

// A file opened with the app: the card asks, with the file's name as plain text and two
// accessible buttons, and the panel takes the keyboard for as long as it asks. Nothing reaches
// the backend before Save; Save saves the file once.
void NotchWindowTest::questionTakesTheKeyboardUntilAnswered()
{
    QFETCH(QString, answer);
    QFETCH(bool, saves);
    QCOMPARE(m_notch->signIn(), QString());
    askAboutAPicture();

    // Asking opens the card without any hover.
    QVERIFY(m_notch->vm().isExpanded());
    QVERIFY(m_notch->waitUntilSettled());
    QQuickItem *question = item(QStringLiteral("saveQuestion"));
    QVERIFY(question->isVisible());
    // The question replaces all six content pages.
    for (const QString &page : contentPages)
        QVERIFY2(!item(page)->isVisible(), qPrintable(page));
    QQuickItem *text = item(QStringLiteral("questionText"));
    QCOMPARE(text->property("text").toString(), QStringLiteral("Save Beach.png to stowy?"));
    QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));
    // The root view's spokenState carries the question text as well as the visible label.
    QCOMPARE(m_notch->rootView()->property("spokenState").toString(),
             QStringLiteral("Save Beach.png to stowy?"));
    for (const auto &[name, label] :
         {std::pair{"questionSave", "Save"}, std::pair{"questionCancel", "Cancel"}}) {
        QAccessibleInterface *button
            = QAccessible::queryAccessibleInterface(item(QString::fromUtf8(name)));
        QVERIFY(button);
        QCOMPARE(button->role(), QAccessible::Button);
        QCOMPARE(button->text(QAccessible::Name), QString::fromUtf8(label));
        // Each button must offer the press action that assistive technologies use.
        QVERIFY(button->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));
    }
    // While the question shows, the panel drops WindowDoesNotAcceptFocus so that it can take keys.
    QVERIFY(!panel()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    QTRY_COMPARE(QGuiApplication::focusWindow(), static_cast<QWindow *>(panel()));
    QVERIFY(question->hasActiveFocus());
    // A 200 ms wait gives a premature save time to appear; none may.
    QTest::qWait(200);
    QCOMPARE(m_notch->savedItems().size(), 0);

    if (answer == QLatin1String("Return")) {
        QTest::keyClick(panel(), Qt::Key_Return);
    } else if (answer == QLatin1String("Escape")) {
        QTest::keyClick(panel(), Qt::Key_Escape);
    } else if (answer.startsWith(QLatin1String("accessible "))) {
        // mid(11) removes the 11 characters of "accessible ", leaving the button's object name.
        QAccessible::queryAccessibleInterface(item(answer.mid(11)))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
    } else {
        // Clicks the centre of the named button.
        QTest::mouseClick(panel(), Qt::LeftButton, {}, NotchFixture::centreOf(item(answer)));
        // The card stays while the pointer is on it.
        QTest::mouseMove(panel(), besideTheNotch + QPoint(0, 30));
    }

    // The question clears synchronously as soon as it is answered, and the panel refuses focus
    // again.
    QCOMPARE(m_notch->vm().question(), QString());
    QVERIFY(panel()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    if (saves) {
        QTRY_COMPARE_WITH_TIMEOUT(m_notch->vm().phase().message(), QStringLiteral("Saved to stowy"),
                                  30000);
        QCOMPARE(m_notch->savedItems().size(), 1);
    } else {
        // On a cancel, the card closes within 5 seconds and the phase is back to Idle.
        QTRY_VERIFY_WITH_TIMEOUT(!m_notch->vm().isExpanded(), 5000);
        QCOMPARE(m_notch->vm().phase().kind(), Phase::Kind::Idle);
        QCOMPARE(m_notch->savedItems().size(), 0);
    }
}

void NotchWindowTest::questionInAWindowWhereTheNotchIsOff_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("saves");
    QTest::newRow("Return") << "Return" << true;
    QTest::newRow("Escape") << "Escape" << false;
    QTest::newRow("the window closed") << "close" << false;
}

// Where the notch is not shown, a small window asks the same question; closing it is Cancel.
void NotchWindowTest::questionInAWindowWhereTheNotchIsOff()
{
    QFETCH(QString, answer);
    QFETCH(bool, saves);
    QCOMPARE(m_notch->signIn(), QString());
    // Turns the notch off and waits for the panel to hide, so the controller has to ask in a
    // separate window.
    m_notch->settings().setNotchEnabled(false);
    QTRY_VERIFY(!panel()->isVisible());
    askAboutAPicture();

    // The controller must have made a question window for this file.
    QVERIFY(m_notch->controller().questionWindow());
    QQuickWindow *window = m_notch->controller().questionWindow()->window();
    QVERIFY(window);
    // Waits for the window to be shown on screen before sending keys.
    QTRY_VERIFY(window->isExposed());
    auto *text = window->findChild<QQuickItem *>(QStringLiteral("questionText"));
    QVERIFY(text);
    QCOMPARE(text->property("text").toString(), QStringLiteral("Save Beach.png to stowy?"));
    QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));
    for (const auto &[name, label] :
         {std::pair{"questionSave", "Save"}, std::pair{"questionCancel", "Cancel"}}) {
        auto *button = window->findChild<QQuickItem *>(QString::fromUtf8(name));
        QVERIFY(button);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
        QCOMPARE(accessible->role(), QAccessible::Button);
        QCOMPARE(accessible->text(QAccessible::Name), QString::fromUtf8(label));
    }
    QTest::qWait(200);
    QCOMPARE(m_notch->savedItems().size(), 0);

    // Closing the window counts as Cancel, the same as Escape.
    if (answer == QLatin1String("close"))
        window->close();
    else
        QTest::keyClick(window,
                        answer == QLatin1String("Return") ? Qt::Key_Return : Qt::Key_Escape);

    QCOMPARE(m_notch->vm().question(), QString());
    // Every answer hides the question window.
    QVERIFY(!window->isVisible());
    if (saves) {
        QTRY_COMPARE_WITH_TIMEOUT(m_notch->vm().phase().message(), QStringLiteral("Saved to stowy"),
                                  30000);
        QCOMPARE(m_notch->savedItems().size(), 1);
    } else {
        // Same 200 ms wait as before, to catch a late save.
        QTest::qWait(200);
        QCOMPARE(m_notch->savedItems().size(), 0);
    }
}

void NotchWindowTest::everyShownControlIsAccessible_data()
{
    QTest::addColumn<QString>("state");
    // Nine states, one row each, named by the state they set up.
    for (const char *state : {"collapsed", "signed out", "drag over", "chips", "saving",
                              "saved with Undo", "failed", "waiting", "question"})
        QTest::newRow(state) << QString::fromLatin1(state);
}

// In each of the card's states, whatever takes a click or a drag is an accessible element with a
// role and a name, and what is hidden is not offered to assistive technologies.
void NotchWindowTest::everyShownControlIsAccessible()
{
    QFETCH(QString, state);
    NotchViewModel &vm = m_notch->vm();
    // The chips need a project, a sign-in and a pin.
    if (state == QLatin1String("chips")) {
        const QString project = m_notch->addProject(QStringLiteral("Holiday"));
        QVERIFY(!project.isEmpty());
        QCOMPARE(m_notch->signIn(), QString());
        m_notch->pin({project});
    } else if (state != QLatin1String("signed out") && state != QLatin1String("saved with Undo")) {
        QCOMPARE(m_notch->signIn(), QString());
    }
    if (state == QLatin1String("drag over"))
        vm.setIsTargeted(true);
    else if (state == QLatin1String("saving"))
        vm.setPhase(Phase::uploading(0, 2));
    else if (state == QLatin1String("saved with Undo"))
        saveADrop();
    else if (state == QLatin1String("failed"))
        vm.setPhase(Phase::failure(QStringLiteral("Couldn't save")));
    else if (state == QLatin1String("waiting"))
        vm.setPhase(Phase::waiting(QStringLiteral("Waiting to save")));
    else if (state == QLatin1String("question"))
        askAboutAPicture();
    // The question and saved states already leave the card open. Only the collapsed state is never
    // expanded.
    if (state != QLatin1String("collapsed") && !vm.isExpanded())
        expand();
    QVERIFY(m_notch->waitUntilSettled());
    // Only the collapsed row ends with the card closed.
    QCOMPARE(vm.isExpanded(), state != QLatin1String("collapsed"));

    // Both helpers return descriptions of offending controls, empty when none; failures print them
    // one per line.
    const QStringList inaccessible = TestSupport::inaccessibleControls(panel());
    QVERIFY2(inaccessible.isEmpty(), qPrintable(inaccessible.join(QLatin1Char('\n'))));
    const QStringList hidden = TestSupport::hiddenControlsExposed(panel());
    QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(QLatin1Char('\n'))));
}

// "Undo" pressed the way a screen reader presses it takes the drop back.
void NotchWindowTest::undoPressedByAssistiveTechnology()
{
    saveADrop();
    // The Undo button shown in the success message after saveADrop.
    QQuickItem *undo = item(QStringLiteral("successMessageUndo"));
    QVERIFY(undo && undo->isVisible());
    QAccessibleInterface *button = QAccessible::queryAccessibleInterface(undo);
    QVERIFY(button);
    QCOMPARE(button->role(), QAccessible::Button);
    QCOMPARE(button->text(QAccessible::Name), QStringLiteral("Undo"));
    QVERIFY(button->actionInterface());
    // Presses Undo through the accessibility interface, with no pointer.
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());

    // Removing can take up to 30 seconds; afterwards nothing is saved and Undo is hidden.
    QTRY_COMPARE_WITH_TIMEOUT(m_notch->vm().phase().message(), QStringLiteral("Removed"), 30000);
    QCOMPARE(m_notch->savedItems().size(), 0);
    QVERIFY(!undo->isVisible());
}

void NotchWindowTest::outcomeIsAnnouncedOnce_data()
{
    // Each row sets the listed phases in order and gives the names expected to be announced.
    QTest::addColumn<QList<Phase>>("phases");
    QTest::addColumn<QStringList>("announced");
    QTest::newRow("saved") << QList<Phase>{Phase::success("Saved to stowy")}
                           << QStringList{"Saved to stowy"};
    QTest::newRow("saved in part")
        << QList<Phase>{Phase::uploading(0, 3), Phase::success("Saved 2, 1 failed")}
        << QStringList{"Saved 2, 1 failed"};
    QTest::newRow("failed") << QList<Phase>{Phase::failure("Couldn't save")}
                            << QStringList{"Couldn't save"};
    QTest::newRow("waiting") << QList<Phase>{Phase::waiting("Waiting to save")}
                             << QStringList{"Waiting to save"};
    // The working phase between the two outcomes is not announced.
    QTest::newRow("saved, then removed")
        << QList<Phase>{Phase::success("Saved to stowy"), Phase::working("Removing…"),
                        Phase::success("Removed")}
        << QStringList{"Saved to stowy", "Removed"};
    QTest::newRow("one outcome straight after another")
        << QList<Phase>{Phase::success("Saved to stowy"), Phase::failure("Couldn't remove")}
        << QStringList{"Saved to stowy", "Couldn't remove"};
    // Setting the same outcome twice announces it only once.
    QTest::newRow("the same outcome again")
        << QList<Phase>{Phase::success("Saved to stowy"), Phase::success("Saved to stowy")}
        << QStringList{"Saved to stowy"};
    // Uploading alone is no outcome, so nothing is announced.
    QTest::newRow("saving is no outcome") << QList<Phase>{Phase::uploading(0, 1)} << QStringList{};
}

// Each outcome is told to assistive technologies once, as a live region would tell it: a
// notification shows with the outcome's line as its name. (Qt sends the showing to the
// accessibility bus; tests/app/accessible-session.sh hears it there.)
void NotchWindowTest::outcomeIsAnnouncedOnce()
{
    QFETCH(QList<Phase>, phases);
    QFETCH(QStringList, announced);
    QCOMPARE(m_notch->signIn(), QString());
    QQuickItem *notification = item(QStringLiteral("outcomeAnnouncement"));
    QVERIFY(notification);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(notification);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Notification);
    // The notification starts hidden, so the first outcome is recorded when it turns visible.
    QVERIFY(!notification->isVisible());
    QStringList shown;
    // Heard only here: the connection ends with this function.
    QObject listening;
    // Records the accessible name each time the notification becomes visible. Hiding is ignored.
    connect(notification, &QQuickItem::visibleChanged, &listening, [&] {
        if (notification->isVisible())
            shown.append(accessible->text(QAccessible::Name));
    });

    // The phases are set one after another with no event loop in between. The comparison follows
    // at once, so each announcement must happen inside setPhase itself.
    for (const Phase &phase : phases)
        m_notch->vm().setPhase(phase);
    QCOMPARE(shown, announced);
}

// Creates the application object and runs the private slots in the order they are declared, with
// initTestCase first and init and cleanup around each test.
QTEST_MAIN(NotchWindowTest)
#include "tst_notchwindow.moc"
