// The SSE2 routines: 16-byte vectors, the baseline of every 64-bit x86
// processor. Built on x86 hosts whose compiler targets SSE2; elsewhere the
// level is absent and the portable table serves.
#include "dsp/dsp_internal.h"
#include "dsp/portability.h"

#if defined(REELCAST_SSE2)

#include <emmintrin.h>

#include <array>
#include <bit>
#include <cstdint>

#include "dsp/fdct_lanes.h"

namespace reelcast::dsp {

namespace {

inline __m128i Load(const std::uint8_t* p) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}
inline __m128i LoadU(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline __m128i LoadLow(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
inline void StoreU(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// The sum held by psadbw's two 64-bit halves; each is at most 8 * 255 per
// row, so their low 16 bits (32 for the first) carry all of it even for a
// few rows added together.
inline std::int32_t SadTotal(__m128i s) { return _mm_cvtsi128_si32(s) + _mm_extract_epi16(s, 4); }

// The early exit, a few rows at a time. Row sums are never negative, so the
// running sum only grows: when the sum after a group of rows is at most
// best, so was the sum after each of its rows, and only a group that ends
// above best needs its rows looked at one by one. The result is the
// portable code's, partial sums included. Four rows a group for the full
// sums, two for the subsampled ones (whose rows are half as long), as
// measured with bench/rc_bench and the whole encode.
template <typename RowSad>
inline std::int32_t QuadEarlyExit(std::int32_t best, RowSad&& rowSad) {
  std::int32_t sum = 0;
  for (int i = 0; i < 16; i += 4) {
    const __m128i s0 = rowSad(i);
    const __m128i s1 = rowSad(i + 1);
    const __m128i s2 = rowSad(i + 2);
    const __m128i s3 = rowSad(i + 3);
    const std::int32_t group =
        SadTotal(_mm_add_epi32(_mm_add_epi32(s0, s1), _mm_add_epi32(s2, s3)));
    if (sum + group > best) {
      sum += SadTotal(s0);
      if (sum > best) return sum;
      sum += SadTotal(s1);
      if (sum > best) return sum;
      sum += SadTotal(s2);
      if (sum > best) return sum;
      return sum + SadTotal(s3);
    }
    sum += group;
  }
  return sum;
}

template <typename RowSad>
inline std::int32_t PairwiseEarlyExit(int rows, std::int32_t best, RowSad&& rowSad) {
  std::int32_t sum = 0;
  for (int k = 0; k < rows; k += 2) {
    const __m128i first = rowSad(k);
    const __m128i second = rowSad(k + 1);
    const std::int32_t pair = SadTotal(_mm_add_epi32(first, second));
    if (sum + pair > best) {
      sum += SadTotal(first);
      if (sum > best) return sum;
      return sum + SadTotal(second);
    }
    sum += pair;
  }
  return sum;
}

std::int32_t Sad16(const std::uint8_t* cur, const std::uint8_t* ref, std::ptrdiff_t stride,
                   std::int32_t best) {
  return QuadEarlyExit(
      best, [&](int i) { return _mm_sad_epu8(LoadU(ref + i * stride), Load(cur + 16 * i)); });
}

std::int32_t Sad16Avg(const std::uint8_t* cur, const std::uint8_t* fixed, const std::uint8_t* ref,
                      std::ptrdiff_t stride, std::int32_t best) {
  return QuadEarlyExit(best, [&](int i) {
    const __m128i average = _mm_avg_epu8(LoadU(ref + i * stride), Load(fixed + 16 * i));
    return _mm_sad_epu8(average, Load(cur + 16 * i));
  });
}

// Four candidates a row: the current row is loaded once for all four. Each
// 64-bit half of a sum holds at most 16 * 8 * 255, which SadTotal carries.
template <typename RowSums>
inline void FourWholeSums(const std::uint8_t* const* ref, const std::ptrdiff_t* stride,
                          std::int32_t* out, RowSums&& rowSums) {
  const std::uint8_t* r[4] = {ref[0], ref[1], ref[2], ref[3]};
  __m128i s[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                  _mm_setzero_si128()};
  for (int i = 0; i < 16; ++i) {
    rowSums(i, r, s);
    for (int k = 0; k < 4; ++k) r[k] += stride[k];
  }
  for (int k = 0; k < 4; ++k) out[k] = SadTotal(s[k]);
}

void Sad16x4(const std::uint8_t* cur, const std::uint8_t* const* ref, const std::ptrdiff_t* stride,
             std::int32_t* out) {
  FourWholeSums(ref, stride, out, [&](int i, const std::uint8_t* const* r, __m128i* s) {
    const __m128i c = Load(cur + 16 * i);
    for (int k = 0; k < 4; ++k) s[k] = _mm_add_epi64(s[k], _mm_sad_epu8(LoadU(r[k]), c));
  });
}

void Sad16Avgx4(const std::uint8_t* cur, const std::uint8_t* fixed, const std::uint8_t* const* ref,
                const std::ptrdiff_t* stride, std::int32_t* out) {
  FourWholeSums(ref, stride, out, [&](int i, const std::uint8_t* const* r, __m128i* s) {
    const __m128i c = Load(cur + 16 * i);
    const __m128i f = Load(fixed + 16 * i);
    for (int k = 0; k < 4; ++k) {
      s[k] = _mm_add_epi64(s[k], _mm_sad_epu8(_mm_avg_epu8(LoadU(r[k]), f), c));
    }
  });
}

// Every second row and column: the other columns are masked to zero on both
// sides and add nothing. The early exit after the eighth summed row cannot
// change the result, as the sum is returned then anyway.
template <int FirstRow, int FirstColumn>
std::int32_t Sad16Sub(const std::uint8_t* cur, const std::uint8_t* ref, std::ptrdiff_t stride,
                      std::int32_t best) {
  const __m128i mask = _mm_set1_epi16(FirstColumn == 0 ? 0x00FF : static_cast<short>(0xFF00));
  return PairwiseEarlyExit(8, best, [&](int k) {
    const int i = FirstRow + 2 * k;
    return _mm_sad_epu8(_mm_and_si128(LoadU(ref + i * stride), mask),
                        _mm_and_si128(Load(cur + 16 * i), mask));
  });
}

inline __m128i Abs32(__m128i d) {
  const __m128i sign = _mm_srai_epi32(d, 31);
  return _mm_sub_epi32(_mm_xor_si128(d, sign), sign);
}

inline std::int32_t Total32(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(v);
}

std::int32_t Mad16(const std::int32_t* a, const std::int32_t* b, std::int32_t best) {
  std::int32_t sum = 0;
  for (int i = 0; i < 16; ++i) {
    const std::int32_t* p = a + 16 * i;
    const std::int32_t* q = b + 16 * i;
    __m128i row = Abs32(_mm_sub_epi32(LoadU(p), LoadU(q)));
    row = _mm_add_epi32(row, Abs32(_mm_sub_epi32(LoadU(p + 4), LoadU(q + 4))));
    row = _mm_add_epi32(row, Abs32(_mm_sub_epi32(LoadU(p + 8), LoadU(q + 8))));
    row = _mm_add_epi32(row, Abs32(_mm_sub_epi32(LoadU(p + 12), LoadU(q + 12))));
    sum += Total32(row);
    if (sum > best) return sum;
  }
  return sum;
}

bool Narrow16(const std::int32_t* src, std::uint8_t* dst) {
  __m128i any = _mm_setzero_si128();
  for (int i = 0; i < 16; ++i) {
    const std::int32_t* s = src + 16 * i;
    const __m128i v0 = LoadU(s), v1 = LoadU(s + 4), v2 = LoadU(s + 8), v3 = LoadU(s + 12);
    any = _mm_or_si128(any, _mm_or_si128(_mm_or_si128(v0, v1), _mm_or_si128(v2, v3)));
    StoreU(dst + 16 * i, _mm_packus_epi16(_mm_packs_epi32(v0, v1), _mm_packs_epi32(v2, v3)));
  }
  // A value outside 0..255 has a bit set above the lowest eight.
  const __m128i high = _mm_andnot_si128(_mm_set1_epi32(0xFF), any);
  return _mm_movemask_epi8(_mm_cmpeq_epi32(high, _mm_setzero_si128())) == 0xFFFF;
}

inline void Widen16Row(__m128i bytes, std::int32_t* dst) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_unpacklo_epi8(bytes, zero);
  const __m128i hi = _mm_unpackhi_epi8(bytes, zero);
  StoreU(dst, _mm_unpacklo_epi16(lo, zero));
  StoreU(dst + 4, _mm_unpackhi_epi16(lo, zero));
  StoreU(dst + 8, _mm_unpacklo_epi16(hi, zero));
  StoreU(dst + 12, _mm_unpackhi_epi16(hi, zero));
}

void Widen16(const std::uint8_t* src, std::ptrdiff_t stride, std::int32_t* dst) {
  for (int i = 0; i < 16; ++i) Widen16Row(LoadU(src + i * stride), dst + 16 * i);
}

void AvgWiden16(const std::uint8_t* a, std::ptrdiff_t strideA, const std::uint8_t* b,
                std::ptrdiff_t strideB, std::int32_t* dst) {
  for (int i = 0; i < 16; ++i)
    Widen16Row(_mm_avg_epu8(LoadU(a + i * strideA), LoadU(b + i * strideB)), dst + 16 * i);
}

// Row i of an 8 x 8 prediction as eight 16-bit samples.
template <bool HalfY, bool HalfX>
inline __m128i PredictRow(const std::uint8_t* p, std::ptrdiff_t stride) {
  const __m128i zero = _mm_setzero_si128();
  if constexpr (!HalfY && !HalfX) {
    return _mm_unpacklo_epi8(LoadLow(p), zero);
  } else if constexpr (!HalfY) {
    return _mm_unpacklo_epi8(_mm_avg_epu8(LoadLow(p), LoadLow(p + 1)), zero);
  } else if constexpr (!HalfX) {
    return _mm_unpacklo_epi8(_mm_avg_epu8(LoadLow(p), LoadLow(p + stride)), zero);
  } else {
    __m128i sum =
        _mm_add_epi16(_mm_unpacklo_epi8(LoadLow(p), zero), _mm_unpacklo_epi8(LoadLow(p + 1), zero));
    sum = _mm_add_epi16(sum, _mm_unpacklo_epi8(LoadLow(p + stride), zero));
    sum = _mm_add_epi16(sum, _mm_unpacklo_epi8(LoadLow(p + stride + 1), zero));
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(2)), 2);
  }
}

template <bool Add, bool HalfY, bool HalfX>
inline void Predict8Rows(const std::uint8_t* origin, std::ptrdiff_t stride, std::int16_t* out) {
  for (int i = 0; i < 8; ++i) {
    __m128i row = PredictRow<HalfY, HalfX>(origin + i * stride, stride);
    if constexpr (Add) row = _mm_add_epi16(row, LoadU(out + 8 * i));
    StoreU(out + 8 * i, row);
  }
}

template <bool Add>
void Predict8Any(const std::uint8_t* origin, std::ptrdiff_t stride, bool halfY, bool halfX,
                 std::int16_t* out) {
  if (halfY) {
    if (halfX) {
      Predict8Rows<Add, true, true>(origin, stride, out);
    } else {
      Predict8Rows<Add, true, false>(origin, stride, out);
    }
  } else if (halfX) {
    Predict8Rows<Add, false, true>(origin, stride, out);
  } else {
    Predict8Rows<Add, false, false>(origin, stride, out);
  }
}

// For values 0..255 the unsigned 16-bit rounded average is (a + b + 1) / 2.
void Avg8x8(std::int16_t* a, const std::int16_t* b) {
  for (int k = 0; k < 64; k += 8) StoreU(a + k, _mm_avg_epu16(LoadU(a + k), LoadU(b + k)));
}

void Sub8x8(std::int16_t* a, const std::int16_t* b) {
  for (int k = 0; k < 64; k += 8) StoreU(a + k, _mm_sub_epi16(LoadU(a + k), LoadU(b + k)));
}

// The differences in 16 bits (within -4096..4096), squared and summed in
// pairs by the multiply-add, eight 32-bit sums a vector.
std::int32_t SquaredError8x8(const std::int16_t* a, const std::int16_t* b) {
  __m128i sum = _mm_setzero_si128();
  for (int k = 0; k < 64; k += 8) {
    const __m128i d = _mm_sub_epi16(LoadU(a + k), LoadU(b + k));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(d, d));
  }
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(sum);
}

