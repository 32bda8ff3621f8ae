/*
 * Checks motion-compensated prediction, its error sums, the DCT of prediction differences and the
 * storing of blocks against slow sample-by-sample calculations. MakeFrame builds a small random
 * picture that serves as its own reference, and HalfPixel works out expected predictions straight
 * from a plane, independently of the half-pixel planes. Block positions count in steps of 8
 * samples and vectors in half pixels, with the vertical part first. The fixture hands its tests
 * one picture and one seeded generator, so the order of random draws in a test settles its data.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "bitstream/fdct.h"
#include "motion/block.h"
#include "core/picture_record.h"
#include "tests/whole_picture_blocks.h"

namespace reelcast {
namespace {

// Both sizes are multiples of 16, so the picture divides evenly into 6 x 6 luminance blocks and,
// in its 24 x 24 chrominance planes, 3 x 3 blocks.
constexpr int kWidth = 48;
constexpr int kHeight = 48;

void FillRandom(Plane* plane, std::mt19937& rng) {
  // The distribution draws int and the result is narrowed afterwards, because the standard does
  // not allow uniform_int_distribution over 8-bit types.
  std::uniform_int_distribution<int> sample(0, 255);
  for (int r = 0; r < plane->Height(); ++r)
    for (int c = 0; c < plane->Width(); ++c) (*plane)[r][c] = static_cast<std::uint8_t>(sample(rng));
}

// A kWidth x kHeight picture with random source planes serving as its own
// reference, block arrays, and half-pixel planes. With consistent half
// planes they hold the interpolations of refY; otherwise random samples of
// their own, so that a test can see which plane was read.
void MakeFrame(PictureRecord* f, std::mt19937& rng, bool consistentHalf = true) {
  f->srcY.Allocate(kWidth, kHeight);
  f->srcCr.Allocate(kWidth / 2, kHeight / 2);
  f->srcCb.Allocate(kWidth / 2, kHeight / 2);
  FillRandom(&f->srcY, rng);
  FillRandom(&f->srcCr, rng);
  FillRandom(&f->srcCb, rng);
  // These pointers lead back into the same record. It must stay in place while they are used, and
  // a later change to srcY changes the reference as well.
  f->refY = &f->srcY;
  f->refCr = &f->srcCr;
  f->refCb = &f->srcCb;
  f->lumDct.Allocate(kWidth / 8, kHeight / 8);
  f->crDct.Allocate(kWidth / 16, kHeight / 16);
  f->cbDct.Allocate(kWidth / 16, kHeight / 16);
  // A half-pixel plane is one sample shorter in each direction it interpolates, because the last
  // column or row has no further neighbour.
  f->halfH.Allocate(kWidth - 1, kHeight);
  f->halfV.Allocate(kWidth, kHeight - 1);
  f->halfHV.Allocate(kWidth - 1, kHeight - 1);
  if (!consistentHalf) {
    FillRandom(&f->halfH, rng);
    FillRandom(&f->halfV, rng);
    FillRandom(&f->halfHV, rng);
    return;
  }
  const Plane& y = f->srcY;
  for (int r = 0; r < kHeight; ++r)
    for (int c = 0; c + 1 < kWidth; ++c)
      f->halfH[r][c] = static_cast<std::uint8_t>((y[r][c] + y[r][c + 1] + 1) >> 1);
  for (int r = 0; r + 1 < kHeight; ++r)
    for (int c = 0; c < kWidth; ++c)
      f->halfV[r][c] = static_cast<std::uint8_t>((y[r][c] + y[r + 1][c] + 1) >> 1);
  // The four samples are summed before a single rounding. Averaging already rounded pairs could
  // differ: 0 and 1 above 0 and 0 give (1 + 2) >> 2 = 0, while rounding in two steps would give 1.
  for (int r = 0; r + 1 < kHeight; ++r)
    for (int c = 0; c + 1 < kWidth; ++c)
      f->halfHV[r][c] =
          static_cast<std::uint8_t>((y[r][c] + y[r][c + 1] + y[r + 1][c] + y[r + 1][c + 1] + 2) >> 2);
}

// Halves rounding down, where plain division would round toward zero: -3 gives -2 and -4 gives -2.
// HalfPixel relies on this to add its half step in the positive direction for negative vectors
// too.
int Floor2(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// The sample at half-pixel position (2 row + my, 2 col + mx), interpolated
// straight from a plane.
int HalfPixel(const Plane& p, int row, int col, int my, int mx) {
  // The vector splits into a whole offset rounded down plus an optional half step. A component of
  // -3 means -1.5 pixels: start at -2 and average with the neighbour at -1.
  const int r = row + Floor2(my), c = col + Floor2(mx);
  // The test is against zero, not one, because the remainder of a negative odd number is -1.
  const bool hy = my % 2 != 0, hx = mx % 2 != 0;
  if (hy && hx) return (p[r][c] + p[r][c + 1] + p[r + 1][c] + p[r + 1][c + 1] + 2) >> 2;
  if (hy) return (p[r][c] + p[r + 1][c] + 1) >> 1;
  if (hx) return (p[r][c] + p[r][c + 1] + 1) >> 1;
  return p[r][c];
}

// Whether an n x n block at (by, bx) displaced by (my, mx) stays inside a
// plane of the given size, interpolation neighbours included.
bool Inside(int n, int width, int height, int by, int bx, int my, int mx) {
  const int r0 = 8 * by + Floor2(my), c0 = 8 * bx + Floor2(mx);
  // A half step needs one more row or column. A 16 x 16 block at by = 4 ends on row 47 of 48 and
  // fits with my = 0, but my = 1 would also read row 48 and is refused.
  return r0 >= 0 && c0 >= 0 && r0 + n - 1 + (my % 2 != 0) < height && c0 + n - 1 + (mx % 2 != 0) < width;
}

// The block position is in units of 8 samples and the vector in half pixels, so the pair (by, my)
// starts at row 8 * by + my / 2, possibly between two rows.
struct Placement {
  int by, bx, my, mx;
};

// Random placements of a 16 x 16 luminance block that keep every read
// inside the picture, with all four combinations of half flags.
std::vector<Placement> LumPlacements(std::mt19937& rng, int count) {
  // Position 4 is the last at which a 16 x 16 block fits unmoved, since 4 * 8 + 16 = 48. Vectors
  // reach 8.5 pixels either way.
  std::uniform_int_distribution<int> pos(0, 4), vec(-17, 17);
  std::vector<Placement> out;
  // Candidates that would read outside the picture are thrown away and drawn again, so the result
  // has exactly count entries.
  while (static_cast<int>(out.size()) < count) {
    const Placement p{pos(rng), pos(rng), vec(rng), vec(rng)};
    if (Inside(16, kWidth, kHeight, p.by, p.bx, p.my, p.mx)) out.push_back(p);
  }
  return out;
}

LumBlock RandomLumBlock(std::mt19937& rng) {
  std::uniform_int_distribution<int> sample(0, 255);
  LumBlock b;
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) b[i][j] = sample(rng);
  return b;
}

LumBlock ExpectedLumPrediction(const PictureRecord& f, const Placement& p) {
  LumBlock b;
  // Each sample is computed from refY alone, so a comparison with this block also tests the
  // contents and addressing of the half-pixel planes.
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) b[i][j] = HalfPixel(*f.refY, 8 * p.by + i, 8 * p.bx + j, p.my, p.mx);
  return b;
}

std::string Describe(const Placement& p) {
  return "block (" + std::to_string(p.by) + "," + std::to_string(p.bx) + ") vector (" + std::to_string(p.my) +
         "," + std::to_string(p.mx) + ")";
}

class BlockTest : public ::testing::Test {
 protected:
  // The framework makes a new fixture for each test, so every test begins with the same picture
  // and with the generator in the same state after filling it.
  void SetUp() override { MakeFrame(&frame_, rng_); }
  const Coding coding = MakeCoding(Config{}, kWidth, kHeight);
  std::mt19937 rng_{42};
  PictureRecord frame_;
};

// ---------------------------------------------------------------- addressing

TEST_F(BlockTest, HalfFlagsPickThePlaneAndTopLeftSample) {
  PictureRecord f;
  // Unrelated random half planes make a read from the wrong plane visible; consistent ones could
  // hide it where samples happen to agree.
  MakeFrame(&f, rng_, /*consistentHalf=*/false);
  struct Case {
    int my, mx;
    const Plane* plane;
    int row, col;
  };
  // Block (2,2) starts at sample (16,16), and the expected corner adds each component halved and
  // rounded down. Vector (-3,2) gives row 16 - 2 = 14 and column 16 + 1 = 17, and its odd vertical
  // part alone selects halfV.
  const Case cases[] = {
      {0, 0, &f.srcY, 16, 16},     {-2, 0, &f.srcY, 15, 16},  {4, -6, &f.srcY, 18, 13},
      {0, 3, &f.halfH, 16, 17},    {0, -1, &f.halfH, 16, 15}, {2, -3, &f.halfH, 17, 14},
      {1, 0, &f.halfV, 16, 16},    {-1, 0, &f.halfV, 15, 16}, {-3, 2, &f.halfV, 14, 17},
      {-1, -1, &f.halfHV, 15, 15}, {1, 1, &f.halfHV, 16, 16}, {3, -5, &f.halfHV, 17, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("vector (" + std::to_string(c.my) + "," + std::to_string(c.mx) + ")");
    LumBlock want;
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 16; ++j) want[i][j] = (*c.plane)[c.row + i][c.col + j];
    LumBlock got;
    ComputeMotionLumBlock(coding.Dsp(), f, 2, 2, c.my, c.mx, &got);
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 16; ++j) ASSERT_EQ(got[i][j], want[i][j]) << i << "," << j;
    // The error functions read the same samples.
    EXPECT_EQ(LumMotionError(coding.Dsp(), want, f, 2, 2, c.my, c.mx, kNoBound), 0);
    // Using the expected block as the fixed prediction too keeps the average unchanged, since (2w
    // + 1) / 2 is w for whole numbers, so the error is zero only if the right samples were read.
    EXPECT_EQ(LumAddMotionError(coding.Dsp(), want, want, f, 2, 2, {c.my, c.mx}, kNoBound), 0);
  }
}

