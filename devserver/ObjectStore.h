#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>
#include <stdexcept>

namespace DevServer {

class Clock;
class Database;

struct StoredObject
{
    QString id;
    QString bucket;
    QString name; // the path inside the bucket
    QString owner;
    QString mimeType;
    QString cacheControl;
    qint64 size = 0;
};

// A file of the objects folder could not be written or read.
class ObjectFileFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Stored objects: their bytes as files under <root>/<bucket>/<name>, written atomically, and
// their records in the database.
class ObjectStore
{
public:
    ObjectStore(Database &database, const Clock &clock, QString root);

    // Whether name can be a stored path: non-empty segments split by "/", none "." or "..",
    // no control characters or backslashes, at most 1024 characters.
    static bool isValidName(const QString &name);

    std::optional<StoredObject> find(const QString &bucket, const QString &name);
    // Writes (or replaces, keeping the id) an object; bucket and name must be valid.
    // Throws ObjectFileFailure when the file cannot be written; the record is then unchanged.
    StoredObject put(const QString &bucket, const QString &name, const QString &owner,
                     const QString &mimeType, const QString &cacheControl, QByteArrayView data);
    QByteArray read(const StoredObject &object) const;
    // Deletes the object's record and file. Throws ObjectFileFailure when the file stays; the
    // record then stays too.
    void remove(const StoredObject &object);

private:
    QString filePath(const QString &bucket, const QString &name) const;

    Database &m_database;
    const Clock &m_clock;
    QString m_root;
};

} // namespace DevServer
