#include "picture/p_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bitstream/idct.h"
#include "bitstream/fdct.h"
#include "bitstream/coefficients.h"
#include "core/types.h"
#include "library/settings.h"
#include "motion/block.h"
#include "picture/i_picture.h"
#include "core/picture_record.h"
#include "tests/picture_support.h"
#include "tests/support.h"

namespace reelcast {
namespace {

using test::BitsOf;
using test::Flat;
using test::PadToByte;
using test::PictureSettings;
using test::PictureStart;

// macroblock_address_increment codes for the increments the tests use, with
// the escape for those above 33.
std::string AddressIncrement(int increment) {
  static const char* const codes[] = {"",      "1",      "011",     "010",    "0011",
                                      "0010",  "00011",  "00010",   "0000111", "0000110"};
  std::string bits;
  while (increment > 33) {
    bits += "00000001000";
    increment -= 33;
  }
  return bits + codes[increment];
}

// ---------------------------------------------------------------------------
// Differential motion vector coding

struct MotionCodeCase {
  int rangePixels;  // picks fCode: 7 gives 1, 8 gives 2, 16 gives 3
  int predictor;
  int vector;
  int code;
  int residual;
};

class MotionCodeTest : public ::testing::TestWithParam<MotionCodeCase> {};

TEST_P(MotionCodeTest, CodesTheWrappedDifferenceAndKeepsTheVector) {
  const MotionCodeCase& c = GetParam();
  PictureSettings s;
  s.rangePixels = c.rangePixels;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  int predictor = c.predictor;
  int code = 99;
  int residual = 99;
  ComputeMotionCode(coding, c.vector, &predictor, &code, &residual);
  EXPECT_EQ(code, c.code);
  EXPECT_EQ(residual, c.residual);
  EXPECT_EQ(predictor, c.vector);
}

INSTANTIATE_TEST_SUITE_P(
    FCode1, MotionCodeTest,
    ::testing::Values(MotionCodeCase{7, 10, -10, 12, 0},  // d = -20 wraps to 12
                      MotionCodeCase{7, 0, 15, 15, 0}, MotionCodeCase{7, 0, 16, -16, 0},
                      MotionCodeCase{7, 0, -16, -16, 0}, MotionCodeCase{7, 0, -17, 15, 0},
                      MotionCodeCase{7, 5, 5, 0, 0}, MotionCodeCase{7, -3, 4, 7, 0}));

INSTANTIATE_TEST_SUITE_P(
    FCode2, MotionCodeTest,
    ::testing::Values(MotionCodeCase{8, 0, 0, 0, 1},  // residual f - 1, never written with code 0
                      MotionCodeCase{8, 0, 1, 1, 0},
                      MotionCodeCase{8, 0, 2, 1, 1}, MotionCodeCase{8, 0, 3, 2, 0},
                      MotionCodeCase{8, 0, 4, 2, 1}, MotionCodeCase{8, 0, -1, -1, 0},
                      MotionCodeCase{8, 0, -2, -1, 1}, MotionCodeCase{8, 0, -3, -2, 0},
                      MotionCodeCase{8, 0, -4, -2, 1}, MotionCodeCase{8, 0, 31, 16, 0},
                      MotionCodeCase{8, 0, 32, -16, 1},   // wraps to -32
                      MotionCodeCase{8, 0, -32, -16, 1},  // the lowest difference, kept
                      MotionCodeCase{8, 0, -33, 16, 0},   // wraps to 31
                      MotionCodeCase{8, 20, -20, 12, 1},  // -40 wraps to 24
                      MotionCodeCase{8, 7, 10, 2, 0}));

INSTANTIATE_TEST_SUITE_P(FCode3, MotionCodeTest,
                         ::testing::Values(MotionCodeCase{16, 0, 5, 2, 0},
                                           MotionCodeCase{16, 0, 8, 2, 3},
                                           MotionCodeCase{16, 0, -5, -2, 0},
                                           MotionCodeCase{16, 0, -8, -2, 3}));

// ---------------------------------------------------------------------------
// Decisions on one macroblock

class PMacroblockTest : public ::testing::Test {
 protected:
};

// A 32 x 32 past picture of flat 100 whose first column (0) and column 16
// differ, over rows 0 to 15, by the given totals: the first counts in the
// zero vector's error of the top-left macroblock, the second in that of the
// vector (0, 2), one pixel to the right.
PictureRecord* PastWithColumnErrors(test::PictureBench& bench_, int zeroError, int shiftedError) {
  const Coding& coding = bench_.coding();
  auto spread = [](int total, int y) {
    // Up to 155 per sample, first rows first.
    const int before = std::min(total, 155 * y);
    return std::min(total - before, 155);
  };
  PictureRecord* past = bench_.MakePicture(0, 'i', [&](int y, int x) {
    if (y >= 16) return 100;
    if (x == 0) return 100 + spread(zeroError, y);
    if (x == 16) return 100 + spread(shiftedError, y);
    return 100;
  });
  ComputeHalfPixelData(coding, past);
  return past;
}

LumBlock FlatLumBlock(int value) {
  LumBlock block;
  for (auto& row : block.v) std::fill(std::begin(row), std::end(row), value);
  return block;
}

TEST_F(PMacroblockTest, ZeroMotionIsSufficientUpToAnErrorOf256) {
  PictureSettings s;
  s.width = 32;
  s.height = 32;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  const LumBlock current = FlatLumBlock(100);
  for (const auto& [error, sufficient] : {std::pair{0, 1}, {255, 1}, {256, 1}, {257, 0}, {700, 0}}) {
    PictureRecord* past = PastWithColumnErrors(bench_, error, 0);
    std::int32_t zeroError = 0;
    EXPECT_EQ(ZeroMotionSufficient(coding, current, *past, 0, 0, &zeroError) != 0, sufficient != 0)
        << error;
    EXPECT_EQ(zeroError, error);
    bench_.pool().Give(past);
  }
}

struct BetterCase {
  int zeroError;
  int searchedError;
  bool zeroWins;
};

class ZeroMotionBetterTest : public PMacroblockTest,
                             public ::testing::WithParamInterface<BetterCase> {};

TEST_P(ZeroMotionBetterTest, TiesGoToTheZeroVector) {
  const BetterCase& c = GetParam();
  PictureSettings s;
  s.width = 32;
  s.height = 32;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  const LumBlock current = FlatLumBlock(100);
  PictureRecord* past = PastWithColumnErrors(bench_, c.zeroError, c.searchedError);
  std::int32_t zeroError = 0;
  ZeroMotionSufficient(coding, current, *past, 0, 0, &zeroError);  // the zero vector's error
  EXPECT_EQ(ZeroMotionBetter(coding, current, *past, 0, 0, 0, 2, zeroError), c.zeroWins);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ZeroMotionBetterTest,
    ::testing::Values(BetterCase{700, 350, true}, BetterCase{700, 351, true},
                      BetterCase{700, 349, false}, BetterCase{1000, 910, true},
                      BetterCase{1000, 909, false},
                      // Below 768 half the zero error decides, from 768 on ten
                      // elevenths of it.
                      BetterCase{767, 600, true}, BetterCase{768, 600, false},
                      BetterCase{768, 699, true}, BetterCase{768, 698, false}));

struct IntraCase {
  const char* name;
  // The current block is flat 100 with `bright` samples of brightValue; the
  // prediction adds 8 to every sample and `extra` more to the first one.
  int bright;
  int brightValue;
  int extra;
  bool intra;
};

class DoIntraCodeTest : public PMacroblockTest, public ::testing::WithParamInterface<IntraCase> {};

TEST_P(DoIntraCodeTest, IntraWhenTheErrorExceeds64AndTheVariance) {
  const IntraCase& c = GetParam();
  PictureSettings s;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  auto currentSample = [&](int y, int x) { return y * 16 + x < c.bright ? c.brightValue : 100; };
  LumBlock current;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) current[y][x] = currentSample(y, x);
  }
  PictureRecord* past = bench_.MakePicture(0, 'i', [&](int y, int x) {
    return currentSample(y, x) + 8 + (y == 0 && x == 0 ? c.extra : 0);
  });
  ComputeHalfPixelData(coding, past);
  EXPECT_EQ(DoIntraCode(coding, current, *past, 0, 0, 0, 0), c.intra);
}