TEST_F(BlockTest, LumPredictionMatchesInterpolationOfReference) {
  for (const Placement& p : LumPlacements(rng_, 400)) {
    SCOPED_TRACE(Describe(p));
    const LumBlock want = ExpectedLumPrediction(frame_, p);
    LumBlock got;
    ComputeMotionLumBlock(coding.Dsp(), frame_, p.by, p.bx, p.my, p.mx, &got);
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 16; ++j) ASSERT_EQ(got[i][j], want[i][j]) << i << "," << j;
  }
}

// ------------------------------------------------------------ error sums

TEST_F(BlockTest, ErrorsAreExactWithoutBound) {
  for (const Placement& p : LumPlacements(rng_, 300)) {
    SCOPED_TRACE(Describe(p));
    const LumBlock current = RandomLumBlock(rng_);
    const LumBlock fixed = RandomLumBlock(rng_);
    const LumBlock ref = ExpectedLumPrediction(frame_, p);
    // The three sums compare the current block with the motion prediction, with that prediction
    // averaged with the fixed block, and with the fixed block alone.
    std::int32_t sad = 0, avg = 0, mad = 0;
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 16; ++j) {
        sad += std::abs(ref[i][j] - current[i][j]);
        // The average rounds up before the difference is taken: 10 and 13 give 24 / 2 = 12.
        avg += std::abs((ref[i][j] + fixed[i][j] + 1) / 2 - current[i][j]);
        mad += std::abs(fixed[i][j] - current[i][j]);
      }
    EXPECT_EQ(LumMotionError(coding.Dsp(), current, frame_, p.by, p.bx, p.my, p.mx, kNoBound), sad);
    EXPECT_EQ(LumAddMotionError(coding.Dsp(), current, fixed, frame_, p.by, p.bx, {p.my, p.mx}, kNoBound), avg);
    EXPECT_EQ(LumBlockMAD(coding.Dsp(), current, fixed, kNoBound), mad);
    EXPECT_EQ(LumBlockMAD(coding.Dsp(), current, current, kNoBound), 0);
  }
}

