#include "handover/HandoverSaves.h"
#include "handover/SingleInstance.h"
#include "notch/NotchViewModel.h"
#include "outbox/TransferProgress.h"
#include "projects/ProjectsStore.h"
#include "support/DevServerSaving.h"
#include "support/Pictures.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

using namespace TestSupport;

namespace {

// What one run of the stowy program did.
struct Run
{
    int exitCode = -1;
    QStringList output; // standard output, line by line
    QString errors; // standard error
};

// The process that listens on the local socket at path, or 0.
pid_t listeningProcess(const QString &path)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(5000))
        return 0;
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return 0;
    return peer.pid;
}

} // namespace

// `stowy save` and "Open with stowy", run as the real program against an instance in this test
// (its single-instance channel, notch save run and outbox), which saves to stowy-devserver.
class SaveAnywhereTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void savesFilesAndLinksIntoAProject();
    void savesAPictureFromTheClipboard();
    void linksAreSavedAsGiven_data();
    void linksAreSavedAsGiven();
    void exitStatuses_data();
    void exitStatuses();
    void openWithAsksBeforeSaving_data();
    void openWithAsksBeforeSaving();
    void sendToStowySavesWithoutAsking();
    void startsStowyWhenNoneRuns();
    void ctrlCCancelsTheSave();
    void progressIsShownOnlyOnATerminal_data();
    void progressIsShownOnlyOnATerminal();
    void namesAreWrittenWithTheirControlsEscaped();

private:
    Run stowy(const QStringList &arguments, const QByteArray &input = {},
              const QString &socketDir = {});
    QString makeFile(const QString &name);
    // A video of random bytes, "Recording.mp4" in the scratch folder; its path.
    QString makeVideo(qint64 size);
    // Runs process in the scratch folder, reaching the instance whose channel is in socketDir
    // (this test's by default).
    void placeInScratch(QProcess &process, const QString &socketDir = {});
    QString addProject(const QString &title) { return m_saving->addProject(title); }
    QJsonArray itemsOnServer() { return m_saving->itemsOnServer(); }

    std::unique_ptr<DevServerSaving> m_saving;
    QTemporaryDir *m_dir = nullptr;
    NotchViewModel *m_vm = nullptr;
    QString m_socketDir;
    std::unique_ptr<ProjectsStore> m_projects;
    std::unique_ptr<HandoverSaves> m_saves;
    std::unique_ptr<SingleInstance> m_instance;
};

void SaveAnywhereTest::init()
{
    m_saving = std::make_unique<DevServerSaving>();
    QVERIFY2(m_saving->server->isRunning(), qPrintable(m_saving->server->errorString()));
    m_dir = m_saving->dir.get();
    m_vm = m_saving->vm.get();
    m_projects = std::make_unique<ProjectsStore>(m_saving->auth.get());
    m_saves = std::make_unique<HandoverSaves>(m_vm, m_saving->auth.get(), m_projects.get());
    m_socketDir = m_dir->filePath(QStringLiteral("run"));
    m_instance = std::make_unique<SingleInstance>(m_socketDir);
    QCOMPARE(m_instance->claim({}), SingleInstance::Role::Primary);
    connect(m_instance.get(), &SingleInstance::saveRequested, m_saves.get(), &HandoverSaves::save);
    connect(m_instance.get(), &SingleInstance::saveCancelRequested, m_saves.get(),
            &HandoverSaves::cancel);
    QVERIFY(m_saving->signIn());
}

void SaveAnywhereTest::cleanup()
{
    m_instance.reset();
    m_saves.reset();
    m_projects.reset();
    m_saving.reset();
}

