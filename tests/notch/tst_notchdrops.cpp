#include "NotchFixture.h"
#include "accounts/AuthManager.h"
#include "notch/NotchViewModel.h"
#include "projects/ProjectsStore.h"
#include "support/AwaitTask.h"
#include "support/QuickProbe.h"
#include "support/TestSupport.h"
#include "support/WindowDrag.h"

#include <QJsonArray>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using TestSupport::awaitTask;
using TestSupport::WindowDrag;

namespace {

const QPoint onCompactNotch(190, 16);
// On the expanded card, away from its chips.
const QPoint onCardBesideTheChips(330, 160);

std::unique_ptr<QMimeData> dragOf(const QUrl &url)
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls({url});
    return data;
}

QUrl photoFile()
{
    return QUrl::fromLocalFile(TestSupport::dataPath(QStringLiteral("images/rgb-3x2.tiff")));
}

QStringList projectsOf(const QJsonValue &item)
{
    QStringList ids;
    for (const QJsonValue &id : item[QLatin1String("projects")].toArray())
        ids.append(id.toString());
    return ids;
}

} // namespace

// Drags sent to the real notch window, and what the devserver holds after a drop: the path a
// file or a link takes from another application's drag to the user's account.
class NotchDropsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void dragTargetsTheNotchAndItsChips();
    void droppedFileIsSaved_data();
    void droppedFileIsSaved();
    void droppedLinkIsSavedThroughTheProcedure_data();
    void droppedLinkIsSavedThroughTheProcedure();
    void dropWhileSignedOutOpensSignIn();
    void nextDragWhileTheMessageShowsBringsTheChips();
    void fewChipsAreCentredUnderTheCaption();
    void dragWalksAlongAWideRow();

private:
    QQuickWindow *panel() const { return m_notch->panel(); }
    // Brings the drag onto the notch and waits for the card with its chips.
    void enterAndWaitForTheCard(WindowDrag &drag);
    // Where a drop goes: "notch", "project" (the pinned project's chip) or "all" (the All chip).
    QPoint pointOn(const QString &target) const;
    // Where a zone's chip lies in the scrolling row of chips, and whether all of it is in view.
    QRectF placeInRow(const QString &zoneId) const;
    bool inRow(const QString &zoneId) const;
    // Moves the drag onto the chip cut off at the far end of the row, step by step, until the
    // last of zones (given in the order of the walk) is in view.
    void walkTheDrag(WindowDrag &drag, const QStringList &zones);

    std::unique_ptr<NotchFixture> m_notch;
    QString m_project;
};

void NotchDropsTest::init()
{
    m_notch = std::make_unique<NotchFixture>();
    QVERIFY2(m_notch->failure().isEmpty(), qPrintable(m_notch->failure()));
    m_project = m_notch->addProject(QStringLiteral("Holiday"), {{"color", "#FF0000"}});
    QVERIFY(!m_project.isEmpty());
    QCOMPARE(m_notch->signIn(), QString());
    m_notch->pin({m_project});
}

void NotchDropsTest::cleanup()
{
    m_notch.reset();
}

void NotchDropsTest::enterAndWaitForTheCard(WindowDrag &drag)
{
    QCOMPARE(drag.moveTo(onCompactNotch), Qt::CopyAction);
    QVERIFY(m_notch->vm().isTargeted());
    QVERIFY(m_notch->vm().isExpanded());
    QVERIFY(m_notch->waitUntilSettled());
}

QPoint NotchDropsTest::pointOn(const QString &target) const
{
    if (target == QLatin1String("notch"))
        return onCardBesideTheChips;
    const QString zone = target == QLatin1String("all") ? QStringLiteral("all") : m_project;
    return NotchFixture::centreOf(m_notch->item(QStringLiteral("zone-") + zone));
}

