// What the vector routines need from the compiler beyond standard C++20,
// in one place, for GCC, Clang and Microsoft's compiler: the processor's
// instruction sets, asked at run time, a hint to unroll a loop and one to
// fetch memory ahead. Nothing else in the project uses a compiler's
// builtins.
#pragma once

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

namespace reelcast::dsp {

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define REELCAST_X86 1

#if defined(_MSC_VER) && !defined(__clang__)
inline bool ProcessorHasSse2() {
  int info[4];
  __cpuid(info, 1);
  return (info[3] & (1 << 26)) != 0;
}

// AVX2 in the processor (leaf 7) and its wide registers saved by the
// system (OSXSAVE, then XCR0's SSE and AVX state bits).
inline bool ProcessorHasAvx2() {
  int info[4];
  __cpuid(info, 0);
  if (info[0] < 7) return false;
  __cpuid(info, 1);
  const bool osxsave = (info[2] & (1 << 27)) != 0;
  const bool avx = (info[2] & (1 << 28)) != 0;
  if (!osxsave || !avx || (_xgetbv(0) & 6) != 6) return false;
  __cpuidex(info, 7, 0);
  return (info[1] & (1 << 5)) != 0;
}
#else
// __builtin_cpu_init may be needed when this runs before the runtime's own
// start-up code (a table made during static initialisation).
inline bool ProcessorHasSse2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2");
}

inline bool ProcessorHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif
#endif

}  // namespace reelcast::dsp

// REELCAST_SSE2 and REELCAST_AVX2: the unit being compiled may use that
// instruction set (GCC and Clang say so by __SSE2__ and __AVX2__; Microsoft's
// compiler has SSE2 on every 64-bit target and says __AVX2__ under
// /arch:AVX2).
#if defined(REELCAST_X86) && (defined(__SSE2__) || defined(_M_X64) || \
                              (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define REELCAST_SSE2 1
#endif
#if defined(REELCAST_X86) && defined(__AVX2__)
#define REELCAST_AVX2 1
#endif

#if defined(REELCAST_SSE2)
#include <xmmintrin.h>
#endif

namespace reelcast::dsp {

// Asks for the cache line holding p to be brought in for reading, without
// waiting for it; any address may be given (nothing is read from it, and an
// address outside the process's memory is no fault). Elsewhere than on
// processors with SSE it does nothing. GCC takes a function that does
// nothing but this for one without effects and drops its calls: call it
// from the loop that wants it, not from a helper of its own.
inline void PrefetchForRead(const void* p) {
#if defined(REELCAST_SSE2)
  _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0);
#else
  static_cast<void>(p);
#endif
}

}  // namespace reelcast::dsp

// REELCAST_UNROLL(n) before a loop asks for it unrolled n times where the
// compiler takes such a hint; elsewhere it is nothing.
#if defined(__clang__)
#define REELCAST_PRAGMA(text) _Pragma(#text)
#define REELCAST_UNROLL(n) REELCAST_PRAGMA(unroll n)
#elif defined(__GNUC__)
#define REELCAST_PRAGMA(text) _Pragma(#text)
#define REELCAST_UNROLL(n) REELCAST_PRAGMA(GCC unroll n)
#else
#define REELCAST_UNROLL(n)
#endif
