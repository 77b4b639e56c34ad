/*
 * Keeps the signed-in user's projects and the All bubble's look in memory, read from the backend's
 * "projects" and "profiles" tables. Each session value triggers load, which reads projects, then
 * awaits loadAllBubble. Only after both does it stamp m_lastLoaded and clear loading; loadIfStale
 * measures that stamp against m_now. The coroutines hold a QPointer and return after each await if
 * the store is gone. Drop zones and leaf projects are recomputed from m_projects by ProjectTree on
 * each call.
 */
#include "projects/ProjectsStore.h"

#include "accounts/AuthManager.h"
#include "backend/BackendClient.h"
#include "backend/RowQuery.h"
#include "common/Log.h"
#include "common/Observe.h"
#include "projects/ColorFromHex.h"
#include "projects/ProjectTree.h"

#include <QJsonArray>

namespace {

// The decoders take a QJsonArray, while readRows yields a list of objects.
QJsonArray toArray(const QList<QJsonObject> &rows)
{
    QJsonArray array;
    for (const QJsonObject &row : rows)
        array.append(row);
    return array;
}

QVariant optionalText(const std::optional<QString> &text)
{
    // An absent value becomes an invalid QVariant rather than an empty string, so views can tell
    // absent from empty.
    return text ? QVariant(*text) : QVariant();
}

} // namespace

ProjectsStore::ProjectsStore(AuthManager *auth, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
{
    // Every session value, the current one included, reloads; load() reads the session anew.
    observe(auth, &AuthManager::session, &AuthManager::sessionChanged, this,
            [self = QPointer(this)](const std::optional<AuthSession> &) {
                // load's task is discarded, so it runs on its own.
                if (self)
                    self->load();
            });
}

void ProjectsStore::setProjects(QList<ProjectRow> projects)
{
    m_projects = std::move(projects);
    Q_EMIT projectsChanged();
}

void ProjectsStore::setAllBubble(QString label, std::optional<QString> color,
                                 std::optional<QString> emoji, std::optional<QString> imageUrl)
{
    m_allLabel = std::move(label);
    m_allColor = std::move(color);
    m_allEmoji = std::move(emoji);
    m_allImageUrl = std::move(imageUrl);
    Q_EMIT allBubbleChanged();
}

void ProjectsStore::setLoading(bool loading)
{
    m_loading = loading;
    Q_EMIT loadingChanged();
}

QCoro::Task<> ProjectsStore::load()
{
    QPointer<ProjectsStore> self(this);
    // Without a session, the signed-out defaults return. m_lastLoaded is cleared so the next
    // loadIfStale loads again.
    if (!m_auth || !m_auth->session()) {
        m_lastLoaded.reset();
        setProjects({});
        setAllBubble(tr("All"), std::nullopt, std::nullopt, std::nullopt);
        co_return;
    }
    setLoading(true);
    const QList<QueryItem> query
        = RowQuery()
              .select(QStringLiteral("id,title,color,emoji,image_url,parent_id,owner_id,position"))
              .order(QStringLiteral("position"))
              .items();
    try {
        const QList<QJsonObject> rows
            = co_await m_auth->supabase()->readRows(QStringLiteral("projects"), query);
        // The await can resume after the store is destroyed, and members must not be touched then.
        if (!self)
            co_return;
        QString decodingError;
        std::optional<QList<ProjectRow>> projects
            = decodeProjectRows(toArray(rows), &decodingError);
        // On a decode failure the previous projects stay, and only the log records it.
        if (projects)
            setProjects(std::move(*projects));
        else
            stowyLog(QStringLiteral("failed to load projects: ") + decodingError);
    } catch (const BackendError &error) {
        stowyLog(QStringLiteral("failed to load projects: ") + error.description());
    }
    // A failed projects read still moves on to the All bubble and still stamps m_lastLoaded, so
    // loadIfStale waits maxAgeSeconds before trying again.
    if (!self)
        co_return;
    co_await loadAllBubble();
    if (!self)
        co_return;
    m_lastLoaded = m_now();
    setLoading(false);
}

QCoro::Task<> ProjectsStore::loadAllBubble()
{
    QPointer<ProjectsStore> self(this);
    if (!m_auth || !m_auth->session())
        co_return;
    // The user id is lowercased before it is matched against profiles' "id".
    const QString userId = m_auth->session()->user.id.toLower();
    const QList<QueryItem> query
        = RowQuery()
              .select(QStringLiteral("all_label,all_color,all_emoji,all_image_url"))
              .equals(QStringLiteral("id"), userId)
              .limit(1)
              .items();
    QList<AllBubbleRow> bubbles;
    try {
        const QList<QJsonObject> rows
            = co_await m_auth->supabase()->readRows(QStringLiteral("profiles"), query);
        if (!self)
            co_return;
        QString decodingError;
        std::optional<QList<AllBubbleRow>> decoded
            = decodeAllBubbleRows(toArray(rows), &decodingError);
        if (!decoded) {
            stowyLog(QStringLiteral("failed to load All bubble: ") + decodingError);
            co_return;
        }
        bubbles = std::move(*decoded);
    } catch (const BackendError &error) {
        stowyLog(QStringLiteral("failed to load All bubble: ") + error.description());
        co_return;
    }
    // With no profile row, the current All bubble stays as it is.
    if (bubbles.isEmpty())
        co_return;
    const AllBubbleRow &row = bubbles.first();
    // A missing, empty or blank label falls back to the translated "All". The other fields are
    // taken as sent, so an absent one clears the previous value.
    QString label = row.all_label.value_or(QString()).trimmed();
    if (label.isEmpty())
        label = tr("All");
    setAllBubble(label, row.all_color, row.all_emoji, row.all_image_url);
}

QCoro::Task<> ProjectsStore::loadIfStale(double maxAgeSeconds)
{
    if (m_lastLoaded) {
        // For example, a load 30500 ms ago gives 30.5 s; maxAgeSeconds 60 returns early, while 30
        // reloads. A clock that moved backward gives a negative age and no reload.
        const double elapsed = double(m_lastLoaded->msecsTo(m_now())) / 1000.0;
        if (maxAgeSeconds > elapsed)
            co_return;
    }
    co_await load();
}

void ProjectsStore::refreshIfStale(double maxAgeSeconds)
{
    // QCoro tasks start running when called, so the load proceeds in the background without being
    // awaited.
    loadIfStale(maxAgeSeconds);
}

QList<DropZone> ProjectsStore::zones(const QStringList &pinnedIds) const
{
    // The All zone uses id "all" and leaves the last field empty, while project zones repeat their
    // own id there.
    const DropZone all{QStringLiteral("all"), m_allLabel,  m_allColor, m_allEmoji,
                       m_allImageUrl,         std::nullopt};
    return ProjectTree::zones(all, m_projects, pinnedIds);
}

QList<ProjectRow> ProjectsStore::leafProjects() const
{
    return ProjectTree::leafProjects(m_projects);
}

QVariantList ProjectsStore::leafProjectsForView() const
{
    QVariantList list;
    for (const ProjectRow &project : leafProjects()) {
        list.append(QVariantMap{
            {QStringLiteral("id"), project.id},
            {QStringLiteral("title"), project.title},
            {QStringLiteral("color"), optionalText(project.color)},
            {QStringLiteral("emoji"), optionalText(project.emoji)},
            {QStringLiteral("imageUrl"), optionalText(project.image_url)},
        });
    }
    return list;
}

QColor ProjectsStore::colorFromHex(const QString &text) const
{
    // The leading :: reaches the free function, which this member's name would otherwise hide.
    return ::colorFromHex(text);
}
