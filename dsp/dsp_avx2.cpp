// The AVX2 routines: 32-byte vectors for the interpolated error sum, the
// difference of two 32-bit blocks, the squared error of two blocks, the
// four-candidate sums and the colour conversions; the other entries keep the SSE2 routines. This unit alone is
// built for AVX2 and runs only on processors that have it (dsp.cpp checks
// before it calls anything here); it holds no code shared with other units.
#include "dsp/dsp_internal.h"
#include "dsp/fdct_lanes.h"
#include "dsp/portability.h"

#if defined(REELCAST_AVX2)

#include <immintrin.h>

#include <cstdint>

namespace reelcast::dsp {

namespace {

inline __m128i LoadU(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline __m256i LoadU256(const void* p) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
inline __m256i Load256(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }

// Two reference rows, a and b, in one vector.
inline __m256i Rows(const std::uint8_t* a, const std::uint8_t* b) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(LoadU(a)), LoadU(b), 1);
}

// The sum held by a 128-bit psadbw result (two 64-bit halves, each small).
inline std::int32_t SadTotal(__m128i s) { return _mm_cvtsi128_si32(s) + _mm_extract_epi16(s, 4); }
inline __m128i Low(__m256i s) { return _mm256_castsi256_si128(s); }
inline __m128i High(__m256i s) { return _mm256_extracti128_si256(s, 1); }

// The early exit on four rows at a time, given as two vectors of two rows
// (first row in the low half). Row sums are never negative, so a group whose
// end sum is at most best had no row above best inside it either; only the
// group that ends above best is walked row by row. The result is the
// portable code's, partial sums included.
template <typename RowPair>
inline std::int32_t GroupedEarlyExit(int pairs, std::int32_t best, RowPair&& rowPair) {
  std::int32_t sum = 0;
  for (int k = 0; k < pairs; k += 2) {
    const __m256i first = rowPair(k);
    const __m256i second = rowPair(k + 1);
    const __m256i both = _mm256_add_epi32(first, second);
    const std::int32_t group = SadTotal(_mm_add_epi32(Low(both), High(both)));
    if (sum + group > best) {
      sum += SadTotal(Low(first));
      if (sum > best) return sum;
      sum += SadTotal(High(first));
      if (sum > best) return sum;
      sum += SadTotal(Low(second));
      if (sum > best) return sum;
      return sum + SadTotal(High(second));
    }
    sum += group;
  }
  return sum;
}

std::int32_t Sad16Avg(const std::uint8_t* cur, const std::uint8_t* fixed, const std::uint8_t* ref,
                      std::ptrdiff_t stride, std::int32_t best) {
  return GroupedEarlyExit(8, best, [&](int k) {
    const std::uint8_t* r = ref + 2 * k * stride;
    const __m256i average = _mm256_avg_epu8(Rows(r, r + stride), Load256(fixed + 32 * k));
    return _mm256_sad_epu8(average, Load256(cur + 32 * k));
  });
}

// Four candidates, two rows a vector: the current rows are loaded once for
// all four. Each 64-bit lane holds at most 8 * 8 * 255.
template <typename Pair>
inline void FourSums(const std::uint8_t* const* ref, const std::ptrdiff_t* stride, std::int32_t* out,
                     Pair&& pair) {
  const std::uint8_t* r[4] = {ref[0], ref[1], ref[2], ref[3]};
  __m256i s[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                  _mm256_setzero_si256()};
  for (int k = 0; k < 8; ++k) {
    pair(k, r, s);
    for (int j = 0; j < 4; ++j) r[j] += 2 * stride[j];
  }
  for (int j = 0; j < 4; ++j) out[j] = SadTotal(_mm_add_epi32(Low(s[j]), High(s[j])));
}

void Sad16x4(const std::uint8_t* cur, const std::uint8_t* const* ref, const std::ptrdiff_t* stride,
             std::int32_t* out) {
  FourSums(ref, stride, out, [&](int k, const std::uint8_t* const* r, __m256i* s) {
    const __m256i c = Load256(cur + 32 * k);
    for (int j = 0; j < 4; ++j) {
      s[j] = _mm256_add_epi64(s[j], _mm256_sad_epu8(Rows(r[j], r[j] + stride[j]), c));
    }
  });
}

void Sad16Avgx4(const std::uint8_t* cur, const std::uint8_t* fixed, const std::uint8_t* const* ref,
                const std::ptrdiff_t* stride, std::int32_t* out) {
  FourSums(ref, stride, out, [&](int k, const std::uint8_t* const* r, __m256i* s) {
    const __m256i c = Load256(cur + 32 * k);
    const __m256i f = Load256(fixed + 32 * k);
    for (int j = 0; j < 4; ++j) {
      const __m256i average = _mm256_avg_epu8(Rows(r[j], r[j] + stride[j]), f);
      s[j] = _mm256_add_epi64(s[j], _mm256_sad_epu8(average, c));
    }
  });
}

inline std::int32_t Total32(__m256i v) {
  __m128i t = _mm_add_epi32(Low(v), High(v));
  t = _mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(1, 0, 3, 2)));
  t = _mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(t);
}

