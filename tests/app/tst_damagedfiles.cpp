// The real app started on damaged files in a scratch home: each damage is met with one log line
// that says what was wrong and what was done, the app keeps running, and nothing that can be
// kept is lost or rewritten.

#include "backend/AuthClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <qt6keychain/keychain.h>
#include <unistd.h>

namespace {

constexpr char holdLockArgument[] = "--hold-lock";
constexpr char leaveLogArgument[] = "--leave-log";

// A home of its own for one start of the app, and the app with a resource folder of its own
// (it reads Secrets.plist from beside its binary). The backend is an address where nothing
// answers: every case here happens before a reply would matter.
class ScratchHome
{
public:
    ScratchHome()
    {
        for (const char *folder :
             {"home", "config/stowy", "data/stowy/files", "run", "app/bin", "app/share/stowy"})
            QDir().mkpath(path(QLatin1String(folder)));
        QFile::setPermissions(path(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner);
        // A hard link where the file system allows one: the sanitizer build's binary is large.
        const QByteArray app = QFile::encodeName(QStringLiteral(STOWY_APP_PATH));
        const QByteArray copy = QFile::encodeName(appPath());
        if (::link(app.constData(), copy.constData()) != 0)
            QFile::copy(QStringLiteral(STOWY_APP_PATH), appPath());
        write(secretsPath(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
              "<key>SUPABASE_URL</key><string>http://127.0.0.1:9</string>\n"
              "<key>SUPABASE_ANON_KEY</key><string>sb_publishable_DamagedFilesTest</string>\n"
              "</dict></plist>\n");
    }

    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    QString appPath() const { return path(QStringLiteral("app/bin/stowy")); }
    QString secretsPath() const { return path(QStringLiteral("app/share/stowy/Secrets.plist")); }
    QString settingsPath() const { return path(QStringLiteral("config/stowy/stowy.ini")); }
    QString outboxFolder() const { return path(QStringLiteral("data/stowy")); }
    QString databasePath() const { return outboxFolder() + QStringLiteral("/outbox.sqlite"); }

    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The app's standard error from a start that ran until awaited showed in it (or for
    // 60 s at most) and a moment more, then was stopped; empty when it ended by itself.
    QString run(const QString &awaited) const
    {
        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(appPath(), {});
        if (!app.waitForStarted())
            return {};
        QString log;
        QElapsedTimer waited;
        waited.start();
        while (app.state() == QProcess::Running && !log.contains(awaited)
               && waited.elapsed() < 60000) {
            app.waitForReadyRead(200);
            log += QString::fromUtf8(app.readAllStandardError());
        }
        // Whatever else the start logs about the damage comes soon after.
        QTest::qWait(1000);
        const bool running = app.state() == QProcess::Running;
        ::kill(pid_t(app.processId()), SIGTERM);
        app.waitForFinished(30000);
        log += QString::fromUtf8(app.readAllStandardError());
        if (!running) {
            qWarning().noquote() << "the app ended by itself:" << log;
            return {};
        }
        return log;
    }

private:
    QTemporaryDir m_dir;
};

// A small file system of its own mounted over a folder for as long as it lives (the superuser
// only): one the app cannot write even as the superuser, or one that is full.
class SmallFileSystem
{
public:
    explicit SmallFileSystem(QString folder)
        : m_folder(std::move(folder))
    {
        m_mounted
            = mount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     QStringLiteral("size=512k,mode=0700"), QStringLiteral("tmpfs"), m_folder});
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_folder});
    }
    bool isMounted() const { return m_mounted; }

    bool makeReadOnly()
    {
        return mount({QStringLiteral("-o"), QStringLiteral("remount,ro"), m_folder});
    }

    // Writes a file of zeros until no more fits.
    void fill()
    {
        QFile filler(m_folder + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, '\0');
        while (filler.write(block) == block.size() && filler.flush()) { }
        QVERIFY(QStorageInfo(m_folder).bytesAvailable() < block.size());
    }