// Runs the program in the scratch folder, reaching this test's instance; this process's event
// loop runs meanwhile, serving the channel and the devserver.
Run SaveAnywhereTest::stowy(const QStringList &arguments, const QByteArray &input,
                            const QString &socketDir)
{
    QProcess process;
    placeInScratch(process, socketDir);
    process.start(QStringLiteral(STOWY_APP_PATH), arguments);
    Run run;
    if (!process.waitForStarted())
        return run;
    process.write(input);
    process.closeWriteChannel();
    for (int waited = 0; process.state() != QProcess::NotRunning && waited < 60000; waited += 10)
        QTest::qWait(10);
    if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.output
        = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

void SaveAnywhereTest::placeInScratch(QProcess &process, const QString &socketDir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                       socketDir.isEmpty() ? m_socketDir : socketDir);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_dir->path());
}

QString SaveAnywhereTest::makeVideo(qint64 size)
{
    QFile file(m_dir->filePath(QStringLiteral("Recording.mp4")));
    if (!file.open(QIODevice::WriteOnly) || file.write(TestSupport::randomBytes(size)) != size)
        return QString();
    return file.fileName();
}

QString SaveAnywhereTest::makeFile(const QString &name)
{
    QFile file(m_dir->filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    file.write(name.endsWith(QLatin1String(".png")) ? encodedImage(picture, "png")
                                                    : QByteArray("a note\n"));
    return file.fileName();
}

// A relative path and a link, into a project named by its title in another case: both saved,
// one line each, and the notch showed the run.
void SaveAnywhereTest::savesFilesAndLinksIntoAProject()
{
    const QString trips = addProject(QStringLiteral("Trips"));
    QVERIFY(!trips.isEmpty());
    const QString picture = makeFile(QStringLiteral("Beach.png"));
    QSignalSpy runs(m_vm, &NotchViewModel::saveRunFinished);

    const Run run = stowy(
        {"save", "--project", "trips", "Beach.png", "https://example.com/article?utm_source=feed"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QCOMPARE(
        run.output,
        (QStringList{picture + ": saved", "https://example.com/article?utm_source=feed: saved"}));
    QCOMPARE(runs.size(), 1);
    QCOMPARE(m_vm->phase().message(), QStringLiteral("Saved 2 to stowy"));
    const QJsonArray items = itemsOnServer();
    QCOMPARE(items.size(), 2);
    for (const QJsonValue &item : items)
        QCOMPARE(item[QStringLiteral("projects")].toArray(), QJsonArray{trips});
}

// A copied picture, into a project named by its id, reported as JSON.
void SaveAnywhereTest::savesAPictureFromTheClipboard()
{
    const QString ideas = addProject(QStringLiteral("Ideas"));
    QImage picture(12, 9, QImage::Format_RGB32);
    picture.fill(Qt::darkMagenta);
    auto *copied = new QMimeData;
    copied->setData(QStringLiteral("image/png"), encodedImage(picture, "png"));
    QGuiApplication::clipboard()->setMimeData(copied);

    const Run run = stowy({"save", "--json", "--clipboard", "--project", ideas});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QCOMPARE(run.output.size(), 1);
    const QJsonObject line = QJsonDocument::fromJson(run.output.constFirst().toUtf8()).object();
    QCOMPARE(line, (QJsonObject{{"item", "picture"}, {"result", "saved"}}));
    const QJsonArray items = itemsOnServer();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.at(0)[QStringLiteral("mime_type")].toString(), QStringLiteral("image/png"));
    QCOMPARE(items.at(0)[QStringLiteral("projects")].toArray(), QJsonArray{ideas});
}

void SaveAnywhereTest::linksAreSavedAsGiven_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("way"); // how the command is given it
    const QList<std::pair<const char *, const char *>> links{
        {"case and escapes", "HTTPS://WWW.Example.COM/a%7eb?x=%7E"},
        {"lower-case escapes of reserved characters", "https://example.com/a%2fb?c=%3d%26&d=%2f"},
        {"non-ASCII host and path", "https://bücher.example/straße/ü?q=é"},
        {"default port, empty query and fragment", "https://example.com:443/a?#"},
    };
    for (const auto &[name, link] : links) {
        for (const char *way : {"argument", "standard input", "clipboard"})
            QTest::addRow("%s, %s", name, way) << QString::fromUtf8(link) << QString::fromUtf8(way);
    }
}

// A link reaches the backend as the very text the user gave, however it is given: parsed and
// written out again, its case, escapes, host or port would change.
void SaveAnywhereTest::linksAreSavedAsGiven()
{
    QFETCH(QString, link);
    QFETCH(QString, way);
    Run run;
    if (way == QLatin1String("argument")) {
        run = stowy({"save", link});
    } else if (way == QLatin1String("standard input")) {
        run = stowy({"save", "-"}, link.toUtf8() + '\n');
    } else {
        QGuiApplication::clipboard()->setText(link);
        run = stowy({"save", "--clipboard"});
    }
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QCOMPARE(run.output, QStringList{link + QStringLiteral(": saved")});
    const QJsonArray items = itemsOnServer();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.at(0)[QStringLiteral("url")].toString().toUtf8(), link.toUtf8());
}