void Widen8(const std::uint8_t* src, std::ptrdiff_t stride, std::int16_t* dst) {
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < 8; ++i)
    StoreU(dst + 8 * i, _mm_unpacklo_epi8(LoadLow(src + i * stride), zero));
}

// Unsigned saturation is the clamp to 0..255.
void Store8(const std::int16_t* src, std::uint8_t* dst, std::ptrdiff_t stride) {
  for (int i = 0; i < 8; ++i) {
    const __m128i row = LoadU(src + 8 * i);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i * stride), _mm_packus_epi16(row, row));
  }
}

void HalfRow(const std::uint8_t* row, const std::uint8_t* below, int width, std::uint8_t* h,
             std::uint8_t* v, std::uint8_t* hv) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i two = _mm_set1_epi16(2);
  int x = 0;
  // Sixteen outputs at a time while the sample right of the last one is
  // still on the row.
  for (; x + 16 <= width - 1; x += 16) {
    const __m128i a = LoadU(row + x);
    const __m128i b = LoadU(row + x + 1);
    StoreU(h + x, _mm_avg_epu8(a, b));
    if (below == nullptr) continue;
    const __m128i c = LoadU(below + x);
    const __m128i d = LoadU(below + x + 1);
    StoreU(v + x, _mm_avg_epu8(a, c));
    const __m128i lo =
        _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                      _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
    const __m128i hi =
        _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                      _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
    StoreU(hv + x, _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(lo, two), 2),
                                    _mm_srli_epi16(_mm_add_epi16(hi, two), 2)));
  }
  for (int t = x; t < width - 1; ++t)
    h[t] = static_cast<std::uint8_t>((row[t] + row[t + 1] + 1) >> 1);
  if (below == nullptr) return;
  for (int t = x; t < width; ++t) v[t] = static_cast<std::uint8_t>((row[t] + below[t] + 1) >> 1);
  for (int t = x; t < width - 1; ++t)
    hv[t] = static_cast<std::uint8_t>((row[t] + row[t + 1] + below[t] + below[t + 1] + 2) >> 2);
}

