/*
 * Checks how the app finds its backend address and publishable key.
 * Configuration::secretsValueInFile reads one key from a Secrets.plist in XML or binary form, and
 * gives no value for placeholders, wrong types, damaged or absent files. readSecrets names each
 * problem in text, and the resolve functions fall back to the built-in BuildConfig values. The
 * shipped template and the fixed site and callback URLs are checked as well. Fixture files come
 * from dataPath("secrets/"), and each test slot takes its rows from the matching _data slot.
 */
#include "BuildConfig.h"
#include "app/Configuration.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

using TestSupport::dataPath;

class ConfigurationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secretsValue_data();
    void secretsValue();
    void resolution_data();
    void resolution();
    void unreadableFileFallsBackSilently();
    void readSecretsSaysWhatIsWrong_data();
    void readSecretsSaysWhatIsWrong();
    void shippedTemplateChangesNothingUntilFilledIn();
    void fixedValues();
};

void ConfigurationTest::secretsValue_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("key");
    // An empty optional means no value was found; an optional holding an empty string is a
    // different result and is checked as one.
    QTest::addColumn<std::optional<QString>>("expected");

    // The XML and binary fixtures must give exactly this text, so both formats are read to the
    // same value.
    const QString key = QStringLiteral("sb_publishable_Abc123-_def456ghi789jkl012mno34");
    QTest::newRow("xml url, trimmed")
        << "xml.plist"
        << "SUPABASE_URL" << std::optional(QStringLiteral("https://abcdefgh.supabase.co"));
    QTest::newRow("xml key, trimmed") << "xml.plist"
                                      << "SUPABASE_ANON_KEY" << std::optional(key);
    QTest::newRow("binary url") << "binary.plist"
                                << "SUPABASE_URL"
                                << std::optional(QStringLiteral("https://abcdefgh.supabase.co"));
    QTest::newRow("binary key") << "binary.plist"
                                << "SUPABASE_ANON_KEY" << std::optional(key);
    QTest::newRow("missing key") << "xml.plist"
                                 << "NOT_THERE" << std::optional<QString>();
    QTest::newRow("YOUR-PROJECT in host") << "placeholders.plist"
                                          << "SUPABASE_URL" << std::optional<QString>();
    QTest::newRow("placeholder key") << "placeholders.plist"
                                     << "SUPABASE_ANON_KEY" << std::optional<QString>();
    QTest::newRow("placeholder key with more") << "placeholder-prefix.plist"
                                               << "SUPABASE_ANON_KEY" << std::optional<QString>();
    // The same file whose key is rejected still gives its lowercase your-project URL, so only the
    // exact capitalised form counts as a placeholder.
    QTest::newRow("placeholder test is case-sensitive")
        << "placeholder-prefix.plist"
        << "SUPABASE_URL" << std::optional(QStringLiteral("https://your-project.supabase.co"));
    // Spaces trim to an empty text, but the key still counts as found: the optional is engaged,
    // not empty.
    QTest::newRow("only spaces") << "blank.plist"
                                 << "SUPABASE_ANON_KEY"
                                 << std::optional(QString(QLatin1String("")));
    // A number or a date under a key gives no value rather than being turned into text.
    QTest::newRow("number value") << "wrong-types.plist"
                                  << "SUPABASE_URL" << std::optional<QString>();
    QTest::newRow("date value") << "wrong-types.plist"
                                << "SUPABASE_ANON_KEY" << std::optional<QString>();
    QTest::newRow("array root") << "array-root.plist"
                                << "SUPABASE_URL" << std::optional<QString>();
    QTest::newRow("malformed") << "malformed.plist"
                               << "SUPABASE_URL" << std::optional<QString>();
    QTest::newRow("empty file") << "empty.plist"
                                << "SUPABASE_URL" << std::optional<QString>();
    // A missing file reads like a malformed or empty one: no value, and no error is raised.
    QTest::newRow("no file") << "absent.plist"
                             << "SUPABASE_URL" << std::optional<QString>();
}

