// The writer's predictive motion search: the bits it counts for a vector
// against what the stream writes, known motion found from the neighbours'
// vectors or from zero, vectors kept inside the picture, the range and the
// f code at every macroblock, the bits weighed against the error, the
// interpolated pair refined to the one that made the picture, and the other
// pairs a B search scores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bitstream/headers.h"
#include "motion/predictive_search.h"
#include "picture/p_picture.h"
#include "tests/coding_support.h"

namespace reelcast {
namespace {

constexpr int kSize = 96;  // six macroblocks a side

using Sample = std::function<int(int y, int x)>;

std::uint32_t Hash(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

// Samples 0..255 that differ from their neighbours at random.
int Rough(int y, int x) {
  return static_cast<int>(Hash(static_cast<std::uint32_t>((y + 1000) * 4096 + x + 1000)) >> 24);
}

// A sine of period `period` samples at sample n, by Bhaskara's rational
// approximation on each half period (within 0.002 of the sine), in plain
// arithmetic: the system's sine, on some paths of its PowerPC build, runs an
// instruction the cross-host check's emulator refuses.
double Wave(int n, int period) {
  constexpr double kPi = 3.14159265358979323846;
  const int phase = ((n % period) + period) % period;
  const bool negative = 2 * phase >= period;
  const double x = 2 * kPi * (negative ? phase - period / 2.0 : phase) / period;
  const double p = x * (kPi - x);
  const double sine = 16 * p / (5 * kPi * kPi - 4 * p);
  return negative ? -sine : sine;
}

// Samples that change slowly, so that the error falls steadily toward the
// true vector from several pixels away.
int Smooth(int y, int x) {
  const double v = 128 + 60 * Wave(y, 57) * Wave(x + 17, 69) + 40 * Wave(x + y, 107);
  return static_cast<int>(std::lround(v));
}

// A picture of kSize x kSize from sample at (y + dy, x + dx): a reference
// with its half planes.
std::unique_ptr<PictureRecord> MakePicture(const Sample& sample, int dy = 0, int dx = 0) {
  auto frame = std::make_unique<PictureRecord>();
  frame->srcY.Allocate(kSize, kSize);
  frame->halfH.Allocate(kSize - 1, kSize);
  frame->halfV.Allocate(kSize, kSize - 1);
  frame->halfHV.Allocate(kSize - 1, kSize - 1);
  frame->refY = &frame->srcY;
  Plane& y = frame->srcY;
  for (int r = 0; r < kSize; ++r)
    for (int c = 0; c < kSize; ++c) y[r][c] = static_cast<std::uint8_t>(sample(r + dy, c + dx));
  for (int r = 0; r < kSize; ++r)
    for (int c = 0; c + 1 < kSize; ++c) frame->halfH[r][c] = (y[r][c] + y[r][c + 1] + 1) >> 1;
  for (int r = 0; r + 1 < kSize; ++r)
    for (int c = 0; c < kSize; ++c) frame->halfV[r][c] = (y[r][c] + y[r + 1][c] + 1) >> 1;
  for (int r = 0; r + 1 < kSize; ++r)
    for (int c = 0; c + 1 < kSize; ++c)
      frame->halfHV[r][c] = (y[r][c] + y[r][c + 1] + y[r + 1][c] + y[r + 1][c + 1] + 2) >> 2;
  return frame;
}

// The 16 x 16 block that vector v reads at (by, bx).
LumBlock Cut(const PictureRecord& frame, int by, int bx, MotionVector v) {
  LumBlock block;
  ComputeMotionLumBlock(dsp::Default(), frame, by, bx, v.y, v.x, &block);
  return block;
}

std::string Name(MotionVector v) { return "(" + std::to_string(v.y) + ", " + std::to_string(v.x) + ")"; }

class PredictiveSearchTest : public ::testing::Test, public test::CodingUnderTest {
 protected:
  void SetUp() override {
    SetSize(kSize, kSize);
    SetSearchRange(10);  // 20 half pixels, f code 2
  }
  SearchResult Search(const LumBlock& current, const PictureRecord& ref, int by, int bx, const MotionField& field,
                      MotionVector differential = {}, int lambda16 = 16 * 8) {
    const VectorBits bits(coding.config.fCode);
    const PredictiveContext context{field, kForwardDirection, differential, bits, lambda16};
    return PredictiveSearch(MakeSearchBlock(coding, current, by, bx), ref, context);
  }
};

TEST(VectorBitsTest, CountsWhatTheStreamCodes) {
  for (int fCode = 1; fCode <= 4; ++fCode) {
    Config config;
    config.fCode = fCode;
    const Coding coding = MakeCoding(config, 64, 64);
    const VectorBits bits(fCode);
    const int f = 1 << (fCode - 1);
    int checked = 0;
    for (int p = -16 * f; p < 16 * f; p += 3) {
      for (int v = -16 * f; v < 16 * f; ++v) {
        MotionCodes codes;
        int predictor = p;
        ComputeMotionCode(coding, v, &predictor, &codes.codeX, &codes.residualX);
        // The vertical component coded as zero against zero: one bit.
        const int want = MotionBits(fCode, codes) - 1;
        ASSERT_EQ(bits.Component(v, p), want) << "f code " << fCode << " v " << v << " p " << p;
        ++checked;
      }
    }
    EXPECT_GT(checked, 0);
    EXPECT_EQ(bits.Bits({0, 0}, {0, 0}), 2);
    EXPECT_EQ(bits.Bits({3, -5}, {3, -5}), 2);
  }
}

// Motion of the whole picture, found at an inner macroblock from zero on
// smooth samples, and from a neighbour's vector on rough ones (where the
// error gives no slope to follow).
TEST_F(PredictiveSearchTest, FindsKnownMotion) {
  struct Case {
    const char* content;
    bool rough;
    MotionVector motion;  // half pixels
    bool fromNeighbour;
  } const cases[] = {
      {"smooth, whole pixels", false, {6, -8}, false},
      {"smooth, half pixels", false, {-5, 7}, false},
      {"smooth, far", false, {-14, 16}, false},
      {"rough, whole pixels", true, {10, 4}, true},
      {"rough, half pixel off the neighbour", true, {-9, 13}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.content) + " " + Name(c.motion));
    const Sample sample = c.rough ? Sample(Rough) : Sample(Smooth);
    const std::unique_ptr<PictureRecord> ref = MakePicture(sample);
    const int by = 4;
    const int bx = 4;
    const LumBlock current = Cut(*ref, by, bx, c.motion);
    MotionField field(kSize / 16, kSize / 16);
    if (c.fromNeighbour) {
      // The macroblock above moved alike, a half pixel off for the second.
      MotionVector near = c.motion;
      if ((near.x & 1) != 0) near.x += 1;
      field.Set(by / 2 - 1, bx / 2, kForwardDirection, near);
    }
    const SearchResult result = Search(current, *ref, by, bx, field);
    ASSERT_GE(result.count, 1);
    EXPECT_EQ(Name(result.best[0].v), Name(c.motion));
    EXPECT_EQ(result.best[0].error, 0);
    // The candidates kept are cheapest first and distinct.
    for (int i = 1; i < result.count; ++i) {
      EXPECT_LE(result.best[i - 1].cost16, result.best[i].cost16);
      EXPECT_NE(Name(result.best[i - 1].v), Name(result.best[i].v));
    }
  }
}

// Neighbours pointing far outside the picture and past the range, at every
// macroblock and for ranges from none to wide: what comes back reads inside
// the picture, within the range and the f code's vectors, and its costs are
// its error and bits.
TEST_F(PredictiveSearchTest, StaysInsideThePictureRangeAndFCode) {
  const std::unique_ptr<PictureRecord> ref = MakePicture(Smooth);
  const std::unique_ptr<PictureRecord> source = MakePicture(Smooth, -7, 9);  // content moved out at a corner
  const MotionVector wild[] = {{-40, 40}, {40, -40}, {31, 31}, {-32, -32}, {21, -21}};
  for (const int pixels : {0, 3, 10}) {
    SetSearchRange(pixels);
    const int range = coding.config.searchRange;
    const int f = 1 << (coding.config.fCode - 1);
    const VectorBits bits(coding.config.fCode);
    for (int by = 0; by < kSize / 8; by += 2) {
      for (int bx = 0; bx < kSize / 8; bx += 2) {
        SCOPED_TRACE("range " + std::to_string(pixels) + ", block (" + std::to_string(by) + ", " +
                     std::to_string(bx) + ")");
        LumBlock current;
        CopyLumBlock(dsp::Default(), source->srcY, by, bx, &current);
        MotionField field(kSize / 16, kSize / 16);
        const int k = (by * 7 + bx) % 5;
        const int row = by / 2;
        const int column = bx / 2;
        const int last = kSize / 16 - 1;
        if (column > 0) field.Set(row, column - 1, kForwardDirection, wild[k]);
        if (row > 0) field.Set(row - 1, column, kForwardDirection, wild[(k + 1) % 5]);
        if (row > 0 && column < last) field.Set(row - 1, column + 1, kForwardDirection, wild[(k + 2) % 5]);
        // The vector coded before, as the stream has it: inside the f code's.
        const MotionVector w = wild[(k + 3) % 5];
        const MotionVector differential{std::clamp(w.y, -16 * f, 16 * f - 1), std::clamp(w.x, -16 * f, 16 * f - 1)};
        const SearchResult result = Search(current, *ref, by, bx, field, differential);
        ASSERT_GE(result.count, 1);
        if (range == 0) {
          EXPECT_EQ(Name(result.best[0].v), Name({0, 0}));
        }
        const SearchWindow window = ComputeSearchWindow(coding, by, bx);
        for (int i = 0; i < result.count; ++i) {
          const MotionCandidate& c = result.best[i];
          SCOPED_TRACE("candidate " + Name(c.v));
          EXPECT_TRUE(window.Contains(c.v.y, c.v.x));
          EXPECT_LE(std::abs(c.v.y), range);
          EXPECT_LE(std::abs(c.v.x), range);
          EXPECT_GE(std::min(c.v.y, c.v.x), -16 * f);
          EXPECT_LE(std::max(c.v.y, c.v.x), 16 * f - 1);
          EXPECT_EQ(c.error, LumMotionError(dsp::Default(), current, *ref, by, bx, c.v.y, c.v.x, kNoBound));
          EXPECT_EQ(c.bits, bits.Bits(c.v, differential));
          EXPECT_EQ(c.cost16, 16 * c.error + 16 * 8 * c.bits);
        }
      }
    }
  }
}

// On a flat picture every vector predicts without error: the bits decide,
// and the vector the macroblock is coded against costs the least.
TEST_F(PredictiveSearchTest, BitsDecideBetweenEqualErrors) {
  const std::unique_ptr<PictureRecord> ref = MakePicture([](int, int) { return 90; });
  const LumBlock current = Cut(*ref, 4, 4, {});
  MotionField field(kSize / 16, kSize / 16);
  field.Set(2, 1, kForwardDirection, {8, -6});
  struct Case {
    MotionVector differential;
  } const cases[] = {{{0, 0}}, {{8, -6}}, {{-3, 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("coded against " + Name(c.differential));
    const SearchResult result = Search(current, *ref, 4, 4, field, c.differential);
    EXPECT_EQ(Name(result.best[0].v), Name(c.differential));
    EXPECT_EQ(result.best[0].bits, 2);
  }
  // With λ zero, the error alone: any vector will do, but it costs nothing.
  const SearchResult free = Search(current, *ref, 4, 4, field, {-3, 5}, 0);
  EXPECT_EQ(free.best[0].cost16, 0);
}

// A picture that is the mean of two shifted ones: from the one-way vectors
// half a pixel off, the pair that made it.
TEST_F(PredictiveSearchTest, RefinesTheInterpolatedPair) {
  const std::unique_ptr<PictureRecord> past = MakePicture(Smooth);
  const std::unique_ptr<PictureRecord> future = MakePicture(Rough);
  const int by = 4;
  const int bx = 6;
  const MotionVector a{4, -6};
  const MotionVector b{-3, 5};
  const LumBlock pa = Cut(*past, by, bx, a);
  const LumBlock pb = Cut(*future, by, bx, b);
  LumBlock current;
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) current[i][j] = (pa[i][j] + pb[i][j] + 1) >> 1;
  const VectorBits bits(coding.config.fCode);
  // Starts a half pixel off in each vector, and whole pixels off in the
  // smooth past's vector (the diamond's moves reach it).
  const struct {
    MotionVector forwardStart, backwardStart;
  } starts[] = {
      {{a.y + 1, a.x - 1}, {b.y, b.x + 1}},
      {{a.y + 4, a.x - 6}, b},
      {{a.y - 6, a.x + 2}, {b.y + 1, b.x}},
  };
  for (const auto& start : starts) {
    SCOPED_TRACE("from " + Name(start.forwardStart) + " " + Name(start.backwardStart));
    const InterpolatedCandidate pair =
        RefineInterpolated(MakeSearchBlock(coding, current, by, bx), {*past, *future}, start.forwardStart,
                           start.backwardStart, {}, {}, bits, 16 * 8);
    EXPECT_EQ(Name(pair.forward), Name(a));
    EXPECT_EQ(Name(pair.backward), Name(b));
    EXPECT_EQ(pair.error, 0);
    EXPECT_EQ(pair.bits, bits.Bits(a, {}) + bits.Bits(b, {}));
    EXPECT_EQ(pair.cost16, 16 * 8 * pair.bits);
  }
}

// The other pairs a B search scores for the coder: every one costs the
// error of the mean of its two predictions plus its vectors' bits against
// the differential predictors, none repeats the refined pair or another,
// and the pairs of zero and of the two cheapest are among them, at every
// macroblock of a picture moved against both references.
TEST_F(PredictiveSearchTest, BSearchScoresItsOtherPairsAsTheyStand) {
  const std::unique_ptr<PictureRecord> past = MakePicture(Smooth, 3, -2);
  const std::unique_ptr<PictureRecord> future = MakePicture(Rough, -1, 4);
  const std::unique_ptr<PictureRecord> between = MakePicture(Smooth);
  const VectorBits bits(coding.config.fCode);
  const int lambda16 = 16 * 8;
  const BPrediction predictors{kModeInterpolated, {2, -4}, {-2, 6}};
  MotionField field(kSize / 16, kSize / 16);
  for (int by = 0; by < kSize / 8; by += 2) {
    for (int bx = 0; bx < kSize / 8; bx += 2) {
      SCOPED_TRACE("macroblock " + std::to_string(by / 2) + ", " + std::to_string(bx / 2));
      const LumBlock current = Cut(*between, by, bx, {});
      const BCandidates found = PredictiveBSearch(MakeSearchBlock(coding, current, by, bx), {*past, *future},
                                                  field, predictors, bits, lambda16);
      ASSERT_GE(found.otherPairCount, 1);
      ASSERT_LE(found.otherPairCount, BCandidates::kMostOtherPairs);
      const auto same = [](const InterpolatedCandidate& a, MotionVector f, MotionVector b) {
        return Name(a.forward) + Name(a.backward) == Name(f) + Name(b);
      };
      bool zero = same(found.interpolated, {}, {});
      bool cheapest = same(found.interpolated, found.forward.best[0].v, found.backward.best[0].v);
      for (int i = 0; i < found.otherPairCount; ++i) {
        const InterpolatedCandidate& pair = found.otherPairs[i];
        const LumBlock a = Cut(*past, by, bx, pair.forward);
        const LumBlock b = Cut(*future, by, bx, pair.backward);
        std::int32_t error = 0;
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < 16; ++x) error += std::abs(current[y][x] - ((a[y][x] + b[y][x] + 1) >> 1));
        EXPECT_EQ(pair.error, error) << Name(pair.forward) << Name(pair.backward);
        EXPECT_EQ(pair.bits, bits.Bits(pair.forward, predictors.forward) + bits.Bits(pair.backward, predictors.backward));
        EXPECT_EQ(pair.cost16, 16 * pair.error + lambda16 * pair.bits);
        EXPECT_FALSE(same(found.interpolated, pair.forward, pair.backward));
        for (int k = 0; k < i; ++k) EXPECT_FALSE(same(found.otherPairs[k], pair.forward, pair.backward));
        zero = zero || same(pair, {}, {});
        cheapest = cheapest || same(pair, found.forward.best[0].v, found.backward.best[0].v);
      }
      EXPECT_TRUE(zero);
      EXPECT_TRUE(cheapest);
      field.Set(by / 2, bx / 2, kForwardDirection, found.forward.best[0].v);
      field.Set(by / 2, bx / 2, kBackwardDirection, found.backward.best[0].v);
    }
  }
}

TEST(MotionLambdaTest, HalfTheRootOfTheSquaredErrorsLambdaInSixteenths) {
  EXPECT_EQ(MotionLambda16(0.0), 0);
  EXPECT_EQ(MotionLambda16(4.0), 16);
  EXPECT_EQ(MotionLambda16(70.0), 67);  // 16 · 0.5 · 8.3666
}

}  // namespace
}  // namespace reelcast
