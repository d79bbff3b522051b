// The home page both links open.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QUrl>

namespace platform {

// The address set at build time (MORVANE_HOME_PAGE), or else the page that
// ships with the program, as a file: address: next to the program in the
// build tree, or in the install prefix's share/morvane/home.
QUrl HomePage(const QString& programDir = QCoreApplication::applicationDirPath());

}  // namespace platform
