// The reference implementations: plain C++, built on every host. Each
// vector table must give exactly these results.
#include <cstdint>
#include <cstdlib>

#include "dsp/decoded_level.h"
#include "dsp/dsp_internal.h"
#include "dsp/portability.h"

namespace reelcast::dsp {

// Maps a scan position to a raster position, 8 * row + column, in an 8 x 8 block: kZigzag[3] is
// 16, the first column of the third row. Quant reads coefficients through it and Unquant writes
// them back through it, so levels are in scan order and coefficients in raster order.
const int kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// In raster order, so it is indexed by kZigzag[i] and not by the scan position i.
const int kIntraMatrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83,
};

// Must change together with kIntraMatrix and kZigzag, since nothing here derives it from them. For
// example, element 3 is kIntraMatrix[16], which is 19. The alignment allows aligned 16-byte vector
// loads.
alignas(16) const std::int32_t kZigzagMatrix[64] = {
    8,  16, 16, 19, 16, 19, 22, 22, 22, 22, 22, 22, 26, 24, 26, 27, 27, 27, 26, 26, 26, 26,
    27, 27, 27, 29, 29, 29, 34, 34, 34, 29, 29, 29, 27, 27, 29, 29, 32, 32, 34, 34, 37, 38,
    37, 35, 35, 34, 35, 38, 38, 40, 40, 40, 48, 48, 46, 46, 56, 56, 58, 69, 69, 83,
};

namespace {

// No 16 x 16 sum reaches it: 256 * 255 is far below.
constexpr std::int32_t kUnbounded = 2147483647;

// Sum of absolute differences of a 16 x 16 block. cur is packed, 16 bytes to a row, while ref
// steps by stride. A result above best may be only a partial sum, so it says that the candidate
// lost, not by how much.
std::int32_t Sad16(const std::uint8_t* cur, const std::uint8_t* ref, std::ptrdiff_t stride,
                   std::int32_t best) {
  std::int32_t sum = 0;
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t* r = ref + i * stride;
    const std::uint8_t* c = cur + 16 * i;
    std::int32_t rowSum = 0;
    for (int j = 0; j < 16; ++j) rowSum += std::abs(r[j] - c[j]);
    sum += rowSum;
    // Checked once per whole row and with a strict comparison: a sum equal to best goes on to the
    // end. The partial value returned depends on both, so a vector version has to stop at the same
    // rows.
    if (sum > best) return sum;
  }
  return sum;
}

// As Sad16, but cur is compared with the average of ref and fixed, and fixed is packed like cur.
// The average rounds halves up: 10 and 13 give (10 + 13 + 1) >> 1 = 12.
std::int32_t Sad16Avg(const std::uint8_t* cur, const std::uint8_t* fixed, const std::uint8_t* ref,
                      std::ptrdiff_t stride, std::int32_t best) {
  std::int32_t sum = 0;
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t* r = ref + i * stride;
    const std::uint8_t* c = cur + 16 * i;
    const std::uint8_t* f = fixed + 16 * i;
    std::int32_t rowSum = 0;
    for (int j = 0; j < 16; ++j) rowSum += std::abs(((r[j] + f[j] + 1) >> 1) - c[j]);
    sum += rowSum;
    if (sum > best) return sum;
  }
  return sum;
}

// Four candidates against one block, each with its own stride. With kUnbounded as the limit the
// early exit cannot fire, so all four results are complete sums.
void Sad16x4(const std::uint8_t* cur, const std::uint8_t* const* ref, const std::ptrdiff_t* stride,
             std::int32_t* out) {
  for (int k = 0; k < 4; ++k) out[k] = Sad16(cur, ref[k], stride[k], kUnbounded);
}

void Sad16Avgx4(const std::uint8_t* cur, const std::uint8_t* fixed, const std::uint8_t* const* ref,
                const std::ptrdiff_t* stride, std::int32_t* out) {
  for (int k = 0; k < 4; ++k) out[k] = Sad16Avg(cur, fixed, ref[k], stride[k], kUnbounded);
}

