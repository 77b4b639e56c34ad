/*
 * Checks NotchPlacement's placement arithmetic on hand-built Screen values, with no display
 * involved. plain builds a screen without an inset or corner strips, and builtIn builds one whose
 * top corners carry strips around a housing gap. Each _data slot fills a table that its partner
 * slot runs row by row. The tables cover the screen the notch picks, the collapsed notch's size,
 * the slim tab below a top panel, the panel's frame on the screen or in its work area, and the
 * shape of the body region.
 */
#include "notch/NotchPlacement.h"

#include <QTest>

using NotchPlacement::Screen;

// QTest columns and QFETCH need Screen registered as a metatype.
Q_DECLARE_METATYPE(Screen)

namespace {

// No inset and neither strip; the work area is a null QRect unless one is passed.
Screen plain(QRect frame, QRect workArea = QRect())
{
    return Screen{frame, 0, std::nullopt, std::nullopt, workArea};
}

// Both strips are inset tall and sit on the frame's top edge, one at its top left and one at its
// top right, with the housing's gap between them.
Screen builtIn(QRect frame, qreal inset, qreal leftWidth, qreal rightWidth)
{
    return Screen{frame, inset, QRectF(frame.x(), frame.y(), leftWidth, inset),
                  QRectF(frame.right() - rightWidth, frame.y(), rightWidth, inset), QRect()};
}

// A 1920 x 1080 screen whose top 32 pixels a panel reserves.
const QRect fullHd(0, 0, 1920, 1080);
const QRect belowTopPanel(0, 32, 1920, 1048);

} // namespace

class NotchPlacementTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chosenScreen_data();
    void chosenScreen();
    void compactSize_data();
    void compactSize();
    void panelFrame_data();
    void panelFrame();
    void slimTabBelowATopPanel_data();
    void slimTabBelowATopPanel();
    void panelFrameInTheWorkArea_data();
    void panelFrameInTheWorkArea();
    void bodyRegion_data();
    void bodyRegion();
};

// A screen with strips wins over the primary, the primary wins when no screen has strips, the
// first screen wins when primary is -1, and an empty list gives no screen.
void NotchPlacementTest::chosenScreen_data()
{
    QTest::addColumn<QList<Screen>>("screens");
    QTest::addColumn<qsizetype>("primary");
    QTest::addColumn<std::optional<qsizetype>>("chosen");

    const Screen external = plain(QRect(0, 0, 2560, 1440));
    const Screen housing = builtIn(QRect(2560, 0, 1512, 982), 38, 700, 702);
    QTest::newRow("built-in housing over external main")
        << QList<Screen>{external, housing} << qsizetype(0) << std::optional<qsizetype>(1);
    QTest::newRow("no housing: the primary")
        << QList<Screen>{external, plain(QRect(2560, 0, 1920, 1080))} << qsizetype(1)
        << std::optional<qsizetype>(1);
    QTest::newRow("no primary: the first")
        << QList<Screen>{external} << qsizetype(-1) << std::optional<qsizetype>(0);
    QTest::newRow("no screens") << QList<Screen>{} << qsizetype(-1) << std::optional<qsizetype>();
}

void NotchPlacementTest::chosenScreen()
{
    QFETCH(QList<Screen>, screens);
    QFETCH(qsizetype, primary);
    QFETCH(std::optional<qsizetype>, chosen);
    QCOMPARE(NotchPlacement::notchScreen(screens, primary), chosen);
}

// The notch fills the gap: 1512 - 700 - 702 = 110 wide and the inset tall, never under 32. When
// the strips together exceed the screen (800 + 800 > 1512), when there are no strips, or when only
// one is there, the result is 210 x 32.
void NotchPlacementTest::compactSize_data()
{
    QTest::addColumn<Screen>("screen");
    QTest::addColumn<QSizeF>("size");

    const QRect frame(0, 0, 1512, 982);
    QTest::newRow("housing 1512 - 700 - 702") << builtIn(frame, 38, 700, 702) << QSizeF(110, 38);
    QTest::newRow("small inset is raised to 32") << builtIn(frame, 24, 700, 702) << QSizeF(110, 32);
    QTest::newRow("strips wider than the screen")
        << builtIn(frame, 38, 800, 800) << QSizeF(210, 32);
    QTest::newRow("no housing") << plain(frame) << QSizeF(210, 32);
    QTest::newRow("only one strip")
        << Screen{frame, 38, QRectF(0, 0, 700, 38), std::nullopt, QRect()} << QSizeF(210, 32);
}

