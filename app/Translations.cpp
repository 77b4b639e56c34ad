#include "app/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

const QString catalogueFolder = QStringLiteral(":/i18n");

// The catalogue name_<language>.qm in folder for locale's first language that has one,
// installed on app; null where none has.
QTranslator *installCatalogue(QCoreApplication *app, const QLocale &locale, const QString &name,
                              const QString &folder)
{
    auto *translator = new QTranslator(app);
    if (translator->load(locale, name, QStringLiteral("_"), folder)
        && QCoreApplication::installTranslator(translator))
        return translator;
    delete translator;
    return nullptr;
}

} // namespace

QString Translations::install(QCoreApplication *app)
{
    // The sources' English lacks plural forms ("%n items"); they come from a catalogue of their
    // own, under every other.
    installCatalogue(app, QLocale(QLocale::English), QStringLiteral("stowy"), catalogueFolder);
    // The system locale's languages read LANGUAGE first, then the first of LC_ALL, LC_MESSAGES
    // and LANG that is set.
    const QLocale locale;
    const QTranslator *own
        = installCatalogue(app, locale, QStringLiteral("stowy"), catalogueFolder);
    if (!own)
        return QStringLiteral("en");
    // Qt's own texts in the same language, not in the first one Qt has (LANGUAGE=fr:de).
    installCatalogue(app, QLocale(own->language()), QStringLiteral("qt"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    return own->language();
}
