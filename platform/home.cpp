#include "home.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>

namespace platform {

QUrl HomePage() {
#ifdef MORVANE_HOME_PAGE
    const QString configured = QStringLiteral(MORVANE_HOME_PAGE);
    if (!configured.isEmpty()) return QUrl(configured);
#endif
    const QString dir = QCoreApplication::applicationDirPath();
    const QString installed = dir + QStringLiteral("/../share/morvane/home/index.html");
    for (const QString& candidate : {dir + QStringLiteral("/home/index.html"), installed}) {
        const QFileInfo page(candidate);
        if (page.exists()) return QUrl::fromLocalFile(page.canonicalFilePath());
    }
    return QUrl::fromLocalFile(QFileInfo(installed).absoluteFilePath());
}

}  // namespace platform