private:
    static bool mount(const QStringList &arguments)
    {
        return QProcess::execute(QStringLiteral("mount"), arguments) == 0;
    }

    QString m_folder;
    bool m_mounted = false;
};

// The log's lines that start with "stowy: " and contain text.
QStringList linesWith(const QString &log, const QString &text)
{
    QStringList lines;
    for (const QString &line : log.split(u'\n')) {
        if (line.startsWith(QLatin1String("stowy: ")) && line.contains(text))
            lines.append(line);
    }
    return lines;
}

// How a database is left: closed, or as by a process killed after its last commit (its
// entries still in its write-ahead log).
enum class Left { Closed, ByKilledWriter };

// An outbox database as the app makes it, with entries, at the given schema version.
void makeOutbox(const QString &path, int userVersion, int entries = 1, Left left = Left::Closed)
{
    {
        QSqlDatabase database
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("made"));
        database.setDatabaseName(path);
        QVERIFY(database.open());
        QSqlQuery query(database);
        if (left == Left::ByKilledWriter)
            QVERIFY(query.exec(QStringLiteral("PRAGMA journal_mode=WAL")));
        QVERIFY(query.exec(QStringLiteral(
            "CREATE TABLE entries (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT NOT NULL, "
            "project_id TEXT, kind TEXT NOT NULL, item_id TEXT, object_path TEXT, file_name "
            "TEXT, mime_type TEXT, source_path TEXT, source_size INTEGER, source_modified_ns "
            "INTEGER, kept_name TEXT, link_text TEXT, state TEXT NOT NULL, attempts INTEGER NOT "
            "NULL, last_error TEXT, next_attempt_at INTEGER NOT NULL, link_sent_at INTEGER, "
            "created_at INTEGER NOT NULL)")));
        for (int i = 0; i < entries; ++i) {
            QVERIFY(query.exec(
                QStringLiteral("INSERT INTO entries (user_id, kind, item_id, object_path, "
                               "kept_name, state, attempts, next_attempt_at, created_at) VALUES "
                               "('u', 'picture', 'item-%1', 'u/item-%1.png', 'kept.png', "
                               "'waiting', 1, 0, 0)")
                    .arg(i)));
        }
        QVERIFY(query.exec(QStringLiteral("PRAGMA user_version = %1").arg(userVersion)));
        if (left == Left::ByKilledWriter)
            std::_Exit(0);
        database.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("made"));
}

// The schema version and number of entries of the database at path, read as SQLite reads it
// (with its write-ahead log, if any).
QPair<int, int> versionAndEntries(const QString &path)
{
    QPair<int, int> read{-1, -1};
    {
        QSqlDatabase database
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("read"));
        database.setDatabaseName(path);
        QSqlQuery query(database);
        if (database.open() && query.exec(QStringLiteral("PRAGMA user_version")) && query.next())
            read.first = query.value(0).toInt();
        if (query.exec(QStringLiteral("SELECT count(*) FROM entries")) && query.next())
            read.second = query.value(0).toInt();
        query.finish();
        database.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("read"));
    return read;
}

// The outbox folder's databases moved aside (without their logs).
QStringList movedAside(const ScratchHome &home)
{
    QStringList names = QDir(home.outboxFolder())
                            .entryList({QStringLiteral("outbox.sqlite.unreadable-*")}, QDir::Files);
    names.removeIf([](const QString &name) { return name.endsWith(QLatin1String("-wal")); });
    return names;
}

} // namespace

class DamagedFilesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void damagedFileIsKept_data();
    void damagedFileIsKept();
    void keyringEntry();
    void outboxDatabase_data();
    void outboxDatabase();
    void lockedOutboxDatabase();
    void readOnlyDataFolder();
    void fullDataFolder();
    void dataFolderInTheWay();
};

