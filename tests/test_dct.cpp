#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>

#include "bitstream/idct.h"
#include "bitstream/fdct.h"

namespace reelcast {
namespace {

using Doubles = std::array<std::array<double, 8>, 8>;

Block Filled(int value) {
  Block b;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) b[i][j] = static_cast<std::int16_t>(value);
  return b;
}

Block Single(int row, int col, int value) {
  Block b = Filled(0);
  b[row][col] = static_cast<std::int16_t>(value);
  return b;
}

double N(int k) { return k == 0 ? 1.0 / std::sqrt(2.0) : 1.0; }
// cos((2n + 1) k pi / 16) for n, k in 0..7.
double Cos(int n, int k) {
  static const auto table = [] {
    std::array<std::array<double, 8>, 8> t{};
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) t[i][j] = std::cos((2 * i + 1) * j * std::numbers::pi / 16.0);
    return t;
  }();
  return table[n][k];
}

// The 2-D DCT of the stream standard, in double precision.
Doubles ReferenceForward(const Block& f) {
  Doubles out{};
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      double sum = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) sum += f[y][x] * Cos(x, u) * Cos(y, v);
      out[v][u] = 0.25 * N(u) * N(v) * sum;
    }
  return out;
}

Doubles ReferenceInverse(const Block& F) {
  Doubles out{};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      double sum = 0;
      for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) sum += N(u) * N(v) * F[v][u] * Cos(x, u) * Cos(y, v);
      out[y][x] = 0.25 * sum;
    }
  return out;
}

double MaxError(const Block& got, const Doubles& want) {
  double worst = 0;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) worst = std::max(worst, std::abs(got[i][j] - want[i][j]));
  return worst;
}

// ---------------------------------------------------------------- forward

TEST(ForwardDct, ConstantBlocksHaveOnlyDc) {
  struct Case {
    int sample;
    int dc;
  };
  for (const Case c : {Case{255, 2039}, Case{128, 1024}, Case{1, 8}, Case{-1, -8}, Case{0, 0}}) {
    Block b = Filled(c.sample);
    ForwardDct(dsp::Default(), &b);
    EXPECT_EQ(b[0][0], c.dc) << "sample " << c.sample;
    for (int k = 1; k < 64; ++k) EXPECT_EQ(b.data()[k], 0) << "sample " << c.sample << " at " << k;
  }
}

TEST(ForwardDct, HorizontalRampHasOnlyRowZero) {
  Block b;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) b[y][x] = static_cast<std::int16_t>(16 * x);
  ForwardDct(dsp::Default(), &b);
  const std::int16_t row0[8] = {447, -291, 0, -31, 0, -8, 0, -3};
  for (int u = 0; u < 8; ++u) EXPECT_EQ(b[0][u], row0[u]) << "u " << u;
  for (int v = 1; v < 8; ++v)
    for (int u = 0; u < 8; ++u) EXPECT_EQ(b[v][u], 0) << v << "," << u;
}

TEST(ForwardDct, VerticalRampLandsInColumnZero) {
  // The ramp turned on its side: vertical frequencies go to the row index.
  // (The rows are rounded before the columns, so the values need not equal
  // the horizontal ramp's.)
  Block b;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) b[y][x] = static_cast<std::int16_t>(16 * y);
  const Doubles want = ReferenceForward(b);
  ForwardDct(dsp::Default(), &b);
  for (int v = 0; v < 8; ++v) EXPECT_NEAR(b[v][0], want[v][0], 1.35) << "v " << v;
  for (int v = 0; v < 8; ++v)
    for (int u = 1; u < 8; ++u) EXPECT_EQ(b[v][u], 0) << v << "," << u;
}

