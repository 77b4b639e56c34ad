#pragma once

#include "projects/DropZone.h"
#include "projects/ProjectsStore.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The drop zones of the expanded notch as a list model for views: the store's zones for the
// pinned ids, kept up to date when the projects, the All bubble or the pins change.
//
//   DropZoneModel { store: projectsStore; pinnedIds: settings.pinnedProjectIds }
class DropZoneModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ProjectsStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QStringList pinnedIds READ pinnedIds WRITE setPinnedIds NOTIFY pinnedIdsChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        ZoneIdRole = Qt::UserRole + 1,
        TitleRole,
        ColorHexRole,
        EmojiRole,
        ImageUrlRole,
        ProjectIdRole,
    };

    explicit DropZoneModel(QObject *parent = nullptr);

    ProjectsStore *store() const { return m_store; }
    void setStore(ProjectsStore *store);
    QStringList pinnedIds() const { return m_pinnedIds; }
    void setPinnedIds(const QStringList &ids);
    int count() const { return int(m_zones.size()); }
    QList<DropZone> zones() const { return m_zones; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void storeChanged();
    void pinnedIdsChanged();
    void countChanged();

private:
    void refresh();

    QPointer<ProjectsStore> m_store;
    QStringList m_pinnedIds;
    QList<DropZone> m_zones;
};
