#pragma once

#include "projects/ProjectRow.h"
#include "projects/ProjectsStore.h"
#include "settings/SettingsStore.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// The settings window's pin list: one row per leaf project, in the projects store's order, with
// what its swatch shows and whether it is pinned. Rows are remade when the leaf projects change
// (not when a reload brings the same ones); a change of the pins only updates the pinned flags.
//
//   PinListModel { projects: projectsStore; settings: settingsStore }
class PinListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ProjectsStore *projects READ projects WRITE setProjects NOTIFY projectsChanged)
    Q_PROPERTY(SettingsStore *settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        ProjectIdRole = Qt::UserRole + 1,
        TitleRole,
        // The project's colour, or null when it has no colour text.
        SwatchColorRole,
        // The emoji, or "" when absent.
        EmojiRole,
        // The image URL text when it reads as a URL, else "".
        ImageUrlRole,
        // The title's first character in upper case ("" for an empty title).
        InitialRole,
        PinnedRole,
    };

    explicit PinListModel(QObject *parent = nullptr);

    ProjectsStore *projects() const { return m_projects; }
    void setProjects(ProjectsStore *projects);
    SettingsStore *settings() const { return m_settings; }
    void setSettings(SettingsStore *settings);
    int count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void projectsChanged();
    void settingsChanged();
    void countChanged();

private:
    void reloadRows();
    void refreshPins();
    bool isPinned(const QString &id) const;

    QPointer<ProjectsStore> m_projects;
    QPointer<SettingsStore> m_settings;
    QList<ProjectRow> m_rows;
    QList<bool> m_pinned;
};