void SaveAnywhereTest::exitStatuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("output");
    QTest::addColumn<QString>("errors");
    QTest::addColumn<int>("saved");

    // Relative to the scratch folder, which holds Beach.png, Cat.png and notes.txt.
    QTest::newRow("all saved, paths from standard input")
        << QStringList{"save", "-"} << QByteArray("Beach.png\nCat.png\n") << 0
        << QStringList{"Beach.png: saved", "Cat.png: saved"} << QString() << 2;
    QTest::newRow("some failed")
        << QStringList{"save", "Beach.png", "notes.txt", "gone.png"} << QByteArray() << 1
        << QStringList{"Beach.png: saved",
                       "notes.txt: failed: Only images, videos and links are supported.",
                       "gone.png: failed: Couldn't read \"gone.png\" (No such file or directory)."}
        << QString() << 1;
    QTest::newRow("wrong usage") << QStringList{"save", "--clipbaord"} << QByteArray() << 2
                                 << QStringList() << "stowy save: unknown option --clipbaord" << 0;
    QTest::newRow("an ambiguous project")
        << QStringList{"save", "--project", "IDEAS", "Beach.png"} << QByteArray() << 2
        << QStringList() << "stowy save: more than one project is named \"IDEAS\"" << 0;
    QTest::newRow("an unknown project")
        << QStringList{"save", "--project", "Idea", "Beach.png"} << QByteArray() << 2
        << QStringList() << "stowy save: no project is named \"Idea\"" << 0;
}

void SaveAnywhereTest::exitStatuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QStringList, output);
    QFETCH(QString, errors);
    QFETCH(int, saved);
    const QString first = addProject(QStringLiteral("Ideas"));
    const QString second = addProject(QStringLiteral("ideas"));
    for (const char *name : {"Beach.png", "Cat.png", "notes.txt"})
        QVERIFY(!makeFile(QString::fromUtf8(name)).isEmpty());

    const Run run = stowy(arguments, input);
    QCOMPARE(run.exitCode, exitCode);
    QStringList shown;
    for (const QString &line : run.output)
        shown.append(QString(line).replace(m_dir->path() + u'/', QString()));
    QCOMPARE(shown, output);
    QVERIFY2(run.errors.startsWith(errors), qPrintable(run.errors));
    if (arguments.contains("IDEAS")) {
        // The candidates are listed, by title and id.
        QVERIFY(run.errors.contains(QStringLiteral("Ideas (%1)").arg(first)));
        QVERIFY(run.errors.contains(QStringLiteral("ideas (%1)").arg(second)));
    }
    QCOMPARE(itemsOnServer().size(), saved);
}

void SaveAnywhereTest::openWithAsksBeforeSaving_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("Save") << true;
    QTest::newRow("Cancel") << false;
}

