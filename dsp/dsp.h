// Vector routines of the encoder's inner loops, one table of functions per
// instruction set level. Each level's table is filled in order: the
// portable routines first, then every level up to it writing its own
// routines over the entries it has; a level keeps what it lacks from the
// level below. The portable table is the reference: every other table gives
// exactly its results, bit for bit, for every input the portable code is
// defined for. The tables are made once and never change; the default one
// is chosen once, from what the processor offers. An encoder is given the
// table it works with, so tests and benchmarks may hand it any table that
// this build and this processor support.
//
// This header holds declarations only, no inline code, so that the units
// built for a higher instruction set cannot lend their instances of shared
// inline functions to the rest of the program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace reelcast::dsp {

enum class Level : int {
  kPortable = 0,  // plain C++, built everywhere
  kSse2 = 1,      // x86 with SSE2
  kAvx2 = 2,      // x86 with AVX2
};
inline constexpr int kLevelCount = 3;

// 16 x 16 samples of 8 bits, 16 bytes a row: the 8-bit copy of a current
// macroblock or of a fixed prediction that the error sums read.
struct alignas(32) Block8 {
  std::uint8_t v[16][16];
};

// Sums of absolute differences over a 16 x 16 block. cur holds 16 rows of
// 16 samples one after another, 32-byte aligned (a Block8); ref is the first sample of the
// reference, its rows stride bytes apart. After each row the running sum is compared with best, and
// a sum above best is returned at once: the result is exact when it is at most best, and otherwise
// a partial sum above best.
using SadFn = std::int32_t (*)(const std::uint8_t* cur, const std::uint8_t* ref,
                               std::ptrdiff_t stride, std::int32_t best);
// The same against the rounded average (ref + fixed + 1) >> 1; fixed is laid
// out like cur.
using SadAvgFn = std::int32_t (*)(const std::uint8_t* cur, const std::uint8_t* fixed,
                                  const std::uint8_t* ref, std::ptrdiff_t stride,
                                  std::int32_t best);
// The whole sums, without an early exit, of four candidates at once:
// out[k] is the sum of cur against the block at ref[k], whose rows lie
// stride[k] bytes apart (one cur, four references: the current block is
// read once a row for all four).
using Sad4Fn = void (*)(const std::uint8_t* cur, const std::uint8_t* const* ref,
                        const std::ptrdiff_t* stride, std::int32_t* out);
// The same against the rounded averages (ref[k] + fixed + 1) >> 1.
using SadAvg4Fn = void (*)(const std::uint8_t* cur, const std::uint8_t* fixed,
                           const std::uint8_t* const* ref, const std::ptrdiff_t* stride,
                           std::int32_t* out);
// Two 16 x 16 blocks of 32-bit values, row-major, with the same early exit.
using Mad32Fn = std::int32_t (*)(const std::int32_t* a, const std::int32_t* b, std::int32_t best);

// 256 values of 32 bits narrowed to 8 bits; false, with dst undefined, when
// any value lies outside 0..255.
using NarrowFn = bool (*)(const std::int32_t* src, std::uint8_t* dst);
// 16 rows of 16 samples (rows stride apart) widened to 256 values of 32 bits.
using Widen16Fn = void (*)(const std::uint8_t* src, std::ptrdiff_t stride, std::int32_t* dst);
// The rounded average (a + b + 1) >> 1 of two 16 x 16 sample blocks, widened.
using AvgWiden16Fn = void (*)(const std::uint8_t* a, std::ptrdiff_t strideA, const std::uint8_t* b,
                              std::ptrdiff_t strideB, std::int32_t* dst);

// 8 x 8 prediction interpolated from a plane: origin is the top-left sample
// of the integer part of the vector, halfY and halfX its half flags. Predict8
// stores the 64 samples, PredictAdd8 adds them to out in 16-bit arithmetic
// (wrapping, no clamp).
using Predict8Fn = void (*)(const std::uint8_t* origin, std::ptrdiff_t stride, bool halfY,
                            bool halfX, std::int16_t* out);
