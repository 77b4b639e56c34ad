#include "NotchFixture.h"
#include "X11Shape.h"
#include "notch/NotchPlacement.h"
#include "notch/NotchViewModel.h"
#include "notch/NotchWindowController.h"
#include "settings/SettingsStore.h"
#include "x11/X11.h"

#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <sys/types.h>

namespace {

// The virtual display has two screens: the notch's (the first, 1512 x 982) and a larger one.
const QRect notchScreen(0, 0, 1512, 982);
const int panelHeight = 30;

// What each program of the desktop comes from in Debian.
const QList<std::pair<QString, QString>> desktopPrograms{
    {QStringLiteral("openbox"), QStringLiteral("openbox")},
    {QStringLiteral("tint2"), QStringLiteral("tint2")},
    {QStringLiteral("xcompmgr"), QStringLiteral("xcompmgr")},
    {QStringLiteral("xdotool"), QStringLiteral("xdotool")},
};

// The display of one of the two screens, ":N.screen".
QString displayOf(int screen)
{
    QString display = qEnvironmentVariable("DISPLAY");
    const qsizetype dot = display.lastIndexOf(QLatin1Char('.'));
    if (dot > display.indexOf(QLatin1Char(':')))
        display.truncate(dot);
    return display + QLatin1Char('.') + QString::number(screen);
}

// A program of the desktop on one of its screens, ended with the test that started it.
class DesktopProgram
{
public:
    // Programs that talk to the test print on their standard output; what the others say
    // (the window manager, the panel, the compositor) is left out.
    enum class Output { Read, Discarded };

    DesktopProgram(const QString &program, const QStringList &arguments, int screen = 0,
                   Output output = Output::Read)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), displayOf(screen));
        // GTK's accessibility bridge would look for a session bus that the test does not have.
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        process.setProcessEnvironment(environment);
        if (output == Output::Discarded) {
            process.setStandardOutputFile(QProcess::nullDevice());
            process.setStandardErrorFile(QProcess::nullDevice());
        } else {
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        }
        process.start(program, arguments);
    }

    ~DesktopProgram()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished();
    }

    // The next line it prints, waiting with the event loop running (the notch answers drags
    // meanwhile); empty when none comes within 30 s.
    QString nextLine()
    {
        if (!QTest::qWaitFor([this] { return process.canReadLine(); }, 30000))
            return QString();
        return QString::fromUtf8(process.readLine()).trimmed();
    }

    QProcess process;
};

// Runs a shell script on the notch's screen to its end, with the event loop running.
bool runOnDisplay(const QString &script)
{
    DesktopProgram shell(QStringLiteral("bash"), {QStringLiteral("-c"), script});
    return QTest::qWaitFor([&] { return shell.process.state() == QProcess::NotRunning; }, 60000)
        && shell.process.exitStatus() == QProcess::NormalExit && shell.process.exitCode() == 0;
}

// The windows that the screen shows, bottom to top.
QList<xcb_window_t> shownWindows()
{
    xcb_connection_t *connection = x11Connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr), &std::free);
    QList<xcb_window_t> shown;
    if (!tree)
        return shown;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, children[i]), nullptr),
            &std::free);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            shown.append(children[i]);
    }
    return shown;
}

// Raises every window the screen shows but the panel to the top, as a simple window manager
// raises a window that comes up or is clicked.
void raiseAllBut(xcb_window_t panel)
{
    xcb_connection_t *connection = x11Connection();
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    for (xcb_window_t window : shownWindows()) {
        if (window != panel)
            xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
    xcb_flush(connection);
}

} // namespace

// The notch on a desktop made of real programs, on a virtual display with two screens of
// different sizes: a window manager on each, a panel that reserves the top of a screen (tint2),
// a compositor that comes and goes (xcompmgr), and drags from other processes, Qt and GTK ones.
class NotchDesktopTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void hangsBelowATopPanel_data();
    void hangsBelowATopPanel();
    void followsThePanelAsItMoves();
    void cutToTheBodyWithoutACompositor();
    void dragEndingBelowTheNotchIsTaken_data();
    void dragEndingBelowTheNotchIsTaken();
    void staysAboveAFullScreenWindow();
    void raisedAgainOverWindowsStackedAboveIt();

