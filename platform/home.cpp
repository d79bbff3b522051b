/*
 * Chooses the home page's URL: a non-empty build-time address wins unchecked, then the first
 * candidate file that exists.
 */
#include "platform/home.h"

#include <QFileInfo>
#include <QString>

namespace platform {

QUrl HomePage(const QString& programDir) {
#ifdef MORVANE_HOME_PAGE
    const QString configured = QStringLiteral(MORVANE_HOME_PAGE);
    if (!configured.isEmpty()) return QUrl(configured);
#endif
    const QString installed = programDir + QStringLiteral("/../share/morvane/home/index.html");
    for (const QString& candidate : {programDir + QStringLiteral("/home/index.html"), installed}) {
        const QFileInfo page(candidate);
        if (page.exists()) return QUrl::fromLocalFile(page.canonicalFilePath());
    }
    // Neither file exists, and canonicalFilePath() would return an empty string for a missing one;
    // absoluteFilePath() still names the expected place.
    return QUrl::fromLocalFile(QFileInfo(installed).absoluteFilePath());
}

}  // namespace platform
