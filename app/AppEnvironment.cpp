#include "app/AppEnvironment.h"

#include "accounts/WebAuthSession.h"
#include "app/WindowsController.h"
#include "backend/SecureStorage.h"
#include "projects/ProjectsStore.h"
#include "settings/SettingsStore.h"

#include <QNetworkAccessManager>

AppEnvironment &AppEnvironment::shared()
{
    // Never released: the objects live until the process exits.
    static AppEnvironment *const environment = new AppEnvironment(Parts());
    return *environment;
}

AppEnvironment::AppEnvironment(Parts parts, QObject *parent)
    : QObject(parent)
{
    // The one network access manager of the process carries all backend traffic.
    m_network = new QNetworkAccessManager(this);

    m_settings
        = parts.settings ? parts.settings.release() : SettingsStore::createDefault().release();
    m_settings->setParent(this);

    // Restores the stored session and fetches the sign-in providers in the background.
    m_auth = new AuthManager(m_network, std::move(parts.auth), nullptr, std::move(parts.webAuth),
                             this);

    // The save client comes here, given the auth manager.

    // Its session subscription schedules a first load at once.
    m_projects = new ProjectsStore(m_auth, this);

    // The notch view model comes here, given the save client and the auth manager.

    m_appInfo = new AppInfo(std::move(parts.about), std::move(parts.openUrl), this);
    m_windows = new WindowsController(m_auth, m_settings, m_projects, m_appInfo, this);

    // The notch window controller comes here, given the notch view model, the auth manager, the
    // settings store and the projects store.
}

// Children go in reverse order of creation: nothing outlives what it was given.
AppEnvironment::~AppEnvironment()
{
    delete m_windows;
    delete m_appInfo;
    delete m_projects;
    delete m_auth;
    delete m_settings;
}

void AppEnvironment::start()
{
    if (m_started)
        return;
    m_started = true;

    // The notch panel starts here, placed and shown or hidden by the notchEnabled preference.
    m_windows->start();
    m_projects->load();
    // The stored session may still be on its way: the sign-in window then closes once it is.
    if (!m_auth->session())
        m_windows->showSignIn();
}

void AppEnvironment::openURLs(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return;
    const QUrl &url = urls.constFirst();
    // A browser sign-in that waits takes its own callback; it is not handled twice.
    if (m_auth->webAuth()->offerCallback(url))
        return;
    m_auth->handleCallback(url);
}
