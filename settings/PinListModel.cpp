/*
 * Gives QML one row per leaf project, with a pin flag for each. Setting the projects store
 * connects its projectsChanged to reloadRows, and setting the settings store connects
 * pinnedProjectIdsChanged to refreshPins. Each setter drops the old store's connections and runs
 * its update at once. m_pinned runs parallel to m_rows, one flag per row at the same index, and is
 * rebuilt inside every reset.
 */
#include "settings/PinListModel.h"

#include "projects/ColorFromHex.h"
#include "projects/ProjectsStore.h"
#include "settings/SettingsStore.h"

#include <QTextBoundaryFinder>
#include <QUrl>

namespace {

// Cuts at the first grapheme boundary, so a character made of several code units stays whole. For
// example, e followed by a combining accent gives both units, upper-cased.
QString firstCharacterUpper(const QString &title)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, title);
    const qsizetype end = graphemes.toNextBoundary();
    return end > 0 ? title.left(end).toUpper() : QString();
}

// StrictMode rejects text with characters the URL grammar does not allow. Null, empty or rejected
// text all give "".
QString imageUrlText(const std::optional<QString> &text)
{
    if (!text || text->isEmpty() || !QUrl(*text, QUrl::StrictMode).isValid())
        return QString();
    return *text;
}

} // namespace

PinListModel::PinListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void PinListModel::setProjects(ProjectsStore *projects)
{
    // The same store again neither reconnects nor signals.
    if (m_projects == projects)
        return;
    // Drops every connection from the old store to this model.
    if (m_projects)
        disconnect(m_projects, nullptr, this, nullptr);
    m_projects = projects;
    if (m_projects)
        connect(m_projects, &ProjectsStore::projectsChanged, this, &PinListModel::reloadRows);
    Q_EMIT projectsChanged();
    // A null store reloads to an empty list.
    reloadRows();
}

void PinListModel::setSettings(SettingsStore *settings)
{
    if (m_settings == settings)
        return;
    if (m_settings)
        disconnect(m_settings, nullptr, this, nullptr);
    m_settings = settings;
    if (m_settings)
        connect(m_settings, &SettingsStore::pinnedProjectIdsChanged, this,
                &PinListModel::refreshPins);
    Q_EMIT settingsChanged();
    // With no settings store, every flag becomes false.
    refreshPins();
}

bool PinListModel::isPinned(const QString &id) const
{
    return m_settings && m_settings->isPinned(id);
}

void PinListModel::reloadRows()
{
    QList<ProjectRow> rows = m_projects ? m_projects->leafProjects() : QList<ProjectRow>();
    // Every opening of the window reloads; rows the user may be clicking stay when nothing
    // changed.
    if (rows == m_rows)
        return;
    const qsizetype before = m_rows.size();
    // m_pinned is rebuilt inside the same reset, so views never see the two lists at different
    // lengths.
    beginResetModel();
    m_rows = std::move(rows);
    m_pinned.clear();
    for (const ProjectRow &row : std::as_const(m_rows))
        m_pinned.append(isPinned(row.id));
    endResetModel();
    // A reload that swaps three rows for three others resets the model but does not signal count.
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}

// Rows stay in place, so a switch that was just flipped is not remade under the pointer.
void PinListModel::refreshPins()
{
    // Indexes m_pinned by row, relying on it having m_rows' length.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const bool pinned = isPinned(m_rows.at(i).id);
        if (m_pinned.at(i) == pinned)
            continue;
        m_pinned[i] = pinned;
        const QModelIndex changed = index(int(i));
        Q_EMIT dataChanged(changed, changed, {PinnedRole});
    }
}

int PinListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PinListModel::data(const QModelIndex &index, int role) const
{
    // Rejects rows out of range and indexes with a parent.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ProjectRow &row = m_rows.at(index.row());
    switch (role) {
    case ProjectIdRole:
        return row.id;
    case TitleRole:
        return row.title;
    case SwatchColorRole:
        // A project without colour text gives an invalid QVariant, which QML sees as null.
        return row.color ? QVariant(colorFromHex(*row.color)) : QVariant();
    case EmojiRole:
        return row.emoji.value_or(QString());
    case ImageUrlRole:
        return imageUrlText(row.image_url);
    case InitialRole:
        return firstCharacterUpper(row.title);
    case PinnedRole:
        return m_pinned.at(index.row());
    default:
        return {};
    }
}

QHash<int, QByteArray> PinListModel::roleNames() const
{
    return {
        {ProjectIdRole, "projectId"}, {TitleRole, "title"},       {SwatchColorRole, "swatchColor"},
        {EmojiRole, "emoji"},         {ImageUrlRole, "imageUrl"}, {InitialRole, "initial"},
        {PinnedRole, "pinned"}};
}