private:
    QQuickWindow *panel() const { return m_notch->panel(); }
    // Starts the panel, or has it read its settings anew: at the top or the bottom of a screen.
    void showPanel(const QString &edge, int height = panelHeight, int screen = 0);
    void startWindowManager(int screen);
    void startCompositor();
    // Drags the picture from a drag source's window, from the point from to 20 pixels below the
    // collapsed notch, and answers how the source says the drag ended.
    QString dragBelowTheNotch(DesktopProgram &source, QPoint from);

    QTemporaryDir m_scratch;
    QString m_picture;
    std::unique_ptr<DesktopProgram> m_windowManagers[2];
    std::unique_ptr<DesktopProgram> m_panel;
    std::unique_ptr<DesktopProgram> m_compositor;
    std::unique_ptr<NotchFixture> m_notch;
};

void NotchDesktopTest::initTestCase()
{
    for (const auto &[program, package] : desktopPrograms) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP(qPrintable(program + QStringLiteral(" is missing (Debian package ") + package
                             + QLatin1Char(')')));
    }
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QCOMPARE(QGuiApplication::screens().size(), 2);
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), notchScreen);
    QVERIFY(QGuiApplication::screens().at(1)->size() != notchScreen.size());

    m_picture = m_scratch.filePath(QStringLiteral("Picture.png"));
    QImage picture(32, 32, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(m_picture));
    for (int screen : {0, 1})
        startWindowManager(screen);
    // The window manager publishes the work area once it runs.
    QVERIFY(runOnDisplay(QStringLiteral(
        "for i in $(seq 50); do xprop -root _NET_WORKAREA | grep -q = && exit 0; sleep 0.1; done;"
        " exit 1")));
}

void NotchDesktopTest::init()
{
    m_notch = std::make_unique<NotchFixture>();
    QVERIFY2(m_notch->failure().isEmpty(), qPrintable(m_notch->failure()));
}

void NotchDesktopTest::cleanup()
{
    m_notch.reset();
    m_panel.reset();
    m_compositor.reset();
    if (!m_windowManagers[0])
        startWindowManager(0);
}

void NotchDesktopTest::startWindowManager(int screen)
{
    m_windowManagers[screen] = std::make_unique<DesktopProgram>(
        QStringLiteral("openbox"), QStringList{QStringLiteral("--sm-disable")}, screen,
        DesktopProgram::Output::Discarded);
}

void NotchDesktopTest::showPanel(const QString &edge, int height, int screen)
{
    QFile config(m_scratch.filePath(QStringLiteral("tint2rc")));
    QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write(QStringLiteral("panel_items = T\n"
                                "panel_position = %1 center horizontal\n"
                                "panel_size = 100% %2\n"
                                "strut_policy = follow_size\n"
                                "panel_layer = top\n")
                     .arg(edge)
                     .arg(height)
                     .toUtf8());
    config.close();
    if (m_panel && m_panel->process.state() == QProcess::Running) {
        ::kill(pid_t(m_panel->process.processId()), SIGUSR1);
        return;
    }
    m_panel = std::make_unique<DesktopProgram>(QStringLiteral("tint2"),
                                               QStringList{QStringLiteral("-c"), config.fileName()},
                                               screen, DesktopProgram::Output::Discarded);
}

// Waits until the notch has seen the compositor start.
void NotchDesktopTest::startCompositor()
{
    m_compositor = std::make_unique<DesktopProgram>(QStringLiteral("xcompmgr"), QStringList(), 0,
                                                    DesktopProgram::Output::Discarded);
    QTRY_COMPARE(m_notch->rootView()->property("drawsShadow"), QVariant(true));
}

void NotchDesktopTest::hangsBelowATopPanel_data()
{
    QTest::addColumn<int>("panelScreen");
    QTest::addColumn<QString>("edge");
    QTest::addColumn<NotchPosition>("position");
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QSizeF>("compactSize");

    const QSizeF slimTab(160, 6);
    const QSizeF notch(210, 32);
    QTest::newRow("centred below a top panel")
        << 0 << "top" << NotchPosition::Centre << QRect(566, 30, 380, 210) << slimTab;
    QTest::newRow("at the left below it")
        << 0 << "top" << NotchPosition::Left << QRect(0, 30, 380, 210) << slimTab;
    QTest::newRow("at the right below it")
        << 0 << "top" << NotchPosition::Right << QRect(1132, 30, 380, 210) << slimTab;
    QTest::newRow("over the top panel")
        << 0 << "top" << NotchPosition::OverTopPanel << QRect(566, 0, 380, 210) << notch;
    QTest::newRow("a panel at the bottom: the screen's top edge")
        << 0 << "bottom" << NotchPosition::Centre << QRect(566, 0, 380, 210) << notch;
    QTest::newRow("a top panel on the other screen")
        << 1 << "top" << NotchPosition::Centre << QRect(566, 0, 380, 210) << notch;
}