// 32-bit lanes for the transform. SSE2 has no 32-bit multiply that keeps
// the low halves; two unsigned 32 x 32 -> 64 multiplies give them, which
// are the same bits for signed values.
struct Lanes {
  using V = __m128i;
  static V Add(V a, V b) { return _mm_add_epi32(a, b); }
  static V Sub(V a, V b) { return _mm_sub_epi32(a, b); }
  static V Set(std::int32_t k) { return _mm_set1_epi32(k); }
  static V Shl2(V a) { return _mm_slli_epi32(a, 2); }
  template <int N>
  static V Sar(V a) {
    return _mm_srai_epi32(a, N);
  }
  static V Mul(V a, V k) {
    const __m128i even = _mm_mul_epu32(a, k);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), k);
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
  }
};

// The 16-bit lanes of the transforms in fdct_lanes.h.
struct Lanes16 {
  using V = __m128i;
  static V Lo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
  static V Hi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
  static V Lo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
  static V Hi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
  static V Lo64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
  static V Hi64(V a, V b) { return _mm_unpackhi_epi64(a, b); }
  static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
  static V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
  static V Sub32(V a, V b) { return _mm_sub_epi32(a, b); }
  static V Shl2x16(V a) { return _mm_slli_epi16(a, 2); }
  static V Zero() { return _mm_setzero_si128(); }
  static V Pairs(std::int32_t first, std::int32_t second) {
    return _mm_set1_epi32(static_cast<std::int32_t>((static_cast<std::uint32_t>(second) << 16) |
                                                  (static_cast<std::uint32_t>(first) & 0xFFFF)));
  }
  static V Shifted16Lo(V v) { return _mm_unpacklo_epi16(Zero(), v); }
  static V Shifted16Hi(V v) { return _mm_unpackhi_epi16(Zero(), v); }
  template <int Shift>
  static V Dot(V a, V b, V k, V extraLo, V extraHi) {
    const V round = _mm_set1_epi32(1 << (Shift - 1));
    V lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), k), extraLo);
    V hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), k), extraHi);
    lo = _mm_srai_epi32(_mm_add_epi32(lo, round), Shift);
    hi = _mm_srai_epi32(_mm_add_epi32(hi, round), Shift);
    return _mm_packs_epi32(lo, hi);
  }
};

