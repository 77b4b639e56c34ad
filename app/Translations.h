#pragma once

#include <QString>

class QCoreApplication;

// The app's texts in the language the environment asks for (LANGUAGE, then LC_ALL, LC_MESSAGES
// and LANG), with Qt's own texts in the same language. English, the language of the sources,
// where no catalogue matches.
namespace Translations {

// Installs the catalogues on app, which owns them; returns the language whose texts are shown
// ("en" for the sources' own).
QString install(QCoreApplication *app);

} // namespace Translations