// Rows FirstRow, FirstRow + 2, ..., columns FirstColumn, FirstColumn + 2,
// ...; the early exit after each of the first seven rows only. The row loop
// is unrolled (the compiler leaves this strided loop as it is otherwise):
// on hosts without vector routines it is the subsampled search's inner loop.
template <int FirstRow, int FirstColumn>
std::int32_t Sad16Sub(const std::uint8_t* cur, const std::uint8_t* ref, std::ptrdiff_t stride,
                      std::int32_t best) {
  std::int32_t sum = 0;
  for (int k = 0; k < 8; ++k) {
    const int i = FirstRow + 2 * k;
    const std::uint8_t* r = ref + i * stride;
    const std::uint8_t* c = cur + 16 * i;
    std::int32_t rowSum = 0;
    REELCAST_UNROLL(16)
    for (int j = FirstColumn; j < 16; j += 2) rowSum += std::abs(r[j] - c[j]);
    sum += rowSum;
    // After the last row a test would change nothing, as the same sum is returned either way. As
    // in Sad16, a result above best may cover only some of the rows.
    if (k < 7 && sum > best) return sum;
  }
  return sum;
}

// The Sad16 of two packed blocks of 32-bit samples, with the same exit after each row. The samples
// are not range-checked, so they must be small enough for the differences and the sum to fit 32
// bits.
std::int32_t Mad16(const std::int32_t* a, const std::int32_t* b, std::int32_t best) {
  std::int32_t sum = 0;
  for (int i = 0; i < 16; ++i) {
    std::int32_t rowSum = 0;
    for (int j = 0; j < 16; ++j) rowSum += std::abs(a[16 * i + j] - b[16 * i + j]);
    sum += rowSum;
    if (sum > best) return sum;
  }
  return sum;
}

// Stops at the first sample outside 0..255. The samples before it are already in dst by then, so
// after false dst holds a partial block.
bool Narrow16(const std::int32_t* src, std::uint8_t* dst) {
  for (int i = 0; i < 256; ++i) {
    if (src[i] < 0 || src[i] > 255) return false;
    dst[i] = static_cast<std::uint8_t>(src[i]);
  }
  return true;
}

void Widen16(const std::uint8_t* src, std::ptrdiff_t stride, std::int32_t* dst) {
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) dst[16 * i + j] = src[i * stride + j];
}

void AvgWiden16(const std::uint8_t* a, std::ptrdiff_t strideA, const std::uint8_t* b,
                std::ptrdiff_t strideB, std::int32_t* dst) {
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j)
      dst[16 * i + j] = (a[i * strideA + j] + b[i * strideB + j] + 1) / 2;
}

// Passes the 64 samples of a half-pel prediction to sink as (raster index, value), each value in
// 0..255. halfX reads one column to the right of the block and halfY one row below it, so with
// both set a 9 x 9 area must be readable.
template <typename Sink>
inline void Interpolate8(const std::uint8_t* origin, std::ptrdiff_t stride, bool halfY, bool halfX,
                         Sink&& sink) {
  for (int i = 0; i < 8; ++i) {
    const std::uint8_t* p = origin + i * stride;
    // Formed for every row but read only when halfY is set, so a full-row prediction does not
    // touch the row below the block.
    const std::uint8_t* q = p + stride;
    for (int j = 0; j < 8; ++j) {
      int value;
      if (!halfX && !halfY) {
        value = p[j];
      } else if (halfX && !halfY) {
        value = (p[j] + p[j + 1] + 1) >> 1;
      } else if (!halfX) {
        value = (p[j] + q[j] + 1) >> 1;
      } else {
        // One rounding of the four-sample sum: 1, 2, 3 and 4 give (10 + 2) >> 2 = 3. Averaging two
        // rounded pairs instead could give a different value.
        value = (p[j] + p[j + 1] + q[j] + q[j + 1] + 2) >> 2;
      }
      sink(8 * i + j, value);
    }
  }
}

void Predict8(const std::uint8_t* origin, std::ptrdiff_t stride, bool halfY, bool halfX,
              std::int16_t* out) {
  Interpolate8(origin, stride, halfY, halfX,
               [out](int k, int value) { out[k] = static_cast<std::int16_t>(value); });
}

// Adds to what out already holds, so out must be filled first, for instance by Predict8. Nothing
// is halved here: two predictions sum to at most 510.
void PredictAdd8(const std::uint8_t* origin, std::ptrdiff_t stride, bool halfY, bool halfX,
                 std::int16_t* out) {
  Interpolate8(origin, stride, halfY, halfX,
               [out](int k, int value) { out[k] = static_cast<std::int16_t>(out[k] + value); });
}

