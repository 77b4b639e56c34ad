#pragma once

#include "saving/MediaType.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class AuthManager;
class BackendClient;
class UploadControl;
class UploadSource;
struct LocalFile;

// What a link save knows besides its link.
struct LinkAttempt
{
    // When the save's first attempt went out; unset: this one is the first, and goes now.
    QDateTime firstSentAt;
    // An earlier attempt may have reached the server, and its reply was lost.
    bool repeated = false;
    // Items other saves are known by: never taken for this save's own.
    QSet<QString> knownItemIds;
    std::function<QDateTime()> now = &QDateTime::currentDateTimeUtc;
};

// Saves one dropped thing to the signed-in user's account. A file or an image is uploaded into
// the bucket "uploads" at "<user id>/<new UUID>.<extension>" and recorded as one row of "items",
// plus one row of "project_items" when it was dropped on a project; a link goes to the
// procedure "save_item", or "save_item_to_project" with a project.
//
// Every operation reads the session afresh; the client keeps nothing between calls. Failures are
// thrown: StowyError, FileReadError (saveFile), or the backend client's errors unchanged. Files
// and images are checked before anything is sent, in this order: the file can be opened and is
// a regular file, a session exists, the size is within the limit, the type is an image or a
// video. Nothing is retried or rolled back: an object uploaded before its row failed stays.
//
// A save can also be made repeatable, for saves that are tried again after a failure: a file or
// picture then writes the object and rows of a plan chosen once, and the backend's "already
// exists" answers for them count as an earlier attempt's work; a link is first looked up among
// the items made since its first attempt that no other save is known by.
//
// Operations run on the main thread, one at a time (the notch's save run awaits each).
class StowyClient : public QObject
{
    Q_OBJECT

public:
    // The most bytes one file or image may have (50 MB).
    static constexpr qint64 uploadLimitBytes = 50 * 1024 * 1024;

    // auth gives the session and the backend client; it must outlive the client's operations.
    explicit StowyClient(AuthManager *auth, QObject *parent = nullptr);

    // What one file or picture writes: its item's id and its object's path, chosen once.
    struct UploadPlan
    {
        QString itemId;
        QString objectPath; // "<user id>/<new UUID>.<extension>"

        friend bool operator==(const UploadPlan &, const UploadPlan &) = default;
    };
    // A new plan for userId's file or picture of type.
    static UploadPlan planUpload(const QString &userId, const MediaType &type);

    // Saves the local file url names, typed by its extension. The file is opened once and sent
    // as it is read; one over the limit is never read.
    QCoro::Task<> saveFile(QUrl url, std::optional<QString> projectId);
    // Saves a file opened already, under its fileName, as type. With a plan, the save writes
    // what the plan names and may repeat an earlier save of the same plan; a plan of another
    // user than the signed-in one fails as notSignedIn, before anything is sent.
    // control, when given, follows and steers the upload of the bytes (see UploadControl).
    QCoro::Task<> saveOpenedFile(LocalFile file, MediaType type, std::optional<QString> projectId,
                                 std::optional<UploadPlan> plan, UploadControl *control = nullptr);
    // Saves bytes held in memory (a dropped image) as filename (may be empty) of type; a plan as
    // for saveOpenedFile.
    QCoro::Task<> upload(QByteArray data, QString filename, MediaType type,
                         std::optional<QString> projectId,
                         std::optional<UploadPlan> plan = std::nullopt,
                         UploadControl *control = nullptr);
    // Saves the first web link in text and answers the id of its item: the one the procedure's
    // reply names, or else the oldest item of the link made since the first attempt that no
    // other save is known by (empty when none is found). Throws StowyError::Code::invalidURL
    // when text holds no link. Repeated, an item an earlier attempt made is taken for this
    // save's work and nothing is made again; with projectId, it is filed there unless it is.
    QCoro::Task<QString> saveLink(QString text, std::optional<QString> projectId,
                                  LinkAttempt attempt = {});

private:
    QCoro::Task<> store(UploadSource data, QString filename, MediaType type,
                        std::optional<QString> projectId, std::optional<UploadPlan> plan,
                        QPointer<UploadControl> control);
    // The oldest item of canonical made since the attempt's first went out that no other save
    // is known by.
    QCoro::Task<std::optional<QString>> ownLinkItem(QString canonical, LinkAttempt attempt);
    // Files the item into the project; a filing that exists already counts.
    QCoro::Task<> fileItem(QString itemId, QString projectId);
    // The backend client for the next request; throws a cancellation when this client or the
    // auth manager went away while an operation waited.
    static BackendClient *backendOf(const QPointer<StowyClient> &client);

    QPointer<AuthManager> m_auth;
};