// One pass: transposes r (rows become columns), runs the eight 1-D
// transforms side by side, four at a time, and leaves result k of every
// transform in r[k]. Every result fits 16 bits (it is a 32-bit value shifted
// right by 17), so the saturating pack stores it unchanged.
inline void ForwardPass(__m128i r[8]) {
  lanes::Transpose8x8<Lanes16>(r);
  __m128i lo[8], hi[8], outLo[8], outHi[8];
  for (int j = 0; j < 8; ++j) {
    lo[j] = _mm_srai_epi32(_mm_unpacklo_epi16(r[j], r[j]), 16);
    hi[j] = _mm_srai_epi32(_mm_unpackhi_epi16(r[j], r[j]), 16);
  }
  lanes::Forward1D<Lanes>(lo, outLo);
  lanes::Forward1D<Lanes>(hi, outHi);
  for (int k = 0; k < 8; ++k) r[k] = _mm_packs_epi32(outLo[k], outHi[k]);
}

// The transform on 16-bit lanes (lanes::ForwardPass16) takes blocks of
// samples or differences, the 32-bit lanes anything else.
void Fdct(std::int16_t* block) {
  __m128i r[8];
  for (int i = 0; i < 8; ++i) r[i] = LoadU(block + 8 * i);
  __m128i high = r[0], low = r[0];
  for (int i = 1; i < 8; ++i) {
    high = _mm_max_epi16(high, r[i]);
    low = _mm_min_epi16(low, r[i]);
  }
  const __m128i outside = _mm_or_si128(_mm_cmpgt_epi16(high, _mm_set1_epi16(255)),
                                       _mm_cmplt_epi16(low, _mm_set1_epi16(-255)));
  if (_mm_movemask_epi8(outside) == 0) {
    lanes::ForwardPass16<Lanes16>(r);  // r[k]: the scratch rows
    lanes::ForwardPass16<Lanes16>(r);  // r[m]: the block rows
  } else {
    // Anything else on 32-bit lanes, as the portable code computes it.
    ForwardPass(r);
    ForwardPass(r);
  }
  for (int i = 0; i < 8; ++i) StoreU(block + 8 * i, r[i]);
}

// One block a vector here: the two blocks one after the other.
void Fdct2(std::int16_t* first, std::int16_t* second) {
  Fdct(first);
  Fdct(second);
}

// Quantization with a true division per coefficient, done in single
// precision: numerators and divisors are integers far below 2^24, and
// n / d then never rounds up to the next integer, so truncating the quotient
// gives the integer quotient exactly.
inline __m128i Quotient(__m128i n, __m128i d) {
  return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(n), _mm_cvtepi32_ps(d)));
}

// Levels of four coefficients c (32-bit) from magnitudes 8 |c| + bias over
// divisor d: clamped to 255 and given the sign of c.
inline __m128i Levels(__m128i c, __m128i bias, __m128i d) {
  const __m128i sign = _mm_srai_epi32(c, 31);
  const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(c, sign), sign);
  return Quotient(_mm_add_epi32(_mm_slli_epi32(magnitude, 3), bias), d);
}

// Zigzag position of each natural position (made on first use, so that no
// order of start-up code can see it empty).
const std::array<std::uint8_t, 64>& ZigzagOfNatural() {
  static const std::array<std::uint8_t, 64> table = [] {
    std::array<std::uint8_t, 64> t{};
    for (int i = 0; i < 64; ++i) {
      t[static_cast<std::size_t>(kZigzag[i])] = static_cast<std::uint8_t>(i);
    }
    return t;
  }();
  return table;
}

// floor(n / d) for n up to 256 d, d from 2 to 62, as a multiply-high by
// m = ceil(2^(16 + k) / d) and a shift by k, k = ceil(log2 d) - 1 (so that m
// fits 16 bits). With m d = 2^(16 + k) + e, e < d, the scaled product
// overshoots n / d by n e / (d 2^(16 + k)), less than 1 / d as long as
// n (d - 1) < 2^(16 + k), which n <= 256 d and d <= 128 ensure: too little to
// reach the next integer.
struct Divisor16 {
  std::uint16_t multiplier;
  int shift;
};