void NotchPlacementTest::compactSize()
{
    QFETCH(Screen, screen);
    QFETCH(QSizeF, size);
    QCOMPARE(NotchPlacement::notchSize(screen), size);
    // Over the top panel nothing changes where no panel is.
    QCOMPARE(NotchPlacement::notchSize(screen, NotchPosition::OverTopPanel), size);
}

// Only a panel across the top of the work area (y 32 here) turns the notch into a 160 x 6 tab,
// centred or at the left. A bottom panel, a left dock or OverTopPanel keeps 210 x 32.
void NotchPlacementTest::slimTabBelowATopPanel_data()
{
    QTest::addColumn<Screen>("screen");
    QTest::addColumn<NotchPosition>("position");
    QTest::addColumn<QSizeF>("size");

    const Screen panelAtTheTop = plain(fullHd, belowTopPanel);
    QTest::newRow("below a top panel") << panelAtTheTop << NotchPosition::Centre << QSizeF(160, 6);
    QTest::newRow("below it at the left") << panelAtTheTop << NotchPosition::Left << QSizeF(160, 6);
    QTest::newRow("over the top panel")
        << panelAtTheTop << NotchPosition::OverTopPanel << QSizeF(210, 32);
    QTest::newRow("a panel at the bottom")
        << plain(fullHd, QRect(0, 0, 1920, 1040)) << NotchPosition::Centre << QSizeF(210, 32);
    QTest::newRow("a dock at the left")
        << plain(fullHd, QRect(64, 0, 1856, 1080)) << NotchPosition::Centre << QSizeF(210, 32);
}

void NotchPlacementTest::slimTabBelowATopPanel()
{
    QFETCH(Screen, screen);
    QFETCH(NotchPosition, position);
    QFETCH(QSizeF, size);
    QCOMPARE(NotchPlacement::notchSize(screen, position), size);
    // hangsBelowPanel must be true on exactly the rows whose size is the 160 x 6 tab.
    QCOMPARE(NotchPlacement::hangsBelowPanel(screen, position), size == QSizeF(160, 6));
}

// Centred on the top edge: 0 + (1512 - 380) / 2 = 566. A 1513 width gives 566.5, rounded down to
// 566. The screen at x 1920 and 1280 wide gives 1920 + 450 = 2370 at its own top, y 200.
void NotchPlacementTest::panelFrame_data()
{
    QTest::addColumn<QRect>("screenFrame");
    QTest::addColumn<QRect>("panel");

    QTest::newRow("1512 wide") << QRect(0, 0, 1512, 982) << QRect(566, 0, 380, 210);
    QTest::newRow("odd width rounds down") << QRect(0, 0, 1513, 982) << QRect(566, 0, 380, 210);
    QTest::newRow("second screen, lower top")
        << QRect(1920, 200, 1280, 800) << QRect(2370, 200, 380, 210);
    QTest::newRow("left of the origin") << QRect(-1280, 0, 1280, 1024) << QRect(-830, 0, 380, 210);
}

void NotchPlacementTest::panelFrame()
{
    QFETCH(QRect, screenFrame);
    QFETCH(QRect, panel);
    QCOMPARE(NotchPlacement::panelFrame(plain(screenFrame)), panel);
}