// From the body onto a chip and back: the body reports the drag's exit before the chip reports
// its entry, and the notch stays open all along.
void NotchDropsTest::dragTargetsTheNotchAndItsChips()
{
    NotchViewModel &vm = m_notch->vm();
    const auto data = dragOf(photoFile());
    WindowDrag drag(panel(), data.get());
    enterAndWaitForTheCard(drag);
    QSignalSpy expansion(&vm, &NotchViewModel::isExpandedChanged);

    QCOMPARE(drag.moveTo(pointOn(QStringLiteral("project"))), Qt::CopyAction);
    QVERIFY(vm.isTargeted());
    QCOMPARE(vm.targetedZoneId(), m_project);

    // The chip under the drag fills with its colour, thickens its ring and grows to 108 %.
    QQuickItem *zone = m_notch->item(QStringLiteral("zone-") + m_project);
    QQuickItem *chip = zone->findChild<QQuickItem *>(QStringLiteral("zoneChip"));
    QTRY_COMPARE(chip->scale(), 1.08);
    QCOMPARE(zone->findChild<QQuickItem *>(QStringLiteral("chipFill"))->property("color"),
             QVariant(QColor(Qt::red)));
    QCOMPARE(zone->findChild<QQuickItem *>(QStringLiteral("chipOutline"))
                 ->property("border")
                 .value<QObject *>()
                 ->property("width"),
             QVariant(2.5));

    QCOMPARE(drag.moveTo(pointOn(QStringLiteral("all"))), Qt::CopyAction);
    QCOMPARE(vm.targetedZoneId(), QStringLiteral("all"));
    QTRY_COMPARE(chip->scale(), 1.0);

    QCOMPARE(drag.moveTo(onCardBesideTheChips), Qt::CopyAction);
    QVERIFY(vm.isTargeted());
    QCOMPARE(vm.targetedZoneId(), std::nullopt);
    QCOMPARE(expansion.count(), 0);

    drag.leave();
    QVERIFY(!vm.isTargeted());
    QTRY_VERIFY(!vm.isExpanded());
}

void NotchDropsTest::droppedFileIsSaved_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("intoTheProject");
    QTest::newRow("on the notch") << "notch" << false;
    QTest::newRow("on a project's chip") << "project" << true;
    QTest::newRow("on the All chip") << "all" << false;
}

void NotchDropsTest::droppedFileIsSaved()
{
    QFETCH(QString, target);
    QFETCH(bool, intoTheProject);
    const auto data = dragOf(photoFile());
    WindowDrag drag(panel(), data.get());
    enterAndWaitForTheCard(drag);

    QCOMPARE(drag.dropAt(pointOn(target)), Qt::CopyAction);
    QVERIFY(!m_notch->vm().isTargeted());
    QTRY_COMPARE(m_notch->vm().phase().kind(), Phase::Kind::Success);
    QCOMPARE(m_notch->vm().phase().message(), QStringLiteral("Saved to stowy"));

    const QJsonArray items = m_notch->savedItems();
    QCOMPARE(items.size(), 1);
    const QJsonValue item = items.first();
    QCOMPARE(item["kind"].toString(), QStringLiteral("image"));
    QCOMPARE(item["mime_type"].toString(), QStringLiteral("image/tiff"));
    QVERIFY(item["storage_path"].toString().startsWith(m_notch->auth().session()->user.id
                                                       + QLatin1Char('/')));
    QCOMPARE(projectsOf(item), intoTheProject ? QStringList{m_project} : QStringList());
}

void NotchDropsTest::droppedLinkIsSavedThroughTheProcedure_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("intoTheProject");
    QTest::newRow("on the notch") << "notch" << false;
    QTest::newRow("on a project's chip") << "project" << true;
}

