// Whether the SSE2 paths are built: where the machine has SSE2 and MORVANE_NO_SIMD is not set (the
// MORVANE_SIMD option, the nosimd preset). Every scan with a vector twin reads this one condition.
#pragma once

#if defined(__SSE2__) && !defined(MORVANE_NO_SIMD)
#define MORVANE_SSE2 1
#include <emmintrin.h>
#else
#define MORVANE_SSE2 0
#endif
