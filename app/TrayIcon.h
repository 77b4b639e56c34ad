#pragma once

#include <QObject>
#include <QSystemTrayIcon>

class QMenu;

// The app's icon in the system tray. At login the tray host may start after the app, so
// showing is retried a few times before giving up.
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    TrayIcon(QMenu *menu, QObject *parent = nullptr);

    void show();
    bool isVisible() const { return m_icon.isVisible(); }
    // A balloon message by the icon, where the tray shows it.
    void showMessage(const QString &title, const QString &body);

Q_SIGNALS:
    // No tray host appeared while showing was retried.
    void unavailable();

private:
    void tryShow();

    QSystemTrayIcon m_icon;
    int m_attemptsLeft = 0;
};
