/*
 * Saves files, pictures and links for the signed-in account. saveFile, saveOpenedFile and upload
 * all lead into store, which uploads the object to the "uploads" bucket, inserts an "items" row
 * and, when a project is given, a "project_items" row. saveLink finds and canonicalises a link,
 * calls a backend procedure, and on a repeated attempt first looks for an item that an earlier
 * call made. A save given an UploadPlan may be retried: an existing object (409) or an existing
 * row (23505) is then taken as left by an earlier attempt, not as a failure. Backend access goes
 * through backendOf, so a client destroyed during a wait ends the task with a cancelled
 * TransportError.
 */
#include "saving/StowyClient.h"

#include "accounts/AuthManager.h"
#include "backend/BackendClient.h"
#include "backend/BackendErrors.h"
#include "backend/RowQuery.h"
#include "backend/UploadControl.h"
#include "backend/UploadSource.h"
#include "saving/LinkItems.h"
#include "saving/LinkRecognition.h"
#include "saving/LocalFile.h"
#include "saving/SaveRecords.h"
#include "saving/StowyError.h"

#include <QUuid>

namespace {

// Every uploaded object goes into this one bucket.
const QString uploadsBucket = QStringLiteral("uploads");
// Passed to the upload as text, in seconds.
const QString cacheControlSeconds = QStringLiteral("3600");

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The storage service's answer to an object that exists already (upsert off).
bool isExistingObject(const StorageRequestError &error)
{
    // Either the service's statusCode field or the HTTP status marks the conflict.
    return error.statusCode() == QLatin1String("409") || error.httpStatus() == 409;
}

// The database's answer to a row whose key exists already.
bool isExistingRow(const DatabaseError &error)
{
    // 23505 is PostgreSQL's unique_violation code.
    return error.code() == QLatin1String("23505");
}

} // namespace

