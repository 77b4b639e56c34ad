#include "app/WindowsController.h"

#include "accounts/AuthManager.h"
#include "app/AppInfo.h"
#include "common/Log.h"
#include "common/Observe.h"
#include "projects/ProjectsStore.h"
#include "settings/SettingsStore.h"
#include "x11/X11.h"

#include <QGuiApplication>
#include <QMetaEnum>
#include <QPalette>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <cctype>
#include <cmath>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <utility>

namespace {

QUrl viewUrl(const QString &view)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Stowy/%1.qml").arg(view));
}

// The window takes the size its content asks for and the user cannot change it.
void fitToContent(QQuickView *window)
{
    const QQuickItem *root = window->rootObject();
    const QSize size(int(std::ceil(root->implicitWidth())), int(std::ceil(root->implicitHeight())));
    if (size.isEmpty())
        return;
    window->setMinimumSize(size);
    window->setMaximumSize(size);
    window->resize(size);
}

void centreOnScreen(QWindow *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    QRect frame(QPoint(), window->size());
    frame.moveCenter(screen->availableGeometry().center());
    window->setPosition(frame.topLeft());
}

// Wrapped text settles its height over the first frames: the window stays centred while its
// size changes, until the user moves it.
void keepCentredWhileSettling(QWindow *window)
{
    centreOnScreen(window);
    QObject::connect(window, &QWindow::heightChanged, window,
                     [window, centred = window->position()]() mutable {
                         if (window->position() != centred)
                             return;
                         centreOnScreen(window);
                         centred = window->position();
                     });
}

// Draws the window's controls in palette, the application's: Qt Quick's controls take theirs
// from the platform theme and would not follow a palette the app sets.
void useApplicationPalette(QQuickWindow *window)
{
    const QPalette palette = QGuiApplication::palette();
    auto *quickPalette = window->property("palette").value<QObject *>();
    if (!quickPalette)
        return;
    const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
    const std::pair<const char *, QPalette::ColorGroup> groups[]
        = {{"active", QPalette::Active},
           {"inactive", QPalette::Inactive},
           {"disabled", QPalette::Disabled}};
    for (const auto &[groupName, group] : groups) {
        QObject *colours = quickPalette->property(groupName).value<QObject *>();
        if (!colours)
            continue;
        for (int i = 0; i < roles.keyCount(); ++i) {
            const auto role = QPalette::ColorRole(roles.value(i));
            if (role >= QPalette::NColorRoles || role == QPalette::NoRole)
                continue;
            QByteArray name(roles.key(i));
            name[0] = char(std::tolower(name[0]));
            colours->setProperty(name.constData(), palette.color(group, role));
        }
    }
}

// Gives back to the system the heap that released windows and engines leave free: glibc keeps
// it otherwise, and the process would stay as large as its largest moment.
void returnFreeHeap()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Hands the launch's token to the windowing system with the window about to be shown, so that
// it may take the focus: on X11 (also through XWayland) as the window's startup notification
// id, which the window manager reads when the window is mapped; on Wayland through the
// environment, where Qt's activation reads it.
void useActivationToken(QWindow *window, const QByteArray &token)
{
    if (token.isEmpty())
        return;
    if (xcb_connection_t *connection = x11Connection()) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()),
                            internAtom(connection, "_NET_STARTUP_ID"),
                            internAtom(connection, "UTF8_STRING"), 8, uint32_t(token.size()),
                            token.constData());
        xcb_flush(connection);
    } else if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        qputenv("XDG_ACTIVATION_TOKEN", token);
    }
}

} // namespace

void WindowsController::bringToFront(QWindow *window)
{
    useActivationToken(window, std::exchange(m_activationToken, QByteArray()));
    window->show();
    window->raise();
    window->requestActivate();
}

