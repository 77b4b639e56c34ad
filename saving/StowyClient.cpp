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

QCoro::Task<> StowyClient::saveFile(QUrl url, std::optional<QString> projectId)
{
    LocalFile file = LocalFile::open(url);
    const QString mimeType
        = TypeRegistry::mimeTypeForFile(url).value_or(QStringLiteral("application/octet-stream"));
    co_await store(std::move(file.contents), file.fileName, mimeType, std::move(projectId));
}

QCoro::Task<> StowyClient::upload(QByteArray data, QString filename, QString mimeType,
                                  std::optional<QString> projectId)
{
    co_await store(UploadSource::fromBytes(std::move(data)), std::move(filename),
                   std::move(mimeType), std::move(projectId));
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
    co_await backendOf(self)->uploadObject(uploadsBucket, objectPath, std::move(data), mimeType,
                                           cacheControlSeconds, false);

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
    co_await backendOf(self)->insertRow(QStringLiteral("items"), item.toJson());
    if (!projectId)
        co_return;

    const ProjectItemInsert filing{
        .project_id = *projectId, .item_id = item.id, .added_by = userId};
    co_await backendOf(self)->insertRow(QStringLiteral("project_items"), filing.toJson());
}

QCoro::Task<> StowyClient::saveLink(QString text, std::optional<QString> projectId)
{
    const std::optional<QString> link = extractLink(text);
    if (!link)
        throw StowyError(StowyError::Code::invalidURL);
    const QString canonical = canonicalLink(*link);
    const QString platform = platformForLink(canonical);

    BackendClient *backend = backendOf(this);
    if (projectId) {
        const SaveItemToProjectParams params{.p_url = *link,
                                             .p_canonical_url = canonical,
                                             .p_platform = platform,
                                             .p_text = QString(),
                                             .p_project = *projectId};
        co_await backend->callProcedure(QStringLiteral("save_item_to_project"), params.toJson());
    } else {
        const SaveItemParams params{.p_url = *link,
                                    .p_canonical_url = canonical,
                                    .p_platform = platform,
                                    .p_text = QString()};
        co_await backend->callProcedure(QStringLiteral("save_item"), params.toJson());
    }
}

BackendClient *StowyClient::backendOf(const QPointer<StowyClient> &client)
{
    if (!client || !client->m_auth)
        throw TransportError::cancelled();
    return client->m_auth->supabase();
}
