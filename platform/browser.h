// Opening a web address in the desktop's default browser.
#pragma once

#include <QUrl>

namespace platform {

// Hands the address to the desktop (no shell command line is built). Returns
// whether the desktop accepted it.
bool OpenUrl(const QUrl& address);

}  // namespace platform
