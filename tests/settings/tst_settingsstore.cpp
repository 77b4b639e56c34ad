/*
 * Tests SettingsStore against a real INI file and a real autostart folder, both inside a temporary
 * directory that is new for each test. Every store comes from makeStore, which gives it a
 * QSettings on that file and a LoginItem aimed at the temporary autostart folder with a fixed
 * executable path. A second store, or a separate QSettings opened on the same file, shows what was
 * written and what a restart reads back. The tests cover first-start defaults, persistence,
 * signals on writes, pin toggling, the notch position stored by name, the login entry and its Exec
 * line, the README's file path, and damaged files.
 */
#include "settings/LoginItem.h"
#include "settings/SettingsStore.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class SettingsStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init before each test function and each data row, so every case starts with an
    // empty QTemporaryDir; the old one is deleted when replaced, taking its files with it.
    void init();
    void firstStartWritesOnlyNotchDefault();
    void storedValuesSurviveRestart();
    void everyWritePublishes();
    void togglePin_data();
    void togglePin();
    void storedPinsOfWrongTypeReadAsEmpty_data();
    void storedPinsOfWrongTypeReadAsEmpty();
    void notchPositionIsStoredByName_data();
    void notchPositionIsStoredByName();
    void storedNotchPositionReads_data();
    void storedNotchPositionReads();
    void launchAtLoginWritesAutostartEntry();
    void launchAtLoginWhenAlreadyInPlaceDoesNothing();
    void hiddenEntryCountsAsNotRegistered();
    void unwritableAutostartFolderLogsOnce();
    void execLine_data();
    void execLine();
    void readmeNamesThePreferencesFile();
    void damagedFileKeepsWhatReads_data();
    void damagedFileKeepsWhatReads();

private:
    // An empty autostartDir selects the "autostart" folder inside the temporary directory; a test
    // passes another folder only to make registration fail.
    std::unique_ptr<SettingsStore> makeStore(const QString &autostartDir = QString());
    QSettings *openSettings() const;

    // Owned here and replaced in init; every file the tests read or write lies under it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void SettingsStoreTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
}

QSettings *SettingsStoreTest::openSettings() const
{
    // Each call returns a new QSettings that the caller must delete, all on the same stowy.conf,
    // so a store and a separately opened QSettings see one file.
    return new QSettings(m_dir->filePath(QStringLiteral("stowy.conf")), QSettings::IniFormat);
}

std::unique_ptr<SettingsStore> SettingsStoreTest::makeStore(const QString &autostartDir)
{
    const QString dir
        = autostartDir.isEmpty() ? m_dir->filePath(QStringLiteral("autostart")) : autostartDir;
    // The store takes ownership of the QSettings; the fixed executable path gives entries written
    // by the tests a known Exec target.
    return std::make_unique<SettingsStore>(std::unique_ptr<QSettings>(openSettings()),
                                           LoginItem(dir, QStringLiteral("/opt/stowy/bin/stowy")));
}

void SettingsStoreTest::firstStartWritesOnlyNotchDefault()
{
    auto store = makeStore();
    QVERIFY(store->notchEnabled());
    QVERIFY(!store->openAppAfterSave());
    QVERIFY(!store->launchAtLogin());
    QVERIFY(store->pinnedProjectIds().isEmpty());

    std::unique_ptr<QSettings> stored(openSettings());
    // Only notchEnabled is written on first start; the other values are defaults read without
    // writing, so allKeys holds exactly one key.
    QCOMPARE(stored->allKeys(), QStringList{QStringLiteral("notchEnabled")});
    QCOMPARE(stored->value(QStringLiteral("notchEnabled")).toBool(), true);
}

void SettingsStoreTest::storedValuesSurviveRestart()
{
    {
        // The inner block destroys this store before the next one opens, so its writes are in the
        // file when the restarted store reads it.
        auto store = makeStore();
        store->setNotchEnabled(false);
        store->setOpenAppAfterSave(true);
        store->setPinnedProjectIds({QStringLiteral("p1")});
    }
    auto restarted = makeStore();
    QVERIFY(!restarted->notchEnabled()); // the default does not overwrite a stored false
    QVERIFY(restarted->openAppAfterSave());
    // A list of one id must not come back as a plain text.
    QCOMPARE(restarted->pinnedProjectIds(), QStringList{QStringLiteral("p1")});
}

void SettingsStoreTest::everyWritePublishes()
{
    auto store = makeStore();
    QSignalSpy notch(store.get(), &SettingsStore::notchEnabledChanged);
    QSignalSpy pins(store.get(), &SettingsStore::pinnedProjectIdsChanged);
    store->setNotchEnabled(true); // unchanged, still published
    store->setNotchEnabled(true);
    store->togglePin(QStringLiteral("a"));
    // Both notch writes publish although the value never changed; the single toggle publishes one
    // pins signal.
    QCOMPARE(notch.count(), 2);
    QCOMPARE(pins.count(), 1);
}