// mse 64: 256 errors of 8. mse 65: 255 errors of 8 and one of 18 (16644).
// var 65: three samples of 125; var 66: one sample of 164.
INSTANTIATE_TEST_SUITE_P(
    Blocks, DoIntraCodeTest,
    ::testing::Values(IntraCase{"mse64_flat", 0, 100, 0, false},
                      IntraCase{"mse64_var65", 3, 125, 0, false},
                      IntraCase{"mse65_flat", 0, 100, 10, true},
                      IntraCase{"mse65_var65", 3, 125, 10, true},
                      IntraCase{"mse65_var66", 1, 164, 10, false}),
    [](const ::testing::TestParamInfo<IntraCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Half-pixel planes

TEST_F(PMacroblockTest, HalfPixelPlanesRoundAveragesUp) {
  PictureSettings s;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  PictureRecord* frame = bench_.MakePicture(0, 'i', [](int y, int x) { return 10 * y + x % 2; });
  ComputeHalfPixelData(coding, frame);
  ASSERT_EQ(frame->halfH.Height(), 16);
  ASSERT_EQ(frame->halfH.Width(), 15);
  ASSERT_EQ(frame->halfV.Height(), 15);
  ASSERT_EQ(frame->halfV.Width(), 16);
  ASSERT_EQ(frame->halfHV.Height(), 15);
  ASSERT_EQ(frame->halfHV.Width(), 15);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      if (x < 15) {
        ASSERT_EQ(frame->halfH[y][x], 10 * y + 1) << y << "," << x;
      }
      if (y < 15) {
        ASSERT_EQ(frame->halfV[y][x], 10 * y + 5 + x % 2) << y << "," << x;
      }
      if (x < 15 && y < 15) {
        ASSERT_EQ(frame->halfHV[y][x], 10 * y + 6) << y << "," << x;
      }
    }
  }
}