// The division truncates towards zero, which differs from a shift for negative sums: -4 and 0 give
// -3 / 2 = -1, where -3 >> 1 would be -2.
void Avg8x8(std::int16_t* a, const std::int16_t* b) {
  for (int k = 0; k < 64; ++k) a[k] = static_cast<std::int16_t>((a[k] + b[k] + 1) / 2);
}

void Sub8x8(std::int16_t* a, const std::int16_t* b) {
  for (int k = 0; k < 64; ++k) a[k] = static_cast<std::int16_t>(a[k] - b[k]);
}

// The 32-bit sum cannot overflow while each difference stays within 5792 in magnitude, as 64 *
// 5792 * 5792 is just below 2^31.
std::int32_t SquaredError8x8(const std::int16_t* a, const std::int16_t* b) {
  std::int32_t sum = 0;
  for (int k = 0; k < 64; ++k) {
    const std::int32_t d = a[k] - b[k];
    sum += d * d;
  }
  return sum;
}

void Widen8(const std::uint8_t* src, std::ptrdiff_t stride, std::int16_t* dst) {
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) dst[8 * i + j] = src[i * stride + j];
}

// Saturates instead of wrapping: -7 is stored as 0 and 300 as 255.
void Store8(const std::int16_t* src, std::uint8_t* dst, std::ptrdiff_t stride) {
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      const int v = src[8 * i + j];
      dst[i * stride + j] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

// Builds a row of the half-pel planes: h between horizontal neighbours, v between row and below,
// hv amid four samples. The rounding is that of Interpolate8, so a sample read from a plane equals
// one interpolated directly. h and hv get width - 1 entries, as the last column has no right
// neighbour.
void HalfRow(const std::uint8_t* row, const std::uint8_t* below, int width, std::uint8_t* h,
             std::uint8_t* v, std::uint8_t* hv) {
  for (int x = 0; x < width - 1; ++x)
    h[x] = static_cast<std::uint8_t>((row[x] + row[x + 1] + 1) >> 1);
  // A null below stands for a row with nothing under it: h is complete by now, and v and hv are
  // left unwritten.
  if (below == nullptr) return;
  for (int x = 0; x < width; ++x) v[x] = static_cast<std::uint8_t>((row[x] + below[x] + 1) >> 1);
  for (int x = 0; x < width - 1; ++x)
    hv[x] = static_cast<std::uint8_t>((row[x] + row[x + 1] + below[x] + below[x + 1] + 2) >> 2);
}

// The forward transform's constants: cosines and sines scaled by 2^16 or
// 2^14.
constexpr std::int32_t kC4 = 46341;
constexpr std::int32_t kC2 = 60547;
constexpr std::int32_t kS2 = 25080;
// These four are scaled by 2^14 because they multiply terms that already carry a factor of 4. The
// products then have the 2^16 scale of the even half, and both halves can end with the same shift
// by 17.
constexpr std::int32_t kC1 = 16069;
constexpr std::int32_t kS1 = 3196;
constexpr std::int32_t kC3 = 13623;
constexpr std::int32_t kS3 = 9102;

// One 1-D transform of x[0..7]; result k goes to out[8 k].
inline void Forward1D(const std::int16_t* x, std::int16_t* out) {
  // Mirrored samples are folded first: the sums feed only the even results and the differences
  // only the odd ones.
  const std::int32_t s07 = x[0] + x[7];
  const std::int32_t s16 = x[1] + x[6];
  const std::int32_t s25 = x[2] + x[5];
  const std::int32_t s34 = x[3] + x[4];
  const std::int32_t d07 = x[0] - x[7];
  const std::int32_t d16 = x[1] - x[6];
  const std::int32_t d25 = x[2] - x[5];
  const std::int32_t d34 = x[3] - x[4];

  // Adding 65536, half of 2^17, makes the shift round to nearest. The shift removes the 2^16 scale
  // and also halves, so eight samples of 100 give (800 * 46341 + 65536) >> 17 = 283.
  const std::int32_t x0 = ((s07 + s34 + s16 + s25) * kC4 + 65536) >> 17;
  const std::int32_t x4 = ((s07 + s34 - s16 - s25) * kC4 + 65536) >> 17;
  const std::int32_t a = s07 - s34;
  const std::int32_t b = s16 - s25;
  const std::int32_t x2 = (a * kC2 + b * kS2 + 65536) >> 17;
  const std::int32_t x6 = (a * kS2 - b * kC2 + 65536) >> 17;

  // Shifting a 2^16 product by only 14 keeps two extra fraction bits, and q3 and q0 are multiplied
  // by 4 to match. Rounding straight to whole numbers here would change the odd results.
  const std::int32_t r1 = ((d16 - d25) * kC4 + 8192) >> 14;
  const std::int32_t r2 = ((d16 + d25) * kC4 + 8192) >> 14;
  const std::int32_t q3 = 4 * d34;
  const std::int32_t q0 = 4 * d07;
  const std::int32_t x1 = ((q0 + r2) * kC1 + (q3 + r1) * kS1 + 65536) >> 17;
  const std::int32_t x7 = ((q0 + r2) * kS1 - (q3 + r1) * kC1 + 65536) >> 17;
  const std::int32_t x5 = ((q3 - r1) * kC3 + (q0 - r2) * kS3 + 65536) >> 17;
  const std::int32_t x3 = ((q0 - r2) * kC3 - (q3 - r1) * kS3 + 65536) >> 17;

  out[0 * 8] = static_cast<std::int16_t>(x0);
  out[1 * 8] = static_cast<std::int16_t>(x1);
  out[2 * 8] = static_cast<std::int16_t>(x2);
  out[3 * 8] = static_cast<std::int16_t>(x3);
  out[4 * 8] = static_cast<std::int16_t>(x4);
  out[5 * 8] = static_cast<std::int16_t>(x5);
  out[6 * 8] = static_cast<std::int16_t>(x6);
  out[7 * 8] = static_cast<std::int16_t>(x7);
}

// Each pass reads rows and writes columns, so the two passes transpose twice and the result is
// back in raster order. The scratch block is needed because writing columns in place would
// overwrite rows not yet read. A flat block of 100 gives 283 after the first pass and a first
// coefficient of 800 after the second.
void Fdct(std::int16_t* block) {
  std::int16_t scratch[64];
  for (int y = 0; y < 8; ++y) Forward1D(block + 8 * y, scratch + y);
  for (int k = 0; k < 8; ++k) Forward1D(scratch + 8 * k, block + k);
}

void Fdct2(std::int16_t* first, std::int16_t* second) {
  Fdct(first);
  Fdct(second);
}

constexpr int kMaxLevel = 255;

int ClampLevel(int level) {
  if (level > kMaxLevel) return kMaxLevel;
  if (level < -kMaxLevel) return -kMaxLevel;
  return level;
}

// Turns raster-order coefficients into scan-order levels and returns 1 if at least one level is
// nonzero, else 0. qscale must be positive, since it is a factor of the divisors. coef and out
// must be separate blocks, as out is written in a different order from the one coef is read in.
int Quant(const std::int16_t* coef, std::int16_t* out, int qscale, int intra) {
  bool nonzero = false;
  if (intra != 0) {
    const int dc = coef[0];
    // The first intra coefficient ignores qscale and the matrix. It is divided by 8 with halves
    // away from zero, so 12 gives 2 and -12 gives -2, and it is not limited to kMaxLevel.
    const int level = dc >= 0 ? (dc + 4) / 8 : -((4 - dc) / 8);
    out[0] = static_cast<std::int16_t>(level);
    nonzero = level != 0;
    const int* matrix = IntraMatrixOf(intra);
    for (int i = 1; i < 64; ++i) {
      const int p = kZigzag[i];
      const int c = coef[p];
      const int q = qscale * matrix[p];
      // Rounds to nearest on the magnitude, so that both signs behave alike. With c = -50, qscale
      // 4 and a matrix entry of 16, q is 64 and (400 + 32) / 64 = 6, giving level -6.
      int magnitude = (8 * std::abs(c) + q / 2) / q;
      if (magnitude > kMaxLevel) magnitude = kMaxLevel;
      const int level = c < 0 ? -magnitude : magnitude;
      out[i] = static_cast<std::int16_t>(level);
      nonzero = nonzero || level != 0;
    }
  } else {
    const int divisor = 16 * qscale;
    for (int i = 0; i < 64; ++i) {
      // No rounding term here: the division truncates towards zero, which widens the range that
      // becomes 0. At qscale 4 the divisor is 64, so 7 gives 56 / 64 = 0 and -20 gives -160 / 64 =
      // -2.
      const int level = ClampLevel((8 * coef[kZigzag[i]]) / divisor);
      out[i] = static_cast<std::int16_t>(level);
      nonzero = nonzero || level != 0;
    }
  }
  return nonzero ? 1 : 0;
}

// Undoes the scan order of Quant, handing DecodedLevel the scan position i. in and coef must not
// overlap: the write for i = 2 lands on element 8, which has not been read yet.
void Unquant(const std::int16_t* in, std::int16_t* coef, int qscale, int intra) {
  for (int i = 0; i < 64; ++i) {
    coef[kZigzag[i]] = static_cast<std::int16_t>(DecodedLevel(in[i], i, qscale, intra));
  }
}

// Quantizes, decodes again and measures the loss, all on coefficients. error is the squared
// difference left by the levels in out, and energy is the error that decoding to all zeros would
// leave. Both are 32-bit sums, with the limit described at SquaredError8x8.
int QuantTrial(const std::int16_t* coef, std::int16_t* out, int qscale, int intra,
               std::int32_t* error, std::int32_t* energy) {
  const int any = Quant(coef, out, qscale, intra);
  std::int16_t decoded[64];
  Unquant(out, decoded, qscale, intra);
  std::int32_t sum = 0;
  std::int32_t squares = 0;
  for (int k = 0; k < 64; ++k) {
    const std::int32_t d = coef[k] - decoded[k];
    sum += d * d;
    squares += std::int32_t{coef[k]} * coef[k];
  }
  *error = sum;
  *energy = squares;
  return any;
}

}  // namespace