// Element by element over 64 values: (a + b + 1) / 2 for a, b in 0..255.
using Avg8x8Fn = void (*)(std::int16_t* a, const std::int16_t* b);
// a -= b over 64 values, in 16-bit arithmetic.
using Sub8x8Fn = void (*)(std::int16_t* a, const std::int16_t* b);
// The sum of (a[k] - b[k])^2 over 64 values whose differences lie within
// -4096..4096 (samples against their prediction, say).
using SquaredError8x8Fn = std::int32_t (*)(const std::int16_t* a, const std::int16_t* b);
// 8 rows of 8 samples widened to 16 bits.
using Widen8Fn = void (*)(const std::uint8_t* src, std::ptrdiff_t stride, std::int16_t* dst);
// 8 rows of 8 values clamped to 0..255 and stored as samples.
using Store8Fn = void (*)(const std::int16_t* src, std::uint8_t* dst, std::ptrdiff_t stride);

// One row of the half-pixel planes: h[x] = (row[x] + row[x+1] + 1) >> 1 for
// x < width - 1; when below is not null also v[x] = (row[x] + below[x] + 1)
// >> 1 for x < width and hv[x] = (row[x] + row[x+1] + below[x] + below[x+1]
// + 2) >> 2 for x < width - 1.
using HalfRowFn = void (*)(const std::uint8_t* row, const std::uint8_t* below, int width,
                           std::uint8_t* h, std::uint8_t* v, std::uint8_t* hv);

// The zigzag scan (natural index of the i-th coefficient) and the default
// intra quantizer matrix, natural order: the quantizers' and the coefficient
// coding's.
extern const int kZigzag[64];
extern const int kIntraMatrix[64];

// The intra quantizer matrix of the writer's own coding, natural order, which
// its sequence headers carry: every AC coefficient at one step, 32 / 8 of the
// quantizer scale. The default matrix steps the high frequencies up to 83 / 8
// of the scale and the low ones down to 16 / 8, though the squared errors of
// all count alike: flat, the same bits buy more PSNR (bench/quality.py
// --quick, the five contents; the README has the figures).
inline constexpr int kWriterIntraStep = 32;
inline constexpr std::array<int, 64> kWriterIntraMatrix = [] {
  std::array<int, 64> m{};
  for (int& v : m) v = kWriterIntraStep;
  m[0] = 8;  // what the syntax requires of the DC entry, which no level uses
  return m;
}();

// What the intra argument of quant, unquant and quantTrial names: 0 a
// non-intra block, kDefaultIntra an intra block under the default matrix,
// kWriterIntra one under kWriterIntraMatrix.
inline constexpr int kDefaultIntra = 1;
inline constexpr int kWriterIntra = 2;

// The intra matrix, natural order, that intra names (the default one for 0
// and kDefaultIntra).
inline const int* IntraMatrixOf(int intra) {
  return intra == kWriterIntra ? kWriterIntraMatrix.data() : kIntraMatrix;
}

// The forward 8 x 8 DCT of a block, in place.
using FdctFn = void (*)(std::int16_t* block);
// The same transform of two blocks, each in place: fdct's results on each
// (a wider vector holds a row of both).
using Fdct2Fn = void (*)(std::int16_t* first, std::int16_t* second);
// Quantization of a block of coefficients into zigzag order; returns 1 when
// any level is nonzero. qscale 1..31.
using QuantFn = int (*)(const std::int16_t* in, std::int16_t* out, int qscale, int intra);
// Dequantization of zigzag-ordered levels into a block in natural order.
// qscale 0..31.
using UnquantFn = void (*)(const std::int16_t* in, std::int16_t* out, int qscale, int intra);
// A trial quantization: quant's levels and result, with the squared error
// of the coefficients against the levels decoded as unquant decodes them
// (*error), and the coefficients' own squared sum (*energy, the error of
// coding none). Coefficients within -2048..2047, qscale 1..31.
using QuantTrialFn = int (*)(const std::int16_t* in, std::int16_t* out, int qscale, int intra,
                             std::int32_t* error, std::int32_t* energy);

// One pixel of red, green and blue in 0..255 as y in 16..235 and cb, cr in
// 16..240: the colour arithmetic of the movie conversion, in plain double
// precision, truncating toward zero. Every table's rgbToYcc gives its
// results.
void ConvertPixel(int r, int g, int b, int* y, int* cb, int* cr);

// n pixels of 8-bit red, green and blue samples (three separate runs) as
// their y and a quarter (truncated) of their cb and cr, as ConvertPixel
// gives them: the 4:2:0 chroma is the sum of four such quarters.
using RgbToYccFn = void (*)(const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b,
                            int n, std::uint8_t* y, std::uint8_t* cbQuarter,
                            std::uint8_t* crQuarter);