constexpr Divisor16 MakeDivisor16(int d) {
  const int k = std::bit_width(static_cast<unsigned>(d - 1)) - 1;
  const unsigned m = ((1u << (16 + k)) + static_cast<unsigned>(d) - 1) / static_cast<unsigned>(d);
  return {static_cast<std::uint16_t>(m), k};
}

// The divisor d = 2 qscale of each scale 1..31, made when the program is
// built.
constexpr std::array<Divisor16, 32> kNonIntraDivisors = [] {
  std::array<Divisor16, 32> t{};
  for (int qscale = 1; qscale < 32; ++qscale) t[static_cast<std::size_t>(qscale)] = MakeDivisor16(2 * qscale);
  return t;
}();

// The non-intra levels of eight coefficients: trunc(8 c / (16 qscale)) is
// trunc(c / d) with d = 2 qscale; magnitudes above cap = 256 d are cut to it
// first, which leaves every level that the clamp to 255 keeps.
inline __m128i NonIntraLevels(__m128i c16, __m128i multiplier, __m128i shift, __m128i cap) {
  const __m128i sign = _mm_srai_epi16(c16, 15);
  __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(c16, sign), sign);  // unsigned, up to 32768
  magnitude = _mm_sub_epi16(magnitude, _mm_subs_epu16(magnitude, cap));
  __m128i q = _mm_srl_epi16(_mm_mulhi_epu16(magnitude, multiplier), shift);
  q = _mm_min_epi16(q, _mm_set1_epi16(255));
  return _mm_sub_epi16(_mm_xor_si128(q, sign), sign);
}

// The levels in natural order, eight at a time, into levels (aligned); the
// result has bit i set where level i is zero.
std::uint64_t NaturalLevels(const std::int16_t* coef, std::int16_t* levels, int qscale, int intra) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i limit = _mm_set1_epi16(255);
  const __m128i scale = _mm_set1_epi32(qscale);
  const Divisor16& divisor = kNonIntraDivisors[static_cast<std::size_t>(qscale)];
  const __m128i multiplier = _mm_set1_epi16(static_cast<short>(divisor.multiplier));
  const __m128i shift = _mm_cvtsi32_si128(divisor.shift);
  const __m128i cap = _mm_set1_epi16(static_cast<short>(256 * 2 * qscale));
  std::uint64_t zeros = 0;
  for (int i = 0; i < 64; i += 8) {
    const __m128i c16 = LoadU(coef + i);
    __m128i level;
    if (intra != 0) {
      const __m128i c0 = _mm_srai_epi32(_mm_unpacklo_epi16(c16, c16), 16);
      const __m128i c1 = _mm_srai_epi32(_mm_unpackhi_epi16(c16, c16), 16);
      // q = scale * matrix, and the rounding q / 2.
      const __m128i q0 = _mm_madd_epi16(LoadU(IntraMatrixOf(intra) + i), scale);
      const __m128i q1 = _mm_madd_epi16(LoadU(IntraMatrixOf(intra) + i + 4), scale);
      const __m128i m0 = Levels(c0, _mm_srli_epi32(q0, 1), q0);
      const __m128i m1 = Levels(c1, _mm_srli_epi32(q1, 1), q1);
      // Magnitudes stay below 2^15: 8 |c| < 2^19 over a divisor of at least 16.
      const __m128i magnitude = _mm_min_epi16(_mm_packs_epi32(m0, m1), limit);
      const __m128i sign = _mm_srai_epi16(c16, 15);
      level = _mm_sub_epi16(_mm_xor_si128(magnitude, sign), sign);
    } else {
      level = NonIntraLevels(c16, multiplier, shift, cap);
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(levels + i), level);
    const __m128i isZero = _mm_cmpeq_epi16(level, zero);
    zeros |= std::uint64_t{static_cast<std::uint32_t>(
                 _mm_movemask_epi8(_mm_packs_epi16(isZero, isZero)) & 0xFF)}
             << i;
  }
  if (intra != 0) {
    // The DC level: divisor 8 without the scale, halves away from zero.
    const int dc = coef[0];
    const int level = dc >= 0 ? (dc + 4) / 8 : -((4 - dc) / 8);
    levels[0] = static_cast<std::int16_t>(level);
    zeros = level != 0 ? zeros & ~std::uint64_t{1} : zeros | 1;
  }
  return zeros;
}

// The zigzag block of natural-order levels: cleared, then only the nonzero
// levels (few, as a rule) are moved into it. Returns 1 when any is nonzero.
int ScatterLevels(const std::int16_t* levels, std::uint64_t zeros, std::int16_t* out) {
  const std::array<std::uint8_t, 64>& zigzagOf = ZigzagOfNatural();
  for (int i = 0; i < 64; i += 8) StoreU(out + i, _mm_setzero_si128());
  for (std::uint64_t nonzero = ~zeros; nonzero != 0; nonzero &= nonzero - 1) {
    const int j = std::countr_zero(nonzero);
    out[zigzagOf[static_cast<std::size_t>(j)]] = levels[j];
  }
  return zeros != ~std::uint64_t{0} ? 1 : 0;
}

