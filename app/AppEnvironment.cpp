#include "app/AppEnvironment.h"

#include "accounts/WebAuthSession.h"
#include "app/AppearancePalette.h"
#include "app/DesktopAppearance.h"
#include "app/DesktopNotifier.h"
#include "app/WindowsController.h"
#include "backend/DevelopmentTrust.h"
#include "backend/SecureStorage.h"
#include "common/Log.h"
#include "notch/NotchViewModel.h"
#include "notch/NotchWindowController.h"
#include "outbox/NetworkWatch.h"
#include "outbox/Outbox.h"
#include "outbox/SaveHistory.h"
#include "outbox/SaveRemoval.h"
#include "projects/ProjectsStore.h"
#include "saving/StowyClient.h"
#include "settings/SettingsStore.h"

#include <QNetworkAccessManager>
#include <QQuickWindow>

namespace {

// What a desktop notification says when items that waited have been saved or have failed.
void tellSettled(DesktopNotifier *notifier, int saved, int failed, const QString &reason)
{
    if (failed == 0) {
        notifier->notify(QObject::tr("Saved to stowy"),
                         saved == 1 ? QObject::tr("The item that was waiting has been saved.")
                                    : QObject::tr("%n items that were waiting have been saved.",
                                                  nullptr, saved));
        return;
    }
    QString body = failed == 1
        ? QObject::tr("A waiting item couldn't be saved: %1").arg(reason)
        : QObject::tr("%n waiting items couldn't be saved. The first: %1", nullptr, failed)
              .arg(reason);
    if (saved > 0)
        body += u' ' + QObject::tr("%n other(s) saved.", nullptr, saved);
    notifier->notify(QObject::tr("Couldn't save"), body);
}

} // namespace

AppEnvironment::AppEnvironment(Parts parts, QObject *parent)
    : QObject(parent)
{
    // A development build may be told to trust the authority of a local TLS proxy.
    DevelopmentTrust::applyFromEnvironment(parts.auth.apiBaseURL);
    // The one network access manager of the process carries all backend traffic.
    m_network = new QNetworkAccessManager(this);

    m_settings
        = parts.settings ? parts.settings.release() : SettingsStore::createDefault().release();
    m_settings->setParent(this);

    // Restores the stored session and fetches the sign-in providers in the background.
    m_auth = new AuthManager(m_network, std::move(parts.auth), nullptr, std::move(parts.webAuth),
                             this);

    m_client = new StowyClient(m_auth, this);

    // Every drop is kept until it is saved; waiting items go again when the network is back,
    // and how they end is told in a desktop notification.
    m_outbox = new Outbox(m_client, m_auth, OutboxStore::open(parts.outboxFolder), this);
    m_networkWatch = new NetworkWatch(this);
    connect(m_networkWatch, &NetworkWatch::cameOnline, m_outbox, &Outbox::networkAvailable);
    // The recent saves, and what takes them back; removals that wait go when the network does.
    m_history = new SaveHistory(m_outbox, this);
    m_removal = new SaveRemoval(m_history, m_outbox, m_auth, this);
    connect(m_networkWatch, &NetworkWatch::cameOnline, m_removal, &SaveRemoval::retryWaiting);
    m_notifier = new DesktopNotifier(this);
    connect(m_outbox, &Outbox::waitingItemsSettled, m_notifier,
            [notifier = m_notifier](int saved, int failed, const QString &reason) {
                tellSettled(notifier, saved, failed, reason);
            });

    // Its session subscription schedules a first load at once.
    m_projects = new ProjectsStore(m_auth, this);

    m_notchVM = new NotchViewModel(m_client, m_auth, this);
    m_notchVM->setOutbox(m_outbox);
    m_notchVM->setRemoval(m_removal);

    m_appInfo = new AppInfo(std::move(parts.about), std::move(parts.openUrl), this);
    // Waiting items of an earlier outbox that could not be brought back are told in settings.
    if (const OutboxStore *store = m_outbox->store())
        m_appInfo->setUnreadableWaitingCount(store->unreadableWaitingCount());
    m_windows = new WindowsController(m_auth, m_settings, m_projects, m_appInfo, this);
    m_appearance = new DesktopAppearance(this);

    m_notch = new NotchWindowController(m_notchVM, m_auth, m_settings, m_projects, this);

    // A drop without a session, and the notch's sign-in invitation, open the sign-in window;
    // "Open stowy after saving" opens the web app once a run has saved something.
    auto showSignIn = [windows = m_windows] { windows->showSignIn(); };
    m_notchVM->setShowSignIn(showSignIn);
    m_notch->setShowSignIn(showSignIn);
    m_notchVM->setOpenAppAfterSave([settings = m_settings] { return settings->openAppAfterSave(); },
                                   [about = m_appInfo] { about->openWebApp(); });
}

// Children go in reverse order of creation: nothing outlives what it was given.
AppEnvironment::~AppEnvironment()
{
    delete m_notch;
    delete m_appearance;
    delete m_windows;
    delete m_appInfo;
    delete m_notchVM;
    delete m_projects;
    delete m_notifier;
    delete m_removal;
    delete m_history;
    delete m_networkWatch;
    delete m_outbox;
    delete m_client;
    delete m_auth;
    delete m_settings;
}

void AppEnvironment::start()
{
    if (m_started)
        return;
    m_started = true;

    // The notch panel: built, placed, and shown or hidden by the notchEnabled preference. Where
    // it cannot be placed, the tray and the windows work without it.
    if (m_appInfo->notchAvailable())
        m_notch->start();
    else
        stowyLog(QStringLiteral("the notch is not shown: it needs XWayland, which this Wayland "
                                "session does not offer"));
    if (!m_appInfo->waylandDragsReachNotch())
        stowyLog(QStringLiteral("drags from Wayland programs cannot reach the notch: this "
                                "compositor offers no layer shell and does not hand them to "
                                "XWayland"));
    // The windows and menus in the desktop's light or dark scheme, in high contrast where set.
    followDesktopAppearance(m_appearance);
    m_appearance->start();
    m_windows->start();
    m_projects->load();
    // Only once the stored session has been read: a signed-in user never sees the sign-in window
    // come up and go again at every start.
    if (m_auth->isSessionRestored()) {
        showSignInWhenSignedOut();
    } else {
        connect(m_auth, &AuthManager::sessionRestored, this,
                &AppEnvironment::showSignInWhenSignedOut, Qt::SingleShotConnection);
    }
}

void AppEnvironment::showSignInWhenSignedOut()
{
    if (!m_auth->isSignedIn())
        m_windows->showSignIn();
}

void AppEnvironment::reopen(const QByteArray &activationToken)
{
    m_windows->setActivationToken(activationToken);
    if (m_auth->isSignedIn())
        m_windows->showSettings();
    else
        m_windows->showSignIn();
}

void AppEnvironment::noTrayShown()
{
    if (m_startedAtLogin)
        return;
    // An open sign-in window is the way in already; settings would come up over it and take the
    // keyboard from the user typing into it.
    if (const QQuickWindow *signIn = m_windows->signInWindow(); signIn && signIn->isVisible())
        return;
    // Nor over the notch's question about an opened file, which has the keyboard: a Return
    // meant for "Save" would press a button of settings.
    if (m_notchVM && !m_notchVM->question().isEmpty())
        return;
    m_windows->showSettings();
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
