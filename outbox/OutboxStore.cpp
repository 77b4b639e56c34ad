#include "outbox/OutboxStore.h"

#include "common/Log.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <algorithm>

namespace {

const QString databaseName = QStringLiteral("outbox.sqlite");
const QString filesFolder = QStringLiteral("files");
constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions ownerOnlyFolder = ownerOnlyFile | QFileDevice::ExeOwner;

// The database's schema, one step per version: a database at version n has had the first n
// steps applied (PRAGMA user_version). Steps are only ever appended; an older database is brought
// up to date step by step when it is opened.
const QStringList schemaSteps = {
    // 1: the entries of dropped items. Databases made before versions were counted hold this
    // table already at version 0, hence IF NOT EXISTS.
    QStringLiteral(
        "CREATE TABLE IF NOT EXISTS entries ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT NOT NULL, project_id TEXT, "
        "kind TEXT NOT NULL, item_id TEXT, object_path TEXT, file_name TEXT, mime_type TEXT, "
        "source_path TEXT, source_size INTEGER, source_modified_ns INTEGER, kept_name TEXT, "
        "link_text TEXT, state TEXT NOT NULL, attempts INTEGER NOT NULL, last_error TEXT, "
        "next_attempt_at INTEGER NOT NULL, link_sent_at INTEGER, created_at INTEGER NOT NULL)"),
    // 2: the history of recent saves (HistoryStore), with what the backend knows each by.
    QStringLiteral(
        "CREATE TABLE IF NOT EXISTS history ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT NOT NULL, entry_id INTEGER, "
        "kind TEXT NOT NULL, name TEXT NOT NULL, project_id TEXT, saved_at INTEGER NOT NULL, "
        "outcome TEXT NOT NULL, reason TEXT, item_id TEXT, object_path TEXT, local_path TEXT, "
        "link_text TEXT, removal_attempts INTEGER NOT NULL DEFAULT 0, next_removal_at INTEGER)"),
    // 3: a large file's resumable upload, once made: its address and the bytes the server
    // confirmed.
    QStringLiteral("ALTER TABLE entries ADD COLUMN upload_url TEXT; "
                   "ALTER TABLE entries ADD COLUMN upload_offset INTEGER"),
};

const QString entryColumns = QStringLiteral(
    "user_id, project_id, kind, item_id, object_path, file_name, mime_type, source_path, "
    "source_size, source_modified_ns, kept_name, link_text, state, attempts, last_error, "
    "next_attempt_at, link_sent_at, created_at, upload_url, upload_offset");
constexpr int entryColumnCount = 20;

} // namespace

QString OutboxStore::kindName(OutboxEntry::Kind kind)
{
    switch (kind) {
    case OutboxEntry::Kind::File:
        return QStringLiteral("file");
    case OutboxEntry::Kind::Link:
        return QStringLiteral("link");
    case OutboxEntry::Kind::Picture:
        return QStringLiteral("picture");
    }
    Q_UNREACHABLE();
}

std::optional<OutboxEntry::Kind> OutboxStore::kindNamed(const QString &name)
{
    for (auto kind :
         {OutboxEntry::Kind::File, OutboxEntry::Kind::Link, OutboxEntry::Kind::Picture}) {
        if (kindName(kind) == name)
            return kind;
    }
    return std::nullopt;
}

