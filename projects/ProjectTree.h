#pragma once

#include "projects/DropZone.h"
#include "projects/ProjectRow.h"

#include <QHash>
#include <QStringList>

// How the projects, flat in the order the backend sends them, form the tree the user arranges in
// the web app, and which of them are drop targets.
namespace ProjectTree {

// The projects that are no other project's parent, in the given order.
QList<ProjectRow> leafProjects(const QList<ProjectRow> &projects);

// Each project's number in a depth-first, pre-order walk from the roots (projects without a
// loaded parent), siblings by ascending position. Projects on a cycle of parents get none.
QHash<QString, int> treeOrder(const QList<ProjectRow> &projects);

// The pinned leaf projects in tree order; pinned's order and duplicates do not matter.
QList<ProjectRow> pinnedProjects(const QList<ProjectRow> &projects, const QStringList &pinned);

// The All zone first, then one zone per pinned leaf project.
QList<DropZone> zones(const DropZone &allZone, const QList<ProjectRow> &projects,
                      const QStringList &pinned);

} // namespace ProjectTree
