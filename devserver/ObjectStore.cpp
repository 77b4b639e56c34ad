/*
 * Keeps each object in two places: a row in the objects table with its metadata, and its bytes in
 * a file at root, bucket and name joined. put and remove change both inside one database
 * transaction, which is committed only after the file step has succeeded, so an ObjectFileFailure
 * thrown on the way leaves it uncommitted. Every file access goes through filePath, which rechecks
 * both names and that the path lies under the root. Callers find a record first and then read its
 * file.
 */
#include "devserver/ObjectStore.h"

#include "devserver/Clock.h"
#include "devserver/Database.h"
#include "devserver/Secrets.h"
#include "devserver/Users.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace DevServer {

// The root is cleaned once here so that the prefix test in filePath compares like with like, e.g.
// "/data/objects/" becomes "/data/objects".
ObjectStore::ObjectStore(Database &database, const Clock &clock, QString root)
    : m_database(database)
    , m_clock(clock)
    , m_root(QDir::cleanPath(std::move(root)))
{
}

bool ObjectStore::isValidName(const QString &name)
{
    if (name.isEmpty() || name.size() > 1024)
        return false;
    // Splitting on "/" turns a leading, trailing or doubled slash into an empty segment, so "a//b"
    // and "/a" fail while "a/b.png" passes.
    for (const QString &segment : name.split(u'/')) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
        for (const QChar c : segment) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'\\')
                return false;
        }
    }
    return true;
}

std::optional<StoredObject> ObjectStore::find(const QString &bucket, const QString &name)
{
    const auto row = m_database.row(
        QStringLiteral("SELECT id, owner, mime_type, cache_control, size FROM objects "
                       "WHERE bucket = ? AND name = ?"),
        {bucket, name});
    if (!row)
        return std::nullopt;
    return StoredObject {row->value(QStringLiteral("id")).toString(),
                         bucket,
                         name,
                         row->value(QStringLiteral("owner")).toString(),
                         row->value(QStringLiteral("mime_type")).toString(),
                         row->value(QStringLiteral("cache_control")).toString(),
                         row->value(QStringLiteral("size")).toLongLong()};
}

StoredObject ObjectStore::put(const QString &bucket, const QString &name, const QString &owner,
                              const QString &mimeType, const QString &cacheControl,
                              QByteArrayView data)
{
    const QString now = isoTime(m_clock.nowMs());
    // Replacing an existing object reuses its id; only a new object gets a fresh UUID.
    const auto existing = find(bucket, name);
    const StoredObject object {existing ? existing->id : Secrets::newUuid(),
                               bucket,
                               name,
                               owner,
                               mimeType,
                               cacheControl,
                               data.size()};

    // The record waits for the file: a failed write leaves neither changed.
    Database::Transaction transaction(m_database);
    // On a clash of bucket and name the row is updated in place, which keeps its id and created_at
    // and moves updated_at to now.
    m_database.run(
        QStringLiteral("INSERT INTO objects (id, bucket, name, owner, mime_type, "
                       "cache_control, size, created_at, updated_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
                       "ON CONFLICT (bucket, name) DO UPDATE SET owner = excluded.owner, "
                       "mime_type = excluded.mime_type, "
                       "cache_control = excluded.cache_control, size = excluded.size, "
                       "updated_at = excluded.updated_at"),
        {object.id, bucket, name, owner, mimeType, cacheControl, object.size, now, now});

    const QString path = filePath(bucket, name);
    // mkpath creates every missing folder of a nested name, e.g. bucket/u/1 for "u/1/a.png".
    if (!QDir().mkpath(QFileInfo(path).path()))
        throw ObjectFileFailure("cannot create the object's folder");
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write keeps the old bytes at the path.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data.data(), data.size()) != data.size()
        || !file.commit())
        throw ObjectFileFailure(file.errorString().toStdString());
    transaction.commit();
    return object;
}

QByteArray ObjectStore::read(const StoredObject &object) const
{
    QFile file(filePath(object.bucket, object.name));
    if (!file.open(QIODevice::ReadOnly))
        throw ObjectFileFailure(file.errorString().toStdString());
    return file.readAll();
}

void ObjectStore::remove(const StoredObject &object)
{
    Database::Transaction transaction(m_database);
    // The row is deleted first but stays uncommitted until the file is gone. A file that is
    // already missing counts as removed.
    m_database.run(QStringLiteral("DELETE FROM objects WHERE bucket = ? AND name = ?"),
                   {object.bucket, object.name});
    QFile file(filePath(object.bucket, object.name));
    if (file.exists() && !file.remove())
        throw ObjectFileFailure(file.errorString().toStdString());
    transaction.commit();
}

QString ObjectStore::filePath(const QString &bucket, const QString &name) const
{
    // Example: root "/data/objects", bucket "avatars" and name "u/1.png" give
    // "/data/objects/avatars/u/1.png". The "/" in the prefix test keeps a sibling such as
    // "/data/objects2" from passing.
    const QString path = QDir::cleanPath(m_root + u'/' + bucket + u'/' + name);
    // Names are checked before they get here; this keeps any slip inside the objects folder.
    if (!isValidName(bucket) || !isValidName(name) || !path.startsWith(m_root + u'/'))
        throw ObjectFileFailure("object path outside the objects folder");
    return path;
}

} // namespace DevServer