namespace {

QVariant optionalText(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant(QMetaType::fromType<QString>());
}

QVariant optionalNumber(const std::optional<qint64> &number)
{
    return number ? QVariant(*number) : QVariant(QMetaType::fromType<qint64>());
}

QVariant optionalTime(const std::optional<QDateTime> &time)
{
    return optionalNumber(time ? std::optional(time->toMSecsSinceEpoch()) : std::nullopt);
}

// Binds the entry's columns in the order of entryColumns.
void bindEntry(QSqlQuery &query, const OutboxEntry &entry)
{
    query.addBindValue(entry.userId);
    query.addBindValue(optionalText(entry.projectId));
    query.addBindValue(OutboxStore::kindName(entry.kind));
    query.addBindValue(entry.plan.itemId);
    query.addBindValue(entry.plan.objectPath);
    query.addBindValue(entry.fileName);
    query.addBindValue(entry.type.mimeType);
    query.addBindValue(entry.sourcePath);
    query.addBindValue(
        optionalNumber(entry.sourceStamp ? std::optional(entry.sourceStamp->size) : std::nullopt));
    query.addBindValue(optionalNumber(
        entry.sourceStamp ? std::optional(entry.sourceStamp->modifiedNs) : std::nullopt));
    query.addBindValue(entry.keptName);
    query.addBindValue(entry.linkText);
    query.addBindValue(entry.state == OutboxEntry::State::Sending ? QStringLiteral("sending")
                                                                  : QStringLiteral("waiting"));
    query.addBindValue(entry.attempts);
    query.addBindValue(entry.lastError);
    query.addBindValue(entry.nextAttemptAt.toMSecsSinceEpoch());
    query.addBindValue(optionalTime(entry.linkSentAt));
    query.addBindValue(entry.createdAt.toMSecsSinceEpoch());
    query.addBindValue(optionalText(
        entry.upload ? std::optional(entry.upload->uploadURL.toString(QUrl::FullyEncoded))
                     : std::nullopt));
    query.addBindValue(
        optionalNumber(entry.upload ? std::optional(entry.upload->offset) : std::nullopt));
}

std::optional<qint64> numberOrNothing(const QVariant &value)
{
    return value.isNull() ? std::nullopt : std::optional(value.toLongLong());
}

// The entry in the query's current row; nothing for a row this version cannot read.
std::optional<OutboxEntry> entryOf(const QSqlQuery &query)
{
    const QSqlRecord row = query.record();
    const auto value = [&row](const char *name) { return row.value(QLatin1String(name)); };
    const std::optional<OutboxEntry::Kind> kind = OutboxStore::kindNamed(value("kind").toString());
    if (!kind)
        return std::nullopt;
    OutboxEntry entry;
    entry.id = value("id").toLongLong();
    entry.userId = value("user_id").toString();
    if (!value("project_id").isNull())
        entry.projectId = value("project_id").toString();
    entry.kind = *kind;
    entry.plan = {value("item_id").toString(), value("object_path").toString()};
    entry.fileName = value("file_name").toString();
    // The extension is the one the object path was planned with.
    const QString objectPath = entry.plan.objectPath;
    const qsizetype dot = objectPath.lastIndexOf(QLatin1Char('.'));
    entry.type = MediaType::kept(value("mime_type").toString(),
                                 dot < 0 ? QString() : objectPath.mid(dot + 1));
    entry.sourcePath = value("source_path").toString();
    const std::optional<qint64> size = numberOrNothing(value("source_size"));
    const std::optional<qint64> modified = numberOrNothing(value("source_modified_ns"));
    if (size && modified)
        entry.sourceStamp = LocalFile::Stamp{*size, *modified};
    entry.keptName = value("kept_name").toString();
    entry.linkText = value("link_text").toString();
    entry.state = value("state").toString() == QLatin1String("sending")
        ? OutboxEntry::State::Sending
        : OutboxEntry::State::Waiting;
    entry.attempts = value("attempts").toInt();
    entry.lastError = value("last_error").toString();
    entry.nextAttemptAt = QDateTime::fromMSecsSinceEpoch(value("next_attempt_at").toLongLong());
    if (const auto sent = numberOrNothing(value("link_sent_at")))
        entry.linkSentAt = QDateTime::fromMSecsSinceEpoch(*sent);
    entry.createdAt = QDateTime::fromMSecsSinceEpoch(value("created_at").toLongLong());
    const QUrl uploadURL(value("upload_url").toString(), QUrl::StrictMode);
    if (uploadURL.isValid() && !uploadURL.isEmpty())
        entry.upload = UploadControl::ResumePoint{uploadURL, value("upload_offset").toLongLong()};
    return entry;
}

bool makeOwnerOnlyFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, ownerOnlyFolder);
}

// Why a database could not be used.
enum class OpenProblem { None, Unreadable, NewerSchema, Locked, NoSpace };