TEST_F(BlockTest, ZeroErrorForTheBlockItself) {
  LumBlock current;
  // Block (2,4) covers rows 16 to 31 and columns 32 to 47, right up to the picture's edge. The
  // picture is its own reference, so the zero vector must match exactly.
  CopyLumBlock(coding.Dsp(), frame_.srcY, 2, 4, &current);
  EXPECT_EQ(LumMotionError(coding.Dsp(), current, frame_, 2, 4, 0, 0, kNoBound), 0);
  // A bound of zero does not cut a perfect match short, because the running sum never rises above
  // it.
  EXPECT_EQ(LumMotionError(coding.Dsp(), current, frame_, 2, 4, 0, 0, 0), 0);
  // Moving one whole row down compares different random samples, so some error must remain.
  EXPECT_GT(LumMotionError(coding.Dsp(), current, frame_, 2, 4, 2, 0, kNoBound), 0);
}

TEST_F(BlockTest, AverageWithFixedPredictionRoundsHalvesUp) {
  // Reference 10 and fixed prediction 11 average to 11 (10.5 rounded up).
  PictureRecord f;
  MakeFrame(&f, rng_);
  // The reference pointer leads to srcY, so this also sets the reference. The half-pixel planes
  // still hold older values, which does no harm because the vector is zero.
  for (int r = 0; r < kHeight; ++r)
    for (int c = 0; c < kWidth; ++c) f.srcY[r][c] = 10;
  LumBlock fixed, current;
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) {
      fixed[i][j] = 11;
      current[i][j] = 11;
    }
  EXPECT_EQ(LumAddMotionError(coding.Dsp(), current, fixed, f, 2, 2, {0, 0}, kNoBound), 0);
  current[3][3] = 10;
  // The average is still 11 at the changed sample, so it alone contributes an error of 1.
  EXPECT_EQ(LumAddMotionError(coding.Dsp(), current, fixed, f, 2, 2, {0, 0}, kNoBound), 1);
}