// The same colour arithmetic rounded to the nearest level, for the writer's
// own coding: trunc(x + 1/2) of the weighted sums, each scaled by one
// multiplication (by 219/255 or 224/255) rather than two steps. Every
// table's rgbToYccRounded gives its results.
void ConvertPixelRounded(int r, int g, int b, int* y, int* cb, int* cr);

// n sums out[c] = a[2c] + a[2c+1] + b[2c] + b[2c+1] of chroma quarters (each
// at most 63, so no sum wraps): the 4:2:0 chroma of two rows.
using SumQuartersFn = void (*)(const std::uint8_t* a, const std::uint8_t* b, int n,
                               std::uint8_t* out);
// The same for n pixels of interleaved samples: red, green, blue, red, ...
using Rgb24ToYccFn = void (*)(const std::uint8_t* rgb, int n, std::uint8_t* y,
                              std::uint8_t* cbQuarter, std::uint8_t* crQuarter);

// n pixels of red, green and blue (three runs, or interleaved) as their y,
// cb and cr, as ConvertPixelRounded gives them.
using RgbToYccRoundedFn = RgbToYccFn;
using Rgb24ToYccRoundedFn = Rgb24ToYccFn;
// n rounded averages out[c] = (a[2c] + a[2c+1] + b[2c] + b[2c+1] + 2) >> 2
// of two rows of chroma: the 4:2:0 chroma of the rounded conversion.
using AverageQuadsFn = SumQuartersFn;

// Bit i set when v[i] is not zero, for 64 values.
using NonzeroFn = std::uint64_t (*)(const std::int16_t* v);
// Bit i set when twice |v[i]| is above bound[i], for 64 values with |v[i]|
// at most 16383: the coefficients a level may be worth trying for.
using AboveBoundFn = std::uint64_t (*)(const std::int16_t* v, const std::int16_t* bound);

// level and name come first; every member after them is a routine or an
// array of routines (the tests walk the table so, entry by entry).
struct Table {
  Level level;
  const char* name;
  SadFn sad16;
  SadAvgFn sad16Avg;
  SadFn sad16Sub[4];  // rows/columns: even/even, even/odd, odd/even, odd/odd
  Sad4Fn sad16x4;
  SadAvg4Fn sad16Avgx4;
  Mad32Fn mad16;
  NarrowFn narrow16;
  Widen16Fn widen16;
  AvgWiden16Fn avgWiden16;
  Predict8Fn predict8;
  Predict8Fn predictAdd8;
  Avg8x8Fn avg8x8;
  Sub8x8Fn sub8x8;
  SquaredError8x8Fn squaredError8x8;
  Widen8Fn widen8;
  Store8Fn store8;
  HalfRowFn halfRow;
  FdctFn fdct;
  Fdct2Fn fdct2;
  QuantFn quant;
  UnquantFn unquant;
  QuantTrialFn quantTrial;
  RgbToYccFn rgbToYcc;
  Rgb24ToYccFn rgb24ToYcc;
  SumQuartersFn sumQuarters;
  NonzeroFn nonzero;
  RgbToYccRoundedFn rgbToYccRounded;
  Rgb24ToYccRoundedFn rgb24ToYccRounded;
  AverageQuadsFn averageQuads;
  AboveBoundFn aboveBound;
};

// The table of a level, or null when this build or this processor lacks it
// or a level below it.
const Table* TableFor(Level level);
// The highest level this build and this processor support.
Level BestLevel();
// The level's name as programs and the environment spell it: "portable",
// "sse2", "avx2"; and back (nothing for another name).
const char* LevelName(Level level);
std::optional<Level> LevelNamed(std::string_view name);

// The environment variable that picks the default table's level, read once:
// for checking that every level writes the same bytes, or for leaving out
// routines suspected of a fault. A name this build or processor lacks, or
// any other value, leaves the best table.
inline constexpr const char* kLevelVariable = "REELCAST_VECTOR_LEVEL";

// The default table, fixed on first use and never changed from then on:
// the level kLevelVariable names when it is there, else BestLevel()'s.
// Safe to call from any thread.
const Table& Default();

}  // namespace reelcast::dsp