TEST_F(PMacroblockTest, HalfPixelPlanesComeFromTheReferencePlanes) {
  PictureSettings s;
  s.reference = "DECODED";
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  PictureRecord* frame = bench_.MakePicture(0, 'i', Flat(0));
  AllocateReconstruction(coding, frame, true);
  test::FillPlane(&frame->recY, [](int y, int x) { return y + 2 * x; });
  ComputeHalfPixelData(coding, frame);
  EXPECT_EQ(frame->halfH[3][4], (3 + 8 + 3 + 10 + 1) >> 1);
  EXPECT_EQ(frame->halfV[3][4], (3 + 8 + 4 + 8 + 1) >> 1);
  EXPECT_EQ(frame->halfHV[3][4], (11 + 13 + 12 + 14 + 2) >> 2);
}

// ---------------------------------------------------------------------------
// Whole P pictures

class PPictureTest : public ::testing::Test {
 protected:
};

// A forced macroblock against a zero predictor: motion compensated, nothing
// coded, both motion codes 0.
std::string Forced(int increment) { return AddressIncrement(increment) + "001" "1" "1"; }

struct ForcedCase {
  int width, height, slices;
  std::vector<int> forced;  // indices of the forced macroblocks; the rest are skipped
};

class PPictureForcedTest : public PPictureTest, public ::testing::WithParamInterface<ForcedCase> {};

