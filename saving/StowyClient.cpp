#include "saving/StowyClient.h"

#include "accounts/AuthManager.h"
#include "backend/BackendClient.h"
#include "backend/BackendErrors.h"
#include "backend/UploadSource.h"
#include "saving/FileExtension.h"
#include "saving/LinkRecognition.h"
#include "saving/LocalFile.h"
#include "saving/SaveRecords.h"
#include "saving/StowyError.h"
#include "saving/TypeRegistry.h"

#include <QUuid>

namespace {

const QString uploadsBucket = QStringLiteral("uploads");
const QString cacheControlSeconds = QStringLiteral("3600");

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

StowyClient::StowyClient(AuthManager *auth, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
{
}

// Every request is started as a named task and then awaited, so that no temporary has to live
// through a wait inside a co_await expression (GCC 12 destroys such temporaries twice).

QCoro::Task<> StowyClient::saveFile(QUrl url, std::optional<QString> projectId)
{
    LocalFile file = LocalFile::open(url);
    const QString mimeType
        = TypeRegistry::mimeTypeForFile(url).value_or(QStringLiteral("application/octet-stream"));
    QCoro::Task<> storing
        = store(std::move(file.contents), file.fileName, mimeType, std::move(projectId));
    co_await storing;
}

QCoro::Task<> StowyClient::upload(QByteArray data, QString filename, QString mimeType,
                                  std::optional<QString> projectId)
{
    QCoro::Task<> storing = store(UploadSource::fromBytes(std::move(data)), std::move(filename),
                                  std::move(mimeType), std::move(projectId));
    co_await storing;
}

QCoro::Task<> StowyClient::store(UploadSource data, QString filename, QString mimeType,
                                 std::optional<QString> projectId)
{
    const std::optional<AuthSession> session = m_auth ? m_auth->session() : std::nullopt;
    if (!session)
        throw StowyError(StowyError::Code::notSignedIn);
    const QString userId = QUuid::fromString(session->user.id).toString(QUuid::WithoutBraces);
    if (data.size() > uploadLimitBytes)
        throw StowyError(StowyError::Code::tooLarge);
    const std::optional<TypeRegistry::MediaKind> kind = TypeRegistry::mediaKind(mimeType);
    if (!kind)
        throw StowyError(StowyError::Code::unsupported);
    const bool isVideo = *kind == TypeRegistry::MediaKind::Video;
    const QString objectPath = userId + u'/' + newId() + u'.' + fileExtension(filename, mimeType);

    QPointer<StowyClient> self(this);
    QCoro::Task<UploadedObject> uploading = backendOf(self)->uploadObject(
        uploadsBucket, objectPath, std::move(data), mimeType, cacheControlSeconds, false);
    co_await uploading;

    const ItemInsert item{
        .id = newId(),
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
    co_await inserting;
    if (!projectId)
        co_return;

    const ProjectItemInsert filing{
        .project_id = *projectId, .item_id = item.id, .added_by = userId};
    QCoro::Task<> filingInsert
        = backendOf(self)->insertRow(QStringLiteral("project_items"), filing.toJson());
    co_await filingInsert;
}

QCoro::Task<> StowyClient::saveLink(QString text, std::optional<QString> projectId)
{
    const std::optional<QString> link = extractLink(text);
    if (!link)
        throw StowyError(StowyError::Code::invalidURL);
    const QString canonical = canonicalLink(*link);
    const QString platform = platformForLink(canonical);

    QString procedure;
    QJsonObject arguments;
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
    QCoro::Task<> calling = backendOf(this)->callProcedure(procedure, arguments);
    co_await calling;
}

BackendClient *StowyClient::backendOf(const QPointer<StowyClient> &client)
{
    if (!client || !client->m_auth)
        throw TransportError::cancelled();
    return client->m_auth->supabase();
}
