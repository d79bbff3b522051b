// An icon drawn from one PNG file per size, each file read only when a picture
// near its size is first asked for.
//
// QIcon::addFile reads every file it is given at once, after probing its format
// through every image plugin; the window's icon in 32 and 256 pixels cost both
// decodes (about 9 ms) before the first frame, where the window system may ask
// for one size, or for none at all (the offscreen platform).
#pragma once

#include <QIcon>
#include <QString>

#include <utility>
#include <vector>

// Files of square pictures, by their side in pixels.
using SizedIconFiles = std::vector<std::pair<int, QString>>;

QIcon SizedIcon(SizedIconFiles files);