// "Open with stowy" in a file manager (or a double-click where stowy is the only viewer) starts
// `stowy FILE` while stowy runs: the start ends at once and the running one asks on the notch.
// Nothing reaches the server before the answer; Save saves the file once, through the outbox as
// a drop, with Undo; Cancel sends nothing.
void SaveAnywhereTest::openWithAsksBeforeSaving()
{
    QFETCH(bool, save);
    const QString picture = makeFile(QStringLiteral("Beach day.png"));
    QSignalSpy runs(m_vm, &NotchViewModel::saveRunFinished);
    // As a file manager passes it: an encoded file URL.
    const Run run = stowy({QString::fromUtf8(QUrl::fromLocalFile(picture).toEncoded())});
    QCOMPARE(run.exitCode, 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_vm->question(), QStringLiteral("Save Beach day.png to stowy?"),
                              30000);
    QTest::qWait(500);
    QCOMPARE(runs.size(), 0);
    QCOMPARE(itemsOnServer().size(), 0);

    if (save)
        m_vm->saveAsked();
    else
        m_vm->cancelAsked();
    QCOMPARE(m_vm->question(), QString());
    if (!save) {
        QTest::qWait(500);
        QCOMPARE(runs.size(), 0);
        QCOMPARE(itemsOnServer().size(), 0);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(runs.size(), 1, 30000);
    QCOMPARE(m_vm->phase().message(), QStringLiteral("Saved to stowy"));
    QVERIFY(m_vm->canUndo());
    const QJsonArray items = itemsOnServer();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.at(0)[QStringLiteral("mime_type")].toString(), QStringLiteral("image/png"));
}

// The file managers' "Send to stowy" runs `stowy save -- FILE...`: said on purpose, so saved at
// once, without a question.
void SaveAnywhereTest::sendToStowySavesWithoutAsking()
{
    const QString picture = makeFile(QStringLiteral("Beach day.png"));
    QSignalSpy asked(m_vm, &NotchViewModel::questionChanged);
    const Run run = stowy({"save", "--", picture});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QCOMPARE(run.output, QStringList{picture + ": saved"});
    QCOMPARE(asked.size(), 0);
    QCOMPARE(itemsOnServer().size(), 1);
}

// With no stowy running, the command starts one, which outlives it, and hands it the item. That
// stowy has no session (secrets stay in memory), so the item fails as a drop would.
void SaveAnywhereTest::startsStowyWhenNoneRuns()
{
    const QString socketDir = m_dir->filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(socketDir));
    QFile::setPermissions(socketDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString picture = makeFile(QStringLiteral("Beach.png"));

    const Run run = stowy({"save", "Beach.png"}, {}, socketDir);
    // The stowy it started listens on; it is ended by its process id, which the socket tells.
    const pid_t started = listeningProcess(socketDir + QStringLiteral("/stowy.sock"));
    auto end = qScopeGuard([started] {
        if (started > 0)
            ::kill(started, SIGTERM);
    });
    QVERIFY(started > 0);
    QVERIFY(started != ::getpid());
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.output, QStringList{picture + ": failed: Sign in to stowy first"});
    QCOMPARE(itemsOnServer().size(), 0);
}

// Ctrl+C while a large video uploads: the save is cancelled in the app, the command says so
// for the file and the link after it, and nothing reaches the server.
void SaveAnywhereTest::ctrlCCancelsTheSave()
{
    const QString video = makeVideo(30 * 1000 * 1000);
    QVERIFY(!video.isEmpty());

    QProcess process;
    placeInScratch(process);
    // One Ctrl+C: a second one would end the command at once.
    bool interrupted = false;
    connect(m_vm, &NotchViewModel::transferChanged, this, [this, &process, &interrupted] {
        if (!interrupted && m_vm->transfer().sentBytes() > 7 * 1024 * 1024
            && process.state() == QProcess::Running) {
            interrupted = true;
            ::kill(pid_t(process.processId()), SIGINT);
        }
    });
    process.start(QStringLiteral(STOWY_APP_PATH),
                  {"save", "Recording.mp4", "https://example.com/later"});
    QVERIFY(process.waitForStarted());
    QVERIFY(QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
             (QStringList{video + ": failed: Cancelled",
                          "https://example.com/later: failed: Cancelled"}));
    QCOMPARE(m_vm->phase().message(), QStringLiteral("Cancelled"));
    QCOMPARE(itemsOnServer().size(), 0);
}