// As the SSE2 routine, sixteen differences a vector.
std::int32_t SquaredError8x8(const std::int16_t* a, const std::int16_t* b) {
  __m256i sum = _mm256_setzero_si256();
  for (int k = 0; k < 64; k += 16) {
    const __m256i d = _mm256_sub_epi16(LoadU256(a + k), LoadU256(b + k));
    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(d, d));
  }
  return Total32(sum);
}

std::int32_t Mad16(const std::int32_t* a, const std::int32_t* b, std::int32_t best) {
  std::int32_t sum = 0;
  for (int i = 0; i < 16; ++i) {
    const std::int32_t* p = a + 16 * i;
    const std::int32_t* q = b + 16 * i;
    const __m256i left = _mm256_abs_epi32(_mm256_sub_epi32(LoadU256(p), LoadU256(q)));
    const __m256i right = _mm256_abs_epi32(_mm256_sub_epi32(LoadU256(p + 8), LoadU256(q + 8)));
    const __m256i row = _mm256_add_epi32(left, right);
    sum += Total32(row);
    if (sum > best) return sum;
  }
  return sum;
}

// The plain and the subsampled sums stay with SSE2: their early exit wants
// a horizontal total every few rows, and two rows in 32 bytes do not pay for
// the extraction from the upper half (measured with bench/rc_bench and the
// whole encode). Nor does a transform of one block on 32-bit lanes beat the
// SSE2 one on 16-bit lanes: fdct stays with SSE2, fdct2 below holds a row of
// each of its two blocks in one vector. Everything not here comes from the
// SSE2 level.

// ---- Forward transform of two blocks -----------------------------------------
//
// Every instruction below works within each 128-bit half, so the lower half
// carries the first block and the upper half the second through the 16-bit
// transform of fdct_lanes.h, as the SSE2 level runs it on one block.

struct Lanes16 {
  using V = __m256i;
  static V Lo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
  static V Hi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
  static V Lo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
  static V Hi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
  static V Lo64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
  static V Hi64(V a, V b) { return _mm256_unpackhi_epi64(a, b); }
  static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
  static V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
  static V Sub32(V a, V b) { return _mm256_sub_epi32(a, b); }
  static V Shl2x16(V a) { return _mm256_slli_epi16(a, 2); }
  static V Zero() { return _mm256_setzero_si256(); }
  static V Pairs(std::int32_t first, std::int32_t second) {
    return _mm256_set1_epi32(static_cast<std::int32_t>((static_cast<std::uint32_t>(second) << 16) |
                                                  (static_cast<std::uint32_t>(first) & 0xFFFF)));
  }
  static V Shifted16Lo(V v) { return _mm256_unpacklo_epi16(Zero(), v); }
  static V Shifted16Hi(V v) { return _mm256_unpackhi_epi16(Zero(), v); }
  template <int Shift>
  static V Dot(V a, V b, V k, V extraLo, V extraHi) {
    const V round = _mm256_set1_epi32(1 << (Shift - 1));
    V lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), k), extraLo);
    V hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), k), extraHi);
    lo = _mm256_srai_epi32(_mm256_add_epi32(lo, round), Shift);
    hi = _mm256_srai_epi32(_mm256_add_epi32(hi, round), Shift);
    return _mm256_packs_epi32(lo, hi);
  }
};