TEST(ForwardDct, StaysCloseToExactTransformOnRandomBlocks) {
  // Each pass rounds to the nearest integer, and the rounding of the rows
  // spreads through the column pass: typically a block's worst coefficient
  // is off by about 1, rarely above 1.35, and never by 2 (0.59 for the
  // column rounding plus at most 2.56 times 0.59 carried from the rows).
  std::mt19937 rng(1234);
  struct Range {
    int lo, hi;
  };
  for (const Range r : {Range{0, 255}, Range{-255, 255}, Range{-20, 20}}) {
    std::uniform_int_distribution<int> sample(r.lo, r.hi);
    constexpr int kTrials = 20000;
    double worst = 0;
    int above = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
      Block b;
      for (int k = 0; k < 64; ++k) b.data()[k] = static_cast<std::int16_t>(sample(rng));
      const Doubles want = ReferenceForward(b);
      ForwardDct(dsp::Default(), &b);
      const double err = MaxError(b, want);
      worst = std::max(worst, err);
      if (err > 1.35) ++above;
    }
    EXPECT_LE(worst, 2.0) << "samples " << r.lo << ".." << r.hi;
    EXPECT_LT(above, kTrials / 50) << "samples " << r.lo << ".." << r.hi;
  }
}

// The fixed-point butterfly of the forward transform in 64 bits, with its
// constants derived here from the cosines they stand for.
void ModelForward1D(const std::int16_t* x, std::int16_t* out, int step) {
  auto scaled = [](double v, int bits) {
    return static_cast<std::int64_t>(std::lround(std::ldexp(v, bits)));
  };
  const double pi = std::numbers::pi;
  const std::int64_t c4 = scaled(std::cos(pi / 4), 16), c2 = scaled(std::cos(pi / 8), 16),
                     s2 = scaled(std::sin(pi / 8), 16), c1 = scaled(std::cos(pi / 16), 14),
                     s1 = scaled(std::sin(pi / 16), 14), c3 = scaled(std::cos(3 * pi / 16), 14),
                     s3 = scaled(std::sin(3 * pi / 16), 14);
  std::int64_t s[4], d[4];
  for (int i = 0; i < 4; ++i) {
    s[i] = x[i] + x[7 - i];
    d[i] = x[i] - x[7 - i];
  }
  const std::int64_t a = s[0] - s[3], b = s[1] - s[2];
  const std::int64_t r1 = ((d[1] - d[2]) * c4 + 8192) >> 14, r2 = ((d[1] + d[2]) * c4 + 8192) >> 14;
  const std::int64_t q0 = 4 * d[0], q3 = 4 * d[3];
  const std::int64_t result[8] = {
      ((s[0] + s[1] + s[2] + s[3]) * c4 + 65536) >> 17,
      ((q0 + r2) * c1 + (q3 + r1) * s1 + 65536) >> 17,
      (a * c2 + b * s2 + 65536) >> 17,
      ((q0 - r2) * c3 - (q3 - r1) * s3 + 65536) >> 17,
      ((s[0] + s[3] - s[1] - s[2]) * c4 + 65536) >> 17,
      ((q3 - r1) * c3 + (q0 - r2) * s3 + 65536) >> 17,
      (a * s2 - b * c2 + 65536) >> 17,
      ((q0 + r2) * s1 - (q3 + r1) * c1 + 65536) >> 17,
  };
  for (int k = 0; k < 8; ++k) out[k * step] = static_cast<std::int16_t>(result[k]);
}

TEST(ForwardDct, MatchesFixedPointModel) {
  std::mt19937 rng(31);
  std::uniform_int_distribution<int> sample(-255, 255);
  for (int trial = 0; trial < 20000; ++trial) {
    Block b;
    for (int k = 0; k < 64; ++k) b.data()[k] = static_cast<std::int16_t>(sample(rng));
    Block scratch, want;
    for (int y = 0; y < 8; ++y) ModelForward1D(b[y], &scratch[0][y], 8);
    for (int k = 0; k < 8; ++k) ModelForward1D(scratch[k], &want[0][k], 8);
    ForwardDct(dsp::Default(), &b);
    for (int k = 0; k < 64; ++k) ASSERT_EQ(b.data()[k], want.data()[k]) << "trial " << trial << " at " << k;
  }
}

TEST(ForwardDct, ExtremeDifferencesStayInRange) {
  // Alternating +-255 puts the largest possible energy in the highest
  // frequencies; the result must still track the exact transform.
  Block b;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) b[y][x] = static_cast<std::int16_t>(((x + y) & 1) ? -255 : 255);
  const Doubles want = ReferenceForward(b);
  ForwardDct(dsp::Default(), &b);
  EXPECT_LE(MaxError(b, want), 1.35);
  for (int k = 0; k < 64; ++k) {
    EXPECT_GE(b.data()[k], -2040);
    EXPECT_LE(b.data()[k], 2040);
  }
}

