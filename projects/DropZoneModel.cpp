/*
 * Presents the store's zones for the pinned ids as a flat list model: setting the store or the
 * pins, and the store's two change signals, all call refresh, which compares the new zones with
 * the current ones. Looks that change in place become dataChanged, any other change a full reset,
 * and countChanged is emitted only when the number of zones differs.
 */
#include "projects/DropZoneModel.h"

#include "projects/ProjectsStore.h"

#include <algorithm>

DropZoneModel::DropZoneModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void DropZoneModel::setStore(ProjectsStore *store)
{
    if (m_store == store)
        return;
    // All connections from the old store to this model are dropped, so it no longer triggers a
    // refresh.
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store) {
        connect(m_store, &ProjectsStore::projectsChanged, this, &DropZoneModel::refresh);
        connect(m_store, &ProjectsStore::allBubbleChanged, this, &DropZoneModel::refresh);
    }
    Q_EMIT storeChanged();
    // Runs also when the store becomes null, which empties the model.
    refresh();
}

void DropZoneModel::setPinnedIds(const QStringList &ids)
{
    if (m_pinnedIds == ids)
        return;
    m_pinnedIds = ids;
    Q_EMIT pinnedIdsChanged();
    refresh();
}

void DropZoneModel::refresh()
{
    QList<DropZone> zones = m_store ? m_store->zones(m_pinnedIds) : QList<DropZone>();
    if (zones == m_zones)
        return;
    // The same zones in the same order with new looks (a title, a colour, the All bubble's
    // label): update the rows in place, so that the chips stay and a drag over one of them goes on.
    const auto sameId = [](const DropZone &a, const DropZone &b) { return a.id == b.id; };
    // Both lists empty were caught by the equality above, so here there is at least one row and
    // index(rowCount() - 1) is valid.
    if (std::ranges::equal(zones, m_zones, sameId)) {
        m_zones = std::move(zones);
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
        return;
    }
    // Measured before m_zones is replaced.
    const bool countChanges = zones.size() != m_zones.size();
    // Zones added, removed or reordered: the whole list is reset.
    beginResetModel();
    m_zones = std::move(zones);
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}

int DropZoneModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_zones.size());
}

QVariant DropZoneModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DropZone &zone = m_zones.at(index.row());
    // A missing value becomes an invalid QVariant, which QML sees as undefined.
    auto optional
        = [](const std::optional<QString> &text) { return text ? QVariant(*text) : QVariant(); };
    switch (role) {
    case ZoneIdRole:
        return zone.id;
    case TitleRole:
        return zone.title;
    case ColorHexRole:
        return optional(zone.colorHex);
    case EmojiRole:
        return optional(zone.emoji);
    case ImageUrlRole:
        return optional(zone.imageUrl);
    case ProjectIdRole:
        return optional(zone.projectId);
    default:
        return {};
    }
}

QHash<int, QByteArray> DropZoneModel::roleNames() const
{
    return {{ZoneIdRole, "zoneId"}, {TitleRole, "title"},       {ColorHexRole, "colorHex"},
            {EmojiRole, "emoji"},   {ImageUrlRole, "imageUrl"}, {ProjectIdRole, "projectId"}};
}