// Row 0 differs by 100 in all, row 1 by 50, row 15 by 7: the full error is
// 157, and a bound is compared with the running sum after each row.
TEST_F(BlockTest, EarlyExitReturnsTheRunningSumAfterTheFirstRowAboveBest) {
  LumBlock ref;
  CopyLumBlock(coding.Dsp(), frame_.srcY, 2, 2, &ref);
  LumBlock current = ref;
  // The change goes toward the middle of the range so that the sample stays within 0 to 255: 127 +
  // 60 is 187 and 128 - 60 is 68. The absolute difference is therefore exactly the amount asked
  // for.
  auto shift = [&](int i, int j, int amount) {
    current[i][j] = ref[i][j] + (ref[i][j] < 128 ? amount : -amount);
  };
  // The two changes in row 0 sit at its first and last columns and add up to 100, so a sum that
  // missed either end would be caught.
  shift(0, 0, 60);
  shift(0, 15, 40);
  shift(1, 7, 50);
  shift(15, 9, 7);

  using ErrorFn = std::function<std::int32_t(std::int32_t)>;
  struct Fn {
    const char* name;
    ErrorFn error;
  };
  const Fn fns[] = {
      {"LumMotionError",
       [&](std::int32_t best) { return LumMotionError(coding.Dsp(), current, frame_, 2, 2, 0, 0, best); }},
      // Averaging the reference with itself leaves it unchanged.
      {"LumAddMotionError",
       [&](std::int32_t best) { return LumAddMotionError(coding.Dsp(), current, ref, frame_, 2, 2, {0, 0}, best); }},
      {"LumBlockMAD", [&](std::int32_t best) { return LumBlockMAD(coding.Dsp(), current, ref, best); }},
  };
  struct Case {
    std::int32_t best, result;
  };
  // The exit needs a sum strictly above the bound. With 99, row 0 already gives 100 and stops;
  // with 100, that sum only equals the bound, so the count goes on to 150. From 150 upward nothing
  // stops it before row 15 brings the full 157.
  const Case cases[] = {{0, 100},   {99, 100},  {100, 150}, {149, 150},
                        {150, 157}, {156, 157}, {157, 157}, {kNoBound, 157}};
  for (const Fn& fn : fns)
    for (const Case& c : cases) EXPECT_EQ(fn.error(c.best), c.result) << fn.name << " best " << c.best;
}

// ------------------------------------------------------------ 8x8 predictions

TEST_F(BlockTest, BlockPredictionInterpolatesFromThePlane) {
  // An 8 x 8 block has six positions along the 48-sample luminance side and three along the
  // 24-sample chrominance side.
  std::uniform_int_distribution<int> pos(0, 5), cpos(0, 2), vec(-9, 9);
  for (int trial = 0; trial < 600; ++trial) {
    const bool chroma = trial % 2 != 0;
    const Plane& plane = chroma ? frame_.srcCb : frame_.srcY;
    const Placement p{chroma ? cpos(rng_) : pos(rng_), chroma ? cpos(rng_) : pos(rng_), vec(rng_), vec(rng_)};
    // Placements that would read outside the plane are skipped and not replaced, so fewer than 600
    // trials may be compared.
    if (!Inside(8, plane.Width(), plane.Height(), p.by, p.bx, p.my, p.mx)) continue;
    SCOPED_TRACE(Describe(p) + (chroma ? " chroma" : " luma"));
    Block got;
    // The function is given a single plane and no picture record, so half-pixel samples have to be
    // interpolated from that plane itself.
    ComputeMotionBlock(coding.Dsp(), plane, p.by, p.bx, p.my, p.mx, &got);
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j)
        ASSERT_EQ(got[i][j], HalfPixel(plane, 8 * p.by + i, 8 * p.bx + j, p.my, p.mx));
  }
}

