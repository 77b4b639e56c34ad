#pragma once

#include <QDBusServiceWatcher>
#include <QObject>
#include <QSystemTrayIcon>
#include <memory>

class QMenu;

// The app's icon in the system tray. At login the tray host may start after the app, and on
// some desktops one only comes when the user enables it: the icon is made once a host is there,
// a StatusNotifier host on D-Bus at any time, or an X11 tray within the first few seconds.
//
// The icon is not made before then: Qt decides once per process, when its first tray icon is
// made or asked about, whether the D-Bus tray can be used, and would never use it afterwards.
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    TrayIcon(QMenu *menu, QObject *parent = nullptr);
    ~TrayIcon() override;

    void show();
    bool isVisible() const { return m_icon && m_icon->isVisible(); }
    // A balloon message by the icon, where the tray shows it.
    void showMessage(const QString &title, const QString &body);

Q_SIGNALS:
    // No tray host appeared within the first few seconds; a later one still gets the icon.
    void unavailable();

private Q_SLOTS:
    // The StatusNotifier watcher's signal that a host came.
    void statusNotifierHostRegistered();

private:
    void tryShow();
    void showIcon();

    QMenu *m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    QDBusServiceWatcher m_watcher;
    int m_attemptsLeft = 0;
};