// Locked (SQLITE_BUSY, SQLITE_LOCKED) when another process held the database for the whole
// busy time-out; otherwise unreadable.
OpenProblem problemOf(const QSqlQuery &query)
{
    const QString code = query.lastError().nativeErrorCode();
    if (code == QLatin1String("5") || code == QLatin1String("6"))
        return OpenProblem::Locked;
    return code == QLatin1String("13") ? OpenProblem::NoSpace : OpenProblem::Unreadable;
}

// Brings the database's schema from version up to the one this build knows, each step in a
// transaction of its own.
OpenProblem migrateSchema(QSqlDatabase &database, int version)
{
    QSqlQuery query(database);
    for (int step = version; step < schemaSteps.size(); ++step) {
        if (!database.transaction())
            return OpenProblem::Unreadable;
        // A step may be several statements; SQLite runs one at a time.
        const QStringList statements = schemaSteps.at(step).split(u';', Qt::SkipEmptyParts);
        const bool applied = std::all_of(
            statements.cbegin(), statements.cend(),
            [&query](const QString &statement) { return query.exec(statement.trimmed()); });
        if (!applied || !query.exec(QStringLiteral("PRAGMA user_version = %1").arg(step + 1))
            || !database.commit()) {
            const OpenProblem problem = problemOf(query);
            database.rollback();
            return problem;
        }
    }
    return OpenProblem::None;
}

// Runs the statements that make a usable database. A newer build's database is left exactly
// as it was: its version is read before anything is written.
OpenProblem prepareDatabase(QSqlDatabase &database)
{
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next())
        return problemOf(query);
    if (query.value(0).toString() != QLatin1String("ok"))
        return OpenProblem::Unreadable;
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return problemOf(query);
    const int version = query.value(0).toInt();
    query.finish();
    if (version > schemaSteps.size())
        return OpenProblem::NewerSchema;
    // The write-ahead log commits without waiting for the disk at every write and still keeps
    // every committed entry when the process dies.
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL"))
        || !query.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
        return problemOf(query);
    return migrateSchema(database, version);
}

// The database file is made owner-only before SQLite opens it: its journal files take the
// same permissions.
bool createOwnerOnly(const QString &path)
{
    QFile file(path);
    if (!file.exists() && !file.open(QIODevice::WriteOnly))
        return false;
    return file.setPermissions(ownerOnlyFile);
}

OpenProblem openDatabase(const QString &connectionName, const QString &path)
{
    if (!createOwnerOnly(path))
        return OpenProblem::Unreadable;
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    database.setDatabaseName(path);
    if (!database.open())
        return OpenProblem::Unreadable;
    return prepareDatabase(database);
}