void SettingsStoreTest::togglePin_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("toggles");
    QTest::addColumn<QStringList>("after");

    // "c" is not pinned, so the first toggle appends it and the second removes it again.
    QTest::newRow("add then remove restores")
        << QStringList{"a", "b"} << QStringList{"c", "c"} << QStringList{"a", "b"};
    // The first toggle removes "a" from the front and the second appends it, so {a,b,c} becomes
    // {b,c,a}.
    QTest::newRow("pinned twice moves to end")
        << QStringList{"a", "b", "c"} << QStringList{"a", "a"} << QStringList{"b", "c", "a"};
    // With "a" at index 0 and 2, one toggle removes only the first match, which leaves {b,a}.
    QTest::newRow("duplicate: first removed only")
        << QStringList{"a", "b", "a"} << QStringList{"a"} << QStringList{"b", "a"};
    // Ids compare case-sensitively, so "A" is appended instead of removing "a".
    QTest::newRow("case-sensitive")
        << QStringList{"a"} << QStringList{"A"} << QStringList{"a", "A"};
}

void SettingsStoreTest::togglePin()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, toggles);
    QFETCH(QStringList, after);

    auto store = makeStore();
    store->setPinnedProjectIds(before);
    for (const QString &id : toggles)
        store->togglePin(id);
    QCOMPARE(store->pinnedProjectIds(), after);
    // A fresh store on the same file must read the same list in the same order, so each toggle has
    // to reach the file.
    QCOMPARE(makeStore()->pinnedProjectIds(), after);
}

// Each row stores a value that must not read as pins; the damaged-file rows show pins read back
// from array entries such as pinnedProjectIds\1\id, so even a string list stored directly under
// the key reads as empty.
void SettingsStoreTest::storedPinsOfWrongTypeReadAsEmpty_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("single text") << QVariant(QStringLiteral("p1"));
    QTest::newRow("number") << QVariant(7);
    QTest::newRow("text list under the plain key")
        << QVariant(QStringList{QStringLiteral("p1"), QStringLiteral("p2")});
}

void SettingsStoreTest::storedPinsOfWrongTypeReadAsEmpty()
{
    QFETCH(QVariant, stored);
    {
        // Closing this QSettings at the end of the block writes the value to the file before the
        // store reads it.
        std::unique_ptr<QSettings> settings(openSettings());
        settings->setValue(QStringLiteral("pinnedProjectIds"), stored);
    }
    QVERIFY(makeStore()->pinnedProjectIds().isEmpty());
}

void SettingsStoreTest::notchPositionIsStoredByName_data()
{
    QTest::addColumn<NotchPosition>("position");
    QTest::addColumn<QString>("stored");
    QTest::newRow("centre") << NotchPosition::Centre << "centre";
    QTest::newRow("left") << NotchPosition::Left << "left";
    QTest::newRow("right") << NotchPosition::Right << "right";
    // The stored text is the camel-case name "overTopPanel", not the row's title.
    QTest::newRow("over the top panel") << NotchPosition::OverTopPanel << "overTopPanel";
}

void SettingsStoreTest::notchPositionIsStoredByName()
{
    QFETCH(NotchPosition, position);
    QFETCH(QString, stored);
    auto store = makeStore();
    // A fresh store with nothing stored reads Centre.
    QCOMPARE(store->notchPosition(), NotchPosition::Centre);
    QSignalSpy published(store.get(), &SettingsStore::notchPositionChanged);
    store->setNotchPosition(position);
    QCOMPARE(published.count(), 1);
    QCOMPARE(store->notchPosition(), position);

    std::unique_ptr<QSettings> settings(openSettings());
    // The position is stored as its name text, not as a number.
    QCOMPARE(settings->value(QStringLiteral("notchPosition")), QVariant(stored));
    QCOMPARE(makeStore()->notchPosition(), position);
}

void SettingsStoreTest::storedNotchPositionReads_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<NotchPosition>("position");
    QTest::newRow("a name") << QVariant(QStringLiteral("right")) << NotchPosition::Right;
    // Spaces around a name are ignored, so " left " reads as Left.
    QTest::newRow("a name with spaces around")
        << QVariant(QStringLiteral(" left ")) << NotchPosition::Left;
    QTest::newRow("an unknown name") << QVariant(QStringLiteral("bottom")) << NotchPosition::Centre;
    // Names match case-sensitively, so "Right" falls back to Centre.
    QTest::newRow("another case") << QVariant(QStringLiteral("Right")) << NotchPosition::Centre;
    // A number is not read as a position and falls back to Centre.
    QTest::newRow("a number") << QVariant(2) << NotchPosition::Centre;
    QTest::newRow("a list") << QVariant(
        QStringList{QStringLiteral("left"), QStringLiteral("right")})
                            << NotchPosition::Centre;
}

