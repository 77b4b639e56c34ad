#include "app/Translations.h"

#include <QCoreApplication>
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
        QVERIFY2(m_expected == u"de" || m_expected == u"en", "STOWY_EXPECTED_LANGUAGE is unset");
        m_picked = Translations::install(QCoreApplication::instance());
    }

    void picksTheEnvironmentsLanguage() { QCOMPARE(m_picked, m_expected); }

    void textsAreInThatLanguage_data()
    {
        QTest::addColumn<QByteArray>("context");
        QTest::addColumn<QByteArray>("source");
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
        QTest::newRow("outcome") << QByteArray("NotchViewModel")
                                 << QByteArray("Saved %1, %n failed") << 1
                                 << QStringLiteral("Saved %1, 1 failed")
                                 << QStringLiteral("%1 gespeichert, 1 fehlgeschlagen");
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
        QCOMPARE(
            QCoreApplication::translate(context.constData(), source.constData(), nullptr, count),
            m_expected == u"de" ? german : english);
    }

private:
    QString m_expected;
    QString m_picked;
};

QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
