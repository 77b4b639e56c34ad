#pragma once

#include <QObject>
#include <QPointer>

class AppInfo;
class QAction;
class AuthManager;
class Outbox;
class QMenu;
class RecentMenu;
class SettingsStore;
class WindowsController;

// The tray icon's menu: the account, saving the clipboard, items waiting to upload, the recent
// saves, the notch switch, the web app, settings and quitting. It is rebuilt whenever the auth
// manager, the settings store, the outbox or the recent saves publish.
class MenuBarContent : public QObject
{
    Q_OBJECT

public:
    MenuBarContent(AuthManager *auth, SettingsStore *settings, WindowsController *windows,
                   AppInfo *appInfo, QObject *parent = nullptr);
    ~MenuBarContent() override;

    QMenu *menu() const { return m_menu; }
    // Adds the rows of the items waiting in outbox.
    void setOutbox(Outbox *outbox);
    // Adds the "Recent" submenu that recent builds.
    void setRecent(RecentMenu *recent);

Q_SIGNALS:
    void quitRequested();
    // "Save clipboard": what the clipboard holds is to be saved.
    void saveClipboardRequested();

protected:
    // The open menu runs a row whose shortcut is pressed: a menu of a tray icon belongs to no
    // window, so Qt's own shortcut handling never reaches its rows.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    // The item being saved (with "Cancel saving") and the items waiting to upload.
    void addWaitingRows();
    void followSending();
    QString savingText() const;
    void confirmDiscard();

    QPointer<AuthManager> m_auth;
    QPointer<SettingsStore> m_settings;
    QPointer<WindowsController> m_windows;
    QPointer<AppInfo> m_appInfo;
    QPointer<Outbox> m_outbox;
    QPointer<RecentMenu> m_recent;
    QMenu *m_menu;
    QPointer<QAction> m_savingRow;
};
