/*
 * Exercises the pure functions behind the drop zones: ProjectTree orders a flat list of projects
 * as a tree and picks pinned leaves, colorFromHex turns a stored colour string into a QColor, and
 * decodeProjectRows checks a JSON array of project rows. Tests build ProjectRow values directly
 * with a helper and compare ids, so no network or store is involved. Tree order follows parent
 * links and positions, with list order breaking ties.
 */
#include "projects/ColorFromHex.h"
#include "projects/ProjectTree.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QPalette>
#include <QTest>

namespace {

// Builds a row with only the fields the tree reads; the title comes from the id and parent_id
// stays empty for a root.
ProjectRow project(const QString &id, qint64 position, std::optional<QString> parent = {})
{
    ProjectRow row;
    row.id = id;
    row.title = QStringLiteral("Project ") + id;
    row.owner_id = QStringLiteral("owner");
    row.position = position;
    row.parent_id = std::move(parent);
    return row;
}

QStringList ids(const QList<ProjectRow> &rows)
{
    QStringList result;
    for (const ProjectRow &row : rows)
        result.append(row.id);
    return result;
}

// A (top, 2), B (top, 1), C (child of A, 0), D (child of B, 5).
QList<ProjectRow> sampleTree()
{
    return {project("A", 2), project("B", 1), project("C", 0, "A"), project("D", 5, "B")};
}

} // namespace

class ProjectTreeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void leavesOfTheTree();
    void pinnedZonesFollowTheTree_data();
    void pinnedZonesFollowTheTree();
    void zoneFieldsComeFromTheProject();
    void cycleOfParentsIsNeverReached();
    void colorFromHex_data();
    void colorFromHex();
    void decodeRejectsBadRows_data();
    void decodeRejectsBadRows();
    void decodeReadsOptionalFields();
};

void ProjectTreeTest::leavesOfTheTree()
{
    // A and B have children, so only C and D are leaves, and they come back in input-list order.
    QCOMPARE(ids(ProjectTree::leafProjects(sampleTree())), (QStringList{"C", "D"}));
    const QList<ProjectRow> flat{project("x", 1), project("y", 0)};
    // Leaves keep the input order rather than being sorted by position: x stays before y though
    // y's position is lower.
    QCOMPARE(ids(ProjectTree::leafProjects(flat)), (QStringList{"x", "y"}));
}

void ProjectTreeTest::pinnedZonesFollowTheTree_data()
{
    QTest::addColumn<QList<ProjectRow>>("projects");
    QTest::addColumn<QStringList>("pinned");
    QTest::addColumn<QStringList>("zoneIds");

    // Roots sort by position, B (1) before A (2), each followed by its subtree, giving B, D, A, C;
    // only the pinned leaves D and C become zones, after All.
    QTest::newRow("B's subtree first; A has a child")
        << sampleTree() << QStringList{"C", "D", "A"} << QStringList{"all", "D", "C"};
    QTest::newRow("deleted project gives no zone")
        << sampleTree() << QStringList{"gone", "C"} << QStringList{"all", "C"};
    QTest::newRow("duplicates and order of pins do not matter")
        << sampleTree() << QStringList{"C", "C", "D"} << QStringList{"all", "D", "C"};
    QTest::newRow("signed out: no projects")
        << QList<ProjectRow>() << QStringList{"C"} << QStringList{"all"};
    // A parent id that names no project makes the row a root, so orphan (position 1) sorts before
    // r (position 3).
    QTest::newRow("child of a missing parent is a root")
        << QList<ProjectRow>{project("r", 3), project("orphan", 1, "missing")}
        << QStringList{"r", "orphan"} << QStringList{"all", "orphan", "r"};
    // Both rows with id d are leaves and pinned, so both appear, while e is not pinned.
    QTest::newRow("a repeated id: every copy is pinned")
        << QList<ProjectRow>{project("d", 2), project("e", 0), project("d", 1)}
        << QStringList{"d"} << QStringList{"all", "d", "d"};
    // p and q share position 1 and keep their list order after s at 0, whatever order the pins
    // come in.
    QTest::newRow("equal positions keep reply order")
        << QList<ProjectRow>{project("p", 1), project("q", 1), project("s", 0)}
        << QStringList{"q", "p", "s"} << QStringList{"all", "s", "p", "q"};
}

void ProjectTreeTest::pinnedZonesFollowTheTree()
{
    QFETCH(QList<ProjectRow>, projects);
    QFETCH(QStringList, pinned);
    QFETCH(QStringList, zoneIds);

    // The All zone passed in is put first unchanged, whatever the projects are.
    const DropZone all{QStringLiteral("all"), QStringLiteral("All"), {}, {}, {}, {}};
    const QList<DropZone> zones = ProjectTree::zones(all, projects, pinned);
    QStringList actual;
    for (const DropZone &zone : zones)
        actual.append(zone.id);
    QCOMPARE(actual, zoneIds);
    QCOMPARE(zones.first(), all);
}