void closeDatabase(const QString &connectionName)
{
    {
        QSqlDatabase database = QSqlDatabase::database(connectionName, false);
        database.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

// Moves the database aside under a time stamp, its write-ahead log with it: the log may hold
// committed entries, and SQLite finds it beside the moved file by its name. The shared-memory
// index is rebuilt from the log and is only removed.
void moveAside(const QString &path)
{
    const QString aside = path + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
    QFile::rename(path, aside);
    QFile::rename(path + QLatin1String("-wal"), aside + QLatin1String("-wal"));
    QFile::remove(path + QLatin1String("-shm"));
}

// SQLite reports a full disk as such only for some writes; others, such as growing the
// write-ahead log's index, fail as plain I/O errors.
bool isNearlyFull(const QString &folder)
{
    constexpr qint64 roomForAnOpen = 1024 * 1024;
    const QStorageInfo storage(folder);
    return storage.isValid() && storage.bytesAvailable() < roomForAnOpen;
}

QString movedAsideReason(OpenProblem problem)
{
    switch (problem) {
    case OpenProblem::NewerSchema:
        return QStringLiteral("the outbox database comes from a newer version of stowy");
    case OpenProblem::Locked:
        return QStringLiteral("the outbox database is locked by another process");
    case OpenProblem::None:
    case OpenProblem::Unreadable:
    case OpenProblem::NoSpace:
        break;
    }
    return QStringLiteral("the outbox database could not be read");
}

// The databases moved aside in folder that have not been brought back yet, oldest first.
QStringList movedAsideDatabases(const QString &folder)
{
    static const QRegularExpression asideName(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(databaseName) + QStringLiteral("\\.unreadable-\\d{14}")));
    QStringList paths;
    const QStringList names = QDir(folder).entryList(
        {databaseName + QStringLiteral(".unreadable-*")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (asideName.match(name).hasMatch())
            paths.append(folder + u'/' + name);
    }
    return paths;
}

// What a database moved aside holds of waiting entries.
struct AsideEntries
{
    enum class Read { Whole, Locked, Unreadable };
    Read read = Read::Unreadable;
    QList<OutboxEntry> entries;
    // Rows that this build cannot read or send as they were dropped; -1 when they cannot be
    // counted either.
    int unreadable = 0;
};

// An entry that can be sent as it was planned: its user, and a file's or picture's item id and
// object path, or a link's text.
bool isWhole(const OutboxEntry &entry)
{
    if (entry.userId.isEmpty())
        return false;
    if (entry.kind == OutboxEntry::Kind::Link)
        return !entry.linkText.isEmpty();
    return !entry.plan.itemId.isEmpty() && !entry.plan.objectPath.isEmpty();
}

int countEntries(QSqlQuery &query)
{
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM entries")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

AsideEntries readAsideEntries(QSqlDatabase &database)
{
    AsideEntries aside;
    QSqlQuery query(database);
    // Columns of an older schema are missing there, and read as empty.
    QStringList present;
    if (query.exec(QStringLiteral("PRAGMA table_info(entries)"))) {
        while (query.next())
            present.append(query.value(1).toString());
    }
    if (present.isEmpty()) {
        aside.read = problemOf(query) == OpenProblem::Locked ? AsideEntries::Read::Locked
                                                             : AsideEntries::Read::Unreadable;
        aside.unreadable = -1;
        return aside;
    }
    QStringList columns;
    for (const QString &column : entryColumns.split(QStringLiteral(", "))) {
        columns.append(present.contains(column) ? column : QStringLiteral("NULL AS ") + column);
    }
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT id, %1 FROM entries ORDER BY id")
                        .arg(columns.join(QStringLiteral(", "))))) {
        aside.read = problemOf(query) == OpenProblem::Locked ? AsideEntries::Read::Locked
                                                             : AsideEntries::Read::Unreadable;
        aside.unreadable = countEntries(query);
        return aside;
    }
    int rows = 0;
    while (query.next()) {
        ++rows;
        std::optional<OutboxEntry> entry = entryOf(query);
        if (entry && isWhole(*entry))
            aside.entries.append(std::move(*entry));
        else
            ++aside.unreadable;
    }
    // A damaged page ends the rows early: those after it are counted where they can be.
    if (query.lastError().isValid()) {
        const int all = countEntries(query);
        aside.unreadable += all < 0 ? 0 : std::max(0, all - rows);
    }
    aside.read = AsideEntries::Read::Whole;
    return aside;
}

AsideEntries readAside(const QString &path)
{
    const QString connectionName
        = QStringLiteral("outbox-aside-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    AsideEntries aside;
    {
        QSqlDatabase database
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        database.setDatabaseName(path);
        // A database still locked is left for a later start, without holding this one up.
        database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        if (database.open())
            aside = readAsideEntries(database);
        else
            aside.unreadable = -1;
    }
    closeDatabase(connectionName);
    return aside;
}

// Marks a database moved aside as brought back, its write-ahead log with it.
void markBroughtBack(const QString &path)
{
    const QString done = path + QStringLiteral(".done");
    QFile::remove(done);
    QFile::rename(path, done);
    QFile::remove(done + QLatin1String("-wal"));
    QFile::rename(path + QLatin1String("-wal"), done + QLatin1String("-wal"));
    QFile::remove(path + QLatin1String("-shm"));
}

} // namespace

std::unique_ptr<OutboxStore> OutboxStore::open(const QString &folder)
{
    if (!makeOwnerOnlyFolder(folder) || !makeOwnerOnlyFolder(folder + u'/' + filesFolder)) {
        stowyLog(QStringLiteral("the outbox folder cannot be written; drops are saved without it"));
        return nullptr;
    }
    // Those of earlier starts only: one moved aside now may still be locked by its process.
    const QStringList movedAside = movedAsideDatabases(folder);
    const QString path = folder + u'/' + databaseName;
    const QString connectionName
        = QStringLiteral("outbox-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (const OpenProblem problem = openDatabase(connectionName, path);
        problem != OpenProblem::None) {
        closeDatabase(connectionName);
        // A full disk damages nothing: the database stays for a start with room to spare.
        if (problem == OpenProblem::NoSpace || isNearlyFull(folder)) {
            stowyLog(QStringLiteral("the outbox folder is full; drops are saved without it"));
            return nullptr;
        }
        if (!QFileInfo(path).isWritable() || !QFileInfo(folder).isWritable()) {
            stowyLog(QStringLiteral(
                "the outbox database cannot be written; drops are saved without it"));
            return nullptr;
        }
        // The files its entries were sent from stay in "files/", for the moved database.
        moveAside(path);
        stowyLog(movedAsideReason(problem)
                 + QStringLiteral("; it was moved aside and a new one made"));
        if (openDatabase(connectionName, path) != OpenProblem::None) {
            closeDatabase(connectionName);
            stowyLog(
                QStringLiteral("the outbox database cannot be made; drops are saved without it"));
            return nullptr;
        }
    }
    std::unique_ptr<OutboxStore> store(new OutboxStore(folder, connectionName));
    for (const QString &aside : movedAside)
        store->bringBack(aside);
    return store;
}

void OutboxStore::bringBack(const QString &path)
{
    AsideEntries aside = readAside(path);
    if (aside.read == AsideEntries::Read::Locked) {
        stowyLog(QStringLiteral("an outbox database moved aside is still locked; its waiting items "
                                "are brought back at a later start"));
        return;
    }
    // Those already here (brought back before the database could be marked) are not added again:
    // files and pictures by their item id, links by their user, text and time.
    QSet<QString> itemIds;
    QSet<QString> links;
    const auto linkKey = [](const OutboxEntry &entry) {
        return entry.userId + u'\n' + QString::number(entry.createdAt.toMSecsSinceEpoch()) + u'\n'
            + entry.linkText;
    };
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT id, %1 FROM entries").arg(entryColumns))) {
        stowyLog(QStringLiteral("the outbox database cannot be read; waiting items moved aside are "
                                "brought back at a later start"));
        return;
    }
    while (query.next()) {
        if (const std::optional<OutboxEntry> here = entryOf(query)) {
            if (here->kind == OutboxEntry::Kind::Link)
                links.insert(linkKey(*here));
            else
                itemIds.insert(here->plan.itemId);
        }
    }
    QList<OutboxEntry> missing;
    for (OutboxEntry &entry : aside.entries) {
        const bool here = entry.kind == OutboxEntry::Kind::Link
            ? links.contains(linkKey(entry))
            : itemIds.contains(entry.plan.itemId);
        if (!here) {
            entry.id = 0;
            missing.append(std::move(entry));
        }
    }
    if (!missing.isEmpty() && !add(missing)) {
        stowyLog(QStringLiteral("the outbox cannot be written; waiting items moved aside are "
                                "brought back at a later start"));
        return;
    }
    markBroughtBack(path);
    if (aside.unreadable > 0)
        m_unreadableWaitingCount += aside.unreadable;
    if (aside.read == AsideEntries::Read::Unreadable && aside.unreadable < 0) {
        stowyLog(QStringLiteral("an outbox database moved aside cannot be read; its waiting items "
                                "are not brought back"));
        return;
    }
    QString line = QStringLiteral("%1 waiting item(s) of an outbox database moved aside were "
                                  "brought back")
                       .arg(missing.size());
    if (aside.unreadable > 0)
        line += QStringLiteral("; %1 could not be read").arg(aside.unreadable);
    stowyLog(line);
}

