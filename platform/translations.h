// Qt's own texts in the window's language: the context menus of the text
// fields, the buttons of standard dialogs and the like come from Qt's
// catalogues, not from this program, and are English unless one is loaded.
#pragma once

#include <QString>

class QCoreApplication;
class QTranslator;

namespace platform {

// Where Qt's catalogues are installed (Debian's qt6-translations-l10n puts
// them in Qt's translations directory).
QString QtTranslationsPath();

// Installs Qt's Simplified Chinese catalogue (qtbase_zh_CN) into `app`, which
// owns it from then on. Returns the translator, or nullptr when the catalogue
// is not in `directory`: the program then runs with Qt's English texts, which
// is no error. Deleting the translator uninstalls it.
QTranslator* InstallQtChinese(QCoreApplication& app, const QString& directory = QtTranslationsPath());

}  // namespace platform