// The panel appears after the notch; the notch moves below it, and only the notch itself (the
// slim tab, or the collapsed notch) takes the pointer.
void NotchDesktopTest::hangsBelowATopPanel()
{
    QFETCH(int, panelScreen);
    QFETCH(QString, edge);
    QFETCH(NotchPosition, position);
    QFETCH(QRect, frame);
    QFETCH(QSizeF, compactSize);
    m_notch->settings().setNotchPosition(position);
    showPanel(edge, panelHeight, panelScreen);

    QTRY_COMPARE(panel()->geometry(), frame);
    QCOMPARE(m_notch->vm().compactSize(), compactSize);
    QVERIFY(m_notch->waitUntilSettled());
    QTRY_COMPARE(shapeOf(panel(), XCB_SHAPE_SK_INPUT),
                 QRegion(NotchPlacement::compactRect(frame.width(), compactSize).toRect()));
    // The notch stays on the screen it was on.
    QCOMPARE(panel()->screen(), QGuiApplication::primaryScreen());
}

void NotchDesktopTest::followsThePanelAsItMoves()
{
    showPanel(QStringLiteral("top"));
    QTRY_COMPARE(panel()->geometry().top(), panelHeight);

    showPanel(QStringLiteral("top"), 48);
    QTRY_COMPARE(panel()->geometry().top(), 48);
    QCOMPARE(m_notch->vm().compactSize(), QSizeF(160, 6));

    showPanel(QStringLiteral("bottom"));
    QTRY_COMPARE(panel()->geometry().top(), 0);
    QCOMPARE(m_notch->vm().compactSize(), QSizeF(210, 32));

    showPanel(QStringLiteral("top"));
    QTRY_COMPARE(panel()->geometry().top(), panelHeight);
    m_panel.reset();
    QTRY_COMPARE(panel()->geometry(), QRect(566, 0, 380, 210));
    QCOMPARE(m_notch->vm().compactSize(), QSizeF(210, 32));
}

// Without a compositor the transparent parts would show black: the window is cut to the body's
// rounded shape and draws no shadow, until a compositor starts.
void NotchDesktopTest::cutToTheBodyWithoutACompositor()
{
    QQuickItem *root = m_notch->rootView();
    const QRegion collapsed = NotchPlacement::bodyRegion(QRectF(85, 0, 210, 32));
    QTRY_COMPARE(shapeOf(panel(), XCB_SHAPE_SK_BOUNDING), collapsed);
    QCOMPARE(root->property("drawsShadow"), QVariant(false));

    m_notch->vm().setIsHovering(true);
    QVERIFY(m_notch->waitUntilSettled());
    QTRY_COMPARE(shapeOf(panel(), XCB_SHAPE_SK_BOUNDING),
                 NotchPlacement::bodyRegion(QRectF(20, 0, 340, 176)));

    startCompositor();
    QTRY_COMPARE(shapeOf(panel(), XCB_SHAPE_SK_BOUNDING), QRegion(0, 0, 380, 210));
    // With its shadow, the card takes the pointer where it is drawn.
    QTRY_COMPARE(shapeOf(panel(), XCB_SHAPE_SK_INPUT), QRegion(10, 0, 360, 191));

    m_compositor.reset();
    QTRY_COMPARE(shapeOf(panel(), XCB_SHAPE_SK_BOUNDING),
                 NotchPlacement::bodyRegion(QRectF(20, 0, 340, 176)));
    QCOMPARE(root->property("drawsShadow"), QVariant(false));
}