void NotchDropsTest::droppedLinkIsSavedThroughTheProcedure()
{
    QFETCH(QString, target);
    QFETCH(bool, intoTheProject);
    const auto data = dragOf(QUrl(QStringLiteral("https://www.example.com/articles/42")));
    WindowDrag drag(panel(), data.get());
    enterAndWaitForTheCard(drag);

    QCOMPARE(drag.dropAt(pointOn(target)), Qt::CopyAction);
    QTRY_COMPARE(m_notch->vm().phase().kind(), Phase::Kind::Success);

    const QJsonArray items = m_notch->savedItems();
    QCOMPARE(items.size(), 1);
    const QJsonValue item = items.first();
    QCOMPARE(item["kind"].toString(), QStringLiteral("link"));
    QCOMPARE(item["url"].toString(), QStringLiteral("https://www.example.com/articles/42"));
    QCOMPARE(item["title"].toString(), QStringLiteral("example.com"));
    QCOMPARE(projectsOf(item), intoTheProject ? QStringList{m_project} : QStringList());
}

// The drag slides back, the sign-in window is asked for, and the card invites to sign in.
void NotchDropsTest::dropWhileSignedOutOpensSignIn()
{
    awaitTask(m_notch->auth().logOut());
    QVERIFY(!m_notch->auth().isSignedIn());
    const auto data = dragOf(photoFile());
    WindowDrag drag(panel(), data.get());
    QCOMPARE(drag.moveTo(onCompactNotch), Qt::CopyAction);
    QVERIFY(m_notch->waitUntilSettled());

    QCOMPARE(drag.dropAt(onCardBesideTheChips), Qt::IgnoreAction);
    QCOMPARE(m_notch->signInRequests, 1);
    QCOMPARE(m_notch->vm().phase().kind(), Phase::Kind::Failure);
    QVERIFY(m_notch->waitUntilSettled());
    QVERIFY(m_notch->item(QStringLiteral("signInMessage"))->isVisible());
    QVERIFY(!m_notch->item(QStringLiteral("failureMessage"))->isVisible());
    QCOMPARE(m_notch->savedItems().size(), 0);
}

// A user who drags the next file at once, while "Saved to stowy" shows, gets the chips back
// as the drag comes, and files the drop into a project.
void NotchDropsTest::nextDragWhileTheMessageShowsBringsTheChips()
{
    const auto data = dragOf(photoFile());
    {
        WindowDrag first(panel(), data.get());
        enterAndWaitForTheCard(first);
        QCOMPARE(first.dropAt(pointOn(QStringLiteral("notch"))), Qt::CopyAction);
    }
    // The pointer rests on the card: the message stays.
    m_notch->vm().setIsHovering(true);
    QTRY_COMPARE(m_notch->vm().phase().kind(), Phase::Kind::Success);
    QVERIFY(m_notch->waitUntilSettled());
    // The outcome's page comes in once the save's last step has been shown.
    QTRY_VERIFY(TestSupport::isShown(m_notch->item(QStringLiteral("successMessage"))));

    WindowDrag next(panel(), data.get());
    QCOMPARE(next.moveTo(onCardBesideTheChips), Qt::CopyAction);
    QCOMPARE(m_notch->vm().phase().kind(), Phase::Kind::Idle);
    // The pages cross-fade.
    QTRY_VERIFY(TestSupport::isShown(m_notch->item(QStringLiteral("zoneRow")))
                && !TestSupport::isShown(m_notch->item(QStringLiteral("successMessage"))));
    QCOMPARE(next.dropAt(pointOn(QStringLiteral("project"))), Qt::CopyAction);
    QTRY_COMPARE(m_notch->savedItems().size(), 2);
    QCOMPARE(projectsOf(m_notch->savedItems().at(1)), QStringList{m_project});
}

