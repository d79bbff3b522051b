// How the C library's allocator treats large blocks.
#pragma once

#include <malloc.h>

namespace platform {

// Keeps freed blocks of up to `largestMiB` in the heap for reuse, instead of
// mapping each such block afresh and unmapping it when freed, which makes
// every reuse pay page faults for all of it again. Twice as much may stay
// free at the top of the heap before it is given back.
//
// The window converts the whole text on every keystroke into buffers of
// several megabytes (a code list is up to seven times its text). Measured with
// bench/keystroke, medians side by side:
// - a key typed into a million characters in lines: 120-168 ms by default,
//   19-24 ms with 64 MiB kept;
// - a key typed into ten million characters: 424 ms with 64 MiB, 87 ms with
//   256 MiB (its code list alone is 140 MB).
// The peak memory stayed the same (93-96 MiB after a paste of a million
// characters, 609 MiB after ten million): what is kept is reused, not added.
inline void KeepFreedMemory(int largestMiB) {
    mallopt(M_MMAP_THRESHOLD, largestMiB << 20);
    mallopt(M_TRIM_THRESHOLD, 2 * largestMiB << 20);
}

}  // namespace platform
