// The notch's native Wayland surface in a real compositor (a headless sway, started by the test's
// wrapper): where it takes the pointer, and real drags of Wayland programs (Qt's and GTK's)
// handed to the items of a Qt window as the window's own drags, with the sources told how the
// drop ended.
#include "notch/NotchDropView.h"
#include "support/VirtualPointer.h"
#include "wayland/LayerSurface.h"
#include "wayland/WaylandDragPath.h"
#include "wayland/WindowInputRelay.h"

#include <QImage>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Where the surface lies on the output, and where it takes input (the collapsed notch).
const QRect placement(300, 0, 380, 210);
const QRect notchArea(85, 0, 210, 32);

// A drag source program on the compositor; its standard output says how its drag ended.
class DragSource
{
public:
    DragSource(const QString &program, const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, arguments);
    }
    ~DragSource()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    // The event loop runs meanwhile: the drop reaches the surface through it.
    QByteArray nextLine(int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!m_process.canReadLine() && !deadline.hasExpired())
            QTest::qWait(20);
        return m_process.readLine().trimmed();
    }

private:
    QProcess m_process;
};

} // namespace

class tst_LayerSurface : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void noSurfaceWithoutCompositor();
    void dragPathOfTheSession();
    void takesThePointerInItsInputRegion();
    void hoverAndClicksReachTheWindowItems();
    void dragsReachTheWindowItems_data();
    void dragsReachTheWindowItems();
    void keepsLogicalPositionsOnAScaledOutput();
    void goesOnTheOutputAsked();

private:
    std::unique_ptr<LayerSurface> shownSurface(const QRegion &inputRegion);
    QTemporaryDir m_scratch;
    QString m_picture;
};

void tst_LayerSurface::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        QSKIP("runs in a Wayland session (tests/support/in-sway.sh)");
    QVERIFY(m_scratch.isValid());
    m_picture = m_scratch.filePath(QStringLiteral("Picture.png"));
    QImage picture(32, 32, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(m_picture));
    // The sources' own session folder.
    qputenv("XDG_RUNTIME_DIR", m_scratch.path().toLocal8Bit());
}