// ---------------------------------------------------------------- inverse

TEST(InverseDct, DcOnlyBlocksAreFlat) {
  struct Case {
    int dc;
    int sample;
  };
  // A DC coefficient c gives c / 8 rounded to nearest, halves up: 1020
  // (127.5) gives 128, -1 (-0.125) gives 0.
  for (const Case c : {Case{1000, 125}, Case{1020, 128}, Case{-1, 0}, Case{-4, 0}, Case{-5, -1},
                       Case{0, 0}, Case{8, 1}, Case{2047, 256}, Case{-2048, -256}}) {
    Block b = Single(0, 0, c.dc);
    InverseDct(&b);
    for (int k = 0; k < 64; ++k) EXPECT_EQ(b.data()[k], c.sample) << "dc " << c.dc << " at " << k;
  }
}

TEST(InverseDct, FirstHorizontalFrequencyGivesTheSameRowEverywhere) {
  Block b = Single(0, 1, 1000);
  InverseDct(&b);
  // Rounded to nearest, the row is odd-symmetric like the exact transform.
  const std::int16_t row[8] = {172, 148, 102, 35, -35, -102, -148, -172};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(b[y][x], row[x]) << y << "," << x;
}

// A typical dequantized block: the exact transform of a plausible picture
// block (a gentle gradient with some texture) or difference, each
// coefficient rounded to a multiple of a quantizer step that grows with
// frequency for intra blocks and is flat for differences.
Block DequantizedBlock(std::mt19937& rng, bool intra) {
  std::uniform_int_distribution<int> base(0, 255), gradient(-4, 4), noise(-8, 8);
  Block samples;
  const int b0 = intra ? base(rng) : 0, gx = gradient(rng), gy = gradient(rng);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const int v = b0 + gx * (x - 4) + gy * (y - 4) + noise(rng);
      samples[y][x] = static_cast<std::int16_t>(intra ? std::clamp(v, 0, 255) : v);
    }
  const Doubles f = ReferenceForward(samples);
  Block coefficients;
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      const int step = intra ? 8 + 5 * (u + v) : 20;
      const double level = std::round(f[v][u] / step) * step;
      coefficients[v][u] = static_cast<std::int16_t>(std::clamp(level, -2048.0, 2047.0));
    }
  return coefficients;
}

TEST(InverseDct, StaysCloseToExactTransformOnDequantizedBlocks) {
  std::mt19937 rng(99);
  for (const bool intra : {true, false}) {
    constexpr int kTrials = 10000;
    double bias = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
      Block b = DequantizedBlock(rng, intra);
      const Doubles want = ReferenceInverse(b);
      InverseDct(&b);
      for (int k = 0; k < 64; ++k) bias += b.data()[k] - want[k / 8][k % 8];
      ASSERT_LE(MaxError(b, want), 2.4) << "intra " << intra << " trial " << trial;
    }
    // The final pass rounds to nearest, so results carry no systematic
    // offset that decoded references could accumulate.
    bias /= 64.0 * kTrials;
    EXPECT_LT(bias, 0.15) << "intra " << intra;
    EXPECT_GT(bias, -0.15) << "intra " << intra;
  }
}

// ------------------------------------------------------------ odd part

// The coefficient rows for one or two nonzero odd inputs, as the stream's
// reconstruction is defined: {mask of nonzero inputs (bit 0 = d1, bit 1 = d3,
// bit 2 = d5, bit 3 = d7), input, coefficients for r = 0..3}.
struct OddRow {
  int mask;
  int input;  // 1, 3, 5 or 7
  int k[4];
};
constexpr OddRow kReducedRows[] = {
    {0x1, 1, {11264, 9728, 6656, 2304}},    {0x2, 3, {9728, -2304, -11264, -6656}},
    {0x4, 5, {6656, -11264, 2304, 9728}},   {0x8, 7, {2304, -6656, 9728, -11264}},
    {0x3, 1, {11520, 9728, 6656, 2048}},    {0x3, 3, {9728, -2048, -10752, -6656}},
    {0x5, 1, {11776, 9728, 6656, 2560}},    {0x5, 5, {6656, -11264, 2496, 9728}},
    {0x9, 1, {11520, 9728, 6528, 2304}},    {0x9, 7, {2304, -6400, 9728, -11008}},
    {0x6, 3, {9728, -2048, -11264, -6400}}, {0x6, 5, {6528, -11264, 2048, 9728}},
    {0xA, 3, {9728, -2496, -11264, -6656}}, {0xA, 7, {2560, -6656, 9728, -11776}},
    {0xC, 5, {6528, -11264, 2368, 9728}},   {0xC, 7, {2560, -6400, 9728, -11520}},
};