// Centred is (1920 - 380) / 2 = 770 at the work area's top, y 32. Right is 1920 - 380 = 1540. A
// dock at x 64 moves the centre to 64 + (1856 - 380) / 2 = 802. OverTopPanel uses the whole frame,
// so it gives 770 at y 0 even beside the dock.
void NotchPlacementTest::panelFrameInTheWorkArea_data()
{
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<NotchPosition>("position");
    QTest::addColumn<QRect>("panel");

    QTest::newRow("centred below a top panel")
        << belowTopPanel << NotchPosition::Centre << QRect(770, 32, 380, 210);
    QTest::newRow("at the left below it")
        << belowTopPanel << NotchPosition::Left << QRect(0, 32, 380, 210);
    QTest::newRow("at the right below it")
        << belowTopPanel << NotchPosition::Right << QRect(1540, 32, 380, 210);
    QTest::newRow("over the top panel")
        << belowTopPanel << NotchPosition::OverTopPanel << QRect(770, 0, 380, 210);
    QTest::newRow("no panel at the top: the screen's top edge")
        << QRect(0, 0, 1920, 1040) << NotchPosition::Centre << QRect(770, 0, 380, 210);
    QTest::newRow("centred in what a dock at the left leaves")
        << QRect(64, 0, 1856, 1080) << NotchPosition::Centre << QRect(802, 0, 380, 210);
    QTest::newRow("at the left, beside that dock")
        << QRect(64, 0, 1856, 1080) << NotchPosition::Left << QRect(64, 0, 380, 210);
    QTest::newRow("over the top panel ignores the dock")
        << QRect(64, 32, 1856, 1048) << NotchPosition::OverTopPanel << QRect(770, 0, 380, 210);
}

void NotchPlacementTest::panelFrameInTheWorkArea()
{
    QFETCH(QRect, workArea);
    QFETCH(NotchPosition, position);
    QFETCH(QRect, panel);
    QCOMPARE(NotchPlacement::panelFrame(plain(fullHd, workArea), position), panel);
}

void NotchPlacementTest::bodyRegion_data()
{
    QTest::addColumn<QRectF>("body");
    QTest::addColumn<int>("radius");

    QTest::newRow("the collapsed notch") << QRectF(85, 0, 210, 32) << 20;
    QTest::newRow("the card") << QRectF(20, 0, 340, 176) << 20;
    QTest::newRow("the slim tab: rounded by its height") << QRectF(110, 0, 160, 6) << 6;
}

// Square at the top, rounded below: full rows above the corners, and in the last row only the
// middle stays.
void NotchPlacementTest::bodyRegion()
{
    QFETCH(QRectF, body);
    QFETCH(int, radius);
    const QRect box = body.toRect();
    const QRegion region = NotchPlacement::bodyRegion(body);
    QVERIFY(box.contains(region.boundingRect()));
    QCOMPARE(region.boundingRect().top(), box.top());
    QCOMPARE(region.boundingRect().bottom(), box.bottom());
    QCOMPARE(region.boundingRect().width(), box.width());
    QVERIFY(region.contains(box.topLeft()));
    QVERIFY(region.contains(box.topRight()));
    // The row radius pixels above the bottom must be full width. When the radius equals the
    // height, as for the tab, that row lies above the box, so the check is skipped.
    if (radius < box.height())
        QVERIFY(region.contains(QPoint(box.left(), box.bottom() - radius)));
    QVERIFY(!region.contains(box.bottomLeft()));
    QVERIFY(!region.contains(box.bottomRight()));
    QVERIFY(region.contains(QPoint(box.center().x(), box.bottom())));
    // The last row keeps its middle: a circle of the radius leaves out about 70 % of it.
    const QRect lastRow = (region & QRect(box.left(), box.bottom(), box.width(), 1)).boundingRect();
    // The last row must start between half a radius and a radius in from the left: for radius 20,
    // an offset of 11 to 19.
    QVERIFY2(box.left() + radius / 2 < lastRow.left(), qPrintable(QString::number(lastRow.left())));
    QVERIFY(lastRow.left() < box.left() + radius);
}

QTEST_GUILESS_MAIN(NotchPlacementTest)
#include "tst_notchplacement.moc"