// 32-bit lanes, eight a vector: one block's eight 1-D transforms at once.
struct Lanes {
  using V = __m256i;
  static V Add(V a, V b) { return _mm256_add_epi32(a, b); }
  static V Sub(V a, V b) { return _mm256_sub_epi32(a, b); }
  static V Set(std::int32_t k) { return _mm256_set1_epi32(k); }
  static V Shl2(V a) { return _mm256_slli_epi32(a, 2); }
  template <int N>
  static V Sar(V a) {
    return _mm256_srai_epi32(a, N);
  }
  static V Mul(V a, V k) { return _mm256_mullo_epi32(a, k); }
};

// One block on 32-bit lanes, for values the 16-bit transform does not take:
// the portable code's arithmetic. Each pass transposes the 16-bit rows (in
// the lower half), widens them and stores the results narrowed again (every
// result fits 16 bits, so the saturating pack keeps it).
void FdctWide(std::int16_t* block) {
  __m256i r[8];
  for (int i = 0; i < 8; ++i) r[i] = _mm256_castsi128_si256(LoadU(block + 8 * i));
  for (int pass = 0; pass < 2; ++pass) {
    lanes::Transpose8x8<Lanes16>(r);
    __m256i x[8], out[8];
    for (int j = 0; j < 8; ++j) x[j] = _mm256_cvtepi16_epi32(Low(r[j]));
    lanes::Forward1D<Lanes>(x, out);
    for (int k = 0; k < 8; ++k) r[k] = _mm256_castsi128_si256(_mm_packs_epi32(Low(out[k]), High(out[k])));
  }
  for (int i = 0; i < 8; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * i), Low(r[i]));
}

void Fdct2(std::int16_t* first, std::int16_t* second) {
  __m256i r[8];
  for (int i = 0; i < 8; ++i) {
    r[i] = _mm256_inserti128_si256(_mm256_castsi128_si256(LoadU(first + 8 * i)),
                                   LoadU(second + 8 * i), 1);
  }
  __m256i high = r[0], low = r[0];
  for (int i = 1; i < 8; ++i) {
    high = _mm256_max_epi16(high, r[i]);
    low = _mm256_min_epi16(low, r[i]);
  }
  const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi16(high, _mm256_set1_epi16(255)),
                                          _mm256_cmpgt_epi16(_mm256_set1_epi16(-255), low));
  if (_mm256_movemask_epi8(outside) != 0) {
    // Anything else on 32-bit lanes, a block at a time (the results are the
    // same for a block inside the range too).
    FdctWide(first);
    FdctWide(second);
    return;
  }
  lanes::ForwardPass16<Lanes16>(r);  // r[k]: the scratch rows
  lanes::ForwardPass16<Lanes16>(r);  // r[m]: the block rows
  for (int i = 0; i < 8; ++i) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first + 8 * i), Low(r[i]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(second + 8 * i), High(r[i]));
  }
}

// ---- Colour conversion ------------------------------------------------------
//
// As the SSE2 routine, four pixels a vector.

