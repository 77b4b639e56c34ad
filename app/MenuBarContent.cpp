/*
 * Builds the tray menu's rows again from the current state of the auth manager, settings store,
 * outbox and recent saves, throwing out every old row each time one of them signals. The
 * constructor and the two setters connect those signals to rebuild and then build once. The
 * outbox's sending signal goes to followSending instead, which rebuilds only when the saving rows
 * must appear or go, and otherwise rewrites the one row kept in m_savingRow. An event filter on
 * the menu makes the rows' shortcuts work while it is open.
 */
#include "app/MenuBarContent.h"

#include "accounts/AuthManager.h"
#include "app/AppInfo.h"
#include "app/RecentMenu.h"
#include "app/WindowsController.h"
#include "outbox/Outbox.h"
#include "settings/SettingsStore.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

// m_menu has no parent, so the destructor deletes it; the other objects are held in QPointers,
// which go null if those objects are destroyed, and rebuild checks them.
MenuBarContent::MenuBarContent(AuthManager *auth, SettingsStore *settings,
                               WindowsController *windows, AppInfo *appInfo, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_settings(settings)
    , m_windows(windows)
    , m_appInfo(appInfo)
    , m_menu(new QMenu)
{
    // Each listed signal of the auth manager, and below of the settings store, leads to a full
    // rebuild rather than an update of one row.
    for (auto changed : {&AuthManager::sessionChanged, &AuthManager::providersChanged,
                         &AuthManager::isWorkingChanged, &AuthManager::otpEmailSentChanged,
                         &AuthManager::lastErrorChanged})
        connect(auth, changed, this, &MenuBarContent::rebuild);
    for (auto changed :
         {&SettingsStore::notchEnabledChanged, &SettingsStore::openAppAfterSaveChanged,
          &SettingsStore::launchAtLoginChanged, &SettingsStore::pinnedProjectIdsChanged})
        connect(settings, changed, this, &MenuBarContent::rebuild);
    m_menu->installEventFilter(this);
    // Built here so the menu has rows before any signal arrives; the outbox and recent parts are
    // left out until their setters run.
    rebuild();
}

void MenuBarContent::setOutbox(Outbox *outbox)
{
    m_outbox = outbox;
    // A new waiting count adds or drops rows, so it rebuilds; sending goes to followSending, which
    // avoids a rebuild for mere progress.
    connect(outbox, &Outbox::waitingCountChanged, this, &MenuBarContent::rebuild);
    connect(outbox, &Outbox::sendingChanged, this, &MenuBarContent::followSending);
    rebuild();
}

// Progress changes the saving row's text in place; the rows come or go with a rebuild.
void MenuBarContent::followSending()
{
    const bool sending = m_outbox && m_outbox->isSending();
    // m_savingRow is set only when the last rebuild added the saving rows; if the outbox's sending
    // state no longer matches that, for example sending started while no saving row exists, the
    // rows must change.
    if (sending != !m_savingRow.isNull())
        rebuild();
    else if (m_savingRow)
        m_savingRow->setText(savingText());
}

QString MenuBarContent::savingText() const
{
    // Called only while the outbox is sending, from addWaitingRows or when m_savingRow is set, so
    // m_outbox is not null here.
    const TransferProgress transfer = m_outbox->transfer();
    return transfer.isKnown() ? tr("Saving… %1").arg(transfer.text()) : tr("Saving…");
}

void MenuBarContent::setRecent(RecentMenu *recent)
{
    m_recent = recent;
    connect(recent, &RecentMenu::changed, this, &MenuBarContent::rebuild);
    rebuild();
}

MenuBarContent::~MenuBarContent()
{
    delete m_menu;
}

bool MenuBarContent::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_menu || event->type() != QEvent::KeyPress)
        return false;
    // Built from the pressed combination so it compares equal to a shortcut such as Ctrl+Q set in
    // rebuild.
    const QKeySequence pressed(static_cast<QKeyEvent *>(event)->keyCombination());
    for (QAction *action : m_menu->actions()) {
        // Disabled rows and rows without a shortcut are skipped; the first match wins.
        if (action->isEnabled() && !action->shortcut().isEmpty() && action->shortcut() == pressed) {
            m_menu->hide();
            action->trigger();
            // Returning true keeps the key from the menu's own handling; any other key goes on to
            // the menu, so arrow keys still move through it.
            return true;
        }
    }
    return false;
}