// auth may be null; every use goes through a check that turns a null into an error.
StowyClient::StowyClient(AuthManager *auth, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
{
}

// Every request is started as a named task and then awaited, so that no temporary has to live
// through a wait inside a co_await expression (GCC 12 destroys such temporaries twice).

StowyClient::UploadPlan StowyClient::planUpload(const QString &userId, const MediaType &type)
{
    // The item id and the object name are separate UUIDs. For user "u" and extension "png" the
    // path is "u/<uuid>.png", which store() later checks by its "u/" prefix.
    return {newId(), userId + u'/' + newId() + u'.' + type.extension};
}

QCoro::Task<> StowyClient::saveFile(QUrl url, std::optional<QString> projectId)
{
    LocalFile file = LocalFile::open(url);
    // No plan and no control, so this is always a fresh save with new ids.
    QCoro::Task<> storing = store(std::move(file.contents), file.fileName, MediaType::ofFile(url),
                                  std::move(projectId), std::nullopt, nullptr);
    co_await storing;
}

QCoro::Task<> StowyClient::saveOpenedFile(LocalFile file, MediaType type,
                                          std::optional<QString> projectId,
                                          std::optional<UploadPlan> plan, UploadControl *control)
{
    QCoro::Task<> storing = store(std::move(file.contents), file.fileName, std::move(type),
                                  std::move(projectId), std::move(plan), control);
    co_await storing;
}

QCoro::Task<> StowyClient::upload(QByteArray data, QString filename, MediaType type,
                                  std::optional<QString> projectId, std::optional<UploadPlan> plan,
                                  UploadControl *control)
{
    // Bytes in memory are wrapped in the same source type as an opened file, so store sees no
    // difference.
    QCoro::Task<> storing = store(UploadSource::fromBytes(std::move(data)), std::move(filename),
                                  std::move(type), std::move(projectId), std::move(plan), control);
    co_await storing;
}

QCoro::Task<> StowyClient::store(UploadSource data, QString filename, MediaType type,
                                 std::optional<QString> projectId, std::optional<UploadPlan> plan,
                                 QPointer<UploadControl> control)
{
    // The session is read once; every row below is written for this user.
    const std::optional<AuthSession> session = m_auth ? m_auth->session() : std::nullopt;
    if (!session)
        throw StowyError(StowyError::Code::notSignedIn);
    // Normalised through QUuid so it has the same form as the prefix planUpload put on the plan's
    // path.
    const QString userId = QUuid::fromString(session->user.id).toString(QUuid::WithoutBraces);
    // What was planned for one account is never written under another's session.
    if (plan && !plan->objectPath.startsWith(userId + u'/'))
        throw StowyError(StowyError::Code::notSignedIn);
    // Size is checked before kind, so an oversized unsupported file reports tooLarge.
    if (data.size() > uploadLimitBytes)
        throw StowyError(StowyError::Code::tooLarge);
    if (!type.kind)
        throw StowyError(StowyError::Code::unsupported);
    const bool isVideo = *type.kind == TypeRegistry::MediaKind::Video;
    const QString mimeType = type.mimeType;
    // Only a planned save may meet what an earlier attempt of it wrote.
    const bool mayRepeat = plan.has_value();
    // Unplanned saves get new ids on every call, so they never meet rows or objects from an
    // earlier attempt.
    const UploadPlan target = mayRepeat ? *plan : planUpload(userId, type);

    // self becomes null if the client is destroyed while a step is awaited; backendOf then throws.
    QPointer<StowyClient> self(this);
    QCoro::Task<UploadedObject> uploading
        = backendOf(self)->uploadObject(uploadsBucket, target.objectPath, std::move(data), mimeType,
                                        cacheControlSeconds, false, control);
    // For a planned save, a conflict means an earlier attempt already uploaded the object, so the
    // save goes on to the row.
    try {
        co_await uploading;
    } catch (const StorageRequestError &error) {
        if (!mayRepeat || !isExistingObject(error))
            throw;
    }

    const QString objectPath = target.objectPath;
    // An empty filename gives the title "Video" or "Image" from the kind.
    const ItemInsert item{
        .id = target.itemId,
        .user_id = userId,
        .kind = isVideo ? QStringLiteral("video") : QStringLiteral("image"),
        .storage_path = objectPath,
        .mime_type = mimeType,
        .title = !filename.isEmpty() ? filename
            : isVideo                ? QStringLiteral("Video")
                                     : QStringLiteral("Image"),
        .status = QStringLiteral("enriched"),
    };
    QCoro::Task<> inserting = backendOf(self)->insertRow(QStringLiteral("items"), item.toJson());
    try {
        co_await inserting;
    } catch (const DatabaseError &error) {
        if (!mayRepeat || !isExistingRow(error))
            throw;
    }
    // Without a project the save ends once the items row exists.
    if (!projectId)
        co_return;

    const ProjectItemInsert filing{
        .project_id = *projectId, .item_id = item.id, .added_by = userId};
    QCoro::Task<> filingInsert
        = backendOf(self)->insertRow(QStringLiteral("project_items"), filing.toJson());
    // As above, a planned retry accepts a filing that an earlier attempt already wrote.
    try {
        co_await filingInsert;
    } catch (const DatabaseError &error) {
        if (!mayRepeat || !isExistingRow(error))
            throw;
    }
}

QCoro::Task<QString> StowyClient::saveLink(QString text, std::optional<QString> projectId,
                                           LinkAttempt attempt)
{
    const std::optional<QString> link = extractLink(text);
    if (!link)
        throw StowyError(StowyError::Code::invalidURL);
    const QString canonical = canonicalLink(*link);
    // The platform comes from the canonical form, which has the fragment and tracking items
    // stripped.
    const QString platform = platformForLink(canonical);
    const QPointer<StowyClient> self(this);
    // attempt is a copy; this fills in the start time for a first call, so the lookups below cover
    // at least this call.
    if (!attempt.firstSentAt.isValid())
        attempt.firstSentAt = attempt.now();

    // The procedures make a new item at every call: an earlier call whose reply was lost may
    // have made this one already (with its filing, in the same transaction). One made by a call
    // that never got that far, or by another save, is not filed where this one goes yet.
    if (attempt.repeated) {
        QCoro::Task<std::optional<QString>> lookingUp = ownLinkItem(canonical, attempt);
        const std::optional<QString> found = co_await lookingUp;
        if (found) {
            if (projectId) {
                // fileItem accepts a filing that already exists, so filing a found item twice is
                // harmless.
                QCoro::Task<> filing = fileItem(*found, *projectId);
                co_await filing;
            }
            co_return *found;
        }
    }

    QString procedure;
    QJsonObject arguments;
    // p_text is always sent empty; the URL as found and its canonical form are both sent.
    if (projectId) {
        procedure = QStringLiteral("save_item_to_project");
        arguments = SaveItemToProjectParams{.p_url = *link,
                                            .p_canonical_url = canonical,
                                            .p_platform = platform,
                                            .p_text = QString(),
                                            .p_project = *projectId}
                        .toJson();
    } else {
        procedure = QStringLiteral("save_item");
        arguments = SaveItemParams{.p_url = *link,
                                   .p_canonical_url = canonical,
                                   .p_platform = platform,
                                   .p_text = QString()}
                        .toJson();
    }
    QCoro::Task<BackendReply> calling = backendOf(self)->callProcedure(procedure, arguments);
    const BackendReply reply = co_await calling;
    // The reply's body is checked for the new item's id first.
    if (const std::optional<QString> id = linkItemIdOfReply(reply.body))
        co_return *id;
    // A backend that does not say which item it made: found as a repeated save finds it.
    QCoro::Task<std::optional<QString>> lookingUp = ownLinkItem(canonical, attempt);
    // An empty string is returned when neither the reply nor the lookup gives an id.
    const std::optional<QString> found = co_await lookingUp;
    co_return found.value_or(QString());
}

// Lists the items for canonical made between firstSentAt and now, and returns the first one whose
// id was not already known before the attempt, so an item from another save is not claimed.
QCoro::Task<std::optional<QString>> StowyClient::ownLinkItem(QString canonical, LinkAttempt attempt)
{
    const QPointer<StowyClient> self(this);
    QCoro::Task<QStringList> reading
        = findLinkItemsMadeSince(backendOf(self), canonical, attempt.firstSentAt, attempt.now);
    const QStringList made = co_await reading;
    for (const QString &id : made) {
        if (!attempt.knownItemIds.contains(id))
            co_return id;
    }
    co_return std::nullopt;
}

// Checks the session on its own, since it is also called outside store; a filing that already
// exists always counts as done here.
QCoro::Task<> StowyClient::fileItem(QString itemId, QString projectId)
{
    const std::optional<AuthSession> session = m_auth ? m_auth->session() : std::nullopt;
    if (!session)
        throw StowyError(StowyError::Code::notSignedIn);
    const ProjectItemInsert filing{
        .project_id = projectId,
        .item_id = itemId,
        .added_by = QUuid::fromString(session->user.id).toString(QUuid::WithoutBraces)};
    QCoro::Task<> inserting
        = backendOf(this)->insertRow(QStringLiteral("project_items"), filing.toJson());
    try {
        co_await inserting;
    } catch (const DatabaseError &error) {
        if (!isExistingRow(error))
            throw;
    }
}

// A destroyed client or a null auth ends the calling task with a cancelled transport error rather
// than touching freed memory.
BackendClient *StowyClient::backendOf(const QPointer<StowyClient> &client)
{
    if (!client || !client->m_auth)
        throw TransportError::cancelled();
    return client->m_auth->supabase();
}
