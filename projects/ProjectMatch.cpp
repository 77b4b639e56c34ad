/*
 * Finds the project a user names: an exact id match comes first, then a case-insensitive title
 * match. One title match wins; no match returns every project as candidates, several return those
 * projects and mark the match ambiguous. explanation turns a failed match into text.
 */
#include "projects/ProjectMatch.h"

ProjectMatch ProjectMatch::find(const QList<ProjectRow> &projects, const QString &name)
{
    // An id match wins even when another project's title also equals the name.
    for (const ProjectRow &project : projects) {
        if (project.id == name)
            return ProjectMatch{project, {}, false};
    }
    QList<ProjectRow> titled;
    for (const ProjectRow &project : projects) {
        if (project.title.compare(name, Qt::CaseInsensitive) == 0)
            titled.append(project);
    }
    if (titled.size() == 1)
        return ProjectMatch{titled.constFirst(), {}, false};
    if (titled.isEmpty())
        return ProjectMatch{std::nullopt, projects, false};
    return ProjectMatch{std::nullopt, titled, true};
}

QString ProjectMatch::explanation(const QString &name) const
{
    if (project)
        return QString();
    QString text = ambiguous ? tr("more than one project is named \"%1\"").arg(name)
                             : tr("no project is named \"%1\"").arg(name);
    // Reached only when there are no projects at all.
    if (candidates.isEmpty())
        return text + tr("; there are no projects");
    text += tr("; name one by its title or id:");
    for (const ProjectRow &candidate : candidates)
        text += QStringLiteral("\n  %1 (%2)").arg(candidate.title, candidate.id);
    return text;
}
