// How the C library's allocator treats large blocks.
#pragma once

#include <malloc.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace platform {

// Keeps freed blocks of up to `largestMiB` in the heap for reuse, instead of
// mapping each such block afresh and unmapping it when freed, which makes
// every reuse pay page faults for all of it again. Twice as much may stay
// free at the top of the heap before it is given back.
//
// A paste, and a conversion of the whole text (a new radix or separator),
// write buffers of several megabytes (a code list is up to seven times its
// text). Measured with bench/keystroke while every keystroke still converted
// the whole text (it now writes only the edited units), medians side by side:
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

// Gives the pages of the heap's free blocks back to the system. Freed blocks of up to
// KeepFreedMemory's size otherwise stay in the heap, and their pages with them, until the heap
// reuses them; a large block read once at start (a font's table) is worth giving back at once.
inline void ReleaseFreedMemory() { malloc_trim(0); }

// The size of a huge page on x86-64 and most other machines Linux runs on.
constexpr std::ptrdiff_t kHugePageBytes = std::ptrdiff_t(2) << 20;

// Asks the kernel to back the block's whole 2 MiB pages with huge pages, before
// the block is first written: a block of hundreds of megabytes then takes a
// few hundred page faults instead of tens of thousands. Writing a fresh code
// list of 123 MB (a paste of 10M CJK characters) cost 340-380 ms of CPU
// without, 15-40 ms with (once 170 ms, where the kernel first had to compact
// memory for them). Where the kernel has no huge pages for the process, or
// the system none at all, nothing changes.
inline void PreferHugePages(void* block, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr auto kHuge = std::uintptr_t(kHugePageBytes);
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t begin = (start + kHuge - 1) & ~(kHuge - 1), end = (start + bytes) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

}  // namespace platform