// The offset is added before the cast, so the value is positive and truncation rounds down: a grey
// of 128 has a luma of about 125.93 and gives 125. Keep the order of the floating-point
// operations, because a difference in the last bit can move a result across a whole number.
void ConvertPixel(int r, int g, int b, int* y, int* cb, int* cr) {
  const double R = r;
  const double G = g;
  const double B = b;
  *y = static_cast<int>(((0.299 * R + 0.587 * G) + 0.114 * B) * 219 / 255 + 16);
  *cb = static_cast<int>(((-0.1687 * R - 0.3313 * G) + 0.5 * B) * 224 / 255 + 128);
  *cr = static_cast<int>(((0.5 * R - 0.4187 * G) - 0.0813 * B) * 224 / 255 + 128);
}

// Adds a further half before truncating, so the grey of 128 gives 126 here. The scale is one
// precomputed factor, unlike the multiply and divide in ConvertPixel, and the two forms can differ
// in the last bit.
void ConvertPixelRounded(int r, int g, int b, int* y, int* cb, int* cr) {
  const double R = r;
  const double G = g;
  const double B = b;
  *y = static_cast<int>(((0.299 * R + 0.587 * G) + 0.114 * B) * (219.0 / 255) + 16.5);
  *cb = static_cast<int>(((-0.1687 * R - 0.3313 * G) + 0.5 * B) * (224.0 / 255) + 128.5);
  *cr = static_cast<int>(((0.5 * R - 0.4187 * G) - 0.0813 * B) * (224.0 / 255) + 128.5);
}