// A text naming a position counts; anything else is the centre, as if nothing were stored.
void SettingsStoreTest::storedNotchPositionReads()
{
    QFETCH(QVariant, stored);
    QFETCH(NotchPosition, position);
    {
        std::unique_ptr<QSettings> settings(openSettings());
        settings->setValue(QStringLiteral("notchPosition"), stored);
    }
    QCOMPARE(makeStore()->notchPosition(), position);
}

void SettingsStoreTest::launchAtLoginWritesAutostartEntry()
{
    auto store = makeStore();
    const QString entry = m_dir->filePath(QStringLiteral("autostart/stowy.desktop"));

    // Setting true creates autostart/stowy.desktop under the temporary directory, and setting
    // false removes it; a fresh store checks each state by reading the folder, not the first
    // store's memory.
    store->setLaunchAtLogin(true);
    QVERIFY(QFile::exists(entry));
    QVERIFY(makeStore()->launchAtLogin());

    store->setLaunchAtLogin(false);
    QVERIFY(!QFile::exists(entry));
    QVERIFY(!makeStore()->launchAtLogin());
}

void SettingsStoreTest::launchAtLoginWhenAlreadyInPlaceDoesNothing()
{
    auto store = makeStore();
    store->setLaunchAtLogin(true);
    const QString entry = m_dir->filePath(QStringLiteral("autostart/stowy.desktop"));
    // The entry's modification time is taken before the second registration, so an unchanged time
    // shows the file was not rewritten.
    const QDateTime written = QFileInfo(entry).lastModified();

    TestSupport::StderrCapture stderrCapture;
    store->setLaunchAtLogin(true);
    QCOMPARE(QFileInfo(entry).lastModified(), written);
    // Registering while the entry is already there must also print nothing to stderr.
    QVERIFY(stderrCapture.finish().isEmpty());
}

void SettingsStoreTest::hiddenEntryCountsAsNotRegistered()
{
    const QString dir = m_dir->filePath(QStringLiteral("autostart"));
    // A Hidden=true entry is written by hand; it exists but counts as not registered.
    QDir().mkpath(dir);
    QFile entry(dir + QStringLiteral("/stowy.desktop"));
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nExec=stowy\nHidden=true\n");
    entry.close();

    auto store = makeStore();
    QVERIFY(!store->launchAtLogin());
    store->setLaunchAtLogin(true);
    // LoginItem built from the folder alone reads the status, which is Enabled after the store
    // registers again over the hidden entry.
    QCOMPARE(LoginItem(dir).status(), LoginItem::Status::Enabled);
}

void SettingsStoreTest::unwritableAutostartFolderLogsOnce()
{
    // A plain file where the folder should be cannot be written into, even by root.
    const QString blocked = m_dir->filePath(QStringLiteral("blocked"));
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The autostart folder would sit under a plain file, so it cannot be created.
    auto store = makeStore(blocked + QStringLiteral("/autostart"));

    TestSupport::StderrCapture stderrCapture;
    store->setLaunchAtLogin(true);
    const QByteArray log = stderrCapture.finish();

    // The store still reports launch at login as on after the failure, and the failure appears as
    // exactly one stderr line with the "stowy: failed to update launch-at-login: " prefix.
    QVERIFY(store->launchAtLogin());
    QCOMPARE(log.count('\n'), 1);
    QVERIFY2(log.startsWith("stowy: failed to update launch-at-login: "), log.constData());
}

void SettingsStoreTest::execLine_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QByteArray>("exec");

    // The path is double-quoted and followed by the --autostart argument.
    QTest::newRow("plain") << "/usr/bin/stowy" << QByteArray(R"("/usr/bin/stowy" --autostart)");
    // Inside the quoted argument a quote or dollar takes a backslash, and since the value's own
    // backslashes are escaped again, each shows as two backslashes in the file.
    QTest::newRow("space, quote and dollar")
        << "/opt/my apps/st\"o$wy" << QByteArray(R"("/opt/my apps/st\\"o\\$wy" --autostart)");
    // A lone "%" would start a field code.
    QTest::newRow("percent") << "/opt/100%/stowy"
                             << QByteArray(R"("/opt/100%%/stowy" --autostart)");
}

