// Qt's accessibility switched on in a process without an assistive-technology bridge (an offscreen
// test or benchmark), as a screen reader switches it on when it starts: from then on the widgets
// build their accessibility events and QAccessible::installUpdateHandler hears them.
#pragma once

namespace platform {

// Marks the platform's accessibility active (QAccessible::isActive() becomes true) or inactive
// again; needs a QGuiApplication.
void SetAccessibilityActive(bool active);

}  // namespace platform
