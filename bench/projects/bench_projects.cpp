// Times ProjectTree::zones and ProjectTree::leafProjects over large project trees.
//   bench_projects [sizes...]   (default: 1000 10000 100000)
// A deep tree is one chain of projects; a wide tree is 100 roots with flat children. In both,
// every leaf is pinned, so zones does the whole walk and sort.
#include "projects/ProjectTree.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

namespace {

QList<ProjectRow> makeTree(int count, bool deep)
{
    QList<ProjectRow> projects;
    projects.reserve(count);
    for (int i = 0; i < count; ++i) {
        ProjectRow row;
        row.id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        row.title = QStringLiteral("Project %1").arg(i);
        row.owner_id = QStringLiteral("owner");
        row.position = (i * 7919) % count; // positions out of reply order
        if (deep && i > 0)
            row.parent_id = projects.at(i - 1).id;
        else if (!deep && i >= 100)
            row.parent_id = projects.at(i % 100).id;
        projects.append(std::move(row));
    }
    return projects;
}

template<typename Work> double medianMs(Work work)
{
    std::vector<double> times;
    for (int run = 0; run < 15; ++run) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (const QString &argument : app.arguments().mid(1))
        sizes.append(argument.toInt());
    if (sizes.isEmpty())
        sizes = {1000, 10000, 100000};

    const DropZone all {QStringLiteral("all"), QStringLiteral("All"), {}, {}, {}, {}};
    std::printf("%-6s %8s %14s %14s\n", "tree", "projects", "zones ms", "leaves ms");
    for (const bool deep : {true, false}) {
        for (const int size : sizes) {
            const QList<ProjectRow> projects = makeTree(size, deep);
            QStringList pinned;
            for (const ProjectRow &leaf : ProjectTree::leafProjects(projects))
                pinned.append(leaf.id);
            volatile size_t sink = 0; // keeps the work from being optimised away
            const double zonesMs
                = medianMs([&] { sink = sink + ProjectTree::zones(all, projects, pinned).size(); });
            const double leavesMs
                = medianMs([&] { sink = sink + ProjectTree::leafProjects(projects).size(); });
            std::printf("%-6s %8d %14.3f %14.3f\n", deep ? "deep" : "wide", size, zonesMs,
                        leavesMs);
        }
    }
    return 0;
}
