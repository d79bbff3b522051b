// What the mirror's sources share: a view of Qt's units as the engine's, positions signed and
// unsigned, and the halves of a surrogate pair.
#pragma once

#include "common/unicode.h"

#include "mirror.h"

#include <QChar>
#include <QStringView>

#include <cstddef>
#include <string_view>

namespace mirror_units {

inline std::u16string_view View(QStringView s) {
    return {reinterpret_cast<const char16_t*>(s.data()), static_cast<std::size_t>(s.size())};
}

inline std::size_t Unsigned(Mirror::Position p) { return static_cast<std::size_t>(p); }
inline Mirror::Position Signed(std::size_t p) { return static_cast<Mirror::Position>(p); }

inline bool IsHigh(QChar c) { return unicode::IsHigh(c.unicode()); }
inline bool IsLow(QChar c) { return unicode::IsLow(c.unicode()); }

}  // namespace mirror_units
