#include "app/TrayIcon.h"

#include "x11/X11.h"
#include "common/Log.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QIcon>
#include <QMenu>
#include <QTimer>
#include <cstdlib>
#include <memory>

namespace {

constexpr int showAttempts = 6;
constexpr int retryIntervalMs = 2000;

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");

// Whether a StatusNotifier host (a panel's tray, the AppIndicator extension) shows icons: the
// question Qt asks before it uses the D-Bus tray.
bool hasStatusNotifierHost()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        watcherService, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

// Whether an X11 system tray (XEmbed) takes icons: its selection has an owner.
bool hasXEmbedTray()
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return false;
    const xcb_atom_t selection = internAtom(connection, "_NET_SYSTEM_TRAY_S0");
    if (selection == XCB_ATOM_NONE)
        return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection),
                                      nullptr),
        &std::free);
    return owner && owner->owner != XCB_NONE;
}

} // namespace

TrayIcon::TrayIcon(QMenu *menu, QObject *parent)
    : QObject(parent)
    , m_menu(menu)
    , m_watcher(watcherService, QDBusConnection::sessionBus(),
                QDBusServiceWatcher::WatchForRegistration)
{
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::showMessage(const QString &title, const QString &body)
{
    if (m_icon && m_icon->isVisible())
        m_icon->showMessage(title, body);
    else // the body may name what was dropped: only the title goes to the log
        stowyLog(title);
}

void TrayIcon::show()
{
    // A host that comes at any later time still gets the icon.
    connect(&m_watcher, &QDBusServiceWatcher::serviceRegistered, this,
            &TrayIcon::statusNotifierHostRegistered, Qt::UniqueConnection);
    QDBusConnection::sessionBus().connect(watcherService, watcherPath, watcherService,
                                          QStringLiteral("StatusNotifierHostRegistered"), this,
                                          SLOT(statusNotifierHostRegistered()));
    m_attemptsLeft = showAttempts;
    tryShow();
}

void TrayIcon::statusNotifierHostRegistered()
{
    if (!m_icon && hasStatusNotifierHost())
        showIcon();
}

void TrayIcon::tryShow()
{
    if (m_icon)
        return;
    --m_attemptsLeft;
    if (hasStatusNotifierHost() || hasXEmbedTray()) {
        showIcon();
        return;
    }
    if (m_attemptsLeft > 0) {
        QTimer::singleShot(retryIntervalMs, this, &TrayIcon::tryShow);
        return;
    }
    stowyLog(QStringLiteral("no system tray is available; the menu is not shown in a tray"));
    Q_EMIT unavailable();
}

void TrayIcon::showIcon()
{
    m_icon = std::make_unique<QSystemTrayIcon>();
    m_icon->setIcon(QIcon(QStringLiteral(":/stowy/icons/stowy-tray.svg")));
    m_icon->setToolTip(QStringLiteral("stowy"));
    m_icon->setContextMenu(m_menu);
    // A click opens the menu as well, as a pull-down menu of a menu-bar icon does.
    connect(m_icon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    m_menu->popup(m_icon->geometry().isValid() ? m_icon->geometry().bottomLeft()
                                                               : QCursor::pos());
            });
    m_icon->show();
}
