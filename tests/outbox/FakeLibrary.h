#pragma once

#include "support/ScriptedHttpServer.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

// A backend for saving that keeps what it is sent, as the hosted one does: stored objects,
// items, filings into projects, link items made by the procedures. Uploads of an object that
// exists are answered with the storage service's 409 "Duplicate", inserts of a row whose key
// exists with the database's 23505. Each user signs in with any code; the user id follows from
// the address.
//
// Faults are scripted per request path: a request whose path starts with a fault's prefix takes
// the first such fault, which is then used up.
class FakeLibrary
{
public:
    struct Fault
    {
        enum class Kind {
            Status, // answered with status and a JSON error, nothing kept
            LoseReply, // kept, but the connection closes before the reply
            HoldReply, // kept, and the reply waits for a minute
        };
        QByteArray pathPrefix;
        Kind kind = Kind::Status;
        int status = 503;
    };

    struct LinkItem
    {
        QString id;
        QString userId;
        QString url;
        QString canonical;
        QString createdAt; // ISO 8601, UTC
    };

    FakeLibrary();

    static QString userIdFor(const QString &email);

    void fail(QByteArray pathPrefix, int status, int times = 1);
    void loseReply(QByteArray pathPrefix);
    void holdReply(QByteArray pathPrefix);

    // Requests whose path starts with prefix, so far.
    qsizetype requestsTo(const QByteArray &prefix) const;
    // The save requests so far, one word each: "upload", "items", "project_items", a
    // procedure's name, "lookup" for a read of items, and for resumable uploads "create",
    // "piece", "offset" (HEAD) and "end" (DELETE).
    QStringList saveRequests() const;

    QSet<QString> objects; // paths inside the bucket
    QHash<QString, QString> items; // id -> user id
    QSet<QPair<QString, QString>> filings; // (project id, item id)
    QList<LinkItem> linkItems;
    // The bytes of objects that came as resumable uploads.
    QHash<QString, QByteArray> objectBytes;

    TestSupport::ScriptedHttpServer server;

private:
    TestSupport::ScriptedReply answer(const TestSupport::RecordedRequest &request);
    TestSupport::ScriptedReply keep(const TestSupport::RecordedRequest &request,
                                    const QString &userId);
    TestSupport::ScriptedReply keepResumable(const TestSupport::RecordedRequest &request);
    std::optional<Fault> takeFault(const QByteArray &path);

    struct ResumableUpload
    {
        QString name;
        qint64 length = 0;
        QByteArray bytes;
    };

    QList<Fault> m_faults;
    QHash<QByteArray, ResumableUpload> m_resumable;
    int m_finishedUploads = 0;
};
