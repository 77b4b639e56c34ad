#include "notch/NotchWindowController.h"

#include "accounts/AuthManager.h"
#include "common/Log.h"
#include "common/Observe.h"
#include "notch/NotchDropView.h"
#include "notch/NotchPlacement.h"
#include "notch/NotchViewModel.h"
#include "notch/SaveQuestionWindow.h"
#include "projects/ProjectsStore.h"
#include "settings/SettingsStore.h"
#include "wayland/LayerSurface.h"
#include "wayland/WindowInputRelay.h"
#include "x11/X11.h"
#include "x11/X11DesktopWatch.h"
#include "x11/XdndRelay.h"

#include <QGuiApplication>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

namespace {

const QUrl rootViewUrl(QStringLiteral("qrc:/qt/qml/Stowy/NotchRootView.qml"));

QList<NotchPlacement::Screen> placementScreens(const QList<QScreen *> &screens)
{
    QList<NotchPlacement::Screen> values;
    values.reserve(screens.size());
    for (const QScreen *screen : screens)
        values.append(NotchPlacement::fromScreen(screen));
    return values;
}

// The screen the notch goes on, leaving out one that is on its way out.
QScreen *chosenScreen(const QScreen *leaving)
{
    QList<QScreen *> screens = QGuiApplication::screens();
    screens.removeAll(leaving);
    QScreen *primary = QGuiApplication::primaryScreen();
    const std::optional<qsizetype> chosen = NotchPlacement::notchScreen(
        placementScreens(screens), primary == leaving ? -1 : screens.indexOf(primary));
    return chosen ? screens.at(*chosen) : nullptr;
}

} // namespace

NotchWindowController::NotchWindowController(NotchViewModel *vm, AuthManager *auth,
                                             SettingsStore *settings, ProjectsStore *projects,
                                             QObject *parent)
    : QObject(parent)
    , m_vm(vm)
    , m_auth(auth)
    , m_settings(settings)
    , m_projects(projects)
{
    // Followed from the start: where the panel is never built, the window asks.
    if (m_vm)
        connect(m_vm, &NotchViewModel::questionChanged, this,
                &NotchWindowController::followQuestion);
}

// Nothing that the panel's views say while they go may reach a half-destroyed controller.
NotchWindowController::~NotchWindowController()
{
    if (m_vm)
        disconnect(m_vm, nullptr, this, nullptr);
    if (m_rootView)
        disconnect(m_rootView, nullptr, this, nullptr);
    m_questionWindow.reset();
    m_panel.reset();
}

void NotchWindowController::setShowSignIn(std::function<void()> showSignIn)
{
    m_showSignIn = std::move(showSignIn);
}

void NotchWindowController::setShowMenu(std::function<void(const QPoint &)> showMenu)
{
    m_showMenu = std::move(showMenu);
}

void NotchWindowController::showSignIn()
{
    if (m_showSignIn)
        m_showSignIn();
}

void NotchWindowController::showMenu(const QPointF &globalPosition)
{
    if (m_showMenu)
        m_showMenu(globalPosition.toPoint());
}

void NotchWindowController::start()
{
    if (!buildPanel())
        return;
    subscribe();
    takeWaylandInput();
    watchDesktop();
    placePanel();
    applyPreference();
}