void ProjectTreeTest::zoneFieldsComeFromTheProject()
{
    ProjectRow row = project("p1", 0);
    row.color = QStringLiteral("#ff0000");
    row.emoji = QStringLiteral("🎨");
    row.image_url = QStringLiteral("https://example.com/p.png");
    const DropZone all{QStringLiteral("all"), QStringLiteral("Inbox"), {}, {}, {}, {}};
    const QList<DropZone> zones = ProjectTree::zones(all, {row}, {QStringLiteral("p1")});
    QCOMPARE(zones.size(), 2);
    // A project's zone copies its id, title, colour, emoji and image, and uses the id again as the
    // project id.
    QCOMPARE(zones.at(1),
             (DropZone{row.id, row.title, row.color, row.emoji, row.image_url, row.id}));
}

void ProjectTreeTest::cycleOfParentsIsNeverReached()
{
    const QList<ProjectRow> projects{project("root", 0), project("a", 0, "b"), project("b", 1, "a"),
                                     project("self", 2, "self"), project("leaf", 3, "a")};
    // treeOrder numbers only rows reached by walking down from roots; a and b point at each other
    // and self at itself, so none of them, nor leaf under a, is reached.
    const QHash<QString, int> order = ProjectTree::treeOrder(projects);
    QCOMPARE(order.size(), 1);
    // root alone is numbered, with 0.
    QCOMPARE(order.value(QStringLiteral("root")), 0);
    // A leaf under the cycle is still a leaf and still a pinned zone, after the numbered ones.
    QCOMPARE(ids(ProjectTree::pinnedProjects(projects, {"leaf", "root"})),
             (QStringList{"root", "leaf"}));
}

void ProjectTreeTest::colorFromHex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("expected");
    // The palette highlight colour is what colorFromHex returns for text it cannot use.
    const QColor accent = QGuiApplication::palette().color(QPalette::Highlight);

    QTest::newRow("#FF0000") << "#FF0000" << QColor(255, 0, 0);
    QTest::newRow("FF0000") << "FF0000" << QColor(255, 0, 0);
    // Leading and trailing # signs are both stripped.
    QTest::newRow("##00ff00##") << "##00ff00##" << QColor(0, 255, 0);
    // Three digits are not expanded; the result is the accent colour.
    QTest::newRow("#FFF") << "#FFF" << accent;
    QTest::newRow("#GG0000") << "#GG0000" << accent;
    // Parsing stops at the first non-hex character; hex 12 is 18, which lands in the blue channel,
    // so the digits are read as one whole RGB number.
    QTest::newRow("12zz34 stops at z") << "12zz34" << QColor(0, 0, 18);
    // A 0x prefix is accepted, and 0xff is 255 in blue.
    QTest::newRow("0x prefix") << "0x00ff" << QColor(0, 0, 255);
    // Leading space is skipped; every row that yields a colour has six characters once the # signs
    // are gone.
    QTest::newRow("leading space") << " 00001" << QColor(0, 0, 1);
    QTest::newRow("empty") << "" << accent;
}

void ProjectTreeTest::colorFromHex()
{
    QFETCH(QString, text);
    QFETCH(QColor, expected);
    QCOMPARE(::colorFromHex(text), expected);
}

void ProjectTreeTest::decodeRejectsBadRows_data()
{
    QTest::addColumn<QByteArray>("json");
    // A row with every required field except position; each case below breaks one rule.
    const QByteArray base = R"("id":"p","title":"T","owner_id":"o")";
    QTest::newRow("no position") << "[{" + base + "}]";
    QTest::newRow("null position") << "[{" + base + R"(,"position":null}])";
    QTest::newRow("fractional position") << "[{" + base + R"(,"position":1.5}])";
    QTest::newRow("text position") << "[{" + base + R"(,"position":"1"}])";
    QTest::newRow("no title") << QByteArray(R"([{"id":"p","owner_id":"o","position":1}])");
    QTest::newRow("color of wrong type") << "[{" + base + R"(,"position":1,"color":7}])";
    QTest::newRow("row that is not an object") << QByteArray("[1]");
}

void ProjectTreeTest::decodeRejectsBadRows()
{
    QFETCH(QByteArray, json);
    QString error;
    // One bad row fails the whole array and leaves a non-empty message in error.
    QVERIFY(!decodeProjectRows(QJsonDocument::fromJson(json).array(), &error));
    QVERIFY(!error.isEmpty());
}

void ProjectTreeTest::decodeReadsOptionalFields()
{
    // A negative position is accepted, a null colour reads as no colour, a missing image_url is
    // fine and the unknown key extra is ignored.
    const QByteArray json = R"([{"id":"p","title":"T","owner_id":"o","position":-4,
        "color":null,"emoji":"x","parent_id":"q","extra":true}])";
    QString error;
    const auto rows = decodeProjectRows(QJsonDocument::fromJson(json).array(), &error);
    QVERIFY2(rows, qPrintable(error));
    QCOMPARE(rows->size(), 1);
    QCOMPARE(rows->first().position, -4);
    QCOMPARE(rows->first().color, std::nullopt);
    QCOMPARE(rows->first().emoji, std::optional(QStringLiteral("x")));
    QCOMPARE(rows->first().parent_id, std::optional(QStringLiteral("q")));
}

QTEST_MAIN(ProjectTreeTest)
#include "tst_projecttree.moc"
