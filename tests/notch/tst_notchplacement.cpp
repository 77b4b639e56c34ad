#include "notch/NotchPlacement.h"

#include <QTest>

using NotchPlacement::Screen;

Q_DECLARE_METATYPE(Screen)

namespace {

Screen plain(QRect frame)
{
    return Screen{frame, 0, std::nullopt, std::nullopt};
}

Screen builtIn(QRect frame, qreal inset, qreal leftWidth, qreal rightWidth)
{
    return Screen{frame, inset, QRectF(frame.x(), frame.y(), leftWidth, inset),
                  QRectF(frame.right() - rightWidth, frame.y(), rightWidth, inset)};
}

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
};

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
        << Screen{frame, 38, QRectF(0, 0, 700, 38), std::nullopt} << QSizeF(210, 32);
}

void NotchPlacementTest::compactSize()
{
    QFETCH(Screen, screen);
    QFETCH(QSizeF, size);
    QCOMPARE(NotchPlacement::notchSize(screen), size);
}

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

QTEST_GUILESS_MAIN(NotchPlacementTest)
#include "tst_notchplacement.moc"