// The odd part as the factorization computes it, in 64 bits.
std::array<std::int64_t, 4> FactorizedOdd(std::int64_t d1, std::int64_t d3, std::int64_t d5,
                                          std::int64_t d7) {
  const std::int64_t t0 = d7, t1 = d5, t2 = d3, t3 = d1;
  const std::int64_t z1 = t0 + t3, z2 = t1 + t2, z3 = t0 + t2, z4 = t1 + t3;
  const std::int64_t z5 = 9728 * (z3 + z4);
  return {12288 * t3 - 7168 * z1 - 3200 * z4 + z5, 25088 * t2 - 20992 * z2 - 16128 * z3 + z5,
          16896 * t1 - 20992 * z2 - 3200 * z4 + z5, 2560 * t0 - 7168 * z1 - 16128 * z3 + z5};
}

// cos(k pi / 16) by its power series, without the C library, whose cos
// takes a path for some of these angles that the emulated 32-bit PowerPC
// host cannot run.
double SeriesCos(int k) {
  const int turn = (k % 32 + 32) % 32;
  const double x = (turn > 16 ? turn - 32 : turn) * std::numbers::pi / 16;  // -pi..pi
  double term = 1, sum = 1;
  for (int n = 1; n < 30; ++n) {
    term *= -x * x / ((2 * n - 1) * (2 * n));
    sum += term;
  }
  return sum;
}

TEST(InverseDct, FactorizationGivesTheFullOddRows) {
  // The rows used when three or four odd inputs are nonzero.
  const std::int64_t full[4][4] = {{11648, 9728, 6528, 2560},
                                   {9728, -2304, -11264, -6400},
                                   {6528, -11264, 2432, 9728},
                                   {2560, -6400, 9728, -11008}};
  for (int i = 0; i < 4; ++i) {
    const std::array<std::int64_t, 4> o =
        FactorizedOdd(i == 0 ? 1 : 0, i == 1 ? 1 : 0, i == 2 ? 1 : 0, i == 3 ? 1 : 0);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(o[r], full[i][r]) << "input d" << 2 * i + 1 << " r " << r;
  }
  // Every coefficient of every row is a multiple of 64 and near its ideal
  // value 8192 sqrt(2) cos(k pi / 16), k = (2r + 1) * input, with that sign.
  auto check = [](int input, int r, std::int64_t k) {
    const double ideal = 8192 * std::numbers::sqrt2 * SeriesCos((2 * r + 1) * input);
    EXPECT_EQ(k % 64, 0) << "d" << input << " r " << r;
    EXPECT_NEAR(static_cast<double>(k), ideal, 800) << "d" << input << " r " << r;
  };
  for (int i = 0; i < 4; ++i)
    for (int r = 0; r < 4; ++r) check(2 * i + 1, r, full[i][r]);
  for (const OddRow& row : kReducedRows)
    for (int r = 0; r < 4; ++r) check(row.input, r, row.k[r]);
}

// A straightforward model of the reconstruction, in 64 bits: even part from
// the factorization, odd part from the factorization or the reduced rows,
// 16-bit stores after each pass.
void ModelInverse1D(std::int16_t* d, int step, int shift) {
  std::int64_t in[8];
  for (int k = 0; k < 8; ++k) in[k] = d[k * step];
  const std::int64_t a = 8192 * (in[0] + in[4]), b = 8192 * (in[0] - in[4]);
  const std::int64_t z = 4608 * (in[2] + in[6]);
  const std::int64_t t2 = z - 15360 * in[6], t3 = z + 6144 * in[2];
  const std::int64_t e[4] = {a + t3, b + t2, b - t2, a - t3};
  const int mask = (in[1] != 0) | (in[3] != 0) << 1 | (in[5] != 0) << 2 | (in[7] != 0) << 3;
  std::array<std::int64_t, 4> o{};
  if (std::popcount(static_cast<unsigned>(mask)) >= 3) {
    o = FactorizedOdd(in[1], in[3], in[5], in[7]);
  } else {
    for (const OddRow& row : kReducedRows)
      if (row.mask == mask)
        for (int r = 0; r < 4; ++r) o[r] += row.k[r] * in[row.input];
  }
  const std::int64_t round = shift == 17 ? 65536 : 0;
  for (int r = 0; r < 4; ++r) {
    d[r * step] = static_cast<std::int16_t>(static_cast<std::int32_t>((e[r] + o[r] + round) >> shift));
    d[(7 - r) * step] =
        static_cast<std::int16_t>(static_cast<std::int32_t>((e[r] - o[r] + round) >> shift));
  }
}