int Quant(const std::int16_t* coef, std::int16_t* out, int qscale, int intra) {
  alignas(16) std::int16_t levels[64];
  const std::uint64_t zeros = NaturalLevels(coef, levels, qscale, intra);
  return ScatterLevels(levels, zeros, out);
}

// Dequantization of eight levels l16 whose intra matrix entries are at
// matrix (32-bit). The products fit 32 bits and both factors 16 bits, so
// pmaddwd forms them: an odd level is (level, sign) against (2 q, q).
// Results are clamped to -2048..2047 after a saturating pack, which gives
// the same values as clamping first. The intra DC is the caller's.
struct Dequantizer {
  explicit Dequantizer(int qscale)
      : scale(_mm_set1_epi32(qscale)),
        // Pairs (2 q, q) for q = 16 qscale.
        flat(_mm_set1_epi32(((2 * 16 * qscale) & 0xFFFF) | ((16 * qscale) << 16))) {}

  __m128i Eight(__m128i l16, const std::int32_t* matrix, int intra) const {
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi32(1);
    __m128i t[2];
    for (int h = 0; h < 2; ++h) {
      const __m128i l = h == 0 ? _mm_srai_epi32(_mm_unpacklo_epi16(l16, l16), 16)
                               : _mm_srai_epi32(_mm_unpackhi_epi16(l16, l16), 16);
      const __m128i positive = _mm_cmpgt_epi32(l, zero);
      const __m128i negative = _mm_cmplt_epi32(l, zero);
      __m128i v;
      __m128i up, down;  // where an even result steps down or up
      if (intra != 0) {
        const __m128i q = _mm_madd_epi16(LoadU(matrix + 4 * h), scale);
        v = _mm_srai_epi32(_mm_slli_epi32(_mm_madd_epi16(l, q), 1), 4);
        up = _mm_cmplt_epi32(v, zero);
        down = _mm_cmpgt_epi32(v, zero);
      } else {
        // (2 level + sign) * q as level * 2q + sign * q.
        const __m128i sign =
            _mm_sub_epi32(_mm_and_si128(positive, one), _mm_and_si128(negative, one));
        const __m128i pairs =
            _mm_or_si128(_mm_and_si128(l, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(sign, 16));
        v = _mm_srai_epi32(_mm_madd_epi16(pairs, flat), 4);
        up = negative;
        down = positive;
      }
      const __m128i even = _mm_cmpeq_epi32(_mm_and_si128(v, one), zero);
      // down adds -1, up adds +1 (its mask is -1, subtracted).
      t[h] = _mm_add_epi32(v, _mm_and_si128(even, _mm_sub_epi32(down, up)));
    }
    return _mm_max_epi16(_mm_min_epi16(_mm_packs_epi32(t[0], t[1]), _mm_set1_epi16(2047)),
                         _mm_set1_epi16(-2048));
  }

  __m128i scale;
  __m128i flat;
};

// Bit i set where v[i] (eight 16-bit values) is zero, shifted to bit at.
inline std::uint64_t ZeroBits(__m128i v, int at) {
  const __m128i isZero = _mm_cmpeq_epi16(v, _mm_setzero_si128());
  return std::uint64_t{static_cast<std::uint32_t>(
             _mm_movemask_epi8(_mm_packs_epi16(isZero, isZero)) & 0xFF)}
         << at;
}

// A level of zero gives a coefficient of zero: only the others are placed,
// over a block cleared first.
void Unquant(const std::int16_t* in, std::int16_t* coef, int qscale, int intra) {
  alignas(16) std::int16_t natural[64];
  const Dequantizer dequantizer(qscale);
  std::uint64_t zeros = 0;
  for (int i = 0; i < 64; i += 8) {
    const __m128i l16 = LoadU(in + i);
    zeros |= ZeroBits(l16, i);
    _mm_store_si128(reinterpret_cast<__m128i*>(natural + i),
                    dequantizer.Eight(l16, ZigzagMatrixOf(intra) + i, intra));
  }
  if (intra != 0) {
    natural[0] = static_cast<std::int16_t>(in[0] * 8);
    zeros &= ~std::uint64_t{1};
  }
  for (int i = 0; i < 64; i += 8) StoreU(coef + i, _mm_setzero_si128());
  for (std::uint64_t nonzero = ~zeros; nonzero != 0; nonzero &= nonzero - 1) {
    const int j = std::countr_zero(nonzero);
    coef[kZigzag[j]] = natural[j];
  }
}

// Levels and their decoded values both in natural order, the error summed
// with multiply-adds of 16-bit differences (each within -4095..4095), and
// the levels moved to zigzag order last.
int QuantTrial(const std::int16_t* coef, std::int16_t* out, int qscale, int intra,
               std::int32_t* error, std::int32_t* energy) {
  alignas(16) std::int16_t levels[64];
  const std::uint64_t zeros = NaturalLevels(coef, levels, qscale, intra);
  __m128i errors = _mm_setzero_si128();
  __m128i squares = _mm_setzero_si128();
  if (zeros == ~std::uint64_t{0}) {
    for (int i = 0; i < 64; i += 8) {
      const __m128i c = LoadU(coef + i);
      squares = _mm_add_epi32(squares, _mm_madd_epi16(c, c));
    }
    errors = squares;
  } else {
    const Dequantizer dequantizer(qscale);
    for (int i = 0; i < 64; i += 8) {
      const __m128i c = LoadU(coef + i);
      __m128i decoded =
          dequantizer.Eight(_mm_load_si128(reinterpret_cast<const __m128i*>(levels + i)),
                            IntraMatrixOf(intra) + i, intra);
      if (i == 0 && intra != 0) decoded = _mm_insert_epi16(decoded, levels[0] * 8, 0);
      const __m128i d = _mm_sub_epi16(c, decoded);
      errors = _mm_add_epi32(errors, _mm_madd_epi16(d, d));
      squares = _mm_add_epi32(squares, _mm_madd_epi16(c, c));
    }
  }
  *error = Total32(errors);
  *energy = Total32(squares);
  return ScatterLevels(levels, zeros, out);
}

// ---- Colour conversion ------------------------------------------------------
//
// ConvertPixel's double-precision weighted sum, in the same order, two
// pixels a vector: each lane rounds exactly as the scalar code does. A
// subtraction a - c x is written as a + (-c) x, which IEEE arithmetic gives
// bit for bit.

// Eight samples as four pairs of doubles.
inline void WidenToDoubles(const std::uint8_t* p, __m128d out[4]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i w = _mm_unpacklo_epi8(LoadLow(p), zero);
  const __m128i lo = _mm_unpacklo_epi16(w, zero);
  const __m128i hi = _mm_unpackhi_epi16(w, zero);
  out[0] = _mm_cvtepi32_pd(lo);
  out[1] = _mm_cvtepi32_pd(_mm_shuffle_epi32(lo, _MM_SHUFFLE(3, 2, 3, 2)));
  out[2] = _mm_cvtepi32_pd(hi);
  out[3] = _mm_cvtepi32_pd(_mm_shuffle_epi32(hi, _MM_SHUFFLE(3, 2, 3, 2)));
}

// The multiplication by the scale and the division by 255 are one
// multiplication by scale / 255 here: over all 2^24 colours this gives the
// same truncated results as the two steps (tests/test_dsp.cpp checks every
// colour), though not always the same unrounded value.
struct ColourWeights {
  double red, green, blue, scale, offset;
};

// ((wr R + wg G) + wb B) * scale + offset, truncated, in the low two 32-bit
// lanes.
inline __m128i Channel(__m128d r, __m128d g, __m128d b, const ColourWeights& w) {
  __m128d s = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(w.red), r), _mm_mul_pd(_mm_set1_pd(w.green), g));
  s = _mm_add_pd(s, _mm_mul_pd(_mm_set1_pd(w.blue), b));
  s = _mm_mul_pd(s, _mm_set1_pd(w.scale));
  return _mm_cvttpd_epi32(_mm_add_pd(s, _mm_set1_pd(w.offset)));
}

