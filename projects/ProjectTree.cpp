#include "projects/ProjectTree.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace ProjectTree {

namespace {

// The tree behind a flat list of projects, by index into that list.
struct TreeShape
{
    std::vector<bool> isParent; // another project names it as parent
    std::vector<int> number; // pre-order number, -1 where the walk never reaches it
    QHash<QString, qsizetype> indexById; // of repeated ids, the first index
};

TreeShape shapeOf(const QList<ProjectRow> &projects, bool withNumbers)
{
    const size_t count = size_t(projects.size());
    TreeShape shape{std::vector<bool>(count, false), {}, {}};

    QHash<QString, qsizetype> &indexById = shape.indexById;
    indexById.reserve(projects.size());
    for (qsizetype i = projects.size() - 1; i >= 0; --i)
        indexById.insert(projects.at(i).id, i); // of repeated ids, the first one stands for all

    std::vector<qsizetype> parentOf(count, -1);
    std::vector<qsizetype> offsets(count + 1, 0);
    for (size_t i = 0; i < count; ++i) {
        const std::optional<QString> &parent = projects.at(qsizetype(i)).parent_id;
        if (!parent)
            continue;
        const qsizetype parentIndex = indexById.value(*parent, -1);
        if (parentIndex < 0)
            continue;
        parentOf[i] = parentIndex;
        shape.isParent[size_t(parentIndex)] = true;
        ++offsets[size_t(parentIndex) + 1];
    }
    if (size_t(indexById.size()) < count) {
        // Repeated ids: every project with a parent's id is a parent too.
        for (size_t i = 0; i < count; ++i) {
            const qsizetype first = indexById.value(projects.at(qsizetype(i)).id);
            shape.isParent[i] = shape.isParent[size_t(first)];
        }
    }
    if (!withNumbers)
        return shape;

    // Children as one flat array sliced by offsets; each group keeps reply order.
    for (size_t i = 0; i < count; ++i)
        offsets[i + 1] += offsets[i];
    std::vector<qsizetype> children(offsets[count]);
    std::vector<qsizetype> fill(offsets.begin(), offsets.end() - 1);
    std::vector<qsizetype> roots;
    for (size_t i = 0; i < count; ++i) {
        if (parentOf[i] < 0)
            roots.push_back(qsizetype(i));
        else
            children[size_t(fill[size_t(parentOf[i])]++)] = qsizetype(i);
    }

    std::vector<qint64> positions(count);
    for (size_t i = 0; i < count; ++i)
        positions[i] = projects.at(qsizetype(i)).position;
    auto byPosition = [&positions](qsizetype a, qsizetype b) {
        return positions[size_t(a)] < positions[size_t(b)];
    };
    std::stable_sort(roots.begin(), roots.end(), byPosition);

    // Iterative pre-order walk, so a very deep tree cannot exhaust the stack. Siblings are sorted
    // when their parent is visited and pushed in reverse, so the first one is visited first.
    shape.number.assign(count, -1);
    std::vector<qsizetype> stack(roots.rbegin(), roots.rend());
    int next = 0;
    while (!stack.empty()) {
        const size_t index = size_t(stack.back());
        stack.pop_back();
        if (shape.number[index] >= 0)
            continue;
        shape.number[index] = next++;
        const auto first = children.begin() + offsets[index];
        const auto last = children.begin() + offsets[index + 1];
        std::stable_sort(first, last, byPosition);
        stack.insert(stack.end(), std::make_reverse_iterator(last),
                     std::make_reverse_iterator(first));
    }
    return shape;
}

// Indexes of the pinned leaf projects in tree order; those the walk never reached come last, in
// list order. Pre-order numbers are distinct and below the count, so they place the projects
// directly, without a sort.
std::vector<qsizetype> pinnedIndexes(const QList<ProjectRow> &projects, const QStringList &pinned)
{
    if (pinned.isEmpty() || projects.isEmpty())
        return {};
    const TreeShape shape = shapeOf(projects, true);
    const size_t count = size_t(projects.size());
    std::vector<bool> pinnedFirst(count, false);
    for (const QString &id : pinned) {
        const auto found = shape.indexById.constFind(id);
        if (found != shape.indexById.cend())
            pinnedFirst[size_t(*found)] = true;
    }
    const bool repeatedIds = size_t(shape.indexById.size()) < count;

    std::vector<qsizetype> byNumber(count, -1);
    std::vector<qsizetype> unreached;
    for (size_t i = 0; i < count; ++i) {
        const size_t first
            = repeatedIds ? size_t(shape.indexById.value(projects.at(qsizetype(i)).id)) : i;
        if (shape.isParent[i] || !pinnedFirst[first])
            continue;
        if (shape.number[i] >= 0)
            byNumber[size_t(shape.number[i])] = qsizetype(i);
        else
            unreached.push_back(qsizetype(i));
    }
    std::vector<qsizetype> chosen;
    for (const qsizetype index : byNumber) {
        if (index >= 0)
            chosen.push_back(index);
    }
    chosen.insert(chosen.end(), unreached.begin(), unreached.end());
    return chosen;
}

} // namespace

QList<ProjectRow> leafProjects(const QList<ProjectRow> &projects)
{
    const TreeShape shape = shapeOf(projects, false);
    QList<ProjectRow> leaves;
    leaves.reserve(projects.size());
    for (qsizetype i = 0; i < projects.size(); ++i) {
        if (!shape.isParent[size_t(i)])
            leaves.append(projects.at(i));
    }
    return leaves;
}

QHash<QString, int> treeOrder(const QList<ProjectRow> &projects)
{
    const TreeShape shape = shapeOf(projects, true);
    QHash<QString, int> order;
    order.reserve(projects.size());
    for (qsizetype i = 0; i < projects.size(); ++i) {
        if (shape.number[size_t(i)] >= 0)
            order.insert(projects.at(i).id, shape.number[size_t(i)]);
    }
    return order;
}

QList<ProjectRow> pinnedProjects(const QList<ProjectRow> &projects, const QStringList &pinned)
{
    const std::vector<qsizetype> chosen = pinnedIndexes(projects, pinned);
    QList<ProjectRow> result;
    result.reserve(qsizetype(chosen.size()));
    for (const qsizetype index : chosen)
        result.append(projects.at(index));
    return result;
}

QList<DropZone> zones(const DropZone &allZone, const QList<ProjectRow> &projects,
                      const QStringList &pinned)
{
    const std::vector<qsizetype> chosen = pinnedIndexes(projects, pinned);
    QList<DropZone> result;
    result.reserve(qsizetype(chosen.size()) + 1);
    result.append(allZone);
    for (const qsizetype index : chosen) {
        const ProjectRow &project = projects.at(index);
        result.append(DropZone{project.id, project.title, project.color, project.emoji,
                               project.image_url, project.id});
    }
    return result;
}

} // namespace ProjectTree