void MenuBarContent::rebuild()
{
    // An action may be the one whose signal led here: it goes once that signal has returned.
    for (QAction *action : m_menu->actions()) {
        m_menu->removeAction(action);
        action->deleteLater();
    }
    // The deleted row goes null only once deleteLater runs; cleared now so followSending sees no
    // saving row until addWaitingRows sets one again.
    m_savingRow.clear();
    // Submenus belong to the menu, not to their actions.
    for (QMenu *submenu : m_menu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly))
        submenu->deleteLater();
    // With any required object gone, the menu stays empty.
    if (!m_auth || !m_settings || !m_windows || !m_appInfo)
        return;

    const QString email = m_auth->userEmail();
    if (!email.isEmpty()) {
        // A menu reads "&" as the mark of a shortcut letter; "&&" shows one "&".
        QString shown = email;
        shown.replace(QLatin1Char('&'), QLatin1String("&&"));
        m_menu->addAction(tr("Signed in as %1").arg(shown))->setEnabled(false);
        connect(m_menu->addAction(tr("Sign out")), &QAction::triggered, m_auth.data(),
                &AuthManager::signOut);
        m_menu->addSeparator();
        connect(m_menu->addAction(tr("Save clipboard")), &QAction::triggered, this,
                &MenuBarContent::saveClipboardRequested);
    } else {
        connect(m_menu->addAction(tr("Sign in…")), &QAction::triggered, m_windows.data(),
                &WindowsController::showSignIn);
    }
    m_menu->addSeparator();
    addWaitingRows();
    // The recent saves show only while someone is signed in.
    if (m_recent && !email.isEmpty()) {
        m_recent->addTo(m_menu);
        m_menu->addSeparator();
    }

    QAction *notch = m_menu->addAction(tr("Show notch drop zone"));
    notch->setCheckable(true);
    // Checked before toggled is connected, so this does not call setNotchEnabled back.
    notch->setChecked(m_settings->notchEnabled());
    connect(notch, &QAction::toggled, m_settings.data(), &SettingsStore::setNotchEnabled);

    connect(m_menu->addAction(tr("Open %1").arg(m_appInfo->webSiteHost())), &QAction::triggered,
            m_appInfo.data(), &AppInfo::openWebApp);
    m_menu->addSeparator();

    QAction *settings = m_menu->addAction(tr("Settings…"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, m_windows.data(), &WindowsController::showSettings);

    QAction *quit = m_menu->addAction(tr("Quit stowy"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, &MenuBarContent::quitRequested);
}

void MenuBarContent::addWaitingRows()
{
    if (m_outbox && m_outbox->isSending()) {
        m_savingRow = m_menu->addAction(savingText());
        m_savingRow->setEnabled(false);
        connect(m_menu->addAction(tr("Cancel saving")), &QAction::triggered, m_outbox.data(),
                &Outbox::cancelSending);
    }
    // Without an outbox nothing counts as waiting.
    const int waiting = m_outbox ? m_outbox->waitingCount() : 0;
    if (waiting == 0)
        return;
    // The count picks the plural form, e.g. 3 gives "3 waiting to upload".
    m_menu->addAction(tr("%n waiting to upload", nullptr, waiting))->setEnabled(false);
    connect(m_menu->addAction(tr("Retry now")), &QAction::triggered, m_outbox.data(),
            &Outbox::retryNow);
    connect(m_menu->addAction(tr("Discard waiting items…")), &QAction::triggered, this,
            &MenuBarContent::confirmDiscard);
    m_menu->addSeparator();
}

void MenuBarContent::confirmDiscard()
{
    if (!m_outbox)
        return;
    const int waiting = m_outbox->waitingCount();
    QMessageBox question(QMessageBox::Warning, tr("Discard waiting items?"),
                         tr("%n item(s) waiting to upload will not be saved.", nullptr, waiting),
                         QMessageBox::Cancel);
    const QAbstractButton *discard
        = question.addButton(tr("Discard"), QMessageBox::DestructiveRole);
    // Cancel is the default, so Enter does not discard.
    question.setDefaultButton(QMessageBox::Cancel);
    question.exec();
    // exec runs an event loop in which the outbox may be destroyed, so the QPointer is checked
    // again.
    if (question.clickedButton() == discard && m_outbox)
        m_outbox->discardWaiting();
}