void tst_LayerSurface::noSurfaceWithoutCompositor()
{
    const QByteArray display = qgetenv("WAYLAND_DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    const bool made = LayerSurface::create() != nullptr;
    qputenv("WAYLAND_DISPLAY", display);
    QVERIFY(!made);
    qputenv("WAYLAND_DISPLAY", m_scratch.filePath(QStringLiteral("no-compositor")).toLocal8Bit());
    const bool madeWithout = LayerSurface::create() != nullptr;
    qputenv("WAYLAND_DISPLAY", display);
    QVERIFY(!madeWithout);
}

// sway offers the layer shell; without a compositor there is no Wayland session.
void tst_LayerSurface::dragPathOfTheSession()
{
    QCOMPARE(waylandDragPath(), WaylandDragPath::LayerShell);
    const QByteArray display = qgetenv("WAYLAND_DISPLAY");
    qputenv("WAYLAND_DISPLAY", m_scratch.filePath(QStringLiteral("no-compositor")).toLocal8Bit());
    const WaylandDragPath without = waylandDragPath();
    qputenv("WAYLAND_DISPLAY", display);
    QCOMPARE(without, WaylandDragPath::NotWayland);
}

std::unique_ptr<LayerSurface> tst_LayerSurface::shownSurface(const QRegion &inputRegion)
{
    std::unique_ptr<LayerSurface> surface = LayerSurface::create();
    if (!surface)
        return nullptr;
    surface->setPlacement(placement);
    surface->setInputRegion(inputRegion);
    surface->setVisible(true);
    return surface;
}

void tst_LayerSurface::takesThePointerInItsInputRegion()
{
    std::unique_ptr<LayerSurface> surface = shownSurface(notchArea);
    QVERIFY(surface);
    QSignalSpy entered(surface.get(), &LayerSurface::pointerEntered);
    QSignalSpy left(surface.get(), &LayerSurface::pointerLeft);
    QSignalSpy buttons(surface.get(), &LayerSurface::buttonChanged);
    VirtualPointer pointer;
    QVERIFY(pointer.isReady());
    QVERIFY(pointer.moveTo({20, 500}));
    QTest::qWait(300);

    // Beside the notch, within the surface: the pointer passes through.
    QVERIFY(pointer.moveTo(placement.topLeft() + QPoint(20, 100)));
    QTest::qWait(300);
    QCOMPARE(entered.size(), 0);
    // On the notch: reported in the surface's coordinates.
    QVERIFY(pointer.moveTo(placement.topLeft() + QPoint(150, 10)));
    QTRY_COMPARE(entered.size(), 1);
    QCOMPARE(entered.at(0).at(0).toPointF(), QPointF(150, 10));
    QVERIFY(pointer.press(Qt::RightButton));
    QVERIFY(pointer.release(Qt::RightButton));
    QTRY_COMPARE(buttons.size(), 2);
    QCOMPARE(buttons.at(0), QVariantList({QVariant::fromValue(Qt::RightButton), true}));
    QCOMPARE(buttons.at(1), QVariantList({QVariant::fromValue(Qt::RightButton), false}));
    QVERIFY(pointer.moveTo(placement.topLeft() + QPoint(150, 100)));
    QTRY_COMPARE(left.size(), 1);

    // A region that grows takes the pointer where it now reaches.
    surface->setInputRegion(QRect(QPoint(), placement.size()));
    QVERIFY(pointer.moveTo(placement.topLeft() + QPoint(150, 120)));
    QTRY_COMPARE(entered.size(), 2);
    QCOMPARE(entered.at(1).at(0).toPointF(), QPointF(150, 120));
    // Hidden, it takes nothing.
    surface->setVisible(false);
    QTRY_COMPARE(left.size(), 2);
    QVERIFY(pointer.moveTo(placement.topLeft() + QPoint(150, 10)));
    QTest::qWait(300);
    QCOMPARE(entered.size(), 2);
}

// The window's pointer handlers answer the surface's pointer as the notch's do: hover, and taps
// of either button at their positions.
void tst_LayerSurface::hoverAndClicksReachTheWindowItems()
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        Item {
            property bool hovered: hover.hovered
            property int leftTaps: 0
            property point rightTapAt
            HoverHandler { id: hover }
            TapHandler { onTapped: parent.leftTaps++ }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: (point) => parent.rightTapAt = point.position
            }
        })",
                      QUrl());
    QQuickWindow window;
    window.resize(placement.size());
    std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem *>(component.create()));
    QVERIFY2(item, qPrintable(component.errorString()));
    item->setParentItem(window.contentItem());
    item->setPosition(notchArea.topLeft());
    item->setSize(notchArea.size());
    window.show();

    std::unique_ptr<LayerSurface> surface = shownSurface(notchArea);
    QVERIFY(surface);
    WindowInputRelay relay(surface.get(), &window);
    VirtualPointer pointer;
    QVERIFY(pointer.isReady());
    QVERIFY(pointer.moveTo({20, 500}));
    QTest::qWait(300);
    QVERIFY(!item->property("hovered").toBool());

    QVERIFY(pointer.moveTo(placement.topLeft() + notchArea.topLeft() + QPoint(40, 10)));
    QTRY_VERIFY(item->property("hovered").toBool());
    QVERIFY(pointer.press());
    QVERIFY(pointer.release());
    QTRY_COMPARE(item->property("leftTaps").toInt(), 1);
    QVERIFY(pointer.press(Qt::RightButton));
    QVERIFY(pointer.release(Qt::RightButton));
    QTRY_COMPARE(item->property("rightTapAt").toPointF(), QPointF(40, 10));
    QCOMPARE(item->property("leftTaps").toInt(), 1);
    // Off the notch, the hover ends.
    QVERIFY(pointer.moveTo(placement.topLeft() + QPoint(20, 150)));
    QTRY_VERIFY(!item->property("hovered").toBool());
}