WindowsController::WindowsController(AuthManager *auth, SettingsStore *settings,
                                     ProjectsStore *projects, AppInfo *appInfo, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_settings(settings)
    , m_projects(projects)
    , m_appInfo(appInfo)
    , m_signInSlot(QStringLiteral("SignInView"), tr("Sign in to stowy"),
                   {QStringLiteral("email"), QStringLiteral("code")})
    , m_settingsSlot(QStringLiteral("SettingsView"), tr("stowy Settings"), {})
{
}

WindowsController::~WindowsController() = default;

WindowsController::Slot::Slot(const QString &viewName, const QString &title,
                              const QStringList &typedProperties)
    : viewName(viewName)
    , title(title)
    , typedProperties(typedProperties)
{
}

WindowsController::Slot::~Slot() = default;

QQuickWindow *WindowsController::signInWindow() const
{
    return m_signInSlot.view.get();
}

QQuickWindow *WindowsController::settingsWindow() const
{
    return m_settingsSlot.view.get();
}

void WindowsController::showSignIn()
{
    show(m_signInSlot,
         {{QStringLiteral("auth"), QVariant::fromValue(m_auth.data())},
          {QStringLiteral("appInfo"), QVariant::fromValue(m_appInfo.data())}});
}

void WindowsController::showSettings()
{
    show(m_settingsSlot,
         {{QStringLiteral("settings"), QVariant::fromValue(m_settings.data())},
          {QStringLiteral("auth"), QVariant::fromValue(m_auth.data())},
          {QStringLiteral("projects"), QVariant::fromValue(m_projects.data())},
          {QStringLiteral("appInfo"), QVariant::fromValue(m_appInfo.data())},
          {QStringLiteral("windows"), QVariant::fromValue(this)}});
    // Every opening reloads, so that the pin list shows the web app's current projects.
    if (m_projects)
        m_projects->load();
}

void WindowsController::show(Slot &slot, QVariantMap properties)
{
    if (!slot.view) {
        for (const QString &name : slot.typedProperties)
            properties.insert(name, slot.typed.value(name, QString()));
        slot.view = makeWindow(slot.viewName, slot.title, properties);
        if (!slot.view)
            return;
        if (slot.position)
            slot.view->setPosition(*slot.position);
        else
            keepCentredWhileSettling(slot.view.get());
    }
    bringToFront(slot.view.get());
}

bool WindowsController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ApplicationPaletteChange)
        useApplicationPalette(static_cast<QQuickWindow *>(watched));
    if (event->type() != QEvent::Close)
        return QObject::eventFilter(watched, event);
    // Hidden now and released once the event that closed it is over: a window may be closed
    // from within its own QML.
    for (Slot *slot : {&m_signInSlot, &m_settingsSlot}) {
        if (slot->view.get() == watched) {
            remember(*slot);
            slot->view->hide();
        }
    }
    if (!m_releaseScheduled) {
        m_releaseScheduled = true;
        QMetaObject::invokeMethod(this, &WindowsController::releaseClosedWindows,
                                  Qt::QueuedConnection);
    }
    event->ignore();
    return true;
}

void WindowsController::remember(Slot &slot)
{
    slot.position = slot.view->position();
    const QQuickItem *root = slot.view->rootObject();
    for (const QString &name : slot.typedProperties)
        slot.typed.insert(name, root->property(name.toUtf8().constData()));
}

void WindowsController::releaseClosedWindows()
{
    m_releaseScheduled = false;
    for (Slot *slot : {&m_signInSlot, &m_settingsSlot}) {
        if (slot->view && !slot->view->isVisible())
            slot->view.reset();
    }
    if (m_signInSlot.view || m_settingsSlot.view)
        return;
    m_engine.reset();
    returnFreeHeap();
}

void WindowsController::start()
{
    disconnect(m_sessionSubscription);
    if (!m_auth)
        return;
    m_sessionSubscription
        = observeQueued(m_auth.data(), &AuthManager::session, &AuthManager::sessionChanged, this,
                        [self = QPointer(this)](const std::optional<AuthSession> &session) {
                            if (session && self && self->m_signInSlot.view)
                                self->m_signInSlot.view->close();
                        });
}

std::unique_ptr<QQuickView> WindowsController::makeWindow(const QString &view, const QString &title,
                                                          const QVariantMap &properties)
{
    if (!m_engine)
        m_engine = std::make_unique<QQmlEngine>();
    auto window = std::make_unique<QQuickView>(m_engine.get(), nullptr);
    window->setInitialProperties(properties);
    window->setResizeMode(QQuickView::SizeRootObjectToView);
    window->setSource(viewUrl(view));
    if (window->status() != QQuickView::Ready || !window->rootObject()) {
        QStringList errors;
        for (const QQmlError &error : window->errors())
            errors.append(error.toString());
        stowyLog(QStringLiteral("cannot make the window \"%1\": %2")
                     .arg(title, errors.join(QStringLiteral("; "))));
        return nullptr;
    }

    window->setTitle(title);
    // Titled, closable and minimisable, not resizable.
    window->setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                     | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                     | Qt::WindowCloseButtonHint);

    QQuickView *raw = window.get();
    useApplicationPalette(raw);
    raw->installEventFilter(this);
    QQuickItem *root = raw->rootObject();
    connect(root, &QQuickItem::implicitWidthChanged, raw, [raw]() { fitToContent(raw); });
    connect(root, &QQuickItem::implicitHeightChanged, raw, [raw]() { fitToContent(raw); });
    fitToContent(raw);
    return window;
}