void SaveAnywhereTest::progressIsShownOnlyOnATerminal_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::newRow("standard error on a terminal") << true;
    QTest::newRow("standard error into a pipe") << false;
}

// A large video: on a terminal, standard error shows how far it has got, on a line of its own
// that is rewritten and cleared at the end; into a pipe nothing is said there. Standard output
// has the outcome only, either way.
void SaveAnywhereTest::progressIsShownOnlyOnATerminal()
{
    QFETCH(bool, terminal);
    constexpr qint64 size = 20 * 1000 * 1000;
    const QString video = makeVideo(size);
    QVERIFY(!video.isEmpty());

    QProcess process;
    placeInScratch(process);
    const QString shown = m_dir->filePath(QStringLiteral("terminal"));
    const QStringList command{QStringLiteral(STOWY_APP_PATH), "save", "Recording.mp4"};
    if (terminal)
        process.start(QStringLiteral("python3"),
                      QStringList{QStringLiteral(ON_TERMINAL_PATH), shown} + command);
    else
        process.start(command.constFirst(), command.mid(1));
    QVERIFY(process.waitForStarted());
    QVERIFY(QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
             QStringList{video + ": saved"});

    QString errors = QString::fromUtf8(process.readAllStandardError());
    if (terminal) {
        QVERIFY(errors.isEmpty());
        QFile capture(shown);
        QVERIFY(capture.open(QIODevice::ReadOnly));
        errors = QString::fromUtf8(capture.readAll());
        const QRegularExpression line(QStringLiteral("\rstowy save: (\\d+) of 20 MB\x1b\\[K"));
        QVERIFY2(errors.contains(line), qPrintable(errors.toHtmlEscaped()));
        // The last thing shown clears the line.
        QVERIFY(errors.endsWith(QLatin1String("\r\x1b[K")));
        QCOMPARE(TransferProgress(size, size).text(), QStringLiteral("20 of 20 MB"));
    } else {
        QCOMPARE(errors, QString());
    }
    QCOMPARE(itemsOnServer().size(), 1);
}

// A name that would set the terminal's title, break its line and turn the text after it around:
// one line with the characters escaped, and in JSON the very name, none of them raw.
void SaveAnywhereTest::namesAreWrittenWithTheirControlsEscaped()
{
    const QString name = QStringLiteral("gone\x1b]0;owned\x07\n\u202egnp.png");
    const QString shown = QStringLiteral("gone\\x1b]0;owned\\x07\\n\\u202egnp.png");

    Run run = stowy({"save", name});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.output.size(), 1);
    QCOMPARE(QString(run.output.constFirst()).replace(m_dir->path() + u'/', QString()),
             shown + ": failed: Couldn't read \"" + shown + "\" (No such file or directory).");

    run = stowy({"save", "--json", name});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.output.size(), 1);
    for (const QChar raw : {QChar(0x1b), QChar(0x07), QChar(0x202e)})
        QVERIFY(!run.output.constFirst().contains(raw));
    const QJsonObject line = QJsonDocument::fromJson(run.output.constFirst().toUtf8()).object();
    QCOMPARE(line[QStringLiteral("item")].toString(), m_dir->filePath(name));

    run = stowy({"save", "--project", "\x1b[2J", "gone.png"});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.errors.startsWith(QStringLiteral("stowy save: no project is named \"\\x1b[2J\"")),
             qPrintable(run.errors));
    QVERIFY(!run.errors.contains(QChar(0x1b)));
}

QTEST_MAIN(SaveAnywhereTest)
#include "tst_saveanywhere.moc"