// The entry starts the binary by its quoted path, marked as a start at login.
void SettingsStoreTest::execLine()
{
    QFETCH(QString, executable);
    QFETCH(QByteArray, exec);
    const QString dir = m_dir->filePath(QStringLiteral("autostart"));
    LoginItem item(dir, executable);
    QString error;
    // registerItem must succeed here; error is only an out-parameter for a failure message.
    QVERIFY(item.registerItem(&error));
    QFile entry(item.entryPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    // Matching the whole line between newlines makes extra arguments or trailing text fail the
    // check.
    QVERIFY2(text.contains("\nExec=" + exec + "\n"), text.constData());
    QCOMPARE(LoginItem::autostartArgument(), QStringLiteral("--autostart"));
}

// The README tells users where their preferences are: the file the app writes must be that one.
void SettingsStoreTest::readmeNamesThePreferencesFile()
{
    // The README is found two folders above the build-time test data folder.
    QFile readme(QStringLiteral(STOWY_TEST_DATA_DIR "/../../README.md"));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    // Group 1 captures the path after "~/.config/" in the README's sentence about preferences.
    static const QRegularExpression named(
        QStringLiteral("Preferences \\([^)]*\\) live in\\s+`~/\\.config/([^`]+)`"));
    const QRegularExpressionMatch match = named.match(QString::fromUtf8(readme.readAll()));
    QVERIFY(match.hasMatch());

    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    // createDefault places its file under XDG_CONFIG_HOME, so pointing that at the temporary
    // directory puts the file where the captured path can be checked.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->path()));
    auto store = SettingsStore::createDefault();
    // A write makes sure the file exists on disk.
    store->setNotchEnabled(true);
    // The variable is restored, or unset if it was unset before, so later tests see the original
    // environment.
    if (configHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", configHome);
    // The README's path, taken relative to the config home, must name the file the store created.
    QVERIFY2(QFile::exists(m_dir->filePath(match.captured(1))), qPrintable(match.captured(1)));
}

void SettingsStoreTest::damagedFileKeepsWhatReads_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("notchEnabled");
    QTest::addColumn<NotchPosition>("position");
    QTest::addColumn<bool>("openAppAfterSave");
    QTest::addColumn<QStringList>("pins");
    QTest::addColumn<QString>("logged");

    // notchEnabled=maybe, the non-name position value and a plain-text pin list fall back to true,
    // Centre and empty, while openAppAfterSave=true still reads; one log line names the three
    // keys.
    QTest::newRow("values of the wrong kind read as their defaults")
        << QByteArray("[General]\nnotchEnabled=maybe\nnotchPosition=@Variant(\\0\\0\\0\\x7f)\n"
                      "openAppAfterSave=true\npinnedProjectIds=p1\n")
        << true << NotchPosition::Centre << true << QStringList()
        << "unreadable values for notchEnabled, notchPosition, pinnedProjectIds";
    // Readable lines before the garbage keep their values, including the pin array, and the one
    // log line says the file is not a settings file throughout.
    QTest::newRow("garbage lines after readable ones")
        << QByteArray("[General]\nnotchEnabled=false\nnotchPosition=right\n"
                      "pinnedProjectIds\\1\\id=p1\npinnedProjectIds\\size=1\n"
                      "\x01\x02 no = = ini [\n[[[\n")
        << false << NotchPosition::Right << false << QStringList{QStringLiteral("p1")}
        << "it is not a settings file throughout";
    // "no" and "0" both read as false and nothing is logged, so they count as readable booleans.
    QTest::newRow("a false that reads as text")
        << QByteArray("[General]\nnotchEnabled=no\nopenAppAfterSave=0\n") << false
        << NotchPosition::Centre << false << QStringList() << QString();
}

// What reads is kept, what does not is at its default, and the file stays as it was until a
// setting changes: one log line says so.
void SettingsStoreTest::damagedFileKeepsWhatReads()
{
    // The other columns are fetched by QTEST directly through their names.
    QFETCH(QByteArray, contents);
    QFETCH(QString, logged);
    const QString path = m_dir->filePath(QStringLiteral("stowy.conf"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    // Only the store's construction is captured, since that is when the file is read and reported.
    TestSupport::StderrCapture capture;
    auto store = makeStore();
    const QList<QByteArray> lines = capture.finish().split('\n');
    QByteArrayList log;
    for (const QByteArray &line : lines) {
        // Only lines with the app's prefix count, so other output during construction does not
        // change the log count.
        if (line.startsWith("stowy: "))
            log.append(line);
    }
    QTEST(store->notchEnabled(), "notchEnabled");
    QTEST(store->notchPosition(), "position");
    QTEST(store->openAppAfterSave(), "openAppAfterSave");
    QTEST(store->pinnedProjectIds(), "pins");
    if (logged.isEmpty()) {
        QVERIFY(log.isEmpty());
    } else {
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().contains(logged.toUtf8()), log.first().constData());
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Reading must leave the file byte for byte as written, unreadable lines included.
    QCOMPARE(file.readAll(), contents);
    file.close();

    // After a change the store writes, and a separate QSettings reads the new value back.
    store->setOpenAppAfterSave(true);
    std::unique_ptr<QSettings> stored(openSettings());
    QCOMPARE(stored->value(QStringLiteral("openAppAfterSave")).toBool(), true);
}

QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "tst_settingsstore.moc"
