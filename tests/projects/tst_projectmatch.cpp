/*
 * Checks ProjectMatch::find, which resolves a typed name against a list of projects, and
 * explanation(), which turns a failed match into a message. Each data row gives the typed name and
 * the expected outcome: the id of the chosen project, or no project plus the candidate ids offered
 * and the message text. Every row runs against the same four projects, two of whose titles differ
 * only in case.
 */
#include "projects/ProjectMatch.h"

#include <QTest>

// Naming a project on the command line: by id, or by title without regard to case.
class ProjectMatchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matches_data();
    void matches();
};

void ProjectMatchTest::matches_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("project");
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QString>("explanation");

    // An exact id wins, and the candidate list and explanation stay empty.
    QTest::newRow("an id") << "p-2"
                           << "p-2" << QStringList() << QString();
    // "trips" reaches p-1 only through its title "Trips"; nothing is offered when exactly one
    // title matches.
    QTest::newRow("a title in another case") << "trips"
                                             << "p-1" << QStringList() << QString();
    // "IDEAS" matches both "Ideas" and "ideas" once case is ignored, so no project is chosen and
    // just those two become candidates.
    QTest::newRow("an ambiguous title")
        << "IDEAS" << QString() << QStringList{"p-2", "p-4"}
        << "more than one project is named \"IDEAS\"; name one by its title or id:\n"
           "  Ideas (p-2)\n  ideas (p-4)";
    // With no match every project is offered, each shown as its title followed by its id in
    // brackets.
    QTest::newRow("an unknown title")
        << "Trip" << QString() << QStringList{"p-1", "p-2", "p-3", "p-4"}
        << "no project is named \"Trip\"; name one by its title or id:\n"
           "  Trips (p-1)\n  Ideas (p-2)\n  Reading (p-3)\n  ideas (p-4)";
    // A prefix of a title is not a match, even one that fits two titles.
    QTest::newRow("part of a title")
        << "idea" << QString() << QStringList{"p-1", "p-2", "p-3", "p-4"}
        << "no project is named \"idea\"; name one by its title or id:\n"
           "  Trips (p-1)\n  Ideas (p-2)\n  Reading (p-3)\n  ideas (p-4)";
}

void ProjectMatchTest::matches()
{
    QFETCH(QString, name);
    QFETCH(QString, project);
    QFETCH(QStringList, candidates);
    QFETCH(QString, explanation);
    const auto row = [](const char *id, const char *title) {
        ProjectRow project;
        project.id = QString::fromUtf8(id);
        project.title = QString::fromUtf8(title);
        return project;
    };
    const QList<ProjectRow> projects{row("p-1", "Trips"), row("p-2", "Ideas"),
                                     row("p-3", "Reading"), row("p-4", "ideas")};
    const ProjectMatch match = ProjectMatch::find(projects, name);
    // A missing project is compared as an empty id, which is how the data rows spell "no project".
    QCOMPARE(match.project ? match.project->id : QString(), project);
    QStringList ids;
    for (const ProjectRow &candidate : match.candidates)
        ids.append(candidate.id);
    QCOMPARE(ids, candidates);
    // explanation() is given the typed name because the message quotes it exactly as typed.
    QCOMPARE(match.explanation(name), explanation);
}

QTEST_GUILESS_MAIN(ProjectMatchTest)
#include "tst_projectmatch.moc"