OutboxStore::OutboxStore(QString folder, QString connectionName)
    : m_folder(std::move(folder))
    , m_connectionName(std::move(connectionName))
{
}

OutboxStore::~OutboxStore()
{
    closeDatabase(m_connectionName);
}

QString OutboxStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/stowy");
}

QSqlDatabase OutboxStore::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

bool OutboxStore::add(QList<OutboxEntry> &entries)
{
    QSqlDatabase db = database();
    if (!db.transaction())
        return false;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO entries (%1) VALUES (?%2)")
                      .arg(entryColumns, QStringLiteral(", ?").repeated(entryColumnCount - 1)));
    QList<qint64> ids;
    for (const OutboxEntry &entry : std::as_const(entries)) {
        bindEntry(query, entry);
        if (!query.exec()) {
            db.rollback();
            return false;
        }
        ids.append(query.lastInsertId().toLongLong());
    }
    if (!db.commit()) {
        db.rollback();
        return false;
    }
    for (qsizetype i = 0; i < entries.size(); ++i)
        entries[i].id = ids.at(i);
    return true;
}

bool OutboxStore::update(const OutboxEntry &entry)
{
    QSqlQuery query(database());
    QString assignments = entryColumns;
    assignments.replace(QStringLiteral(", "), QStringLiteral(" = ?, "));
    query.prepare(QStringLiteral("UPDATE entries SET %1 = ? WHERE id = ?").arg(assignments));
    bindEntry(query, entry);
    query.addBindValue(entry.id);
    return query.exec();
}