void tst_LayerSurface::dragsReachTheWindowItems_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<bool>("taken");
    // The link as the source sends it: Qt's Wayland platform writes its URI list from the
    // parsed URLs, GTK as given.
    QTest::addColumn<QString>("sent");

    const QString qt = qEnvironmentVariable("STOWY_DRAGSOURCE");
    const QString gtk = qEnvironmentVariable("STOWY_GTK_DRAGSOURCE");
    const QString link = QStringLiteral("HTTPS://WWW.Example.COM/a%7eb?x=%7E");
    const QString picture = QStringLiteral("picture");
    QTest::newRow("Qt, a picture") << qt << picture << true << QString();
    QTest::newRow("Qt, a link") << qt << link << true
                                << QStringLiteral("https://www.example.com/a~b?x=~");
    QTest::newRow("GTK, a picture") << gtk << picture << true << QString();
    QTest::newRow("GTK, a link") << gtk << link << true << link;
    // Refused when dropped: the source hears that the drop did not finish. (Qt's own Wayland
    // drags end as the drop is made, whatever the target does next.)
    QTest::newRow("GTK, refused") << gtk << link << false << link;
}

void tst_LayerSurface::dragsReachTheWindowItems()
{
    QFETCH(QString, source);
    QFETCH(QString, dragged);
    QFETCH(bool, taken);
    QFETCH(QString, sent);
    if (source.isEmpty())
        QSKIP("this drag source was not built");
    const bool isPicture = dragged == QLatin1String("picture");
    const QString argument = isPicture ? m_picture : dragged;

    // The window the surface lies over, with the notch's drop target filling it.
    QQuickWindow window;
    window.resize(placement.size());
    auto *view = new NotchDropView(window.contentItem());
    view->setSize(placement.size());
    int entries = 0;
    int exits = 0;
    QList<DroppedItem> dropped;
    view->onDragEntered = [&] { ++entries; };
    view->onDragExited = [&] { ++exits; };
    view->onPerformDrop = [&](const QList<DroppedItem> &items) {
        dropped = items;
        return taken;
    };
    window.show();

    std::unique_ptr<LayerSurface> surface = shownSurface(notchArea);
    QVERIFY(surface);
    WindowInputRelay relay(surface.get(), &window);
    // Within the surface but beside the notch while the drag is on it, as the notch's own
    // input region grows.
    // The drag's data is read from the source once it is dropped, not while the window asks
    // what the drag carries.
    bool readBeforeDrop = false;
    QObject::connect(surface.get(), &LayerSurface::dragEntered, surface.get(),
                     [&](QPointF, const QMimeData *data) {
                         surface->setInputRegion(QRect(QPoint(), placement.size()));
                         readBeforeDrop = !data->hasUrls()
                             || !data->data(QStringLiteral("text/uri-list")).isEmpty();
                     });

    const bool gtkSource = source == qEnvironmentVariable("STOWY_GTK_DRAGSOURCE");
    DragSource program(source,
                       gtkSource
                           ? QStringList{QStringLiteral("--fullscreen"), argument}
                           : QStringList{QStringLiteral("full"), QStringLiteral("full"), argument});
    QCOMPARE(program.nextLine(), QByteArray("ready"));
    VirtualPointer pointer;
    QVERIFY(pointer.isReady());
    QVERIFY(pointer.moveTo({700, 600}));
    QTest::qWait(500);
    QVERIFY(pointer.press());
    QVERIFY(pointer.glideTo(placement.topLeft() + QPoint(190, 12)));
    QTRY_COMPARE(entries, 1);
    QVERIFY(pointer.glideTo(placement.topLeft() + QPoint(60, 120), 5));
    QTest::qWait(300);
    QVERIFY(pointer.release());

    QCOMPARE(program.nextLine(),
             taken ? QByteArray("dropped copy") : QByteArray("dropped nothing"));
    QCOMPARE(exits, 1);
    QVERIFY(!readBeforeDrop);
    QCOMPARE(dropped.size(), 1);
    if (isPicture)
        QCOMPARE(dropped.at(0), DroppedItem(DroppedFile{QUrl::fromLocalFile(m_picture)}));
    else
        QCOMPARE(dropped.at(0), DroppedItem(DroppedWebURL{sent}));
    QVERIFY(!surface->isDragging());
}

