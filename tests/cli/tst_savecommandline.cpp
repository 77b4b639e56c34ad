/*
 * Drives SaveCommandLine::parse with argument lists and checks either the request it builds or the
 * usage error it reports. Every case passes the same working folder and a callback that returns
 * the bytes to treat as standard input. requests() counts the callback's calls, so a case
 * containing "-" must read standard input exactly once and every other case never. Expected items
 * are built with file() and link(): paths are compared after being made absolute against the
 * working folder, links as the exact text given. usageErrors() gives every case a standard input
 * of only whitespace.
 */
#include "cli/SaveCommandLine.h"

#include <QTest>

// What `stowy save` makes of its arguments: the request it hands over, or a usage error.
class SaveCommandLineTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requests_data();
    void requests();
    void usageErrors_data();
    void usageErrors();
};

namespace {

// Each relative argument is resolved against this folder, with "." and ".." removed, so
// "../Videos/./Dive.mp4" ends up in the sibling Videos folder.
const QString workingFolder = QStringLiteral("/home/ann/Pictures");

// Expected item for a path: a DroppedFile holding the file URL of path, which must already be
// absolute and normalized as parse is expected to make it.
Handover::SaveItem file(const char *path)
{
    return DroppedFile{QUrl::fromLocalFile(QString::fromUtf8(path))};
}

// Expected item for a link: a DroppedWebURL holding the text byte for byte, since the cases
// require links to pass through unnormalized.
Handover::SaveItem link(const char *text)
{
    return DroppedWebURL{QString::fromUtf8(text)};
}

} // namespace

// Each row gives arguments and standard input, then the items, project, clipboard flag and JSON
// flag that parse must produce; items keep the order in which they were named.
void SaveCommandLineTest::requests_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QList<Handover::SaveItem>>("items");
    QTest::addColumn<QString>("project");
    QTest::addColumn<bool>("clipboard");
    QTest::addColumn<bool>("json");

    QTest::newRow("paths, made absolute, and a link")
        << QStringList{"Beach.png", "../Videos/./Dive.mp4", "/srv/photos/Cat.png",
                       "https://example.com/a?utm_source=x"}
        << QByteArray()
        << QList{file("/home/ann/Pictures/Beach.png"), file("/home/ann/Videos/Dive.mp4"),
                 file("/srv/photos/Cat.png"), link("https://example.com/a?utm_source=x")}
        << QString() << false << false;
    // Links stay the text they were given as: case, escapes, host and port untouched.
    for (const char *text :
         {"HTTPS://WWW.Example.COM/a%7eb?x=%7E", "https://example.com/a%2fb?c=%3d%26",
          "https://bücher.example/straße?q=ü", "https://example.com:443/?#"}) {
        // Each link is checked twice, as an argument and as a line of standard input, so both
        // routes must keep the text unchanged and drop only the line's newline.
        QTest::addRow("the link %s", text) << QStringList{QString::fromUtf8(text)} << QByteArray()
                                           << QList{link(text)} << QString() << false << false;
        QTest::addRow("the link %s from standard input", text)
            << QStringList{"-"} << QByteArray(text) + "\n"
            << QList{link(text)} << QString() << false << false;
    }
    // A file URL is taken as a file, not a link, and its escapes are decoded: %20 becomes a space
    // in the path.
    QTest::newRow("a file URL") << QStringList{"file:///srv/photos/Beach%20day.png"} << QByteArray()
                                << QList{file("/srv/photos/Beach day.png")} << QString() << false
                                << false;
    // Options may follow the items, and a bare --project takes the next argument as its value.
    QTest::newRow("options in any place")
        << QStringList{"Beach.png", "--json", "--project", "Trips"} << QByteArray()
        << QList{file("/home/ann/Pictures/Beach.png")} << "Trips" << false << true;
    QTest::newRow("--project=") << QStringList{"--project=Reading list", "https://a.example"}
                                << QByteArray() << QList{link("https://a.example")}
                                << "Reading list" << false << false;
    // Blank lines are skipped and surrounding spaces trimmed; a relative path read from standard
    // input is resolved like an argument. Cat.png, an argument, comes before the lines read
    // through "-" even though "-" precedes it.
    QTest::newRow("standard input, one a line")
        << QStringList{"-", "Cat.png"} << QByteArray("Beach.png\n\n  https://a.example  \n")
        << QList{file("/home/ann/Pictures/Cat.png"), file("/home/ann/Pictures/Beach.png"),
                 link("https://a.example")}
        << QString() << false << false;
    // --clipboard alone is a complete request: it asks for no items and does not trigger the "name
    // a file or link" error.
    QTest::newRow("the clipboard") << QStringList{"--clipboard"} << QByteArray()
                                   << QList<Handover::SaveItem>() << QString() << true << false;
    // After "--" nothing is an option, so "-odd.png" is a relative path.
    QTest::newRow("a file whose name starts with a dash, after --")
        << QStringList{"--", "-odd.png"} << QByteArray()
        << QList{file("/home/ann/Pictures/-odd.png")} << QString() << false << false;
}

void SaveCommandLineTest::requests()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QList<Handover::SaveItem>, items);
    QFETCH(QString, project);
    QFETCH(bool, clipboard);
    QFETCH(bool, json);
    int reads = 0;
    // The callback counts its calls, so the last check can tell whether parse read standard input.
    const SaveCommandLine line = SaveCommandLine::parse(arguments, workingFolder, [&] {
        ++reads;
        return input;
    });
    QCOMPARE(line.usageError, QString());
    QCOMPARE(line.request.items, items);
    QCOMPARE(line.request.project, project);
    QCOMPARE(line.request.clipboard, clipboard);
    QCOMPARE(line.json, json);
    // Standard input is read only when "-" asks for it.
    QCOMPARE(reads, arguments.contains("-") ? 1 : 0);
}

void SaveCommandLineTest::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    // --json does not count as something to save, so options alone fail like an empty list.
    QTest::newRow("nothing") << QStringList{} << "name a file or link to save";
    QTest::newRow("options only") << QStringList{"--json"} << "name a file or link to save";
    // The callback below returns only a space and a newline, which after trimming names nothing.
    QTest::newRow("empty standard input")
        << QStringList{"-"} << "standard input named nothing to save";
    // An unrecognized option is rejected by its name rather than being taken as a path.
    QTest::newRow("an unknown option")
        << QStringList{"--clipbaord"} << "unknown option --clipbaord";
    // A trailing --project has no next argument to take as its value.
    QTest::newRow("--project without its value")
        << QStringList{"a.png", "--project"} << "--project needs a project's title or id";
    // An empty --project= counts as missing too, and the error wins even though an item follows.
    QTest::newRow("--project= without its value")
        << QStringList{"--project=", "a.png"} << "--project needs a project's title or id";
}

void SaveCommandLineTest::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const SaveCommandLine line
        = SaveCommandLine::parse(arguments, workingFolder, [] { return QByteArray(" \n"); });
    QCOMPARE(line.usageError, error);
}

QTEST_GUILESS_MAIN(SaveCommandLineTest)
#include "tst_savecommandline.moc"