TEST_P(PPictureForcedTest, UnchangedPictureSkipsAllButTheSliceEnds) {
  const ForcedCase& c = GetParam();
  PictureSettings s;
  s.width = c.width;
  s.height = c.height;
  s.slices = c.slices;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  PictureRecord* past = bench_.MakePicture(0, 'i', [](int y, int x) { return test::Texture(11, y, x); });
  PictureRecord* current = bench_.MakePicture(1, 'p', [](int y, int x) { return test::Texture(11, y, x); });
  const std::string bits = BitsOf([&](BitBuffer* bb) { ComputeHalfPixelData(coding, past);
    CodePPicture({coding, bb, current, past}); });
  std::string expected = PictureStart(coding, PictureType::kP, 1, s.qscaleP);
  int previous = -1;
  for (int index : c.forced) {
    expected += Forced(index - previous);
    previous = index;
  }
  EXPECT_EQ(bits, PadToByte(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Slices, PPictureForcedTest,
    ::testing::Values(ForcedCase{16, 16, 1, {0}}, ForcedCase{48, 48, 1, {0, 8}},
                      ForcedCase{48, 48, 2, {0, 3, 4, 7, 8}},  // four macroblocks a slice
                      ForcedCase{48, 32, 9, {0, 1, 2, 3, 4, 5}},
                      // 40 skipped macroblocks: address increment 41, one escape
                      ForcedCase{112, 96, 1, {0, 41}}));

// The past picture: flat 128 around a noise rectangle at rows 16 to 47 and
// columns 16 to 51, its samples at least 38 away from 128. The current one:
// the same moved 2 rows down and 3 columns right, so that every macroblock
// that shows some noise has a large zero-vector error.
int ShiftPast(int y, int x) {
  if (y < 16 || y >= 48 || x < 16 || x >= 52) return 128;
  const int t = test::Texture(21, y, x);
  return t % 2 ? 30 + t % 60 : 170 + t % 60;
}
int ShiftCurrent(int y, int x) { return y >= 2 && x >= 3 ? ShiftPast(y - 2, x - 3) : 128; }

// Macroblock (1, 2) of the current picture made flat 250, which nothing in
// the past picture predicts.
int ShiftCurrentWithIntra(int y, int x) {
  return y >= 16 && y < 32 && x >= 32 && x < 48 ? 250 : ShiftCurrent(y, x);
}

// Motion compensated, nothing coded, vector (-4, -6): full codes against a
// zero predictor (codes -3 and -2, residuals 1), or no difference.
const std::string kMovedFull = std::string("001") + "00011" "1" "0011" "1";
const std::string kMovedSame = std::string("001") + "1" "1";

// A forced macroblock right after one moved by (-4, -6): the zero vector is
// coded against that predictor (codes +2 and +3, residuals 1).
const std::string kForcedAfterMoved = std::string("001") + "00010" "1" "0010" "1";

// With four macroblocks a slice, the flat macroblocks 3, 4, 8 and 12 end or
// start a slice and may not be skipped; 8 and 12 follow a moved macroblock.
std::string ShiftedPictureMacroblocks(bool withIntra, bool fourSlices = false) {
  std::string bits = Forced(1);                             // 0: flat, first of the slice
  if (fourSlices) {
    bits += Forced(3) + Forced(1) + "1" + kMovedFull;       // 1, 2 skipped; 3, 4 forced; 5
  } else {
    bits += AddressIncrement(5) + kMovedFull;               // 1 to 4 flat, skipped; 5
  }
  if (withIntra) {
    // Intra after an inter macroblock: luminance DC 250 from 128; then the
    // next vector is coded in full again.
    bits += "1" "00011" "111110" "1111010" "10" "10010" "10010" "10010" "0010" "0010";
    bits += "1" + kMovedFull;
  } else {
    bits += "1" + kMovedSame + "1" + kMovedSame;            // 6, 7
  }
  for (int row = 0; row < 2; ++row) {                       // 8 to 11, then 12 to 15
    if (fourSlices) {
      bits += "1" + kForcedAfterMoved + "1" + kMovedFull;
    } else {
      bits += AddressIncrement(2) + kMovedFull;
    }
    bits += "1" + kMovedSame + "1" + kMovedSame;
  }
  return bits;
}

struct ShiftCase {
  const char* name;
  const char* psearch;
  bool withIntra;
  bool fourSlices;
};

class PPictureShiftTest : public PPictureTest, public ::testing::WithParamInterface<ShiftCase> {};

TEST_P(PPictureShiftTest, MovedPictureCarriesTheKnownVector) {
  const ShiftCase& c = GetParam();
  PictureSettings s;
  s.width = 64;
  s.height = 64;
  s.psearch = c.psearch;
  if (c.fourSlices) s.slices = 4;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  ASSERT_EQ(coding.config.fCode, 2);
  PictureRecord* past = bench_.MakePicture(0, 'i', ShiftPast);
  PictureRecord* current = bench_.MakePicture(3, 'p', c.withIntra ? ShiftCurrentWithIntra : ShiftCurrent);
  const std::string bits = BitsOf([&](BitBuffer* bb) { ComputeHalfPixelData(coding, past);
    CodePPicture({coding, bb, current, past}); });
  EXPECT_EQ(bits,
            PadToByte(PictureStart(coding, PictureType::kP, 3, s.qscaleP) +
                      ShiftedPictureMacroblocks(c.withIntra, c.fourSlices)));
  EXPECT_FALSE(current->recY.Allocated());
}

INSTANTIATE_TEST_SUITE_P(Searches, PPictureShiftTest,
                         ::testing::Values(ShiftCase{"exhaustive", "EXHAUSTIVE", false, false},
                                           ShiftCase{"subsample", "SUBSAMPLE", false, false},
                                           ShiftCase{"exhaustive_intra", "EXHAUSTIVE", true, false},
                                           ShiftCase{"four_slices", "EXHAUSTIVE", false, true}),
                         [](const ::testing::TestParamInfo<ShiftCase>& info) {
                           return info.param.name;
                         });

TEST_F(PPictureTest, DecodedReferenceIsWhatTheStreamDecodesTo) {
  PictureSettings s;
  s.width = 64;
  s.height = 64;
  s.reference = "DECODED";
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  PictureRecord* past = bench_.MakePicture(0, 'i', ShiftPast);
  test::MakeDecodedCopy(coding, past);
  PictureRecord* current = bench_.MakePicture(3, 'p', ShiftCurrent);
  const std::string bits = BitsOf([&](BitBuffer* bb) { ComputeHalfPixelData(coding, past);
    CodePPicture({coding, bb, current, past}); });
  EXPECT_EQ(bits,
            PadToByte(PictureStart(coding, PictureType::kP, 3, s.qscaleP) + ShiftedPictureMacroblocks(false)));
  ASSERT_TRUE(current->recY.Allocated());
  EXPECT_EQ(current->refY, &current->recY);
  // Moved macroblocks are predicted exactly, skipped ones are the past picture.
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) ASSERT_EQ(current->recY[y][x], ShiftCurrent(y, x)) << y << "," << x;
  }
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) ASSERT_EQ(current->recCb[y][x], 128) << y << "," << x;
  }
  // The forced first macroblock copies the reference: nothing is added.
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) ASSERT_EQ(current->recCr[y][x], 128) << y << "," << x;
  }
}

