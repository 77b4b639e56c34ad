#pragma once

#include "outbox/SaveRecord.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

class Outbox;
class ProjectsStore;
class QMenu;
class SaveHistory;
class SaveRemoval;

// The "Recent" submenu of the tray menu: the signed-in user's newest saves, newest first, each
// with its kind's icon, its name, its project and how long ago it was saved, and a submenu of
// what can be done with it: open it, show it in its folder, copy its link, remove it from stowy,
// or retry or discard it when it failed or waits.
class RecentMenu : public QObject
{
    Q_OBJECT

public:
    static constexpr int shownCount = 10;

    // Where "Open" sends a URL; by default the desktop's handler for it.
    using UrlOpener = std::function<void(const QUrl &)>;
    // Saves a failed item's file or link again, as a new drop would.
    using Resaver = std::function<void(const SaveRecord &)>;
    // Shows a file selected in the file manager.
    using FolderShower = std::function<void(const QString &path)>;

    // All must outlive the menu; projects may be null (no project names are shown).
    RecentMenu(SaveHistory *history, SaveRemoval *removal, Outbox *outbox, ProjectsStore *projects,
               QObject *parent = nullptr);

    void setUrlOpener(UrlOpener openUrl) { m_openUrl = std::move(openUrl); }
    void setResaver(Resaver resave) { m_resave = std::move(resave); }
    void setFolderShower(FolderShower showInFolder) { m_showInFolder = std::move(showInFolder); }
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    // Adds the submenu to menu, when there is anything to show.
    void addTo(QMenu *menu);

    // "just now", "2 min ago", "3 h ago", then the locale's short date.
    static QString relativeTime(const QDateTime &when, const QDateTime &now);

Q_SIGNALS:
    // The rows have changed: the menu that shows them is to be built again.
    void changed();

private:
    void addRow(QMenu *recent, const SaveRecord &record);
    QString rowText(const SaveRecord &record) const;
    QString projectTitle(const std::optional<QString> &projectId) const;
    void confirmRemoval(qint64 recordId, const QString &name);

    QPointer<SaveHistory> m_history;
    QPointer<SaveRemoval> m_removal;
    QPointer<Outbox> m_outbox;
    QPointer<ProjectsStore> m_projects;
    UrlOpener m_openUrl;
    Resaver m_resave;
    FolderShower m_showInFolder;
    std::function<QDateTime()> m_now = [] { return QDateTime::currentDateTimeUtc(); };
};