TEST_F(BlockTest, AddMotionBlockAddsWithoutClamping) {
  // Residuals this large push many sums outside 0 to 255, where clamping would be noticed.
  std::uniform_int_distribution<int> residual(-400, 400);
  for (const Placement p :
       {Placement{2, 2, -3, 5}, Placement{1, 3, 0, 0}, Placement{4, 1, 1, -1}, Placement{3, 3, -2, 3}}) {
    SCOPED_TRACE(Describe(p));
    Block r;
    for (int k = 0; k < 64; ++k) r.data()[k] = static_cast<std::int16_t>(residual(rng_));
    // For a sample of 10 the sum is 32777, which is stored as 32777 - 65536 = -32759. The expected
    // value goes through the same cast to 16 bits.
    r[0][0] = 32767;  // wraps at 16 bits
    Block sum = r;
    AddMotionBlock(coding.Dsp(), &sum, frame_.srcY, p.by, p.bx, p.my, p.mx);
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j)
        ASSERT_EQ(sum[i][j], static_cast<std::int16_t>(
                                 r[i][j] + HalfPixel(frame_.srcY, 8 * p.by + i, 8 * p.bx + j, p.my, p.mx)))
            << i << "," << j;
  }
}

// ------------------------------------------------------------ B predictions

TEST_F(BlockTest, BidirectionalPredictionsByMode) {
  PictureRecord future;
  // The generator has moved on since the fixture's picture was filled, so the two references hold
  // different samples and mixing them up shows.
  MakeFrame(&future, rng_);
  // The forward vector has a half step only vertically and the backward one in both directions, so
  // the two predictions need different interpolation.
  const int fmy = -3, fmx = 2, bmy = 1, bmx = -5;
  const LumBlock f = ExpectedLumPrediction(frame_, {2, 2, fmy, fmx});
  const LumBlock b = ExpectedLumPrediction(future, {2, 2, bmy, bmx});
  // Mode 0 takes the past reference alone, mode 1 the future one alone, and mode 2 averages the
  // two finished predictions, rounding halves up.
  for (const int mode : {0, 1, 2}) {
    LumBlock got;
    ComputeBMotionLumBlock(coding.Dsp(), {frame_, future}, 2, 2, {mode, {fmy, fmx}, {bmy, bmx}}, &got);
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 16; ++j) {
        const int want = mode == 0 ? f[i][j] : mode == 1 ? b[i][j] : (f[i][j] + b[i][j] + 1) >> 1;
        ASSERT_EQ(got[i][j], want) << "mode " << mode << " at " << i << "," << j;
      }
  }
  // 8x8: each kind reads its own plane of each reference.
  struct Kind {
    // Kind 0 selects the luminance plane, 2 the Cr plane and 3 the Cb plane.
    int kind;
    const Plane* past;
    const Plane* fut;
    int by, bx;
  };
  for (const Kind k : {Kind{0, &frame_.srcY, &future.srcY, 3, 2}, Kind{2, &frame_.srcCr, &future.srcCr, 1, 1},
                       Kind{3, &frame_.srcCb, &future.srcCb, 1, 1}})
    for (const int mode : {0, 1, 2}) {
      Block got;
      ComputeBMotionBlock(coding.Dsp(), {frame_, future}, k.by, k.bx, {mode, {fmy, fmx}, {bmy, bmx}}, &got, k.kind);
      for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
          // The vectors apply to the chrominance planes exactly as given. Unlike ComputeDiffDCTs,
          // this function does not halve them, so a caller has to pass vectors already scaled for
          // the plane.
          const int fv = HalfPixel(*k.past, 8 * k.by + i, 8 * k.bx + j, fmy, fmx);
          const int bv = HalfPixel(*k.fut, 8 * k.by + i, 8 * k.bx + j, bmy, bmx);
          const int want = mode == 0 ? fv : mode == 1 ? bv : (fv + bv + 1) >> 1;
          ASSERT_EQ(got[i][j], want) << "kind " << k.kind << " mode " << mode << " at " << i << "," << j;
        }
    }
}