void ConfigurationTest::secretsValue()
{
    QFETCH(QString, file);
    QFETCH(QString, key);
    QFETCH(std::optional<QString>, expected);

    // Collects what is written to standard error during the call; finish() hands it back, and it
    // must be empty for every row, damaged files included.
    TestSupport::StderrCapture stderrCapture;
    const std::optional<QString> value
        = Configuration::secretsValueInFile(dataPath(QStringLiteral("secrets/") + file), key);
    QCOMPARE(value, expected);
    QVERIFY2(stderrCapture.finish().isEmpty(), "a Secrets.plist problem is never logged");
}

void ConfigurationTest::resolution_data()
{
    QTest::addColumn<std::optional<QString>>("secretsURL");
    QTest::addColumn<std::optional<QString>>("secretsKey");
    QTest::addColumn<QUrl>("expectedURL");
    QTest::addColumn<QString>("expectedKey");

    // The compiled-in values that every rejected override must fall back to.
    const QUrl builtInURL(QString::fromUtf8(BuildConfig::apiBaseURL));
    const QString builtInKey = QString::fromUtf8(BuildConfig::publishableKey);

    QTest::newRow("no secrets") << std::optional<QString>() << std::optional<QString>()
                                << builtInURL << builtInKey;
    QTest::newRow("overrides") << std::optional(QStringLiteral("https://abcdefgh.supabase.co"))
                               << std::optional(QStringLiteral("sb_publishable_other"))
                               << QUrl(QStringLiteral("https://abcdefgh.supabase.co"))
                               << "sb_publishable_other";
    // Engaged but empty texts count as no override, the same as having no secrets at all.
    QTest::newRow("empty texts") << std::optional(QString()) << std::optional(QString())
                                 << builtInURL << builtInKey;
    // The space in the host keeps the URL from parsing, so the built-in URL is used. The key falls
    // back on its own because its optional is empty.
    QTest::newRow("url that does not parse")
        << std::optional(QStringLiteral("https://exa mple.com")) << std::optional<QString>()
        << builtInURL << builtInKey;
}

void ConfigurationTest::resolution()
{
    QFETCH(std::optional<QString>, secretsURL);
    QFETCH(std::optional<QString>, secretsKey);
    QFETCH(QUrl, expectedURL);
    QFETCH(QString, expectedKey);

    // The URL and the key are resolved separately, so one can be overridden while the other falls
    // back.
    QCOMPARE(Configuration::resolveApiBaseURL(secretsURL), expectedURL);
    QCOMPARE(Configuration::resolvePublishableKey(secretsKey), expectedKey);
}

void ConfigurationTest::unreadableFileFallsBackSilently()
{
    // A folder where the file should be cannot be read as a file, even by root.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Secrets.plist"));
    QVERIFY(QDir().mkpath(path));
    QCOMPARE(Configuration::secretsValueInFile(path, QStringLiteral("SUPABASE_URL")),
             std::optional<QString>());
}

void ConfigurationTest::readSecretsSaysWhatIsWrong_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("hasURL");
    QTest::addColumn<QString>("problem");

    QTest::newRow("XML") << "xml.plist" << true << QString();
    QTest::newRow("binary") << "binary.plist" << true << QString();
    // A file holding only placeholders gives no URL, yet its problem text is empty: placeholders
    // are not reported as damage.
    QTest::newRow("placeholders") << "placeholders.plist" << false << QString();
    // Problems for several keys are joined with "; ", URL first, then key.
    QTest::newRow("wrong types") << "wrong-types.plist" << false
                                 << "SUPABASE_URL is not a text; SUPABASE_ANON_KEY is not a text";
    // An array root, malformed XML and an empty file all give the same message about not being a
    // property list.
    QTest::newRow("array root") << "array-root.plist" << false
                                << "it is not a property list of keys and values";
    QTest::newRow("malformed") << "malformed.plist" << false
                               << "it is not a property list of keys and values";
    QTest::newRow("empty file") << "empty.plist" << false
                                << "it is not a property list of keys and values";
}