// Eight results of one channel, shifted right by shift, as bytes.
inline void StoreChannel(const __m128d r[4], const __m128d g[4], const __m128d b[4],
                         const ColourWeights& w, int shift, std::uint8_t* out) {
  __m128i v[4];
  for (int k = 0; k < 4; ++k) v[k] = Channel(r[k], g[k], b[k], w);
  __m128i a = _mm_unpacklo_epi64(v[0], v[1]);
  __m128i c = _mm_unpacklo_epi64(v[2], v[3]);
  a = _mm_srai_epi32(a, shift);
  c = _mm_srai_epi32(c, shift);
  const __m128i words = _mm_packs_epi32(a, c);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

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

template <bool kRounded>
void RgbToYcc(const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b, int n,
              std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr) {
  using C = Conversion<kRounded>;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128d R[4], G[4], B[4];
    WidenToDoubles(r + i, R);
    WidenToDoubles(g + i, G);
    WidenToDoubles(b + i, B);
    StoreChannel(R, G, B, C::kLum, 0, y + i);
    StoreChannel(R, G, B, C::kCb, C::kChromaShift, cb + i);
    StoreChannel(R, G, B, C::kCr, C::kChromaShift, cr + i);
  }
  PortableRuns<kRounded>(r + i, g + i, b + i, n - i, y + i, cb + i, cr + i);
}

// SSE2 has no byte shuffle: the samples are parted into three runs first,
// a few pixels at a time.
template <bool kRounded>
void Rgb24ToYcc(const std::uint8_t* rgb, int n, std::uint8_t* y, std::uint8_t* cb,
                std::uint8_t* cr) {
  constexpr int kChunk = 64;
  alignas(16) std::uint8_t r[kChunk], g[kChunk], b[kChunk];
  for (int done = 0; done < n; done += kChunk) {
    const int count = n - done < kChunk ? n - done : kChunk;
    const std::uint8_t* p = rgb + 3 * done;
    for (int i = 0; i < count; ++i) {
      r[i] = p[3 * i];
      g[i] = p[3 * i + 1];
      b[i] = p[3 * i + 2];
    }
    RgbToYcc<kRounded>(r, g, b, count, y + done, cb + done, cr + done);
  }
}