void DamagedFilesTest::damagedFileIsKept_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("problem");

    const QString settings = QStringLiteral("settings file");
    QTest::newRow("settings: garbage")
        << settings
        << QByteArray("[General]\nnotchEnabled=false\n\x01\x02 this is = = not [ini\n=\n[[[\n")
        << "it is not a settings file throughout";
    QTest::newRow("settings: wrong types")
        << settings
        << QByteArray("[General]\nnotchEnabled=maybe\nnotchPosition=@Rect(1 2 3 4)\n"
                      "openAppAfterSave=true\npinnedProjectIds=p1\n")
        << "unreadable values for notchEnabled, notchPosition, pinnedProjectIds";
    QByteArray blob;
    for (int i = 0; i < 4096; ++i)
        blob.append(char((i * 7919 + 13) % 256));
    QTest::newRow("settings: binary blob")
        << settings << blob << "it is not a settings file throughout";

    // What the fuzzer found: Qt would decode its binary value into 40 GB.
    QFile binaryValues(QStringLiteral(STOWY_TEST_DATA_DIR
                                      "/../fuzz/corpus/settings_file/"
                                      "crash-ccbf432df5cd00655fe60ed098912a52696011b0"));
    QVERIFY(binaryValues.open(QIODevice::ReadOnly));
    QTest::newRow("settings: binary values")
        << settings << binaryValues.readAll() << "holds values stowy does not read";

    const QString secrets = QStringLiteral("Secrets.plist");
    QTest::newRow("Secrets.plist: malformed")
        << secrets << QByteArray("<?xml version=\"1.0\"?><plist><dict><key>SUPA")
        << "it is not a property list of keys and values";
    QTest::newRow("Secrets.plist: partly valid")
        << secrets
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                      "<key>SUPABASE_URL</key><string>http://127.0.0.1:9</string>"
                      "<key>SUPABASE_ANON_KEY</key><integer>7</integer></dict></plist>\n")
        << "SUPABASE_ANON_KEY is not a text";
}

// A damaged settings file or Secrets.plist: one line says what was wrong, and the file is not
// rewritten (the settings file not until the user changes a setting).
void DamagedFilesTest::damagedFileIsKept()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, contents);
    QFETCH(QString, problem);
    ScratchHome home;
    const QString path
        = file == QLatin1String("Secrets.plist") ? home.secretsPath() : home.settingsPath();
    ScratchHome::write(path, contents);

    const QString log = home.run(file);
    const QStringList lines = linesWith(log, file);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(problem), qPrintable(lines.first()));
    QCOMPARE(ScratchHome::read(path), contents);
}

void DamagedFilesTest::keyringEntry()
{
    if (qEnvironmentVariableIsEmpty("STOWY_PRIVATE_BUS"))
        QSKIP("needs the secret service of tests/support/with-keyring.sh");
    const QByteArray damaged = "{\"access_token\": \"a\", \"refresh_to";
    QKeychain::WritePasswordJob writing(QStringLiteral("stowy"));
    writing.setAutoDelete(false);
    writing.setKey(AuthClient::sessionStorageKey());
    writing.setBinaryData(damaged);
    QSignalSpy written(&writing, &QKeychain::Job::finished);
    writing.start();
    QVERIFY(written.wait(20000));
    QCOMPARE(writing.error(), QKeychain::NoError);

    ScratchHome home;
    const QString log = home.run(QStringLiteral("the stored session"));
    QCOMPARE(linesWith(log, QStringLiteral("the stored session cannot be read")).size(), 1);

    // The entry is left for inspection.
    QKeychain::ReadPasswordJob reading(QStringLiteral("stowy"));
    reading.setAutoDelete(false);
    reading.setKey(AuthClient::sessionStorageKey());
    QSignalSpy read(&reading, &QKeychain::Job::finished);
    reading.start();
    QVERIFY(read.wait(20000));
    QCOMPARE(reading.binaryData(), damaged);
}