TEST_F(PPictureTest, ConsecutiveIntraMacroblocksChainTheirPredictors) {
  PictureSettings s;
  s.width = 48;
  s.height = 16;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  PictureRecord* past = bench_.MakePicture(0, 'i', Flat(0));
  PictureRecord* current = bench_.MakePicture(1, 'p', Flat(200));
  const std::string bits = BitsOf([&](BitBuffer* bb) { ComputeHalfPixelData(coding, past);
    CodePPicture({coding, bb, current, past}); });
  const std::string rest = "10010" "10010" "10010" "0010" "0010";  // no DC difference left
  std::string expected = PictureStart(coding, PictureType::kP, 1, s.qscaleP);
  expected += "1" "00011" "111110" "1001000" "10" + rest;  // 200: +72 from 128
  expected += "1" "00011" "10010" + rest;
  expected += "1" "00011" "10010" + rest;
  EXPECT_EQ(bits, PadToByte(expected));
}

TEST_F(PPictureTest, IntraAfterAnInterMacroblockStartsFrom128) {
  PictureSettings s;
  s.width = 48;
  s.height = 16;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  PictureRecord* past = bench_.MakePicture(0, 'i', Flat(0));
  // Macroblock 1 matches the past picture and is skipped.
  PictureRecord* current = bench_.MakePicture(1, 'p', [](int, int x) { return x >= 16 && x < 32 ? 0 : 200; });
  const std::string bits = BitsOf([&](BitBuffer* bb) { ComputeHalfPixelData(coding, past);
    CodePPicture({coding, bb, current, past}); });
  const std::string intra = std::string("00011") + "111110" "1001000" "10" "10010" "10010" "10010" "0010" "0010";
  EXPECT_EQ(bits, PadToByte(PictureStart(coding, PictureType::kP, 1, s.qscaleP) + "1" + intra + "011" + intra));
}