namespace {

// A pixel as the truncating conversion's y and chroma quarters, or as the
// rounded conversion's y, cb and cr.
template <bool kRounded>
inline void StorePixel(int r, int g, int b, std::uint8_t* y, std::uint8_t* cbOut,
                       std::uint8_t* crOut) {
  int lum, cb, cr;
  if constexpr (kRounded) {
    ConvertPixelRounded(r, g, b, &lum, &cb, &cr);
  } else {
    ConvertPixel(r, g, b, &lum, &cb, &cr);
    // Quartered so that SumQuarters can add four pixels without overflowing a byte. Each quarter
    // is truncated by itself: four pixels of 127 give 31 each and sum to 124.
    cb /= 4;
    cr /= 4;
  }
  *y = static_cast<std::uint8_t>(lum);
  *cbOut = static_cast<std::uint8_t>(cb);
  *crOut = static_cast<std::uint8_t>(cr);
}

}  // namespace

template <bool kRounded>
void PortableRuns(const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b, int n,
                  std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr) {
  for (int i = 0; i < n; ++i) StorePixel<kRounded>(r[i], g[i], b[i], y + i, cb + i, cr + i);
}

// Reads 3 * n bytes, red first, and writes separate planes. The results match PortableRuns on the
// same pixels.
template <bool kRounded>
void PortableInterleaved(const std::uint8_t* rgb, int n, std::uint8_t* y, std::uint8_t* cb,
                         std::uint8_t* cr) {
  for (int i = 0; i < n; ++i) {
    StorePixel<kRounded>(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], y + i, cb + i, cr + i);
  }
}

