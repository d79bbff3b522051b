// Growing a string without filling the new room first, for the writers that
// fill it themselves and then cut the string to what they used: the engine's
// code lists and the narrow-text layer's conversions.
#pragma once

#include <cstddef>
#include <version>

namespace strings {

// Grows `s` by `extra` units and returns where they start. The new units are
// left unset where the library allows (basic_string::resize_and_overwrite,
// C++23); the caller writes them and then resizes the string down to what it
// used.
template <class String>
typename String::value_type* Grow(String& s, std::size_t extra) {
    const std::size_t old = s.size();
#if defined(__cpp_lib_string_resize_and_overwrite)
    s.resize_and_overwrite(old + extra, [](auto*, std::size_t n) { return n; });
#else
    s.resize(old + extra);
#endif
    return s.data() + old;
}

}  // namespace strings