// Two chips do not fill the card's width: the row sits centred under its caption.
void NotchDropsTest::fewChipsAreCentredUnderTheCaption()
{
    const auto data = dragOf(photoFile());
    WindowDrag drag(panel(), data.get());
    enterAndWaitForTheCard(drag);
    QQuickItem *scroller = m_notch->item(QStringLiteral("zoneScroller"));
    const QRectF all = placeInRow(QStringLiteral("all"));
    const QRectF project = placeInRow(m_project);
    QVERIFY(all.isValid() && project.isValid());

    const qreal rowCentre = (all.left() + project.right()) / 2;
    QVERIFY2(qAbs(rowCentre - scroller->width() / 2) <= 1,
             qPrintable(QStringLiteral("the chips' centre is at %1 of %2")
                            .arg(rowCentre)
                            .arg(scroller->width())));
    drag.leave();
}

// With more chips than the card shows, the chip under a drag scrolls fully into view with a
// glimpse of the next, so that moving the drag along the row reaches either end.
void NotchDropsTest::dragWalksAlongAWideRow()
{
    QStringList pins{m_project};
    for (int i = 0; i < 8; ++i)
        pins.append(m_notch->addProject(QStringLiteral("Project %1").arg(i)));
    QVERIFY(!pins.contains(QString()));
    QVERIFY(TestSupport::awaitTask(m_notch->projects().load()).succeeded());
    m_notch->pin(pins);
    const auto data = dragOf(photoFile());
    WindowDrag drag(panel(), data.get());
    enterAndWaitForTheCard(drag);

    // The chips as they lie along the row, left to right.
    QStringList zones = pins;
    zones.prepend(QStringLiteral("all"));
    std::ranges::sort(zones, {}, [&](const QString &id) { return placeInRow(id).x(); });
    QVERIFY(!inRow(zones.last()));
    walkTheDrag(drag, zones);
    QVERIFY(!QTest::currentTestFailed());
    QQuickItem *scroller = m_notch->item(QStringLiteral("zoneScroller"));
    QTRY_COMPARE(scroller->property("contentX").toReal(),
                 scroller->property("contentWidth").toReal() - scroller->width());

    std::ranges::reverse(zones);
    walkTheDrag(drag, zones);
    QVERIFY(!QTest::currentTestFailed());
    QTRY_COMPARE(scroller->property("contentX").toReal(), 0.0);
    drag.leave();
}

QRectF NotchDropsTest::placeInRow(const QString &zoneId) const
{
    QQuickItem *scroller = m_notch->item(QStringLiteral("zoneScroller"));
    QQuickItem *zone = m_notch->item(QStringLiteral("zone-") + zoneId);
    return zone ? zone->mapRectToItem(scroller, zone->boundingRect()) : QRectF();
}

bool NotchDropsTest::inRow(const QString &zoneId) const
{
    return m_notch->item(QStringLiteral("zoneScroller"))
        ->boundingRect()
        .contains(placeInRow(zoneId));
}

void NotchDropsTest::walkTheDrag(WindowDrag &drag, const QStringList &zones)
{
    QQuickItem *scroller = m_notch->item(QStringLiteral("zoneScroller"));
    const QRectF row = scroller->boundingRect();
    const auto shownWidth = [&](qsizetype at) { return (placeInRow(zones[at]) & row).width(); };
    for (int step = 0; step < 20 && !inRow(zones.last()); ++step) {
        // The chip farthest along with a good part of it in view, held by that part.
        qsizetype held = zones.size() - 1;
        while (held >= 0 && shownWidth(held) < 8)
            --held;
        QVERIFY(held >= 0);
        const QPointF onIt = (placeInRow(zones[held]) & row).center();
        QCOMPARE(drag.moveTo(scroller->mapToScene(onIt).toPoint()), Qt::CopyAction);
        QCOMPARE(m_notch->vm().targetedZoneId(), zones[held]);
        // The chip comes fully into view, and so does a good part of the next one.
        QTRY_VERIFY(inRow(zones[held]) && (held + 1 == zones.size() || shownWidth(held + 1) >= 8));
    }
    QVERIFY(inRow(zones.last()));
}

QTEST_MAIN(NotchDropsTest)
#include "tst_notchdrops.moc"
