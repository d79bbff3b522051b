// How the C library's allocator treats large blocks.
#pragma once

#include <malloc.h>

namespace platform {

// Every keystroke converts the whole text into buffers of several megabytes
// (a code list is up to seven times its text). By default each such buffer is
// mapped afresh and unmapped when freed, so every conversion pays page faults
// for all of it again. Keeping freed memory in the heap lets the next
// conversion reuse it. Measured with bench/keystroke, medians side by side:
// - a key typed into a million characters in lines: 120-168 ms by default,
//   19-24 ms with 64 MiB blocks kept;
// - a key typed into ten million characters: 424 ms with 64 MiB, 87 ms with
//   256 MiB (its code list alone is 140 MB).
// The peak memory stayed the same (93-96 MiB after a paste of a million
// characters, 609 MiB after ten million): what is kept is reused, not added.
inline void KeepFreedMemory() {
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

}  // namespace platform