// The multiplication by the scale and the division by 255 are one
// multiplication by scale / 255 here: over all 2^24 colours this gives the
// same truncated results as the two steps (tests/test_dsp.cpp checks every
// colour), though not always the same unrounded value.
struct ColourWeights {
  double red, green, blue, scale, offset;
};
// The weights of each conversion: the rounded one adds a half to each
// offset and keeps the whole chroma (no shift to quarters).
template <bool kRounded>
struct Conversion {
  static constexpr double kHalf = kRounded ? 0.5 : 0.0;
  static constexpr ColourWeights kLum = {0.299, 0.587, 0.114, 219.0 / 255, 16 + kHalf};
  static constexpr ColourWeights kCb = {-0.1687, -0.3313, 0.5, 224.0 / 255, 128 + kHalf};
  static constexpr ColourWeights kCr = {0.5, -0.4187, -0.0813, 224.0 / 255, 128 + kHalf};
  static constexpr int kChromaShift = kRounded ? 0 : 2;
};

// Eight samples as two groups of four doubles.
inline void WidenToDoubles(const std::uint8_t* p, __m256d out[2]) {
  const __m256i w = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  out[0] = _mm256_cvtepi32_pd(_mm256_castsi256_si128(w));
  out[1] = _mm256_cvtepi32_pd(_mm256_extracti128_si256(w, 1));
}

inline __m128i Channel(__m256d r, __m256d g, __m256d b, const ColourWeights& w) {
  __m256d s = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(w.red), r),
                            _mm256_mul_pd(_mm256_set1_pd(w.green), g));
  s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_set1_pd(w.blue), b));
  s = _mm256_mul_pd(s, _mm256_set1_pd(w.scale));
  return _mm256_cvttpd_epi32(_mm256_add_pd(s, _mm256_set1_pd(w.offset)));
}

inline void StoreChannel(const __m256d r[2], const __m256d g[2], const __m256d b[2],
                         const ColourWeights& w, int shift, std::uint8_t* out) {
  const __m128i a = _mm_srai_epi32(Channel(r[0], g[0], b[0], w), shift);
  const __m128i c = _mm_srai_epi32(Channel(r[1], g[1], b[1], w), shift);
  const __m128i words = _mm_packs_epi32(a, c);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

template <bool kRounded>
void RgbToYcc(const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b, int n,
              std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr) {
  using C = Conversion<kRounded>;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256d R[2], G[2], B[2];
    WidenToDoubles(r + i, R);
    WidenToDoubles(g + i, G);
    WidenToDoubles(b + i, B);
    StoreChannel(R, G, B, C::kLum, 0, y + i);
    StoreChannel(R, G, B, C::kCb, C::kChromaShift, cb + i);
    StoreChannel(R, G, B, C::kCr, C::kChromaShift, cr + i);
  }
  PortableRuns<kRounded>(r + i, g + i, b + i, n - i, y + i, cb + i, cr + i);
}

// Eight interleaved pixels (24 bytes, none read past) as two groups of four
// doubles a colour: each pixel's three bytes are shuffled into a 32-bit lane.
inline void InterleavedToDoubles(const std::uint8_t* p, __m256d r[2], __m256d g[2],
                                 __m256d b[2]) {
  const __m128i first = _mm_shuffle_epi8(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
      _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
  const __m128i second = _mm_shuffle_epi8(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)),
      _mm_setr_epi8(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1));
  const __m256i pixels = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
  const __m256i low = _mm256_set1_epi32(0xFF);
  const __m256i red = _mm256_and_si256(pixels, low);
  const __m256i green = _mm256_and_si256(_mm256_srli_epi32(pixels, 8), low);
  const __m256i blue = _mm256_srli_epi32(pixels, 16);
  r[0] = _mm256_cvtepi32_pd(_mm256_castsi256_si128(red));
  r[1] = _mm256_cvtepi32_pd(_mm256_extracti128_si256(red, 1));
  g[0] = _mm256_cvtepi32_pd(_mm256_castsi256_si128(green));
  g[1] = _mm256_cvtepi32_pd(_mm256_extracti128_si256(green, 1));
  b[0] = _mm256_cvtepi32_pd(_mm256_castsi256_si128(blue));
  b[1] = _mm256_cvtepi32_pd(_mm256_extracti128_si256(blue, 1));
}