void OutboxStore::remove(const OutboxEntry &entry)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("DELETE FROM entries WHERE id = ?"));
    query.addBindValue(entry.id);
    query.exec();
    if (!entry.keptName.isEmpty())
        QFile::remove(keptPath(entry.keptName));
}

std::optional<OutboxEntry> OutboxStore::find(qint64 id) const
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT id, %1 FROM entries WHERE id = ?").arg(entryColumns));
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return std::nullopt;
    return entryOf(query);
}

QList<OutboxEntry> OutboxStore::entriesOf(const QString &userId) const
{
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT id, %1 FROM entries WHERE user_id = ? ORDER BY id")
                      .arg(entryColumns));
    query.addBindValue(userId);
    QList<OutboxEntry> entries;
    if (!query.exec())
        return entries;
    while (query.next()) {
        if (std::optional<OutboxEntry> entry = entryOf(query))
            entries.append(std::move(*entry));
    }
    return entries;
}

int OutboxStore::waitingCountOf(const QString &userId) const
{
    QSqlQuery query(database());
    query.prepare(
        QStringLiteral("SELECT COUNT(*) FROM entries WHERE user_id = ? AND attempts > 0"));
    query.addBindValue(userId);
    return query.exec() && query.next() ? query.value(0).toInt() : 0;
}

QString OutboxStore::keptPath(const QString &folder, const QString &keptName)
{
    return folder + u'/' + filesFolder + u'/' + keptName;
}

std::optional<QString> OutboxStore::keepBytes(const QString &folder, const QByteArray &bytes,
                                              const QString &extension)
{
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + u'.' + extension;
    QSaveFile file(keptPath(folder, name));
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(ownerOnlyFile)
        || file.write(bytes) != bytes.size() || !file.commit())
        return std::nullopt;
    return name;
}

std::optional<QString> OutboxStore::keepCopy(const QString &folder, const QString &sourcePath,
                                             const LocalFile::Stamp &stamp, bool *changed)
{
    *changed = false;
    QFile source(sourcePath);
    if (LocalFile::Stamp::ofPath(sourcePath) != stamp || !source.open(QIODevice::ReadOnly)) {
        *changed = true;
        return std::nullopt;
    }
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSaveFile copy(keptPath(folder, name));
    if (!copy.open(QIODevice::WriteOnly) || !copy.setPermissions(ownerOnlyFile))
        return std::nullopt;
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    qint64 copied = 0;
    for (;;) {
        const qint64 count = source.read(buffer.data(), buffer.size());
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        if (copy.write(buffer.constData(), count) != count)
            return std::nullopt;
        copied += count;
    }
    if (copied != stamp.size || LocalFile::Stamp::ofPath(sourcePath) != stamp) {
        *changed = true;
        return std::nullopt;
    }
    if (!copy.commit())
        return std::nullopt;
    return name;
}
