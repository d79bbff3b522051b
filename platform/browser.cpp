/*
 * Opens addresses through QDesktopServices, so a handler registered for the scheme is called
 * instead.
 */
#include "platform/browser.h"

#include <QDesktopServices>

namespace platform {

bool OpenUrl(const QUrl& address) { return QDesktopServices::openUrl(address); }

}  // namespace platform
