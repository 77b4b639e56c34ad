#pragma once

#include "projects/DropZone.h"
#include "projects/ProjectRow.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class AuthManager;

// A read-only copy of the signed-in user's projects and of the look of the All bubble, and the
// drop zones made from them. It reloads whenever the session changes.
//
// Every write of a published field emits its notification, also when the value is unchanged.
class ProjectsStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ProjectsStore is owned by the application")
    Q_PROPERTY(QVariantList leafProjects READ leafProjectsForView NOTIFY projectsChanged)
    Q_PROPERTY(QString allLabel READ allLabel NOTIFY allBubbleChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    using Clock = std::function<QDateTime()>;

    explicit ProjectsStore(AuthManager *auth, QObject *parent = nullptr);

    // The wall clock unless a test sets another.
    void setClock(Clock clock) { m_now = std::move(clock); }

    QList<ProjectRow> projects() const { return m_projects; }
    QString allLabel() const { return m_allLabel; }
    std::optional<QString> allColor() const { return m_allColor; }
    std::optional<QString> allEmoji() const { return m_allEmoji; }
    std::optional<QString> allImageUrl() const { return m_allImageUrl; }
    bool loading() const { return m_loading; }
    std::optional<QDateTime> lastLoaded() const { return m_lastLoaded; }

    // Loads projects and the All bubble; failures are logged, never thrown.
    QCoro::Task<> load();
    // Loads when nothing was loaded yet or the last load is at least maxAgeSeconds old.
    QCoro::Task<> loadIfStale(double maxAgeSeconds);
    // The All zone, then the pinned leaf projects in the order of the project tree.
    QList<DropZone> zones(const QStringList &pinnedIds) const;
    // The projects that are no other project's parent, in the order the server sent them.
    QList<ProjectRow> leafProjects() const;

    // For views: leafProjects as maps with the keys id, title, color, emoji, imageUrl.
    QVariantList leafProjectsForView() const;
    // Starts loadIfStale in the background (the notch asks on every expansion).
    Q_INVOKABLE void refreshIfStale(double maxAgeSeconds);
    // The colour of a colour text; views use it for chips and swatches.
    Q_INVOKABLE QColor colorFromHex(const QString &text) const;

Q_SIGNALS:
    void projectsChanged();
    void allBubbleChanged();
    void loadingChanged();

private:
    QCoro::Task<> loadAllBubble();
    void setProjects(QList<ProjectRow> projects);
    void setAllBubble(QString label, std::optional<QString> color, std::optional<QString> emoji,
                      std::optional<QString> imageUrl);
    void setLoading(bool loading);

    QPointer<AuthManager> m_auth;
    Clock m_now = [] { return QDateTime::currentDateTimeUtc(); };
    QList<ProjectRow> m_projects;
    QString m_allLabel = tr("All");
    std::optional<QString> m_allColor;
    std::optional<QString> m_allEmoji;
    std::optional<QString> m_allImageUrl;
    bool m_loading = false;
    std::optional<QDateTime> m_lastLoaded;
};