// What the start-up log line says of a damaged file: the keys, never their values.
void ConfigurationTest::readSecretsSaysWhatIsWrong()
{
    QFETCH(QString, file);
    QFETCH(bool, hasURL);
    QFETCH(QString, problem);
    QFile plist(dataPath(QStringLiteral("secrets/") + file));
    QVERIFY(plist.open(QIODevice::ReadOnly));

    const Configuration::Secrets secrets = Configuration::readSecrets(plist.readAll());
    QCOMPARE(secrets.supabaseURL.has_value(), hasURL);
    QCOMPARE(secrets.problem, problem);
    // 2 MiB of spaces is over the 1048576-byte limit, so the message is about the size, not the
    // syntax.
    QCOMPARE(Configuration::readSecrets(QByteArray(2 * 1024 * 1024, ' ')).problem,
             QStringLiteral("it is larger than 1048576 bytes"));
}

void ConfigurationTest::shippedTemplateChangesNothingUntilFilledIn()
{
    const QString url = QStringLiteral("SUPABASE_URL");
    const QString key = QStringLiteral("SUPABASE_ANON_KEY");
    // STOWY_SHIPPED_SECRETS is the path of the template the build ships. Left unfilled, it gives
    // no value for either key.
    QCOMPARE(Configuration::secretsValueInFile(QStringLiteral(STOWY_SHIPPED_SECRETS), url),
             std::optional<QString>());
    QCOMPARE(Configuration::secretsValueInFile(QStringLiteral(STOWY_SHIPPED_SECRETS), key),
             std::optional<QString>());

    // Its comment and layout still read once the placeholders are replaced.
    QFile shipped(QStringLiteral(STOWY_SHIPPED_SECRETS));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QByteArray text = shipped.readAll();
    // If the template's placeholder texts change, these replacements silently do nothing and the
    // comparisons below fail. The two sides have to be kept in step.
    text.replace("https://YOUR-PROJECT.supabase.co", "https://abcdefgh.supabase.co");
    text.replace("sb_publishable_xxx", "sb_publishable_Abc123");
    QTemporaryDir dir;
    QFile filledIn(dir.filePath(QStringLiteral("Secrets.plist")));
    QVERIFY(filledIn.open(QIODevice::WriteOnly));
    // A short write would leave a truncated plist, so the byte count is checked.
    QCOMPARE(filledIn.write(text), text.size());
    // Closing flushes the file before it is read again by its name.
    filledIn.close();
    QCOMPARE(Configuration::secretsValueInFile(filledIn.fileName(), url),
             std::optional(QStringLiteral("https://abcdefgh.supabase.co")));
    QCOMPARE(Configuration::secretsValueInFile(filledIn.fileName(), key),
             std::optional(QStringLiteral("sb_publishable_Abc123")));
}

void ConfigurationTest::fixedValues()
{
    // The sign-in callback must use the stowy scheme, the same one the login-callback URLs in the
    // app tests use.
    QCOMPARE(Configuration::callbackURL(), QUrl(QStringLiteral("stowy://login-callback")));
    QCOMPARE(Configuration::callbackURL().scheme(), QStringLiteral("stowy"));
    const QUrl site(QString::fromUtf8(BuildConfig::webSiteURL));
    QCOMPARE(Configuration::webSiteURL(), site);
    // The web app lives under /app on the same host as the built-in site URL.
    QCOMPARE(Configuration::webAppURL().host(), site.host());
    QCOMPARE(Configuration::webAppURL().path(), QStringLiteral("/app"));
    QVERIFY(Configuration::secretsPath().endsWith(QLatin1String("/share/stowy/Secrets.plist")));
}

// Runs with a QCoreApplication only; none of these checks needs a window system.
QTEST_GUILESS_MAIN(ConfigurationTest)
#include "tst_configuration.moc"