TEST_F(BlockTest, InterpolatedBlockRoundsHalvesUp) {
  PictureRecord future;
  MakeFrame(&future, rng_);
  struct Case {
    int past, future, result;
  };
  // For 0 and 255 the result is 256 >> 1 = 128, which also shows that the sum must not be cut to 8
  // bits before the shift.
  for (const Case c : {Case{10, 11, 11}, Case{10, 12, 11}, Case{0, 255, 128}, Case{255, 255, 255}})
    for (const int kind : {0, 2, 3}) {
      Plane& p = kind == 0 ? frame_.srcY : kind == 2 ? frame_.srcCr : frame_.srcCb;
      Plane& q = kind == 0 ? future.srcY : kind == 2 ? future.srcCr : future.srcCb;
      // Constant planes interpolate to the same constant at any vector, so only the rounding of
      // the final average can affect the result.
      for (int r = 0; r < p.Height(); ++r)
        for (int col = 0; col < p.Width(); ++col) {
          p[r][col] = static_cast<std::uint8_t>(c.past);
          q[r][col] = static_cast<std::uint8_t>(c.future);
        }
      Block got;
      // Both vectors have half steps in both directions, so the interpolation really runs on
      // either side before the average.
      ComputeBMotionBlock(coding.Dsp(), {frame_, future}, 1, 1, {2, {1, -1}, {-1, 1}}, &got, kind);
      for (int k = 0; k < 64; ++k)
        ASSERT_EQ(got.data()[k], c.result) << c.past << "+" << c.future << " kind " << kind;
    }
}

// ------------------------------------------------------------ differences

TEST(DiffDct, ConstantDifferenceHasOnlyDc) {
  Block current, prediction;
  for (int k = 0; k < 64; ++k) {
    current.data()[k] = 130;
    prediction.data()[k] = 2;
  }
  // The coefficients replace the samples in the first block; the prediction is only read.
  ComputeDiffDCTBlock(dsp::Default(), &current, prediction);
  // The DC coefficient is the sum of the differences divided by 8: 64 * 128 / 8 = 1024. A flat
  // block has no other frequencies.
  EXPECT_EQ(current[0][0], 1024);  // 64 differences of 128
  for (int k = 1; k < 64; ++k) EXPECT_EQ(current.data()[k], 0) << k;
}

// The DCT of a source block minus a prediction given sample by sample.
Block DiffDct(const Plane& source, int by, int bx, const std::function<int(int, int)>& prediction) {
  Block b;
  // The difference is kept signed and unclamped, from -255 to 255, before it is transformed in
  // place.
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      b[i][j] = static_cast<std::int16_t>(source[8 * by + i][8 * bx + j] - prediction(i, j));
  ForwardDct(dsp::Default(), &b);
  return b;
}

bool SameBlock(const Block& a, const Block& b) {
  for (int k = 0; k < 64; ++k)
    if (a.data()[k] != b.data()[k]) return false;
  return true;
}