// Whether the 24 bytes at a and at b are the same.
inline bool Same24(const std::uint8_t* a, const std::uint8_t* b) {
  const __m128i first = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
  const __m128i last = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8)));
  return _mm_movemask_epi8(_mm_and_si128(first, last)) == 0xFFFF;
}

inline void Copy8(std::uint8_t* to, const std::uint8_t* from) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to),
                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)));
}

// Eight pixels the same as the eight before them (flat areas, common in
// plots and diagrams) take the results just computed.
template <bool kRounded>
void Rgb24ToYcc(const std::uint8_t* rgb, int n, std::uint8_t* y, std::uint8_t* cb,
                std::uint8_t* cr) {
  using C = Conversion<kRounded>;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    if (i >= 8 && Same24(rgb + 3 * i, rgb + 3 * (i - 8))) {
      Copy8(y + i, y + i - 8);
      Copy8(cb + i, cb + i - 8);
      Copy8(cr + i, cr + i - 8);
      continue;
    }
    __m256d R[2], G[2], B[2];
    InterleavedToDoubles(rgb + 3 * i, R, G, B);
    StoreChannel(R, G, B, C::kLum, 0, y + i);
    StoreChannel(R, G, B, C::kCb, C::kChromaShift, cb + i);
    StoreChannel(R, G, B, C::kCr, C::kChromaShift, cr + i);
  }
  PortableInterleaved<kRounded>(rgb + 3 * i, n - i, y + i, cb + i, cr + i);
}

// ---- Trial quantization -----------------------------------------------------
//
// As the SSE2 routine, sixteen coefficients a vector: levels and decoded
// values in natural order, the errors by multiply-adds of 16-bit differences
// (each within -4095..4095), the nonzero levels moved to zigzag order last.

// The 16-bit pack of two vectors of eight 32-bit values, in their order (the
// pack itself works within each half).
inline __m256i Pack32(__m256i a, __m256i b) {
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), _MM_SHUFFLE(3, 1, 2, 0));
}

// Bit i set where 16-bit value i of v is zero.
inline std::uint32_t ZeroBits16(__m256i v) {
  const __m256i isZero = _mm256_cmpeq_epi16(v, _mm256_setzero_si256());
  const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packs_epi16(isZero, isZero),
                                                 _MM_SHUFFLE(3, 1, 2, 0));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes)) & 0xFFFF;
}

// The magnitude of eight 32-bit coefficients c quantized by divisors q with
// rounding q / 2: trunc((8 |c| + q / 2) / q), in single precision (exact for
// these integers far below 2^24, as in the SSE2 routine).
inline __m256i IntraMagnitudes(__m256i c, __m256i q) {
  const __m256i magnitude = _mm256_abs_epi32(c);
  const __m256i n = _mm256_add_epi32(_mm256_slli_epi32(magnitude, 3), _mm256_srli_epi32(q, 1));
  return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n), _mm256_cvtepi32_ps(q)));
}

// floor(n / d) as a multiply-high and a shift: the SSE2 routine's divisors
// (m = ceil(2^(16 + k) / d), k = ceil(log2 d) - 1) for d = 2 qscale.
inline void NonIntraDivisor(int qscale, __m256i* multiplier, __m128i* shift) {
  const unsigned d = 2u * static_cast<unsigned>(qscale);
  int k = 0;
  while ((1u << (k + 1)) < d) ++k;  // k = ceil(log2 d) - 1
  const unsigned m = ((1u << (16 + k)) + d - 1) / d;
  *multiplier = _mm256_set1_epi16(static_cast<short>(m));
  *shift = _mm_cvtsi32_si128(k);
}

