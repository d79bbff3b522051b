// Whether the SSE2 paths are built: where the machine has SSE2 and MORVANE_NO_SIMD is not set (the
// MORVANE_SIMD option, the nosimd preset). Every scan with a vector twin reads this one condition.
//
// Above that baseline, the wider twins (SSSE3, AVX2) are built with a target attribute and chosen
// while the program runs: Level() is the one place that asks the processor, once, what it has.
// MORVANE_SIMD_LEVEL=plain|sse2|ssse3|avx2 in the environment lowers the level (never raises it
// above what the processor has), so that the tests and the benchmarks run each twin in one build.
#pragma once

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) && !defined(MORVANE_NO_SIMD)
#define MORVANE_SSE2 1
#include <emmintrin.h>
#else
#define MORVANE_SSE2 0
#endif

// The twins beyond SSE2 need GCC's or Clang's target attribute and the x86 intrinsics headers.
#if MORVANE_SSE2 && (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define MORVANE_SIMD_DISPATCH 1
#include <immintrin.h>
#define MORVANE_TARGET_SSSE3 __attribute__((target("ssse3")))
#define MORVANE_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))
#else
#define MORVANE_SIMD_DISPATCH 0
#endif

namespace simd {

// The levels in order: each has what the ones before it have.
enum class Level { Plain = 0, Sse2 = 1, Ssse3 = 2, Avx2 = 3 };

// What the processor and the build allow.
inline Level Supported() {
#if MORVANE_SIMD_DISPATCH
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt"))
        return Level::Avx2;
    if (__builtin_cpu_supports("ssse3")) return Level::Ssse3;
    return Level::Sse2;
#elif MORVANE_SSE2
    return Level::Sse2;
#else
    return Level::Plain;
#endif
}

// The level named by `name` (plain, sse2, ssse3, avx2), at most `most`; `most` for anything else.
inline Level Lowered(const char* name, Level most) {
    if (name == nullptr) return most;
    Level asked = most;
    if (std::strcmp(name, "plain") == 0)
        asked = Level::Plain;
    else if (std::strcmp(name, "sse2") == 0)
        asked = Level::Sse2;
    else if (std::strcmp(name, "ssse3") == 0)
        asked = Level::Ssse3;
    else if (std::strcmp(name, "avx2") == 0)
        asked = Level::Avx2;
    return asked < most ? asked : most;
}

// The level every dispatching loop uses: asked once per process.
inline Level ActiveLevel() {
    static const Level level = Lowered(std::getenv("MORVANE_SIMD_LEVEL"), Supported());
    return level;
}

}  // namespace simd
