#pragma once

#include "accounts/AuthManager.h"
#include "app/AppInfo.h"
#include "outbox/OutboxStore.h"

#include <QList>
#include <QObject>
#include <QUrl>
#include <memory>

class DesktopAppearance;
class DesktopNotifier;
class NetworkWatch;
class NotchViewModel;
class Outbox;
class SaveHistory;
class SaveRemoval;
class NotchWindowController;
class ProjectsStore;
class StowyClient;
class QNetworkAccessManager;
class SettingsStore;
class WebAuthSession;
class WindowsController;

// The composition root: creates every long-lived object of the app once, in a fixed order, and
// owns them until it goes; main() holds the one of the process and lets it go when the app
// quits, before Qt itself, so that everything is taken down in order.
class AppEnvironment : public QObject
{
    Q_OBJECT

public:
    // What the environment is made from. The defaults are the running app's own: the user's
    // preferences, this build's configuration, the desktop's browser.
    struct Parts
    {
        std::unique_ptr<SettingsStore> settings;
        AuthManager::Settings auth = AuthManager::Settings::fromConfiguration();
        // Opens the providers' sign-in pages.
        std::unique_ptr<WebAuthSession> webAuth;
        AppInfo::Values about = AppInfo::Values::fromBuild();
        // Opens the web site and the web app.
        AppInfo::UrlOpener openUrl;
        // Where drops are kept until they are saved.
        QString outboxFolder = OutboxStore::defaultFolder();
    };

    explicit AppEnvironment(Parts parts, QObject *parent = nullptr);
    ~AppEnvironment() override;

    QNetworkAccessManager *network() const { return m_network; }
    SettingsStore *settings() const { return m_settings; }
    AuthManager *auth() const { return m_auth; }
    StowyClient *client() const { return m_client; }
    Outbox *outbox() const { return m_outbox; }
    SaveHistory *history() const { return m_history; }
    SaveRemoval *removal() const { return m_removal; }
    DesktopNotifier *notifier() const { return m_notifier; }
    ProjectsStore *projects() const { return m_projects; }
    NotchViewModel *notchVM() const { return m_notchVM; }
    AppInfo *appInfo() const { return m_appInfo; }
    WindowsController *windows() const { return m_windows; }
    DesktopAppearance *appearance() const { return m_appearance; }
    NotchWindowController *notch() const { return m_notch; }

    // Starts the long-lived objects once; later calls do nothing.
    void start();
    bool isStarted() const { return m_started; }

    // URLs the app was opened with: only the first is passed on, as a sign-in callback.
    void openURLs(const QList<QUrl> &urls);
    // The user opened the app again (a later start without URLs): its window comes up, the
    // sign-in window when signed out, else settings, brought to the front with activationToken.
    void reopen(const QByteArray &activationToken);

    // This run was started by the autostart entry at login.
    void setStartedAtLogin(bool atLogin) { m_startedAtLogin = atLogin; }
    // The desktop shows no tray icon: the settings window is then the way in, unless the app
    // was started at login, when no window is wanted, or the sign-in window is open.
    void noTrayShown();

private:
    void showSignInWhenSignedOut();

    bool m_started = false;
    bool m_startedAtLogin = false;
    QNetworkAccessManager *m_network = nullptr;
    SettingsStore *m_settings = nullptr;
    AuthManager *m_auth = nullptr;
    StowyClient *m_client = nullptr;
    Outbox *m_outbox = nullptr;
    NetworkWatch *m_networkWatch = nullptr;
    SaveHistory *m_history = nullptr;
    SaveRemoval *m_removal = nullptr;
    DesktopNotifier *m_notifier = nullptr;
    ProjectsStore *m_projects = nullptr;
    NotchViewModel *m_notchVM = nullptr;
    AppInfo *m_appInfo = nullptr;
    WindowsController *m_windows = nullptr;
    DesktopAppearance *m_appearance = nullptr;
    NotchWindowController *m_notch = nullptr;
};
