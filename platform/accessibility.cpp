#include "platform/accessibility.h"

#include <QAccessible>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace platform {

// QAccessible::setActive only tells the observers; whether events go out at all is the platform's
// own flag, which a bridge sets when a screen reader asks for events. Without a bridge nothing
// public sets it, so this sets it as Qt's own accessibility tests do.
void SetAccessibilityActive(bool active) {
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    if (QPlatformAccessibility* accessibility = integration ? integration->accessibility() : nullptr)
        accessibility->setActive(active);  // tells QAccessible's observers too
    else
        QAccessible::setActive(active);
}

}  // namespace platform