TEST_F(PPictureTest, IntraMacroblocksAreReconstructed) {
  PictureSettings s;
  s.width = 48;
  s.height = 32;
  s.reference = "DECODED";
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  PictureRecord* past = bench_.MakePicture(0, 'i', Flat(0), Flat(0), Flat(0));
  test::MakeDecodedCopy(coding, past);
  // Nothing in a black picture predicts these flat blocks, which decode
  // without loss.
  auto lum = [](int y, int x) { return test::BlockPattern(8, y, x); };
  auto cb = [](int y, int x) { return test::BlockPattern(9, y, x); };
  auto cr = [](int y, int x) { return test::BlockPattern(10, y, x); };
  PictureRecord* current = bench_.MakePicture(1, 'p', lum, cb, cr);
  const std::string bits = BitsOf([&](BitBuffer* bb) { ComputeHalfPixelData(coding, past);
    CodePPicture({coding, bb, current, past}); });
  // Every macroblock is intra: type 00011 after an address increment of 1.
  const std::string start = PictureStart(coding, PictureType::kP, 1, s.qscaleP);
  ASSERT_GT(bits.size(), start.size() + 6);
  EXPECT_EQ(bits.substr(start.size(), 6), "100011");
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 48; ++x) ASSERT_EQ(current->recY[y][x], lum(y, x)) << y << "," << x;
  }
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 24; ++x) {
      ASSERT_EQ(current->recCb[y][x], cb(y, x)) << y << "," << x;
      ASSERT_EQ(current->recCr[y][x], cr(y, x)) << y << "," << x;
    }
  }
}

