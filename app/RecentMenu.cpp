/*
 * Builds the Recent submenu from the save history each time the tray menu asks: one submenu per
 * record, whose actions depend on the record's kind, its outcome and whether its file still
 * exists. Actions reach out through replaceable std::function members (opening, resaving, showing
 * in a folder) or through the outbox, history and removal objects, each checked before use because
 * they are held in QPointers. Changes in the history or the project list are passed on as changed,
 * so the owner rebuilds. The current time comes from m_now, which setClock replaces.
 */
#include "app/RecentMenu.h"

#include "outbox/Outbox.h"
#include "outbox/SaveHistory.h"
#include "outbox/SaveRemoval.h"
#include "projects/ProjectsStore.h"
#include "saving/LinkRecognition.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QIcon>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>

namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");

// Links get the HTML icon; files are judged by the extension of their name alone, so "clip.mp4"
// gets the video icon and anything else, unknown extensions too, the image icon.
QIcon kindIcon(const SaveRecord &record)
{
    if (record.kind == OutboxEntry::Kind::Link)
        return QIcon::fromTheme(QStringLiteral("text-html"));
    const bool video = QMimeDatabase()
                           .mimeTypeForFile(record.name, QMimeDatabase::MatchExtension)
                           .name()
                           .startsWith(QLatin1String("video/"));
    return QIcon::fromTheme(video ? QStringLiteral("video-x-generic")
                                  : QStringLiteral("image-x-generic"));
}

// Whether a file manager answers ShowItems, running or startable by the bus.
bool fileManagerOffersShowItems()
{
    // There is no interface without a session bus.
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return false;
    if (bus->isServiceRegistered(fileManagerService))
        return true;
    // A failed reply counts as no file manager.
    const QDBusReply<QStringList> activatable = bus->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(fileManagerService);
}

void showItemsInFileManager(const QString &path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        fileManagerService, QStringLiteral("/org/freedesktop/FileManager1"), fileManagerService,
        QStringLiteral("ShowItems"));
    // ShowItems takes the items' URIs and a startup id, left empty here; the call is not waited
    // for and its errors go unnoticed.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    QDBusConnection::sessionBus().asyncCall(call);
}