// Eight decoded values of 32-bit intra levels l whose intra matrix entries
// (times the scale) are q: the mismatch control's odd results, unclamped.
inline __m256i DecodedIntra(__m256i l, __m256i q) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i v = _mm256_srai_epi32(_mm256_slli_epi32(_mm256_mullo_epi32(l, q), 1), 4);
  // Where an even result steps toward zero.
  const __m256i up = _mm256_cmpgt_epi32(zero, v);
  const __m256i down = _mm256_cmpgt_epi32(v, zero);
  const __m256i even = _mm256_cmpeq_epi32(_mm256_and_si256(v, one), zero);
  return _mm256_add_epi32(v, _mm256_and_si256(even, _mm256_sub_epi32(down, up)));
}

// Sixteen decoded values of non-intra levels l (-255..255) at scale qscale
// (in every lane of scale16), clamped: (2 level + sign) qscale made odd, at
// most 511 x 31 in magnitude, so 16-bit lanes hold it exactly.
inline __m256i DecodedNonIntra16(__m256i l, __m256i scale16) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i positive = _mm256_cmpgt_epi16(l, zero);
  const __m256i negative = _mm256_cmpgt_epi16(zero, l);
  const __m256i sign = _mm256_sub_epi16(negative, positive);  // 1, -1 or 0
  const __m256i v = _mm256_mullo_epi16(_mm256_add_epi16(_mm256_slli_epi16(l, 1), sign), scale16);
  const __m256i even = _mm256_cmpeq_epi16(_mm256_and_si256(v, _mm256_set1_epi16(1)), zero);
  const __m256i odd = _mm256_add_epi16(v, _mm256_and_si256(even, _mm256_sub_epi16(positive, negative)));
  return _mm256_max_epi16(_mm256_min_epi16(odd, _mm256_set1_epi16(2047)), _mm256_set1_epi16(-2048));
}

// Zigzag position of each natural position (made on first use).
const std::uint8_t* ZigzagOfNatural() {
  static const struct Table {
    Table() {
      for (int i = 0; i < 64; ++i) v[kZigzag[i]] = static_cast<std::uint8_t>(i);
    }
    std::uint8_t v[64];
  } table;
  return table.v;
}