TEST_F(BlockTest, DiffDctsTransformEachSelectedBlock) {
  PictureRecord ref;
  MakeFrame(&ref, rng_);
  // The macroblock covers luminance blocks (2,4) to (3,5) and chrominance block (1,2). Both vector
  // parts are odd, so the luminance needs a half step each way, while the chrominance vector is (5
  // / 2, -7 / 2) = (2, -3).
  const int by = 2, bx = 4, my = 5, mx = -7;
  // Ties one pattern bit to the block it controls. The member pointers pick the coefficient array
  // and source plane within a picture record, while refPlane points directly at the reference
  // samples.
  struct Target {
    int bit;
    BlockArray PictureRecord::*array;
    const Plane PictureRecord::*source;
    const Plane* refPlane;
    int by, bx, my, mx;
  };
  const Target targets[] = {
      {0x20, &PictureRecord::lumDct, &PictureRecord::srcY, &ref.srcY, by, bx, my, mx},
      {0x10, &PictureRecord::lumDct, &PictureRecord::srcY, &ref.srcY, by, bx + 1, my, mx},
      {0x08, &PictureRecord::lumDct, &PictureRecord::srcY, &ref.srcY, by + 1, bx, my, mx},
      {0x04, &PictureRecord::lumDct, &PictureRecord::srcY, &ref.srcY, by + 1, bx + 1, my, mx},
      {0x02, &PictureRecord::cbDct, &PictureRecord::srcCb, &ref.srcCb, by / 2, bx / 2, my / 2, mx / 2},
      {0x01, &PictureRecord::crDct, &PictureRecord::srcCr, &ref.srcCr, by / 2, bx / 2, my / 2, mx / 2},
  };
  // The patterns take all six blocks, each block alone, two complementary mixes (0x21 and 0x1e
  // together make 63) and none.
  for (const int pattern : {63, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01, 0x21, 0x1e, 0}) {
    SCOPED_TRACE("pattern " + std::to_string(pattern));
    // Every pass must reload the blocks, because the call before it replaced the selected ones
    // with coefficients and an unselected block is expected to hold source samples.
    test::BlockifyWholePicture(coding, &frame_);
    ComputeDiffDCTs(coding.Dsp(), &frame_, ref, by, bx, my, mx, pattern);
    for (const Target& t : targets) {
      const Plane& src = frame_.*t.source;
      const Block& got = (frame_.*t.array)[t.by][t.bx];
      const Block want =
          (pattern & t.bit) ? DiffDct(src, t.by, t.bx,
                                      [&](int i, int j) {
                                        return HalfPixel(*t.refPlane, 8 * t.by + i, 8 * t.bx + j, t.my, t.mx);
                                      })
                            : [&] {  // untouched: still the source samples
                                Block b;
                                for (int i = 0; i < 8; ++i)
                                  for (int j = 0; j < 8; ++j) b[i][j] = src[8 * t.by + i][8 * t.bx + j];
                                return b;
                              }();
      EXPECT_TRUE(SameBlock(got, want)) << "bit " << t.bit;
    }
    // Blocks outside the macroblock keep their source samples.
    for (int r = 0; r < kHeight / 8; ++r)
      for (int c = 0; c < kWidth / 8; ++c) {
        if ((r == by || r == by + 1) && (c == bx || c == bx + 1)) continue;
        // Checking the first sample is enough to notice a transform here, though it does not
        // compare the rest of the block.
        EXPECT_EQ(frame_.lumDct[r][c][0][0], frame_.srcY[8 * r][8 * c]) << r << "," << c;
      }
  }
}

TEST_F(BlockTest, ChromaVectorIsHalvedTowardZero) {
  // (-3, 5) predicts chrominance with (-1, 2): half a pixel up, one whole
  // pixel right, i.e. the rounded mean of rows r - 1 and r at column c + 1.
  PictureRecord ref;
  MakeFrame(&ref, rng_);
  test::BlockifyWholePicture(coding, &frame_);
  // Pattern 0x03 selects only the two chrominance blocks. Luminance macroblock (2,2) corresponds
  // to chrominance block (1,1), whose first sample is (8,8).
  ComputeDiffDCTs(coding.Dsp(), &frame_, ref, 2, 2, -3, 5, 0x03);
  for (const bool blue : {true, false}) {
    const Plane& p = blue ? ref.srcCb : ref.srcCr;
    const Plane& src = blue ? frame_.srcCb : frame_.srcCr;
    const Block want = DiffDct(
        src, 1, 1, [&](int i, int j) { return (p[8 + i - 1][8 + j + 1] + p[8 + i][8 + j + 1] + 1) >> 1; });
    EXPECT_TRUE(SameBlock(blue ? frame_.cbDct[1][1] : frame_.crDct[1][1], want)) << (blue ? "Cb" : "Cr");
  }
  // More halvings: the chrominance vector each luminance vector gives.
  struct Case {
    int my, mx, cmy, cmx;
  };
  // Odd negative parts tell the two roundings apart: -1 must give 0 and -3 must give -1, where
  // rounding down would give -1 and -2.
  for (const Case c : {Case{3, -3, 1, -1}, Case{-4, 4, -2, 2}, Case{-1, 1, 0, 0}, Case{7, -8, 3, -4}}) {
    test::BlockifyWholePicture(coding, &frame_);
    ComputeDiffDCTs(coding.Dsp(), &frame_, ref, 2, 2, c.my, c.mx, 0x01);
    const Block want = DiffDct(
        frame_.srcCr, 1, 1, [&](int i, int j) { return HalfPixel(ref.srcCr, 8 + i, 8 + j, c.cmy, c.cmx); });
    EXPECT_TRUE(SameBlock(frame_.crDct[1][1], want)) << "vector (" << c.my << "," << c.mx << ")";
  }
}

// ------------------------------------------------------------ storing

