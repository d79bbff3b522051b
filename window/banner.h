// The banner of the window's bottom band, in the resolution that suits the
// screen it is shown on.
#pragma once

#include <QPixmap>

class QLabel;

// The banner for a screen with the given device pixel ratio, always 415x60 in
// device-independent pixels (its size() divided by its devicePixelRatio()):
// - ratio 1 or less: the 415x60 picture as it is;
// - ratio 2: the 830x120 picture drawn for such screens, as it is;
// - any other ratio above 1: the 830x120 picture smoothly resampled to the
//   screen's pixels, so that nothing is stretched again when it is painted.
// A null pixmap if the pictures are missing from the resources.
QPixmap BannerPixmap(qreal devicePixelRatio);

// Shows the banner in `label` for the screen the label is on, as soon as the
// label shows (a hidden label gets no picture, so a banner that never shows is
// never decoded), and again whenever its window moves to a screen with another
// device pixel ratio.
void SetBanner(QLabel* label);
