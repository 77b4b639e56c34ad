#include "app/WindowsController.h"

#include "accounts/AuthManager.h"
#include "app/AppInfo.h"
#include "app/X11.h"
#include "common/Log.h"
#include "common/Observe.h"
#include "projects/ProjectsStore.h"
#include "settings/SettingsStore.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <cmath>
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

// Closing a window only hides it: it keeps its place, its size and what was typed in it.
class HideOnClose : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Close)
            return false;
        event->ignore();
        static_cast<QWindow *>(watched)->hide();
        return true;
    }
};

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
{
}

WindowsController::~WindowsController() = default;

QQuickWindow *WindowsController::signInWindow() const
{
    return m_signInWindow.get();
}

QQuickWindow *WindowsController::settingsWindow() const
{
    return m_settingsWindow.get();
}

void WindowsController::showSignIn()
{
    if (!m_signInWindow) {
        m_signInWindow
            = makeWindow(QStringLiteral("SignInView"), tr("Sign in to stowy"),
                         {{QStringLiteral("auth"), QVariant::fromValue(m_auth.data())},
                          {QStringLiteral("appInfo"), QVariant::fromValue(m_appInfo.data())}});
    }
    if (m_signInWindow)
        bringToFront(m_signInWindow.get());
}

void WindowsController::showSettings()
{
    if (!m_settingsWindow) {
        m_settingsWindow
            = makeWindow(QStringLiteral("SettingsView"), tr("stowy Settings"),
                         {{QStringLiteral("settings"), QVariant::fromValue(m_settings.data())},
                          {QStringLiteral("auth"), QVariant::fromValue(m_auth.data())},
                          {QStringLiteral("projects"), QVariant::fromValue(m_projects.data())},
                          {QStringLiteral("appInfo"), QVariant::fromValue(m_appInfo.data())},
                          {QStringLiteral("windows"), QVariant::fromValue(this)}});
    }
    // Every opening reloads, so that the pin list shows the web app's current projects.
    if (m_projects)
        m_projects->load();
    if (m_settingsWindow)
        bringToFront(m_settingsWindow.get());
}

void WindowsController::start()
{
    disconnect(m_sessionSubscription);
    if (!m_auth)
        return;
    m_sessionSubscription
        = observeQueued(m_auth.data(), &AuthManager::session, &AuthManager::sessionChanged, this,
                        [self = QPointer(this)](const std::optional<AuthSession> &session) {
                            if (session && self && self->m_signInWindow)
                                self->m_signInWindow->close();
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
    raw->installEventFilter(new HideOnClose(raw));
    QQuickItem *root = raw->rootObject();
    connect(root, &QQuickItem::implicitWidthChanged, raw, [raw]() { fitToContent(raw); });
    connect(root, &QQuickItem::implicitHeightChanged, raw, [raw]() { fitToContent(raw); });
    fitToContent(raw);
    // Wrapped text settles its height over the first frames: the window stays centred while
    // its size changes, until the user moves it.
    centreOnScreen(raw);
    connect(raw, &QWindow::heightChanged, raw, [raw, centred = raw->position()]() mutable {
        if (raw->position() != centred)
            return;
        centreOnScreen(raw);
        centred = raw->position();
    });
    return window;
}