// Without any screen there is nowhere to put the panel: it is not built, and nothing follows.
bool NotchWindowController::buildPanel()
{
    QScreen *screen = chosenScreen(nullptr);
    if (!screen) {
        stowyLog(QStringLiteral("no screen to show the notch on"));
        return false;
    }

    m_engine = std::make_unique<QQmlEngine>();
    m_panel = std::make_unique<QQuickWindow>();
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
        | Qt::WindowDoesNotAcceptFocus;
    // Above panels and full-screen windows, on every workspace: out of the window manager's hands.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        flags |= Qt::X11BypassWindowManagerHint;
    m_panel->setFlags(flags);
    m_panel->setTitle(tr("stowy notch"));
    QSurfaceFormat format = m_panel->format();
    format.setAlphaBufferSize(8);
    m_panel->setFormat(format);
    m_panel->setColor(Qt::transparent);
    const QSize panelSize(NotchPlacement::panelWidth, NotchPlacement::panelHeight);
    m_panel->setMinimumSize(panelSize);
    m_panel->setMaximumSize(panelSize);
    m_panel->setScreen(screen);
    m_panel->setGeometry(NotchPlacement::panelFrame(NotchPlacement::fromScreen(screen)));

    m_container = new NotchDropView(m_panel->contentItem());
    m_container->setSize(panelSize);
    installContainerCallbacks();
    if (!createRootView())
        return false;

    // The pointer reaches the panel only where the notch is; the region moves with it.
    connect(m_vm, &NotchViewModel::isExpandedChanged, this, &NotchWindowController::updateMask);
    connect(m_vm, &NotchViewModel::compactSizeChanged, this, &NotchWindowController::updateMask);
    // The views say what they cover as the body grows and shrinks.
    const QMetaProperty painted = m_rootView->metaObject()->property(
        m_rootView->metaObject()->indexOfProperty("paintedRect"));
    connect(m_rootView, painted.notifySignal(), this,
            staticMetaObject.method(staticMetaObject.indexOfSlot("updateMask()")));
    updateMask();
    return true;
}

// The callbacks hold the view model and the container weakly: they do nothing once either is
// gone.
void NotchWindowController::installContainerCallbacks()
{
    const QPointer<NotchViewModel> vm = m_vm;
    const QPointer<NotchDropView> container = m_container;
    m_container->onDragEntered = [vm] {
        if (vm)
            vm->setIsTargeted(true);
    };
    m_container->onDragExited = [vm] {
        if (vm)
            vm->setIsTargeted(false);
    };
    m_container->onPerformDrop = [vm](const QList<DroppedItem> &items) {
        return vm && vm->handleDrop(items, std::nullopt);
    };
    m_container->isExpandedProvider = [vm] { return vm && vm->isExpanded(); };
    m_container->compactRectProvider = [vm, container] {
        if (!vm || !container)
            return QRectF();
        return NotchPlacement::compactRect(container->width(), vm->compactSize());
    };
}

bool NotchWindowController::createRootView()
{
    QQmlComponent component(m_engine.get(), rootViewUrl);
    QObject *created = component.createWithInitialProperties({
        {QStringLiteral("vm"), QVariant::fromValue(m_vm.data())},
        {QStringLiteral("auth"), QVariant::fromValue(m_auth.data())},
        {QStringLiteral("projects"), QVariant::fromValue(m_projects.data())},
        {QStringLiteral("settings"), QVariant::fromValue(m_settings.data())},
        {QStringLiteral("controller"), QVariant::fromValue(this)},
        {QStringLiteral("expandedWidth"), NotchPlacement::expandedWidth},
        {QStringLiteral("expandedHeight"), NotchPlacement::expandedHeight},
    });
    m_rootView = qobject_cast<QQuickItem *>(created);
    if (!m_rootView) {
        delete created;
        stowyLog(QStringLiteral("cannot show the notch: ") + component.errorString().trimmed());
        m_panel.reset();
        m_container = nullptr;
        return false;
    }
    m_rootView->setParent(m_container);
    m_rootView->setParentItem(m_container);
    return true;
}

void NotchWindowController::subscribe()
{
    // Delivered on a later pass of the event loop, never inside the call that changed it; the
    // preference is read anew each time.
    observeQueued(m_settings.data(), &SettingsStore::notchEnabled,
                  &SettingsStore::notchEnabledChanged, this, [this](bool) { applyPreference(); });
    connect(m_settings, &SettingsStore::notchPositionChanged, this, [this] { placePanel(); });

    const auto *app = qGuiApp;
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        watchScreen(screen);
        placePanel();
    });
    connect(app, &QGuiApplication::screenRemoved, this,
            [this](QScreen *screen) { placePanel(screen); });
    connect(app, &QGuiApplication::primaryScreenChanged, this, [this] { placePanel(); });
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
}

// A panel that appears, moves or changes its size changes the screen's work area.
void NotchWindowController::watchScreen(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, [this] { placePanel(); });
    connect(screen, &QScreen::availableGeometryChanged, this, [this] { placePanel(); });
}

