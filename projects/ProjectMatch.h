#pragma once

#include "projects/ProjectRow.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

// The project a user names by its id, or by its title without regard to case.
struct ProjectMatch
{
    Q_DECLARE_TR_FUNCTIONS(ProjectMatch)

public:
    // The project named, when exactly one is.
    std::optional<ProjectRow> project;
    // What the name could have meant when it named none or more than one: the projects of that
    // title, or with none every project.
    QList<ProjectRow> candidates;
    // More than one project has that title.
    bool ambiguous = false;

    static ProjectMatch find(const QList<ProjectRow> &projects, const QString &name);

    // Why name names no project, with the candidates as "Title (id)", one per line.
    QString explanation(const QString &name) const;
};