TEST_F(PPictureTest, ReconstructionUsesTheLevelsAsWritten) {
  PictureSettings s;
  s.reference = "DECODED";
  s.qscaleP = 1;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  // Sharp edges predicted by softer ones: inter, with differences of 100
  // whose transform quantizes to levels above 255 at scale 1.
  PictureRecord* past = bench_.MakePicture(0, 'i', [](int, int x) { return x % 8 < 4 ? 100 : 155; });
  test::MakeDecodedCopy(coding, past);
  PictureRecord* current = bench_.MakePicture(1, 'p', [](int, int x) { return x % 8 < 4 ? 0 : 255; });
  test::BytesOf([&](BitBuffer* bb) { ComputeHalfPixelData(coding, past);
    CodePPicture({coding, bb, current, past}); });
  bool beyond = false;
  for (int by = 0; by < 2; ++by) {
    for (int bx = 0; bx < 2; ++bx) {
      Block block;
      for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
          block[i][j] = current->srcY[8 * by + i][8 * bx + j] - past->recY[8 * by + i][8 * bx + j];
        }
      }
      ForwardDct(coding.Dsp(), &block);
      ZigBlock zig;
      Quantize(coding.Dsp(), &block, &zig, 1, 0);
      for (int i = 0; i < 64; ++i) {
        if (std::abs(block.data()[dsp::kZigzag[i]] / 2) > 255) beyond = true;
        zig[i] = static_cast<std::int16_t>(std::clamp<int>(zig[i], -255, 255));
      }
      Block decoded;
      Dequantize(coding.Dsp(), &zig, &decoded, 1, 0);
      InverseDct(&decoded);
      for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
          const int expected =
              std::clamp<int>(decoded[i][j] + past->recY[8 * by + i][8 * bx + j], 0, 255);
          ASSERT_EQ(current->recY[8 * by + i][8 * bx + j], expected) << by << "," << bx;
        }
      }
    }
  }
  EXPECT_TRUE(beyond) << "the differences should need levels beyond 255";
}

// Flat 8 x 8 blocks, then the same with every macroblock but those of the
// first column moved 16 pixels right, and some blocks brightened by 4: zero
// vectors (forced, skipped or coded), the vector (0, -32), and residuals of a
// DC level alone, which any decoder's inverse transform rebuilds to within
// one of ours.
int BlocksBefore(int y, int x) { return test::BlockPattern(3, y, x); }
int BlocksAfter(int y, int x) {
  const int v = x < 16 ? BlocksBefore(y, x) : BlocksBefore(y, x - 16);
  const int macroblock = (y / 16) * 4 + x / 16;
  const bool brightened = macroblock % 3 == 1 && y % 16 < 8 && x % 16 < 8;
  return brightened ? v + 4 : v;
}
int ChromaBefore(int y, int x) { return test::BlockPattern(4, y, x); }
int ChromaAfter(int y, int x) { return x < 8 ? ChromaBefore(y, x) : ChromaBefore(y, x - 8); }

// With either decisions: the ones by rate choose skips, patterns, vectors
// and intra macroblocks of their own, and code levels chosen by rate.
TEST_F(PPictureTest, OutsideDecoderRebuildsTheReferences) {
  RC_NEED_TOOL(test::DecoderAvailable(), "ffmpeg");
  for (const char* decisions : {"CLASSIC", "RD"}) {
  SCOPED_TRACE(decisions);
  PictureSettings s;
  s.width = 64;
  s.height = 48;
  s.reference = "DECODED";
  s.decisions = decisions;
  s.rangePixels = 16;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  PictureRecord* intra = bench_.MakePicture(0, 'i', BlocksBefore, ChromaBefore, Flat(150));
  PictureRecord* predicted = bench_.MakePicture(1, 'p', BlocksAfter, ChromaAfter, Flat(150));
  const auto stream = test::StreamOf(coding, [&](BitBuffer* bb) {
    CodeIPicture({coding, bb, intra});
    ComputeHalfPixelData(coding, intra);
    CodePPicture({coding, bb, predicted, intra});
  });
  const auto pictures = test::DecodeStream(stream, 64, 48);
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(test::MaxDifference(intra->recY, pictures[0].y), 0);
  EXPECT_LE(test::MaxDifference(predicted->recY, pictures[1].y), 1);
  EXPECT_LE(test::MaxDifference(predicted->recCb, pictures[1].cb), 1);
  // Includes the Cr coefficient of the forced first macroblock.
  EXPECT_LE(test::MaxDifference(predicted->recCr, pictures[1].cr), 1);
  }
}

}  // namespace
}  // namespace reelcast
