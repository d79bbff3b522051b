/*
 * Loads Qt's Simplified Chinese catalogue from a directory and installs it on the application. A
 * translator that fails to load or install is freed at once.
 */
#include "platform/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace platform {

QString QtTranslationsPath() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

QTranslator* InstallQtChinese(QCoreApplication& app, const QString& directory) {
    auto translator = std::make_unique<QTranslator>(&app);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), directory)) return nullptr;
    if (!QCoreApplication::installTranslator(translator.get())) return nullptr;
    // The parent given at construction, app, deletes it from here on.
    return translator.release();
}

}  // namespace platform