void DamagedFilesTest::outboxDatabase_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason");
    QTest::newRow("truncated") << "truncated"
                               << "the outbox database could not be read";
    QTest::newRow("not SQLite") << "text"
                                << "the outbox database could not be read";
    QTest::newRow("newer schema") << "newer"
                                  << "the outbox database comes from a newer version of stowy";
}

void DamagedFilesTest::outboxDatabase()
{
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    ScratchHome home;
    const QString database = home.databasePath();
    if (damage == QLatin1String("text")) {
        ScratchHome::write(
            database, QByteArray("These are not the entries you are looking for.\n").repeated(100));
    } else if (damage == QLatin1String("newer")) {
        // Written by a newer stowy that was killed: its entries are in the write-ahead log.
        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(),
                     {QString::fromLatin1(leaveLogArgument), database});
        QVERIFY(writer.waitForFinished(30000));
        QVERIFY(QFile::exists(database + QStringLiteral("-wal")));
    } else {
        makeOutbox(database, 1, 400);
        QFile file(database);
        QVERIFY(file.resize(file.size() / 2));
    }
    const QByteArray damagedBytes = ScratchHome::read(database);
    // The picture a waiting entry is sent from.
    const QString kept = home.outboxFolder() + QStringLiteral("/files/kept.png");
    ScratchHome::write(kept, "picture bytes");

    const QString log = home.run(QStringLiteral("the outbox database"));
    const QStringList lines = linesWith(log, QStringLiteral("the outbox database"));
    QCOMPARE(lines,
             QStringList{QStringLiteral("stowy: ") + reason
                         + QStringLiteral("; it was moved aside and a new one made")});
    // Moved aside whole under a time stamp; a fresh database in its place; the file kept.
    const QStringList aside = movedAside(home);
    QCOMPARE(aside.size(), 1);
    const QString asidePath = home.outboxFolder() + u'/' + aside.first();
    if (damage == QLatin1String("newer"))
        QCOMPARE(versionAndEntries(asidePath), qMakePair(1000, 3));
    else
        QCOMPARE(ScratchHome::read(asidePath), damagedBytes);
    const QPair<int, int> fresh = versionAndEntries(database);
    QVERIFY(fresh.first >= 1 && fresh.first < 1000);
    QCOMPARE(fresh.second, 0);
    QCOMPARE(ScratchHome::read(kept), QByteArray("picture bytes"));
}

void DamagedFilesTest::lockedOutboxDatabase()
{
    ScratchHome home;
    makeOutbox(home.databasePath(), 1);
    // Another process (this test's binary again) holds the database while the app starts.
    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(),
                 {QString::fromLatin1(holdLockArgument), home.databasePath()});
    QVERIFY(holder.waitForReadyRead(20000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));

    const QString log = home.run(QStringLiteral("the outbox database"));
    holder.kill();
    holder.waitForFinished();
    QCOMPARE(linesWith(log, QStringLiteral("the outbox database")),
             QStringList{QStringLiteral("stowy: the outbox database is locked by another "
                                        "process; it was moved aside and a new one made")});
    QCOMPARE(movedAside(home).size(), 1);

    // The next start, the lock gone, brings its waiting item back into the new database.
    const QString next = home.run(QStringLiteral("moved aside"));
    QCOMPARE(linesWith(next, QStringLiteral("moved aside")),
             QStringList{QStringLiteral("stowy: 1 waiting item(s) of an outbox database moved "
                                        "aside were brought back")});
    QCOMPARE(versionAndEntries(home.databasePath()).second, 1);
    QVERIFY(movedAside(home).constFirst().endsWith(QLatin1String(".done")));
}