QString NotchDesktopTest::dragBelowTheNotch(DesktopProgram &source, QPoint from)
{
    const QRect notch = NotchPlacement::compactRect(panel()->width(), m_notch->vm().compactSize())
                            .toRect()
                            .translated(panel()->position());
    const QPoint to(notch.center().x(), notch.bottom() + 20);
    // Slow moves: every step is an XDND round trip between the two programs.
    const QString script
        = QStringLiteral("sleep 0.5; xdotool mousemove %1 %2 mousedown 1;"
                         " for step in $(seq 1 25); do"
                         " xdotool mousemove $((%1 + (%3 - %1) * step / 25))"
                         " $((%2 + (%4 - %2) * step / 25)); sleep 0.04; done;"
                         " sleep 0.3; xdotool mousemove %3 %4; sleep 0.3; xdotool mouseup 1")
              .arg(from.x())
              .arg(from.y())
              .arg(to.x())
              .arg(to.y());
    if (!runOnDisplay(script))
        return QStringLiteral("xdotool failed");
    return source.nextLine();
}

void NotchDesktopTest::dragEndingBelowTheNotchIsTaken_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("composited");
    QTest::newRow("from a Qt program") << QStringLiteral(STOWY_DRAGSOURCE_PATH) << true;
    QTest::newRow("from a GTK program") << QStringLiteral(STOWY_GTK_DRAGSOURCE_PATH) << true;
    QTest::newRow("from a Qt program, no compositor")
        << QStringLiteral(STOWY_DRAGSOURCE_PATH) << false;
    QTest::newRow("from a GTK program, no compositor")
        << QStringLiteral(STOWY_GTK_DRAGSOURCE_PATH) << false;
}

// The whole panel takes drags, though only the notch takes the pointer: a drop just below the
// collapsed notch (here the slim tab below a top panel) is saved. Without a compositor the window
// is cut to the tab there, and the drop relay takes the drag beside it.
void NotchDesktopTest::dragEndingBelowTheNotchIsTaken()
{
    QFETCH(QString, source);
    QFETCH(bool, composited);
    if (source.isEmpty())
        QSKIP("the GTK drag source was not built (Debian package libgtk-3-dev)");
    if (composited)
        startCompositor();
    showPanel(QStringLiteral("top"));
    QTRY_COMPARE(panel()->geometry().top(), panelHeight);
    QCOMPARE(m_notch->signIn(), QString());

    DesktopProgram dragSource(source, {QStringLiteral("100"), QStringLiteral("500"), m_picture});
    QCOMPARE(dragSource.nextLine(), QStringLiteral("ready"));
    QCOMPARE(dragBelowTheNotch(dragSource, QPoint(180, 550)), QStringLiteral("dropped copy"));
    QTRY_COMPARE(m_notch->savedItems().size(), 1);
    QCOMPARE(m_notch->vm().phase().message(), QStringLiteral("Saved to stowy"));
}

// A full-screen window opened after the notch does not cover it, and a drag from that window
// still lands on it.
void NotchDesktopTest::staysAboveAFullScreenWindow()
{
    if (QStringLiteral(STOWY_GTK_DRAGSOURCE_PATH).isEmpty())
        QSKIP("the GTK drag source was not built (Debian package libgtk-3-dev)");
    startCompositor();
    QCOMPARE(m_notch->signIn(), QString());

    DesktopProgram fullScreen(QStringLiteral(STOWY_GTK_DRAGSOURCE_PATH),
                              {QStringLiteral("--fullscreen"), m_picture});
    QCOMPARE(fullScreen.nextLine(), QStringLiteral("ready"));
    QTRY_COMPARE(shownWindows().last(), xcb_window_t(panel()->winId()));
    QCOMPARE(dragBelowTheNotch(fullScreen, QPoint(400, 600)), QStringLiteral("dropped copy"));
    QTRY_COMPARE(m_notch->savedItems().size(), 1);
}

// Where nothing keeps windows in layers (no window manager at all, or one that raises a window
// to the very top), a window mapped or raised later goes over the notch, and the notch comes
// back on top.
void NotchDesktopTest::raisedAgainOverWindowsStackedAboveIt()
{
    m_windowManagers[0].reset();
    const auto notch = xcb_window_t(panel()->winId());
    DesktopProgram window(QStringLiteral(STOWY_DRAGSOURCE_PATH),
                          {QStringLiteral("500"), QStringLiteral("0"), m_picture});
    QCOMPARE(window.nextLine(), QStringLiteral("ready"));
    QTRY_COMPARE(shownWindows().size(), 2);
    QTRY_COMPARE(shownWindows().last(), notch);

    raiseAllBut(notch);
    QTRY_COMPARE(shownWindows().last(), notch);
}

QTEST_MAIN(NotchDesktopTest)
#include "tst_notchdesktop.moc"