// On X11: shaped to the notch's body where no compositor draws transparent pixels, following the
// compositor as it starts and stops; all of the panel takes drags while one is under way (through
// the drop relay where the window is cut to the body); and raised again over windows that a
// window manager stacks above it.
void NotchWindowController::watchDesktop()
{
    m_desktop = X11DesktopWatch::create();
    if (!m_desktop)
        return;
    if (!m_waylandInput)
        m_dropRelay = XdndRelay::create(xcb_window_t(m_panel->winId()));
    const auto followCompositor = [this] {
        m_rootView->setProperty("drawsShadow", isComposited());
        updateDropRelay();
        updateMask();
    };
    followCompositor();
    connect(m_desktop.get(), &X11DesktopWatch::compositedChanged, this, followCompositor);
    connect(m_desktop.get(), &X11DesktopWatch::draggingChanged, this, [this] {
        updateDropRelay();
        updateMask();
    });
    m_raise.setSingleShot(true);
    m_raise.setInterval(0);
    connect(&m_raise, &QTimer::timeout, this, [this] {
        if (m_panel && m_panel->isVisible())
            m_panel->raise();
    });
    connect(m_desktop.get(), &X11DesktopWatch::windowRestacked, &m_raise,
            qOverload<>(&QTimer::start));
}

// In a Wayland session the panel is an XWayland window that the window manager leaves alone, and
// most compositors hand drags of Wayland programs only to windows they manage, or only while an
// XWayland window has the keyboard. Where the compositor offers a layer shell, a surface of the
// app's own lies over the panel instead and hands the pointer and drags on to it; the panel
// itself then takes no input.
void NotchWindowController::takeWaylandInput()
{
    if (!x11Connection())
        return;
    m_waylandInput = LayerSurface::create();
    if (!m_waylandInput)
        return;
    m_waylandRelay = std::make_unique<WindowInputRelay>(m_waylandInput.get(), m_panel.get());
    // All of the panel takes a drag while one is over it; after a drop, once it is finished.
    connect(m_waylandInput.get(), &LayerSurface::dragEntered, this,
            &NotchWindowController::updateMask);
    connect(m_waylandInput.get(), &LayerSurface::dragLeft, this,
            &NotchWindowController::updateMask);
    connect(m_waylandInput.get(), &LayerSurface::dropped, this, &NotchWindowController::updateMask,
            Qt::QueuedConnection);
}

void NotchWindowController::updateDropRelay()
{
    if (!m_dropRelay)
        return;
    const bool covering = m_desktop->isDragging() && !isComposited() && m_panel->isVisible();
    if (covering != m_dropRelay->isCovering())
        m_dropRelay->setCovering(covering);
}

bool NotchWindowController::isComposited() const
{
    return !m_desktop || m_desktop->isComposited();
}

// Measures the notch and moves the panel; whether it shows is left as it is.
void NotchWindowController::placePanel(const QScreen *leaving)
{
    if (!m_panel)
        return;
    QScreen *screen = chosenScreen(leaving);
    if (!screen)
        return;
    const NotchPlacement::Screen value = NotchPlacement::fromScreen(screen);
    const NotchPosition position = m_settings ? m_settings->notchPosition() : NotchPosition::Centre;
    if (m_vm)
        m_vm->setCompactSize(NotchPlacement::notchSize(value, position));
    m_panel->setScreen(screen);
    const QRect frame = NotchPlacement::panelFrame(value, position);
    m_panel->setGeometry(frame);
    // Layer surfaces are placed from the corner of the part of the output that other surfaces
    // leave free, on the output XWayland shows as the panel's screen.
    if (m_waylandInput) {
        m_waylandInput->setOutput(screen->name(), screen->geometry().topLeft());
        m_waylandInput->setPlacement(frame.translated(-screen->availableGeometry().topLeft()));
    }
}

void NotchWindowController::applyPreference()
{
    if (!m_panel || !m_settings)
        return;
    if (m_settings->notchEnabled()) {
        m_panel->show();
        m_panel->raise();
    } else {
        m_panel->hide();
    }
    if (m_waylandInput)
        m_waylandInput->setVisible(m_settings->notchEnabled());
}

