/*
 * Checks that Translations::install picks the language named by STOWY_EXPECTED_LANGUAGE and that
 * texts then come out in it. initTestCase installs the catalogues once for the whole run and keeps
 * the expected language. Every later test compares against the German or the English column,
 * depending on m_expected. The save command runs as a separate process that inherits this
 * environment, so it has to pick the same language on its own.
 */
#include "app/Translations.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

// The texts of one environment's language: it names the language the run must pick
// (STOWY_EXPECTED_LANGUAGE) and the variables that pick it.
class TestTranslations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_expected = qEnvironmentVariable("STOWY_EXPECTED_LANGUAGE");
        // Only "de" and "en" have columns below, so any other value stops the run here.
        QVERIFY2(m_expected == u"de" || m_expected == u"en", "STOWY_EXPECTED_LANGUAGE is unset");
        // The install goes into the QCoreApplication made by QTEST_GUILESS_MAIN, and its answer is
        // the language it chose.
        m_picked = Translations::install(QCoreApplication::instance());
    }

    void picksTheEnvironmentsLanguage() { QCOMPARE(m_picked, m_expected); }

    void textsAreInThatLanguage_data()
    {
        QTest::addColumn<QByteArray>("context");
        QTest::addColumn<QByteArray>("source");
        // A count of -1 means the text has no plural. With a count, %n becomes that number and the
        // form for it is chosen, so 1 and 3 give "item" and "items".
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("german");
        QTest::newRow("menu") << QByteArray("MenuBarContent") << QByteArray("Sign out") << -1
                              << QStringLiteral("Sign out") << QStringLiteral("Abmelden");
        QTest::newRow("window") << QByteArray("SignInView") << QByteArray("Email me a sign-in link")
                                << -1 << QStringLiteral("Email me a sign-in link")
                                << QStringLiteral("Anmeldelink per E-Mail senden");
        QTest::newRow("one of a plural")
            << QByteArray("MenuBarContent")
            << QByteArray("%n item(s) waiting to upload will not be saved.") << 1
            << QStringLiteral("1 item waiting to upload will not be saved.")
            << QStringLiteral("1 Objekt, das auf das Hochladen wartet, wird nicht gespeichert.");
        QTest::newRow("many of a plural")
            << QByteArray("MenuBarContent")
            << QByteArray("%n item(s) waiting to upload will not be saved.") << 3
            << QStringLiteral("3 items waiting to upload will not be saved.")
            << QStringLiteral("3 Objekte, die auf das Hochladen warten, werden nicht gespeichert.");
        // Only %n is filled by translate; %1 stays in both columns for the caller to fill later.
        QTest::newRow("outcome") << QByteArray("NotchViewModel")
                                 << QByteArray("Saved %1, %n failed") << 1
                                 << QStringLiteral("Saved %1, 1 failed")
                                 << QStringLiteral("%1 gespeichert, 1 fehlgeschlagen");
        QTest::newRow("a refused save")
            << QByteArray("ProjectMatch") << QByteArray("no project is named \"%1\"") << -1
            << QStringLiteral("no project is named \"%1\"")
            << QStringLiteral("kein Projekt heißt „%1“");
        // Qt's own texts (its dialogs' buttons) follow, from Qt's catalogue.
        QTest::newRow("Qt's own") << QByteArray("QPlatformTheme") << QByteArray("Cancel") << -1
                                  << QStringLiteral("Cancel") << QStringLiteral("Abbrechen");
    }

    void textsAreInThatLanguage()
    {
        QFETCH(QByteArray, context);
        QFETCH(QByteArray, source);
        QFETCH(int, count);
        QFETCH(QString, english);
        QFETCH(QString, german);
        // When no catalogue has the text, translate returns the source with %n filled. In an
        // English run, the plural row with count 3 therefore reads "3 items waiting to upload will
        // not be saved."
        QCOMPARE(
            QCoreApplication::translate(context.constData(), source.constData(), nullptr, count),
            m_expected == u"de" ? german : english);
    }

    // `stowy save` speaks the environment's language too, on its own, before any app answers.
    void saveCommandSpeaksThatLanguage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("german");
        QTest::newRow("wrong usage")
            << QStringList{"save", "--clipbaord"}
            << QStringLiteral("stowy save: unknown option --clipbaord\nTry 'stowy save --help'.\n")
            << QStringLiteral("stowy save: unbekannte Option --clipbaord\nSiehe „stowy save "
                              "--help“.\n");
        QTest::newRow("nothing named")
            << QStringList{"save"} << QStringLiteral("stowy save: name a file or link to save\n")
            << QStringLiteral("stowy save: nenne eine Datei oder einen Link zum Speichern\n");
        QTest::newRow("help") << QStringList{"save", "--help"}
                              << QStringLiteral("Usage: stowy save [--project TITLE-OR-ID]")
                              << QStringLiteral("Aufruf: stowy save [--project TITEL-ODER-ID]");
    }

    void saveCommandSpeaksThatLanguage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, english);
        QFETCH(QString, german);
        QProcess command;
        // The child gets this process's environment, and with it the variables that choose the
        // language.
        command.start(QStringLiteral(STOWY_APP_PATH), arguments);
        QVERIFY(command.waitForFinished(30000));
        const QString expected = m_expected == u"de" ? german : english;
        // Help goes to standard output and is long: its first line tells the language.
        const QString output = QString::fromUtf8(arguments.contains(QStringLiteral("--help"))
                                                     ? command.readAllStandardOutput()
                                                     : command.readAllStandardError());
        // A prefix match lets the long help pass on its first line, while each error message ends
        // in a newline and is matched whole.
        QVERIFY2(output.startsWith(expected), qPrintable(output));
    }

private:
    QString m_expected;
    QString m_picked;
};

QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
