// How the C library's allocator treats large blocks.
#pragma once

#include <malloc.h>

namespace platform {

// Every keystroke converts the whole text into buffers of a few megabytes.
// By default each such buffer is mapped afresh and unmapped when freed, so
// every conversion pays page faults for all of it again. Keeping freed memory
// in the heap lets the next conversion reuse it: a key typed into a text of a
// million characters in lines went from 120-168 ms to 19-24 ms (medians,
// bench/keystroke, side by side). The peak memory does not grow, since what is
// kept is reused rather than added to.
inline void KeepFreedMemory() {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

}  // namespace platform