// The header only declares these templates, so other units can link to them only through the
// instantiations made here.
template void PortableRuns<false>(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                                  int, std::uint8_t*, std::uint8_t*, std::uint8_t*);
template void PortableRuns<true>(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*, int,
                                 std::uint8_t*, std::uint8_t*, std::uint8_t*);
template void PortableInterleaved<false>(const std::uint8_t*, int, std::uint8_t*, std::uint8_t*,
                                         std::uint8_t*);
template void PortableInterleaved<true>(const std::uint8_t*, int, std::uint8_t*, std::uint8_t*,
                                        std::uint8_t*);

namespace {

// Makes one chroma sample from each 2 x 2 group of the truncating conversion's quarters. n counts
// outputs, so 2 * n samples are read from each of the two rows.
void SumQuarters(const std::uint8_t* a, const std::uint8_t* b, int n, std::uint8_t* out) {
  for (int c = 0; c < n; ++c) {
    out[c] = static_cast<std::uint8_t>(a[2 * c] + a[2 * c + 1] + b[2 * c] + b[2 * c + 1]);
  }
}

// The counterpart for the rounded conversion, whose chroma is stored whole: the division by 4
// happens here, once, after adding 2 to round to nearest.
void AverageQuads(const std::uint8_t* a, const std::uint8_t* b, int n, std::uint8_t* out) {
  for (int c = 0; c < n; ++c) {
    out[c] =
        static_cast<std::uint8_t>((a[2 * c] + a[2 * c + 1] + b[2 * c] + b[2 * c + 1] + 2) >> 2);
  }
}

// Bit i stands for v[i], so nonzero values at 0 and 3 give 9. The shifted one must be 64 bits wide
// for positions from 32 up.
std::uint64_t Nonzero(const std::int16_t* v) {
  std::uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) {
    if (v[i] != 0) mask |= std::uint64_t{1} << i;
  }
  return mask;
}

std::uint64_t AboveBound(const std::int16_t* v, const std::int16_t* bound) {
  std::uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) {
    // Doubling the value lets bound express half steps. The test is strict: with a bound of 7, a
    // value of 3 gives 6 and stays clear, while 4 gives 8 and sets its bit.
    if (2 * std::abs(v[i]) > bound[i]) mask |= std::uint64_t{1} << i;
  }
  return mask;
}

}  // namespace

// Sets every routine, so that a higher level can replace only those it has and leave the rest
// working. A new Table entry needs an assignment here, or it stays null wherever no higher level
// supplies it.
bool FillPortable(Table* t) {
  t->sad16 = Sad16;
  t->sad16Avg = Sad16Avg;
  // The index is 2 * FirstRow + FirstColumn.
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
  t->predict8 = Predict8;
  t->predictAdd8 = PredictAdd8;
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
  // The conversions and chroma reducers go in pairs: the truncating pair stores quarters that
  // sumQuarters adds, and the rounded pair stores whole values that averageQuads divides. Crossing
  // them would give chroma of the wrong scale.
  t->rgbToYcc = PortableRuns<false>;
  t->rgb24ToYcc = PortableInterleaved<false>;
  t->sumQuarters = SumQuarters;
  t->rgbToYccRounded = PortableRuns<true>;
  t->rgb24ToYccRounded = PortableInterleaved<true>;
  t->averageQuads = AverageQuads;
  t->nonzero = Nonzero;
  t->aboveBound = AboveBound;
  return true;
}


}  // namespace reelcast::dsp