// Bytes of both rows added (at most 126), then each pair of neighbours
// added in 16-bit lanes and packed back to bytes.
void SumQuarters(const std::uint8_t* a, const std::uint8_t* b, int n, std::uint8_t* out) {
  const __m128i low = _mm_set1_epi16(0xFF);
  int c = 0;
  for (; c + 8 <= n; c += 8) {
    const __m128i t = _mm_add_epi8(LoadU(a + 2 * c), LoadU(b + 2 * c));
    const __m128i sums = _mm_add_epi16(_mm_and_si128(t, low), _mm_srli_epi16(t, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c), _mm_packus_epi16(sums, sums));
  }
  for (; c < n; ++c) {
    out[c] = static_cast<std::uint8_t>(a[2 * c] + a[2 * c + 1] + b[2 * c] + b[2 * c + 1]);
  }
}

// Both rows added in 16-bit lanes (at most 510), then each pair of
// neighbours (at most 1020), rounded and shifted back to bytes.
void AverageQuads(const std::uint8_t* a, const std::uint8_t* b, int n, std::uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_set1_epi32(0xFFFF);
  const __m128i two = _mm_set1_epi32(2);
  int c = 0;
  for (; c + 8 <= n; c += 8) {
    const __m128i x = LoadU(a + 2 * c);
    const __m128i z = LoadU(b + 2 * c);
    const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(z, zero));
    const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(z, zero));
    const __m128i sumLo = _mm_add_epi32(_mm_and_si128(lo, low), _mm_srli_epi32(lo, 16));
    const __m128i sumHi = _mm_add_epi32(_mm_and_si128(hi, low), _mm_srli_epi32(hi, 16));
    const __m128i words = _mm_packs_epi32(_mm_srli_epi32(_mm_add_epi32(sumLo, two), 2),
                                          _mm_srli_epi32(_mm_add_epi32(sumHi, two), 2));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c), _mm_packus_epi16(words, words));
  }
  for (; c < n; ++c) {
    out[c] =
        static_cast<std::uint8_t>((a[2 * c] + a[2 * c + 1] + b[2 * c] + b[2 * c + 1] + 2) >> 2);
  }
}

// Sixteen values at a time: twice the magnitude (below 2^15) against the
// bound, as bytes, their sign bits gathered.
std::uint64_t AboveBound(const std::int16_t* v, const std::int16_t* bound) {
  const __m128i zero = _mm_setzero_si128();
  std::uint64_t mask = 0;
  for (int i = 0; i < 64; i += 16) {
    __m128i above[2];
    for (int h = 0; h < 2; ++h) {
      const __m128i x = LoadU(v + i + 8 * h);
      const __m128i magnitude = _mm_max_epi16(x, _mm_sub_epi16(zero, x));
      above[h] = _mm_cmpgt_epi16(_mm_add_epi16(magnitude, magnitude), LoadU(bound + i + 8 * h));
    }
    const auto bits =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(above[0], above[1])));
    mask |= std::uint64_t{bits} << i;
  }
  return mask;
}

// Sixteen values at a time: equal-to-zero as bytes, their sign bits
// gathered, inverted.
std::uint64_t Nonzero(const std::int16_t* v) {
  const __m128i zero = _mm_setzero_si128();
  std::uint64_t zeros = 0;
  for (int i = 0; i < 64; i += 16) {
    const __m128i a = _mm_cmpeq_epi16(LoadU(v + i), zero);
    const __m128i b = _mm_cmpeq_epi16(LoadU(v + i + 8), zero);
    const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
    zeros |= std::uint64_t{bits} << i;
  }
  return ~zeros;
}

}  // namespace

bool FillSse2(Table* t) {
  t->sad16 = Sad16;
  t->sad16Avg = Sad16Avg;
  t->sad16Sub[0] = Sad16Sub<0, 0>;
  t->sad16Sub[1] = Sad16Sub<0, 1>;
  t->sad16Sub[2] = Sad16Sub<1, 0>;
  t->sad16Sub[3] = Sad16Sub<1, 1>;
  t->sad16x4 = Sad16x4;
  t->sad16Avgx4 = Sad16Avgx4;
  t->mad16 = Mad16;
  t->narrow16 = Narrow16;
  t->widen16 = Widen16;
  t->avgWiden16 = AvgWiden16;
  t->predict8 = Predict8Any<false>;
  t->predictAdd8 = Predict8Any<true>;
  t->avg8x8 = Avg8x8;
  t->sub8x8 = Sub8x8;
  t->squaredError8x8 = SquaredError8x8;
  t->widen8 = Widen8;
  t->store8 = Store8;
  t->halfRow = HalfRow;
  t->fdct = Fdct;
  t->fdct2 = Fdct2;
  t->quant = Quant;
  t->unquant = Unquant;
  t->quantTrial = QuantTrial;
  t->rgbToYcc = RgbToYcc<false>;
  t->rgb24ToYcc = Rgb24ToYcc<false>;
  t->sumQuarters = SumQuarters;
  t->nonzero = Nonzero;
  t->rgbToYccRounded = RgbToYcc<true>;
  t->rgb24ToYccRounded = Rgb24ToYcc<true>;
  t->averageQuads = AverageQuads;
  t->aboveBound = AboveBound;
  return true;
}

}  // namespace reelcast::dsp

#else

namespace reelcast::dsp {
bool FillSse2(Table*) { return false; }
}  // namespace reelcast::dsp

#endif