// A menu reads "&" as the mark of a shortcut letter; "&&" shows one "&".
QString menuText(QString text)
{
    // For example "R&D.png" becomes "R&&D.png".
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace

// Defaults for opening and showing in a folder let the menu work without the setters.
RecentMenu::RecentMenu(SaveHistory *history, SaveRemoval *removal, Outbox *outbox,
                       ProjectsStore *projects, QObject *parent)
    : QObject(parent)
    , m_history(history)
    , m_removal(removal)
    , m_outbox(outbox)
    , m_projects(projects)
    , m_openUrl([](const QUrl &url) { QDesktopServices::openUrl(url); })
    , m_showInFolder(showItemsInFileManager)
{
    // A null history or project store is simply not followed.
    if (history)
        connect(history, &SaveHistory::changed, this, &RecentMenu::changed);
    if (projects)
        connect(projects, &ProjectsStore::projectsChanged, this, &RecentMenu::changed);
}

QString RecentMenu::relativeTime(const QDateTime &when, const QDateTime &now)
{
    // For example 59 s gives "just now", 125 s "2 min ago" by integer division, 7300 s "2 h ago",
    // and a day or more the local date; a time after now gives a negative count and "just now".
    const qint64 seconds = when.secsTo(now);
    if (seconds < 60)
        return tr("just now");
    if (seconds < 3600)
        return tr("%n min ago", nullptr, int(seconds / 60));
    if (seconds < 24 * 3600)
        return tr("%n h ago", nullptr, int(seconds / 3600));
    return QLocale().toString(when.toLocalTime().date(), QLocale::ShortFormat);
}

void RecentMenu::addTo(QMenu *menu)
{
    // At most shownCount records; without a history there are none, and then no submenu is added
    // at all.
    const QList<SaveRecord> records
        = m_history ? m_history->recent(shownCount) : QList<SaveRecord>();
    if (records.isEmpty())
        return;
    QMenu *recent = menu->addMenu(tr("Recent"));
    recent->setObjectName(QStringLiteral("recentMenu"));
    for (const SaveRecord &record : records)
        addRow(recent, record);
}

QString RecentMenu::projectTitle(const std::optional<QString> &projectId) const
{
    if (!projectId || !m_projects)
        return QString();
    // An unknown id gives an empty title, so the row shows no project part.
    for (const ProjectRow &project : m_projects->projects()) {
        if (project.id == *projectId)
            return project.title;
    }
    return QString();
}

QString RecentMenu::rowText(const SaveRecord &record) const
{
    // For example "shot.png · Design · 3 min ago · failed"; a saved record gets no status part.
    QStringList parts{record.name};
    const QString project = projectTitle(record.projectId);
    if (!project.isEmpty())
        parts.append(project);
    parts.append(relativeTime(record.savedAt, m_now()));
    switch (record.outcome) {
    case SaveRecord::Outcome::Waiting:
        parts.append(tr("waiting"));
        break;
    case SaveRecord::Outcome::Failed:
        parts.append(tr("failed"));
        break;
    case SaveRecord::Outcome::Cancelled:
        parts.append(tr("discarded"));
        break;
    case SaveRecord::Outcome::Removing:
        parts.append(tr("removing"));
        break;
    case SaveRecord::Outcome::Removed:
        parts.append(tr("removed"));
        break;
    case SaveRecord::Outcome::Saved:
        break;
    }
    // Escaped once, after joining, so an "&" in a name or project title shows as written.
    return menuText(parts.join(QStringLiteral(" · ")));
}

void RecentMenu::addRow(QMenu *recent, const SaveRecord &record)
{
    QMenu *row = recent->addMenu(kindIcon(record), rowText(record));
    // The reason comes first, as a disabled row.
    if (!record.reason.isEmpty())
        row->addAction(menuText(record.reason))->setEnabled(false);

    const bool isLink = record.kind == OutboxEntry::Kind::Link;
    const std::optional<QString> link = isLink ? extractLink(record.linkText) : std::nullopt;
    // Whether the file exists is read from disk at each build.
    const bool fileIsThere = !record.localPath.isEmpty() && QFileInfo::exists(record.localPath);

    QAction *open = row->addAction(tr("Open"));
    open->setEnabled(link || fileIsThere);
    // A link when one was found, else the local file; Open is enabled only when that target
    // exists.
    const QUrl target = link ? QUrl(*link) : QUrl::fromLocalFile(record.localPath);
    connect(open, &QAction::triggered, this, [this, target] {
        if (m_openUrl)
            m_openUrl(target);
    });
    if (!isLink) {
        QAction *show = row->addAction(tr("Show in folder"));
        // Needs the file on disk and a file manager on the bus, asked again for each row on each
        // build.
        show->setEnabled(fileIsThere && fileManagerOffersShowItems());
        connect(show, &QAction::triggered, this, [this, path = record.localPath] {
            if (m_showInFolder)
                m_showInFolder(path);
        });
    }
    if (link) {
        connect(row->addAction(tr("Copy link")), &QAction::triggered, this,
                [text = *link] { QApplication::clipboard()->setText(text); });
    }

    const qint64 id = record.id;
    // Only one branch applies: removal for a record that may be saved, retry and discard for a
    // waiting or a failed one; other outcomes get no actions below Copy link.
    if (record.mayBeSaved()) {
        row->addSeparator();
        connect(row->addAction(tr("Remove from stowy…")), &QAction::triggered, this,
                [this, id, name = record.name] { confirmRemoval(id, name); });
    } else if (record.outcome == SaveRecord::Outcome::Waiting) {
        row->addSeparator();
        // Retry asks the outbox to retry everything waiting, while Discard drops just this entry
        // by its entryId.
        connect(row->addAction(tr("Retry")), &QAction::triggered, this, [this] {
            if (m_outbox)
                m_outbox->retryNow();
        });
        connect(row->addAction(tr("Discard")), &QAction::triggered, this,
                [this, entryId = record.entryId] {
                    if (m_outbox)
                        m_outbox->discard(entryId);
                });
    } else if (record.outcome == SaveRecord::Outcome::Failed) {
        row->addSeparator();
        QAction *retry = row->addAction(tr("Retry"));
        retry->setEnabled(link || fileIsThere);
        // The record is copied into the lambda, since the reference points into the list addTo
        // built, which is gone by the time the row is triggered; once the resave is handed over,
        // the failed record is forgotten.
        connect(retry, &QAction::triggered, this, [this, record] {
            if (m_resave)
                m_resave(record);
            if (m_history)
                m_history->forget(record.id);
        });
        connect(row->addAction(tr("Discard")), &QAction::triggered, this, [this, id] {
            if (m_history)
                m_history->forget(id);
        });
    }
}

void RecentMenu::confirmRemoval(qint64 recordId, const QString &name)
{
    QMessageBox question(QMessageBox::Warning, tr("Remove from stowy?"),
                         tr("“%1” will be deleted from your stowy library.").arg(name),
                         QMessageBox::Cancel);
    // The name is a file's or a link's: shown as written, never read as markup.
    question.setTextFormat(Qt::PlainText);
    const QAbstractButton *remove = question.addButton(tr("Remove"), QMessageBox::DestructiveRole);
    question.setDefaultButton(QMessageBox::Cancel);
    question.exec();
    // exec runs an event loop in which the removal object may be destroyed, so its QPointer is
    // checked after it returns.
    if (question.clickedButton() == remove && m_removal)
        m_removal->remove({recordId});
}