// The collapsed notch while collapsed, the card while expanded, and whatever the body and its
// shadow cover while it grows or shrinks between the two; all of the panel while a drag is under
// way on X11, where the drag's source picks its target by the same shape. There, without a
// compositor, the window is also cut to the body, whose transparent corners would show black.
void NotchWindowController::updateMask()
{
    if (!m_panel || !m_vm || !m_container)
        return;
    const QRect whole(QPoint(), m_panel->geometry().size());
    const QRectF target = m_vm->isExpanded() ? NotchPlacement::cardRect(m_container->width())
                                             : m_container->pointerArea();
    const QRectF painted = m_rootView->property("paintedRect").toRectF();
    const QRectF shown = target.united(painted);
    // Over a Wayland surface, the drags of X11 programs still go to X11 windows: the panel takes
    // them itself, and the surface lets them through.
    const bool x11Drag = m_waylandInput && !m_waylandInput->isDragging() && m_desktop
        && m_desktop->isDragging() && !m_desktop->isDragFromCompositor();
    const bool dragging = m_waylandInput ? m_waylandInput->isDragging() || x11Drag
                                         : m_desktop && m_desktop->isDragging();
    const QRect taken = dragging ? whole : shown.toAlignedRect() & whole;
    if (m_waylandInput)
        m_waylandInput->setInputRegion(x11Drag ? QRegion() : QRegion(taken));
    // While the drop relay or a Wayland surface takes input for the panel, the panel takes none
    // itself: a source that saw both would talk to each in turn as the stacking changes, and the
    // relay's messages would reach the panel after the source's own.
    const bool relayed = (m_dropRelay && m_dropRelay->isCovering()) || (m_waylandInput && !x11Drag);
    const QRect mask = relayed ? QRect() : taken;
    xcb_connection_t *x11 = x11Connection();
    if (!x11) {
        if (mask != m_mask)
            m_panel->setMask(QRegion(mask));
        m_mask = mask;
        return;
    }
    const auto window = xcb_window_t(m_panel->winId());
    // Cut to the larger of the body's sizes before and after a change until it has settled, not
    // to each step of its spring: a new shape makes the server expose the window again, and the
    // card would grow at half the pace.
    const bool keepShape
        = painted.size() != target.size() && m_shape.boundingRect().contains(shown.toAlignedRect());
    const QRegion shape = isComposited() ? QRegion(whole)
        : keepShape                      ? m_shape
                                         : NotchPlacement::bodyRegion(shown);
    if (shape != m_shape)
        setWindowShape(x11, window, XCB_SHAPE_SK_BOUNDING, shape, m_panel->devicePixelRatio());
    if (mask != m_mask)
        setWindowShape(x11, window, XCB_SHAPE_SK_INPUT, QRegion(mask), m_panel->devicePixelRatio());
    m_shape = shape;
    m_mask = mask;
}

void NotchWindowController::followQuestion()
{
    const bool asking = m_vm && !m_vm->question().isEmpty();
    const bool cardShown = m_panel && m_panel->isVisible();
    if (asking && !cardShown) {
        if (!m_questionWindow)
            m_questionWindow = std::make_unique<SaveQuestionWindow>(m_vm);
        if (!m_questionWindow->show()) {
            // Unasked, nothing is saved.
            m_vm->cancelAsked();
        }
        return;
    }
    if (!asking && m_questionWindow)
        m_questionWindow->hide();
    setTakesKeyboard(asking && cardShown);
}

// The panel never takes the focus but while the card asks. Out of the window manager's hands on
// X11, it takes the keyboard itself and gives it back when the question is answered.
void NotchWindowController::setTakesKeyboard(bool takes)
{
    if (!m_panel || takes == m_takesKeyboard)
        return;
    m_takesKeyboard = takes;
    m_panel->setFlag(Qt::WindowDoesNotAcceptFocus, !takes);
    xcb_connection_t *x11 = x11Connection();
    const auto window = xcb_window_t(m_panel->winId());
    if (takes && x11)
        m_focusBefore = takeInputFocus(x11, window);
    else if (takes)
        m_panel->requestActivate();
    else if (x11)
        returnInputFocus(x11, window, xcb_window_t(m_focusBefore));
}
