#pragma once

#include "outbox/OutboxEntry.h"
#include "saving/LocalFile.h"

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <memory>
#include <optional>

// The outbox on disk: an SQLite database of entries and, beside it in "files/", the pictures and
// file copies that entries are sent from. The folder and all in it are the user's alone.
//
// Writes are committed before they return, so an entry survives the app quitting or crashing at
// any point after add(). Main thread only, but for the kept-file helpers, which are static and
// may run on any thread.
class OutboxStore
{
public:
    // Opens the outbox in folder, making it when it is not there. A database that cannot be read
    // is moved aside and a new one made. Nothing when the folder or the database cannot be
    // written (one log line says why).
    //
    // The waiting entries of databases moved aside at an earlier start (locked then, or from a
    // newer build) are brought back into this one once, as they were (item ids and object paths
    // too), but for those already here; one log line per database says how many.
    static std::unique_ptr<OutboxStore> open(const QString &folder);
    ~OutboxStore();
    OutboxStore(const OutboxStore &) = delete;
    OutboxStore &operator=(const OutboxStore &) = delete;

    // $XDG_DATA_HOME/stowy
    static QString defaultFolder();
    QString folder() const { return m_folder; }
    // How many waiting entries of databases moved aside could not be read back at this open.
    int unreadableWaitingCount() const { return m_unreadableWaitingCount; }

    // Adds entries in one transaction and gives each its id; false when nothing could be written.
    bool add(QList<OutboxEntry> &entries);
    bool update(const OutboxEntry &entry);
    // Removes the entry and its kept file.
    void remove(const OutboxEntry &entry);
    std::optional<OutboxEntry> find(qint64 id) const;
    // userId's entries, oldest first.
    QList<OutboxEntry> entriesOf(const QString &userId) const;
    // How many of userId's entries have been tried and wait for another attempt.
    int waitingCountOf(const QString &userId) const;

    // The database, for the tables kept beside the entries (main thread only).
    QSqlDatabase database() const;
    // How an entry's kind is written in the database, and back.
    static QString kindName(OutboxEntry::Kind kind);
    static std::optional<OutboxEntry::Kind> kindNamed(const QString &name);

    // Where a kept file of that name lies.
    static QString keptPath(const QString &folder, const QString &keptName);
    QString keptPath(const QString &keptName) const { return keptPath(m_folder, keptName); }
    // Writes bytes into a new kept file (owner-only) with the given extension; its name, or
    // nothing when it could not be written whole.
    static std::optional<QString> keepBytes(const QString &folder, const QByteArray &bytes,
                                            const QString &extension);
    // Copies the file at sourcePath into a new kept file, provided its size and modification
    // time are still stamp's before and after the copy. Its name, or nothing (changed is set when
    // the file differed from stamp or is gone; otherwise the copy could not be written).
    static std::optional<QString> keepCopy(const QString &folder, const QString &sourcePath,
                                           const LocalFile::Stamp &stamp, bool *changed);

private:
    OutboxStore(QString folder, QString connectionName);
    // Brings back the waiting entries of the database moved aside at path.
    void bringBack(const QString &path);

    QString m_folder;
    QString m_connectionName;
    int m_unreadableWaitingCount = 0;
};