void DamagedFilesTest::readOnlyDataFolder()
{
    ScratchHome home;
    // The superuser writes into any folder whatever its permissions, but not into a file
    // system mounted read-only.
    std::optional<SmallFileSystem> readOnly;
    if (::geteuid() == 0) {
        readOnly.emplace(home.outboxFolder());
        if (!readOnly->isMounted())
            QSKIP("this machine does not let the superuser mount a file system");
        QVERIFY(QDir().mkpath(home.outboxFolder() + QStringLiteral("/files")));
    }
    makeOutbox(home.databasePath(), 1);
    const QByteArray bytes = ScratchHome::read(home.databasePath());
    if (readOnly) {
        QVERIFY(readOnly->makeReadOnly());
    } else {
        QVERIFY(QFile::setPermissions(home.outboxFolder(),
                                      QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QVERIFY(QFile::setPermissions(home.databasePath(), QFileDevice::ReadOwner));
    }

    const QString log = home.run(QStringLiteral("the outbox"));
    QFile::setPermissions(home.outboxFolder(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(linesWith(log, QStringLiteral("the outbox")).size(), 1);
    QVERIFY(log.contains(QLatin1String("drops are saved without it")));
    QCOMPARE(ScratchHome::read(home.databasePath()), bytes);
    QVERIFY(movedAside(home).isEmpty());
}

// A full disk damages nothing: the database and its waiting entries stay as they are for the
// next start, and drops are saved directly meanwhile.
void DamagedFilesTest::fullDataFolder()
{
    if (::geteuid() != 0)
        QSKIP("mounting a small file system needs the superuser");
    ScratchHome home;
    SmallFileSystem full(home.outboxFolder());
    if (!full.isMounted())
        QSKIP("this machine does not let the superuser mount a file system");
    QVERIFY(QDir().mkpath(home.outboxFolder() + QStringLiteral("/files")));
    makeOutbox(home.databasePath(), 1, 3);
    const QByteArray bytes = ScratchHome::read(home.databasePath());
    full.fill();

    const QString log = home.run(QStringLiteral("the outbox"));
    QCOMPARE(linesWith(log, QStringLiteral("the outbox")),
             QStringList{
                 QStringLiteral("stowy: the outbox folder is full; drops are saved without it")});
    QCOMPARE(ScratchHome::read(home.databasePath()), bytes);
    QVERIFY(movedAside(home).isEmpty());
    QCOMPARE(versionAndEntries(home.databasePath()), qMakePair(1, 3));
}

void DamagedFilesTest::dataFolderInTheWay()
{
    ScratchHome home;
    QVERIFY(QDir(home.outboxFolder()).removeRecursively());
    ScratchHome::write(home.outboxFolder(), "a file where the outbox folder goes");

    const QString log = home.run(QStringLiteral("the outbox"));
    QCOMPARE(linesWith(log, QStringLiteral("the outbox")),
             QStringList{QStringLiteral(
                 "stowy: the outbox folder cannot be written; drops are saved without it")});
    QCOMPARE(ScratchHome::read(home.outboxFolder()),
             QByteArray("a file where the outbox folder goes"));
}

// With holdLockArgument and a database path: holds the database locked until standard input
// closes. With leaveLogArgument: writes a newer outbox database there and ends as if killed.
// Otherwise the tests.
int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], leaveLogArgument) == 0) {
        QCoreApplication application(argc, argv);
        makeOutbox(QString::fromLocal8Bit(argv[2]), 1000, 3, Left::ByKilledWriter);
        return 1;
    }
    if (argc == 3 && std::strcmp(argv[1], holdLockArgument) == 0) {
        QCoreApplication application(argc, argv);
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        database.setDatabaseName(QString::fromLocal8Bit(argv[2]));
        QSqlQuery query(database);
        if (!database.open() || !query.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"))
            || !query.exec(QStringLiteral("BEGIN EXCLUSIVE")))
            return 1;
        std::puts("locked");
        std::fflush(stdout);
        while (std::getchar() != EOF) { }
        return 0;
    }
    QCoreApplication application(argc, argv);
    DamagedFilesTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_damagedfiles.moc"