TEST_F(BlockTest, BlockToDataClampsToSampleRange) {
  struct Case {
    int value, stored;
  };
  // The values include both limits of a 16-bit sample, those just outside 0 to 255 and those on
  // its edges. There are eight, so each row of the block holds the whole set once.
  const Case cases[] = {{-7, 0},    {256, 255},  {128, 128},   {0, 0},
                        {255, 255}, {-32768, 0}, {32767, 255}, {1, 1}};
  Block b;
  for (int k = 0; k < 64; ++k) b.data()[k] = static_cast<std::int16_t>(cases[k % 8].value);
  Plane plane;
  plane.Allocate(kWidth, kHeight);
  // The fill value 77 is not among the stored results, so a write outside the block, or a sample
  // left unwritten inside it, is noticed.
  for (int r = 0; r < kHeight; ++r)
    for (int c = 0; c < kWidth; ++c) plane[r][c] = 77;
  BlockToData(coding.Dsp(), &plane, b, 1, 2);
  for (int r = 0; r < kHeight; ++r)
    for (int c = 0; c < kWidth; ++c) {
      // Block (1,2) means row first: rows 8 to 15 and columns 16 to 23.
      const bool inside = r >= 8 && r < 16 && c >= 16 && c < 24;
      const int want = inside ? cases[((r - 8) * 8 + (c - 16)) % 8].stored : 77;
      ASSERT_EQ(plane[r][c], want) << r << "," << c;
    }
}

TEST_F(BlockTest, BlockifyAndCopyTakeSourceSamples) {
  test::BlockifyWholePicture(coding, &frame_);
  for (int r = 0; r < kHeight / 8; ++r)
    for (int c = 0; c < kWidth / 8; ++c)
      for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) ASSERT_EQ(frame_.lumDct[r][c][i][j], frame_.srcY[8 * r + i][8 * c + j]);
  // Chrominance has half the samples each way, so one 8 x 8 block of each colour covers the area
  // of four luminance blocks.
  for (int r = 0; r < kHeight / 16; ++r)
    for (int c = 0; c < kWidth / 16; ++c)
      for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
          ASSERT_EQ(frame_.crDct[r][c][i][j], frame_.srcCr[8 * r + i][8 * c + j]);
          ASSERT_EQ(frame_.cbDct[r][c][i][j], frame_.srcCb[8 * r + i][8 * c + j]);
        }
  LumBlock lum;
  CopyLumBlock(coding.Dsp(), frame_.srcY, 2, 4, &lum);
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) ASSERT_EQ(lum[i][j], frame_.srcY[16 + i][32 + j]);
}

TEST(Blockify, FollowsTheCodedFrameSize) {
  // A 40 x 20 movie codes as 32 x 16: two macroblocks side by side.
  const Coding coding = MakeCoding(Config{}, 40, 20);
  // Each side is cut down to a multiple of 16, so 8 columns and 4 rows of the movie are left out.
  ASSERT_EQ(coding.width, 32);
  ASSERT_EQ(coding.height, 16);
  PictureRecord f;
  f.srcY.Allocate(32, 16);
  f.srcCr.Allocate(16, 8);
  f.srcCb.Allocate(16, 8);
  // The largest value is 15 * 5 + 31 = 106, so nothing wraps and the expected numbers can be
  // worked out by hand.
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 32; ++c) f.srcY[r][c] = static_cast<std::uint8_t>(r * 5 + c);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 16; ++c) {
      // Cr changes only along columns and Cb only along rows, with ranges that do not meet, so
      // swapped planes or swapped indices give a wrong value.
      f.srcCr[r][c] = static_cast<std::uint8_t>(200 + c);
      f.srcCb[r][c] = static_cast<std::uint8_t>(100 + r);
    }
  // Block arrays are sized in blocks, width first, but indexed row first: four across and two down
  // for luminance.
  f.lumDct.Allocate(4, 2);
  f.crDct.Allocate(2, 1);
  f.cbDct.Allocate(2, 1);
  test::BlockifyWholePicture(coding, &f);
  EXPECT_EQ(f.lumDct[1][3][7][7], 15 * 5 + 31);
  EXPECT_EQ(f.lumDct[1][0][0][0], 8 * 5);
  // Block row 0, block column 2, then row 1 and column 3 inside the block lead to sample (1, 2 * 8
  // + 3) = (1,19).
  EXPECT_EQ(f.lumDct[0][2][1][3], 1 * 5 + 19);
  // Chrominance block (0,1) at inner position (3,2) is sample (3,10), so Cr is 200 + 10 and Cb is
  // 100 + 3.
  EXPECT_EQ(f.crDct[0][1][3][2], 210);
  EXPECT_EQ(f.cbDct[0][1][3][2], 103);
}

}  // namespace
}  // namespace reelcast