Block ModelInverse(const Block& input) {
  Block b = input;
  for (int y = 0; y < 8; ++y) ModelInverse1D(b[y], 1, 12);
  for (int x = 0; x < 8; ++x) ModelInverse1D(&b[0][x], 8, 17);
  return b;
}

void ExpectSameBlock(const Block& got, const Block& want, const Block& input) {
  for (int k = 0; k < 64; ++k) {
    if (got.data()[k] != want.data()[k]) {
      std::string coefficients;
      for (int i = 0; i < 64; ++i) coefficients += std::to_string(input.data()[i]) + " ";
      ADD_FAILURE() << "first difference at " << k << ": " << got.data()[k] << " vs " << want.data()[k]
                    << "\ninput: " << coefficients;
      return;
    }
  }
}

TEST(InverseDct, OddPartFollowsThePatternOfNonzeroInputs) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coefficient(-2048, 2047);
  // Column 0 alone: every row is flat after the first pass, so each column
  // of the second pass sees exactly the chosen odd pattern.
  for (int mask = 0; mask < 16; ++mask)
    for (int trial = 0; trial < 200; ++trial) {
      Block b = Filled(0);
      for (int v = 0; v < 8; v += 2) b[v][0] = static_cast<std::int16_t>(coefficient(rng));
      for (int i = 0; i < 4; ++i)
        if (mask & (1 << i)) {
          int c = 0;
          while (c == 0) c = coefficient(rng);
          b[2 * i + 1][0] = static_cast<std::int16_t>(c);
        }
      // The same pattern in row 0 exercises the first pass.
      Block t;
      for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) t[i][j] = b[j][i];
      for (const Block& input : {b, t}) {
        Block got = input;
        InverseDct(&got);
        ExpectSameBlock(got, ModelInverse(input), input);
      }
    }
}

TEST(InverseDct, MatchesModelOnSparseAndDenseBlocks) {
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> coefficient(-2048, 2047), small(-40, 40);
  std::uniform_real_distribution<double> unit(0, 1);
  for (const double density : {0.03, 0.1, 0.25, 0.6, 1.0})
    for (int trial = 0; trial < 3000; ++trial) {
      Block b = Filled(0);
      for (int k = 0; k < 64; ++k)
        if (unit(rng) < density)
          b.data()[k] = static_cast<std::int16_t>(k < 10 ? coefficient(rng) : small(rng));
      Block got = b;
      InverseDct(&got);
      ExpectSameBlock(got, ModelInverse(b), b);
    }
}

TEST(InverseDct, FullRangeCoefficientsWrapAtSixteenBits) {
  // Large coefficients everywhere overflow 16 bits after the first pass;
  // the stored values are cut to 16 bits, never computed past 32.
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> coefficient(-2048, 2047), extreme(-32768, 32767);
  for (int trial = 0; trial < 5000; ++trial) {
    Block b;
    for (int k = 0; k < 64; ++k)
      b.data()[k] = static_cast<std::int16_t>(trial % 2 ? extreme(rng) : coefficient(rng));
    Block got = b;
    InverseDct(&got);
    ExpectSameBlock(got, ModelInverse(b), b);
  }
  Block b = Filled(2047);
  b[0][0] = 2047;
  Block got = b;
  InverseDct(&got);
  ExpectSameBlock(got, ModelInverse(b), b);
}

TEST(InverseDct, ZeroBlockStaysZero) {
  Block b = Filled(0);
  InverseDct(&b);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(b.data()[k], 0);
}

}  // namespace
}  // namespace reelcast
