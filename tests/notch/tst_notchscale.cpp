#include "NotchFixture.h"
#include "X11Shape.h"
#include "app/AppInfo.h"
#include "app/WindowsController.h"
#include "notch/NotchPlacement.h"
#include "notch/NotchViewModel.h"
#include "support/QuickProbe.h"
#include "x11/X11.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <cmath>
#include <memory>

namespace {

// window's frame as the X server has it, in its pixels.
QRect serverGeometry(QWindow *window)
{
    xcb_connection_t *connection = x11Connection();
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> reply(
        xcb_get_geometry_reply(
            connection, xcb_get_geometry(connection, xcb_window_t(window->winId())), nullptr),
        &std::free);
    return reply ? QRect(reply->x, reply->y, reply->width, reply->height) : QRect();
}

// A window's frame on a screen of scale, as Qt places it on the server: each value rounded.
QRect scaledFrame(const QRect &frame, qreal scale)
{
    return QRect(qRound(frame.x() * scale), qRound(frame.y() * scale),
                 qRound(frame.width() * scale), qRound(frame.height() * scale));
}

// rect, in logical pixels, on a screen of scale: every server pixel it touches.
QRect scaled(const QRectF &rect, qreal scale)
{
    const QPoint topLeft(int(std::floor(rect.left() * scale)), int(std::floor(rect.top() * scale)));
    const QPoint end(int(std::ceil(rect.right() * scale)), int(std::ceil(rect.bottom() * scale)));
    return QRect(topLeft, QSize(end.x() - topLeft.x(), end.y() - topLeft.y()));
}

// The visible texts of item's tree that are cut: elided or wrapped short of their lines, or
// reaching beyond the window's content (only across, within what scrolls).
QStringList clippedTexts(QQuickItem *item, const QRectF &content, bool scrolls = false)
{
    QStringList clipped;
    if (!item->isVisible() || item->opacity() == 0)
        return clipped;
    if (item->inherits("QQuickText") || item->inherits("QQuickTextInput")) {
        const QRectF onWindow = item->mapRectToScene(item->boundingRect());
        const QRectF room = content.adjusted(-0.5, -0.5, 0.5, 0.5);
        const bool inside = scrolls
            ? onWindow.left() >= room.left() && onWindow.right() <= room.right()
            : room.contains(onWindow);
        if (item->property("truncated").toBool() || !inside)
            clipped.append(item->property("text").toString());
    }
    scrolls = scrolls || item->inherits("QQuickFlickable");
    for (QQuickItem *child : item->childItems())
        clipped += clippedTexts(child, content, scrolls);
    return clipped;
}

} // namespace

// The notch on an X display scaled by QT_SCALE_FACTOR: it keeps its logical size and place while
// its window and the region that takes the pointer and drags grow with the scale on the server.
class NotchScaleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestSupport::prepareWindowTests(); }

    void init()
    {
        m_notch = std::make_unique<NotchFixture>();
        QVERIFY2(m_notch->failure().isEmpty(), qPrintable(m_notch->failure()));
    }
    void cleanup() { m_notch.reset(); }

    void keepsItsLogicalSizeAndPlace()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QScreen *screen = QGuiApplication::primaryScreen();
        QWindow *panel = m_notch->panel();
        QCOMPARE(panel->geometry(), NotchPlacement::panelFrame(NotchPlacement::fromScreen(screen)));
        QCOMPARE(panel->geometry().size(),
                 QSize(NotchPlacement::panelWidth, NotchPlacement::panelHeight));
        QCOMPARE(m_notch->vm().compactSize(), QSizeF(210, 32));
        QCOMPARE(panel->devicePixelRatio(), expectedScale());
    }

    void windowAndInputRegionScale()
    {
        const qreal scale = expectedScale();
        QWindow *panel = m_notch->panel();
        QTRY_COMPARE(serverGeometry(panel), scaledFrame(panel->geometry(), scale));
        const QRectF collapsed
            = NotchPlacement::compactRect(panel->width(), m_notch->vm().compactSize());
        QTRY_COMPARE(shapeOf(panel, XCB_SHAPE_SK_INPUT), QRegion(scaled(collapsed, scale)));

        // The card takes the pointer as soon as it opens.
        m_notch->vm().setIsHovering(true);
        const QRectF card = NotchPlacement::cardRect(panel->width());
        QTRY_VERIFY_WITH_TIMEOUT(shapeOf(panel, XCB_SHAPE_SK_INPUT).contains(scaled(card, scale)),
                                 15000);
    }

    void windowsShowAllTheirContent_data()
    {
        QTest::addColumn<bool>("settings");
        QTest::newRow("sign-in") << false;
        QTest::newRow("settings") << true;
    }

    // The sign-in and settings windows take their content's logical size at any scale, and no
    // text in them is cut.
    void windowsShowAllTheirContent()
    {
        QFETCH(bool, settings);
        AppInfo appInfo(AppInfo::Values{QUrl(QStringLiteral("https://example.org")),
                                        QUrl(QStringLiteral("https://example.org/app")),
                                        m_notch->server().url(), QStringLiteral("1.0"),
                                        QStringLiteral("7")},
                        [](const QUrl &) {});
        WindowsController windows(&m_notch->auth(), &m_notch->settings(), &m_notch->projects(),
                                  &appInfo);
        settings ? windows.showSettings() : windows.showSignIn();
        QQuickWindow *window = settings ? windows.settingsWindow() : windows.signInWindow();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->devicePixelRatio(), expectedScale());
        QQuickItem *content = window->contentItem()->childItems().value(0);
        QVERIFY(content);
        QTRY_COMPARE(window->size(),
                     QSize(int(std::ceil(content->implicitWidth())),
                           int(std::ceil(content->implicitHeight()))));
        QTRY_COMPARE(serverGeometry(window).size(),
                     scaledFrame(window->geometry(), expectedScale()).size());
        const QStringList clipped = clippedTexts(content, QRectF(QPointF(), window->size()));
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(", "))));
    }

private:
    // The scale the run was started with (STOWY_EXPECTED_SCALE).
    static qreal expectedScale() { return qEnvironmentVariable("STOWY_EXPECTED_SCALE").toDouble(); }

    std::unique_ptr<NotchFixture> m_notch;
};

QTEST_MAIN(NotchScaleTest)
#include "tst_notchscale.moc"
