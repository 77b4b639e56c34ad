#include "app/TrayIcon.h"

#include "common/Log.h"

#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QTimer>

namespace {
constexpr int showAttempts = 6;
constexpr int retryIntervalMs = 2000;
} // namespace

TrayIcon::TrayIcon(QMenu *menu, QObject *parent)
    : QObject(parent)
{
    m_icon.setIcon(QIcon(QStringLiteral(":/stowy/icons/stowy-tray.svg")));
    m_icon.setToolTip(QStringLiteral("stowy"));
    m_icon.setContextMenu(menu);
    // A click opens the menu as well, as a pull-down menu of a menu-bar icon does.
    connect(&m_icon, &QSystemTrayIcon::activated, this,
            [this, menu](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    menu->popup(m_icon.geometry().isValid() ? m_icon.geometry().bottomLeft()
                                                            : QCursor::pos());
            });
}

void TrayIcon::showMessage(const QString &title, const QString &body)
{
    if (m_icon.isVisible())
        m_icon.showMessage(title, body);
    else // the body may name what was dropped: only the title goes to the log
        stowyLog(title);
}

void TrayIcon::show()
{
    m_attemptsLeft = showAttempts;
    tryShow();
}

void TrayIcon::tryShow()
{
    --m_attemptsLeft;
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_icon.show();
        return;
    }
    if (m_attemptsLeft > 0) {
        QTimer::singleShot(retryIntervalMs, this, &TrayIcon::tryShow);
        return;
    }
    stowyLog(QStringLiteral("no system tray is available; the menu is not shown in a tray"));
    Q_EMIT unavailable();
}