int QuantTrial(const std::int16_t* coef, std::int16_t* out, int qscale, int intra,
               std::int32_t* error, std::int32_t* energy) {
  alignas(32) std::int16_t levels[64];
  const __m256i scale = _mm256_set1_epi32(qscale);
  __m256i multiplier;
  __m128i shift;
  NonIntraDivisor(qscale, &multiplier, &shift);
  const __m256i cap = _mm256_set1_epi16(static_cast<short>(256 * 2 * qscale));
  const __m256i limit = _mm256_set1_epi16(255);
  __m256i c[4], q[8];
  std::uint64_t zeros = 0;
  for (int j = 0; j < 4; ++j) {
    c[j] = LoadU256(coef + 16 * j);
    const __m256i sign = _mm256_srai_epi16(c[j], 15);
    __m256i magnitude;
    if (intra != 0) {
      q[2 * j] = _mm256_mullo_epi32(LoadU256(IntraMatrixOf(intra) + 16 * j), scale);
      q[2 * j + 1] = _mm256_mullo_epi32(LoadU256(IntraMatrixOf(intra) + 16 * j + 8), scale);
      const __m256i m0 = IntraMagnitudes(_mm256_cvtepi16_epi32(Low(c[j])), q[2 * j]);
      const __m256i m1 = IntraMagnitudes(_mm256_cvtepi16_epi32(High(c[j])), q[2 * j + 1]);
      magnitude = _mm256_min_epi16(Pack32(m0, m1), limit);
    } else {
      // |c| as unsigned up to 32768, cut to the cap (which keeps every level
      // the clamp to 255 keeps).
      __m256i u = _mm256_abs_epi16(c[j]);
      u = _mm256_min_epu16(u, cap);
      magnitude = _mm256_min_epi16(_mm256_srl_epi16(_mm256_mulhi_epu16(u, multiplier), shift), limit);
    }
    const __m256i level = _mm256_sub_epi16(_mm256_xor_si256(magnitude, sign), sign);
    _mm256_store_si256(reinterpret_cast<__m256i*>(levels + 16 * j), level);
    zeros |= std::uint64_t{ZeroBits16(level)} << (16 * j);
  }
  if (intra != 0) {
    // The DC level: divisor 8 without the scale, halves away from zero.
    const int dc = coef[0];
    const int level = dc >= 0 ? (dc + 4) / 8 : -((4 - dc) / 8);
    levels[0] = static_cast<std::int16_t>(level);
    zeros = level != 0 ? zeros & ~std::uint64_t{1} : zeros | 1;
  }
  __m256i squares = _mm256_setzero_si256();
  for (int j = 0; j < 4; ++j) squares = _mm256_add_epi32(squares, _mm256_madd_epi16(c[j], c[j]));
  __m256i errors = squares;
  if (zeros != ~std::uint64_t{0}) {
    errors = _mm256_setzero_si256();
    const __m256i high = _mm256_set1_epi16(2047);
    const __m256i low = _mm256_set1_epi16(-2048);
    const __m256i scale16 = _mm256_set1_epi16(static_cast<short>(qscale));
    for (int j = 0; j < 4; ++j) {
      const __m256i l = _mm256_load_si256(reinterpret_cast<const __m256i*>(levels + 16 * j));
      __m256i decoded;
      if (intra != 0) {
        const __m256i d0 = DecodedIntra(_mm256_cvtepi16_epi32(Low(l)), q[2 * j]);
        const __m256i d1 = DecodedIntra(_mm256_cvtepi16_epi32(High(l)), q[2 * j + 1]);
        decoded = _mm256_max_epi16(_mm256_min_epi16(Pack32(d0, d1), high), low);
        if (j == 0) decoded = _mm256_insert_epi16(decoded, levels[0] * 8, 0);
      } else {
        decoded = DecodedNonIntra16(l, scale16);
      }
      const __m256i d = _mm256_sub_epi16(c[j], decoded);
      errors = _mm256_add_epi32(errors, _mm256_madd_epi16(d, d));
    }
  }
  *error = Total32(errors);
  *energy = Total32(squares);
  const std::uint8_t* zigzagOf = ZigzagOfNatural();
  const __m256i zero = _mm256_setzero_si256();
  for (int i = 0; i < 64; i += 16) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), zero);
  for (std::uint64_t nonzero = ~zeros; nonzero != 0; nonzero &= nonzero - 1) {
    const int j = __builtin_ctzll(nonzero);
    out[zigzagOf[j]] = levels[j];
  }
  return zeros != ~std::uint64_t{0} ? 1 : 0;
}

}  // namespace

// Runs only on a processor with AVX2: built for it, it may use its
// instructions itself.
bool FillAvx2(Table* t) {
  t->sad16Avg = Sad16Avg;
  t->sad16x4 = Sad16x4;
  t->sad16Avgx4 = Sad16Avgx4;
  t->mad16 = Mad16;
  t->squaredError8x8 = SquaredError8x8;
  t->fdct2 = Fdct2;
  t->quantTrial = QuantTrial;
  t->rgbToYcc = RgbToYcc<false>;
  t->rgb24ToYcc = Rgb24ToYcc<false>;
  t->rgbToYccRounded = RgbToYcc<true>;
  t->rgb24ToYccRounded = Rgb24ToYcc<true>;
  return true;
}

}  // namespace reelcast::dsp

#else

namespace reelcast::dsp {
bool FillAvx2(Table*) { return false; }
}  // namespace reelcast::dsp

#endif