// On a high-density output (scale 2) the surface, its input region and the pointer's positions
// are all in the layout's logical pixels, as XWayland's screens are.
void tst_LayerSurface::keepsLogicalPositionsOnAScaledOutput()
{
    if (qEnvironmentVariableIsEmpty("SWAYSOCK"))
        QSKIP("needs sway's control socket");
    const auto scale = [](int factor) {
        return QProcess::execute(QStringLiteral("swaymsg"),
                                 {QStringLiteral("output"), QStringLiteral("HEADLESS-1"),
                                  QStringLiteral("scale"), QString::number(factor)})
            == 0;
    };
    const QByteArray size = qgetenv("STOWY_WAYLAND_SIZE");
    const QList<QByteArray> sides = size.split('x');
    QVERIFY(scale(2));
    qputenv("STOWY_WAYLAND_SIZE",
            QByteArray::number(sides.value(0).toInt() / 2) + 'x'
                + QByteArray::number(sides.value(1).toInt() / 2));
    {
        std::unique_ptr<LayerSurface> surface = shownSurface(notchArea);
        QVERIFY(surface);
        QSignalSpy entered(surface.get(), &LayerSurface::pointerEntered);
        VirtualPointer pointer;
        QVERIFY(pointer.isReady());
        QVERIFY(pointer.moveTo({20, 400}));
        // Beside the notch, within the surface: through; on the notch: taken.
        QVERIFY(pointer.moveTo(placement.topLeft() + QPoint(20, 100)));
        QVERIFY(pointer.moveTo(placement.topLeft() + QPoint(151, 11)));
        QTRY_COMPARE(entered.size(), 1);
        QCOMPARE(entered.at(0).at(0).toPointF(), QPointF(151, 11));
    }
    qputenv("STOWY_WAYLAND_SIZE", size);
    QVERIFY(scale(1));
}

// On a second monitor, the surface goes on the output the window is on, by the name or the place
// XWayland gives its screen, not where the compositor would put it (the focused output). Last:
// the output stays.
void tst_LayerSurface::goesOnTheOutputAsked()
{
    if (qEnvironmentVariableIsEmpty("SWAYSOCK"))
        QSKIP("needs sway's control socket");
    const auto sway = [](const QString &command) {
        return QProcess::execute(QStringLiteral("swaymsg"), command.split(QLatin1Char(' '))) == 0;
    };
    const QList<QByteArray> size = qgetenv("STOWY_WAYLAND_SIZE").split('x');
    const int firstWidth = size.value(0).toInt();
    QVERIFY(sway(QStringLiteral("create_output")));
    QVERIFY(sway(QStringLiteral("output HEADLESS-1 pos 0 0")));
    QVERIFY(sway(QStringLiteral("output HEADLESS-2 mode 800x600 pos %1 0").arg(firstWidth)));
    QVERIFY(sway(QStringLiteral("focus output HEADLESS-1")));
    // The pointer spans both outputs now.
    qputenv("STOWY_WAYLAND_SIZE", QByteArray::number(firstWidth + 800) + 'x' + size.value(1));
    VirtualPointer pointer;
    QVERIFY(pointer.isReady());

    const QRect onSecond(100, 0, 380, 210);
    std::unique_ptr<LayerSurface> surface = LayerSurface::create();
    QVERIFY(surface);
    // XWayland's own name, which the compositor does not know: found by its place.
    surface->setOutput(QStringLiteral("XWAYLAND1"), QPoint(firstWidth, 0));
    surface->setPlacement(onSecond);
    surface->setInputRegion(QRect(QPoint(), onSecond.size()));
    surface->setVisible(true);
    QSignalSpy entered(surface.get(), &LayerSurface::pointerEntered);
    QVERIFY(pointer.moveTo({20, 500}));
    QVERIFY(pointer.moveTo(QPoint(firstWidth, 0) + onSecond.topLeft() + QPoint(50, 20)));
    QTRY_COMPARE(entered.size(), 1);
    QCOMPARE(entered.at(0).at(0).toPointF(), QPointF(50, 20));

    // Moved to the first output while shown, it is made anew there, found by its name.
    QVERIFY(sway(QStringLiteral("focus output HEADLESS-2")));
    QSignalSpy left(surface.get(), &LayerSurface::pointerLeft);
    surface->setOutput(QStringLiteral("HEADLESS-1"));
    QTRY_COMPARE(left.size(), 1);
    QVERIFY(pointer.moveTo(onSecond.topLeft() + QPoint(60, 30)));
    QTRY_COMPARE(entered.size(), 2);
    QCOMPARE(entered.at(1).at(0).toPointF(), QPointF(60, 30));
}

QTEST_MAIN(tst_LayerSurface)
#include "tst_layersurface.moc"
