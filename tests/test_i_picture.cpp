/*
 * Checks the coding of intra pictures from the smallest part up: DC differences and slice sizes
 * first, then whole pictures against bit strings put together by hand, then the decoded reference
 * planes. A picture test fills in the settings, builds a PictureBench from them, makes a frame
 * from functions of (y, x) and passes it with the bench's Coding to CodeIPicture. That call has
 * two results, the bits it writes and the reference planes it leaves in the frame, and a test may
 * look at either. With the reference set to "DECODED" those planes are compared with a rebuild
 * made here or with the pictures of an outside decoder.
 */
#include "picture/i_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "bitstream/idct.h"
#include "bitstream/fdct.h"
#include "bitstream/coefficients.h"
#include "core/types.h"
#include "library/settings.h"
#include "motion/block.h"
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

// ---------------------------------------------------------------------------
// Intra DC coding

struct DcCase {
  bool luminance;
  int dc;
  int predictor;
  // The size code, then as many bits as the size says. A negative difference d of size n is
  // written as d + 2^n - 1: for -3 the size is 2, its luminance code is 01, and -3 + 3 = 0 gives
  // 00, together 0100.
  const char* bits;
  // Differs from dc only when the difference was clamped: it is the old predictor plus the
  // difference really written.
  int predictorAfter;
};

class DcCodingTest : public ::testing::TestWithParam<DcCase> {};

TEST_P(DcCodingTest, WritesSizeCodeAndDifferenceAndAdvancesPredictor) {
  const DcCase& c = GetParam();
  int predictor = c.predictor;
  const std::string bits = BitsOf([&](BitBuffer* bb) {
    // Luminance and chrominance have size codes of their own, so the same difference gives
    // different bits: no difference is 100 for luminance and 00 for chrominance.
    if (c.luminance) {
      EncodeYDC(c.dc, &predictor, bb);
    } else {
      EncodeCDC(c.dc, &predictor, bb);
    }
  });
  EXPECT_EQ(bits, c.bits);
  EXPECT_EQ(predictor, c.predictorAfter);
}

// The rows go through the sizes 0 to 8 with both signs near the low end, then past the limit. In
// the last one 0 - 300 = -300 is written as -255, so the predictor becomes 300 - 255 = 45 and not
// 0.
INSTANTIATE_TEST_SUITE_P(
    Luminance, DcCodingTest,
    ::testing::Values(DcCase{true, 128, 128, "100", 128},        // size 0
                      DcCase{true, 127, 128, "000", 127},        // -1
                      DcCase{true, 129, 128, "001", 129},        // +1
                      DcCase{true, 130, 128, "0110", 130},       // +2
                      DcCase{true, 126, 128, "0101", 126},       // -2
                      DcCase{true, 125, 128, "0100", 125},       // -3
                      DcCase{true, 135, 128, "101111", 135},     // +7, size 3
                      DcCase{true, 120, 128, "1100111", 120},    // -8, size 4
                      DcCase{true, 144, 128, "111010000", 144},  // +16, size 5
                      DcCase{true, 160, 128, "11110100000", 160},
                      DcCase{true, 255, 128, "1111101111111", 255},    // +127, size 7
                      DcCase{true, 255, 0, "111111011111111", 255},    // +255, size 8
                      DcCase{true, 0, 255, "111111000000000", 0},      // -255
                      DcCase{true, 428, 128, "111111011111111", 383},  // +300 clamps to +255
                      DcCase{true, 0, 300, "111111000000000", 45}));   // -300 clamps to -255

// For -128 the size is 8, the chrominance code is 11111110, and -128 + 255 = 127 gives 01111111.
INSTANTIATE_TEST_SUITE_P(
    Chrominance, DcCodingTest,
    ::testing::Values(DcCase{false, 128, 128, "00", 128},            // size 0
                      DcCase{false, 129, 128, "011", 129},           // +1
                      DcCase{false, 127, 128, "010", 127},           // -1
                      DcCase{false, 131, 128, "1011", 131},          // +3, size 2
                      DcCase{false, 100, 128, "1111000011", 100},    // -28, size 5
                      DcCase{false, 160, 128, "111110100000", 160},  // +32, size 6
                      DcCase{false, 0, 128, "1111111001111111", 0},  // -128, size 8
                      DcCase{false, 255, 0, "1111111011111111", 255},
                      DcCase{false, 428, 128, "1111111011111111", 383}));

TEST(DcCodingTest, NextDifferenceIsTakenFromTheClampedPredictor) {
  int predictor = 128;
  const std::string bits = BitsOf([&](BitBuffer* bb) {
    EncodeYDC(428, &predictor, bb);  // +300, written as +255: predictor 383
    // A decoder has seen only +255 and stands at 383, so the next difference must be 400 - 383 =
    // 17. Counting from the 428 that was asked for would write -28 and leave the decoder at 355.
    EncodeYDC(400, &predictor, bb);  // +17 from 383
  });
  EXPECT_EQ(bits, std::string("111111011111111") + "111010001");
  EXPECT_EQ(predictor, 400);
}

// ---------------------------------------------------------------------------
// Slices and the macroblock grid

struct SliceCase {
  // Sizes are in pixels, and a macroblock covers 16 x 16 of them: 48 x 32 has 3 * 2 = 6. The
  // division by the slices rounds down, so 4 slices give 1, and the result is at least 1 even when
  // more slices are asked for than there are macroblocks, as with 7.
  int width, height, slices, blocksPerSlice;
};

class SliceTest : public ::testing::TestWithParam<SliceCase> {};

TEST_P(SliceTest, BlocksPerSliceDividesTheMacroblocks) {
  const SliceCase& c = GetParam();
  PictureSettings s;
  s.width = c.width;
  s.height = c.height;
  s.slices = c.slices;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  EXPECT_EQ(coding.blocksPerSlice, c.blocksPerSlice);
}

INSTANTIATE_TEST_SUITE_P(Slices, SliceTest,
                         ::testing::Values(SliceCase{48, 32, 1, 6}, SliceCase{48, 32, 2, 3},
                                           SliceCase{48, 32, 4, 1}, SliceCase{48, 32, 6, 1},
                                           SliceCase{48, 32, 7, 1}, SliceCase{16, 16, 1, 1},
                                           SliceCase{352, 240, 1, 330}));

TEST(SliceTest, LastMacroblockIsTheBottomRightOne) {
  PictureSettings s;
  s.width = 48;
  s.height = 32;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  // Positions are row, then column, in units of 8 x 8 blocks. The picture has 4 rows and 6 columns
  // of blocks, and a macroblock takes two each way, so the last one starts at (2, 4).
  EXPECT_TRUE(coding.IsLastMacroblock(2, 4));
  EXPECT_FALSE(coding.IsLastMacroblock(2, 2));
  EXPECT_FALSE(coding.IsLastMacroblock(0, 4));
  EXPECT_FALSE(coding.IsLastMacroblock(0, 0));
}

// ---------------------------------------------------------------------------
// Whole I pictures

class IPictureTest : public ::testing::Test {
 protected:
};

// Bits of a block whose AC levels are all zero: DC code and end of block.
std::string DcOnly(const std::string& dc) { return dc + "10"; }

TEST_F(IPictureTest, SingleMacroblockPictureHasHeadersOneMacroblockAndPadding) {
  PictureSettings s;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  // Flat 8 x 8 blocks have a DC level equal to their value and no AC level.
  PictureRecord* frame = bench_.MakePicture(
      0, 'i',
      [](int y, int x) {
        // Four flat blocks, coded top left, top right, bottom left, bottom right. Each differs
        // from the one coded before it, not from 128, so the order shows in the bits: the second
        // block has the value 128 and still needs a difference of -8.
        if (y < 8) return x < 8 ? 136 : 128;
        return x < 8 ? 128 : 255;
      },
      Flat(100), Flat(160));
  const std::string bits = BitsOf([&](BitBuffer* bb) { CodeIPicture({coding, bb, frame}); });
  const std::string macroblock = std::string("1") + "1" +  // address increment 1, type intra
                                 DcOnly("1101000") +       // 136: +8 from 128
                                 DcOnly("1100111") +       // 128: -8 from 136
                                 DcOnly("100") +           // 128: no difference
                                 DcOnly("1111101111111") +  // 255: +127
                                 DcOnly("1111000011") +    // Cb 100: -28 from 128
                                 DcOnly("111110100000");   // Cr 160: +32 from 128
  EXPECT_EQ(bits, PadToByte(PictureStart(coding, PictureType::kI, 0, s.qscaleI) + macroblock));
}

TEST_F(IPictureTest, MacroblocksInRasterOrderChainTheirPredictors) {
  PictureSettings s;
  s.width = 32;
  s.height = 32;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  // Macroblocks (in raster order) of luminance 100, 140, 60 and 250; Cb
  // follows the macroblock column, Cr the row.
  auto lum = [](int y, int x) {
    static const int values[2][2] = {{100, 140}, {60, 250}};
    return values[y / 16][x / 16];
  };
  // The chrominance planes have half the size each way, so the step at 8 falls on the same
  // macroblock border as the step at 16 in luminance.
  PictureRecord* frame = bench_.MakePicture(
      0, 'i', lum, [](int, int x) { return x < 8 ? 128 : 129; },
      [](int y, int) { return y < 8 ? 120 : 128; });
  const std::string bits = BitsOf([&](BitBuffer* bb) { CodeIPicture({coding, bb, frame}); });
  // Within a macroblock all four luminance blocks are equal, so after the first one the other
  // three have no difference to write.
  const std::string same = DcOnly("100");
  std::string expected = PictureStart(coding, PictureType::kI, 0, s.qscaleI);
  expected += "11" + DcOnly("1110" "00011") + same + same + same +  // 100: -28
              DcOnly("00") + DcOnly("1110" "0111");                 // Cb 128, Cr 120: -8
  expected += "11" + DcOnly("11110" "101000") + same + same + same +  // 140: +40
              DcOnly("011") + DcOnly("00");                            // Cb 129: +1
  // The second row goes on from the last macroblock of the first row, not from the one above: 60 -
  // 140 = -80, size 7, written as -80 + 127 = 47 or 0101111. Starting again at the row would give
  // another difference. Each chrominance plane keeps a predictor of its own in the same way.
  expected += "11" + DcOnly("111110" "0101111") + same + same + same +  // 60: -80
              DcOnly("010") + DcOnly("1110" "1000");                     // Cb 128: -1, Cr +8
  expected += "11" + DcOnly("1111110" "10111110") + same + same + same +  // 250: +190
              DcOnly("011") + DcOnly("00");
  EXPECT_EQ(bits, PadToByte(expected));
}

TEST_F(IPictureTest, OriginalReferencesAreNotReconstructed) {
  PictureSettings s;
  s.width = 32;
  s.height = 32;
  s.reference = "ORIGINAL";
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  PictureRecord* frame = bench_.MakePicture(0, 'i', [](int y, int x) { return test::Texture(1, y, x); });
  // The bytes are dropped: coding is run here for what it does to the frame.
  test::BytesOf([&](BitBuffer* bb) { CodeIPicture({coding, bb, frame}); });
  EXPECT_FALSE(frame->recY.Allocated());
  EXPECT_FALSE(frame->recCb.Allocated());
  EXPECT_FALSE(frame->recCr.Allocated());
  // The reference is a pointer to a plane, so the source itself can serve and no copy is needed.
  EXPECT_EQ(frame->refY, &frame->srcY);
}

TEST_F(IPictureTest, FlatPictureReconstructsExactly) {
  PictureSettings s;
  s.width = 32;
  s.height = 16;
  s.reference = "DECODED";
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  // Every 8 x 8 block is flat, and the largest value is 40 + 8 + 150 = 198. Such blocks have a DC
  // level only, which loses nothing, so the comparison below can ask for equality.
  PictureRecord* frame = bench_.MakePicture(
      0, 'i', [](int y, int x) { return 40 + 8 * (y / 8) + 50 * (x / 8); }, Flat(77), Flat(201));
  test::BytesOf([&](BitBuffer* bb) { CodeIPicture({coding, bb, frame}); });
  // The loops below read the decoded planes, so the test must stop here if they were not
  // allocated.
  ASSERT_TRUE(frame->recY.Allocated());
  EXPECT_EQ(frame->refY, &frame->recY);
  EXPECT_EQ(frame->refCb, &frame->recCb);
  EXPECT_EQ(frame->refCr, &frame->recCr);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) ASSERT_EQ(frame->recY[y][x], frame->srcY[y][x]) << y << "," << x;
  }
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      ASSERT_EQ(frame->recCb[y][x], 77);
      ASSERT_EQ(frame->recCr[y][x], 201);
    }
  }
}

// What a decoder rebuilds from the levels written for one intra block: the
// written levels are limited to -255..255.
Block DecodeIntraBlock(const Plane& source, int by, int bx, int qscale, bool* clamped) {
  Block block;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) block[i][j] = source[8 * by + i][8 * bx + j];
  }
  ForwardDct(dsp::Default(), &block);
  ZigBlock zig;
  Quantize(dsp::Default(), &block, &zig, qscale, 1);
  // Starts at 1 because the DC level is not held to this limit; its difference is limited when it
  // is coded.
  for (int i = 1; i < 64; ++i) {
    // The level the quantizer would give without a limit.
    const int p = dsp::kZigzag[i];
    // Reads the coefficient after Quantize has run, so this relies on Quantize leaving the block's
    // contents in place. The index p turns the position in the zigzag scan into the position in
    // the block.
    const int c = block.data()[p];
    const int q = qscale * dsp::kIntraMatrix[p];
    // Rounds to the nearest level. If q is 16 and the coefficient is 600, this is (4800 + 8) / 16
    // = 300, above 255, so the level is one the stream can't hold in full.
    const int unlimited = (8 * std::abs(c) + q / 2) / q;
    // Set but not cleared, so one flag can gather the answer over many blocks and planes. The
    // caller must start it at false.
    if (unlimited > 255) *clamped = true;
    if (zig[i] > 255) zig[i] = 255;
    if (zig[i] < -255) zig[i] = -255;
  }
  Block decoded;
  Dequantize(dsp::Default(), &zig, &decoded, qscale, 1);
  InverseDct(&decoded);
  return decoded;
}

void ExpectPlaneHoldsDecodedBlocks(const Plane& source, const Plane& rec, int qscale,
                                   bool* clamped) {
  for (int by = 0; by < source.Height() / 8; ++by) {
    for (int bx = 0; bx < source.Width() / 8; ++bx) {
      const Block decoded = DecodeIntraBlock(source, by, bx, qscale, clamped);
      for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
          // The inverse transform can go below 0 or above 255 near sharp edges, so its result is
          // limited before it is compared with the stored samples.
          const int expected = std::clamp<int>(decoded[i][j], 0, 255);
          // A failed ASSERT leaves only this helper: the test goes on with its next plane, so one
          // run can report a block from each.
          ASSERT_EQ(rec[8 * by + i][8 * bx + j], expected) << "block " << by << "," << bx;
        }
      }
    }
  }
}

struct ReconstructionCase {
  // Becomes the end of the test's name, so it must keep to letters, digits and underscores. The
  // test also compares it with "edges", and renaming that case would silently switch off its extra
  // check.
  const char* name;
  int qscale;
  test::Sampler lum, cb, cr;
};

class IPictureReconstructionTest : public ::testing::TestWithParam<ReconstructionCase> {
 protected:
};

TEST_P(IPictureReconstructionTest, DecodedPlanesAreWhatTheBlockDataDecodesTo) {
  const ReconstructionCase& c = GetParam();
  PictureSettings s;
  s.width = 48;
  s.height = 32;
  s.reference = "DECODED";
  s.qscaleI = c.qscale;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  PictureRecord* frame = bench_.MakePicture(0, 'i', c.lum, c.cb, c.cr);
  test::BytesOf([&](BitBuffer* bb) { CodeIPicture({coding, bb, frame}); });
  bool clamped = false;
  ExpectPlaneHoldsDecodedBlocks(frame->srcY, frame->recY, c.qscale, &clamped);
  ExpectPlaneHoldsDecodedBlocks(frame->srcCb, frame->recCb, c.qscale, &clamped);
  ExpectPlaneHoldsDecodedBlocks(frame->srcCr, frame->recCr, c.qscale, &clamped);
  // Makes sure this case really goes past the limit. Without it, a change to the picture or the
  // quantizer could leave the limit untested while all the planes still agreed.
  if (c.qscale == 1 && std::string(c.name) == "edges") {
    EXPECT_TRUE(clamped) << "the picture should need levels beyond 255";
  }
}

// The gradients stay within 0..255 over the whole 48 x 32 picture: luminance ends at 2 * 31 + 4 *
// 47 = 250, and Cr at 10 + 9 * 23 = 217. Sizes changed in the test above would need new slopes
// here.
INSTANTIATE_TEST_SUITE_P(
    Pictures, IPictureReconstructionTest,
    ::testing::Values(
        ReconstructionCase{"texture", 8, [](int y, int x) { return test::Texture(2, y, x); },
                           [](int y, int x) { return test::Texture(3, y, x); },
                           [](int y, int x) { return test::Texture(4, y, x); }},
        ReconstructionCase{"gradient", 4, [](int y, int x) { return 2 * y + 4 * x; },
                           [](int y, int x) { return 255 - 5 * y - x; },
                           [](int, int x) { return 10 + 9 * x; }},
        // Sharp edges at qscale 1 give AC levels above 255, which are
        // written as 255.
        ReconstructionCase{"edges", 1, [](int, int x) { return x % 8 < 4 ? 0 : 255; },
                           [](int y, int) { return y % 8 < 4 ? 255 : 0; },
                           [](int y, int x) { return (x + y) % 8 < 4 ? 0 : 255; }}),
    [](const ::testing::TestParamInfo<ReconstructionCase>& info) { return info.param.name; });

TEST_F(IPictureTest, ReconstructionIsCloseToTheSource) {
  PictureSettings s;
  s.width = 48;
  s.height = 32;
  s.reference = "DECODED";
  s.qscaleI = 2;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  PictureRecord* frame = bench_.MakePicture(0, 'i', [](int y, int x) { return 30 + 2 * y + 3 * x; });
  test::BytesOf([&](BitBuffer* bb) { CodeIPicture({coding, bb, frame}); });
  int worst = 0;
  // Compares with the source instead of a rebuild. The rebuild above uses the project's own
  // transforms and quantizer, so an error common to both sides would pass there but show here as a
  // distance from the source.
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 48; ++x) worst = std::max(worst, std::abs(frame->recY[y][x] - frame->srcY[y][x]));
  }
  EXPECT_LE(worst, 4);
}

TEST_F(IPictureTest, OutsideDecoderRebuildsTheReconstruction) {
  RC_NEED_TOOL(test::DecoderAvailable(), "ffmpeg");
  PictureSettings s;
  s.width = 48;
  s.height = 32;
  s.reference = "DECODED";
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  // Flat blocks: any decoder's inverse transform gives exactly our samples.
  PictureRecord* frame = bench_.MakePicture(
      0, 'i', [](int y, int x) { return test::BlockPattern(0, y, x); },
      [](int y, int x) { return test::BlockPattern(1, y, x); },
      [](int y, int x) { return test::BlockPattern(2, y, x); });
  // StreamOf is used instead of BytesOf because the result goes to a decoder and not to a
  // comparison of bits.
  const auto stream = test::StreamOf(coding, [&](BitBuffer* bb) { CodeIPicture({coding, bb, frame}); });
  const auto pictures = test::DecodeStream(stream, 48, 32);
  // Must hold before pictures[0] is read, and also shows that one coded picture comes out as one.
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(test::MaxDifference(frame->recY, pictures[0].y), 0);
  EXPECT_EQ(test::MaxDifference(frame->recCb, pictures[0].cb), 0);
  EXPECT_EQ(test::MaxDifference(frame->recCr, pictures[0].cr), 0);
  // With flat blocks the source survives coding unchanged, so the decoder must return it too, not
  // just agree with our reconstruction.
  EXPECT_EQ(test::MaxDifference(frame->srcY, pictures[0].y), 0);
}

TEST_F(IPictureTest, OutsideDecoderSeesTheSourcePicture) {
  RC_NEED_TOOL(test::DecoderAvailable(), "ffmpeg");
  PictureSettings s;
  s.width = 48;
  s.height = 32;
  s.qscaleI = 2;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  // Noise and ramps: many AC levels, in every block.
  PictureRecord* frame = bench_.MakePicture(
      0, 'i', [](int y, int x) { return test::Texture(5, y, x); },
      [](int y, int x) { return 60 + 4 * y + x; }, [](int y, int x) { return 200 - 3 * x - y; });
  const auto stream = test::StreamOf(coding, [&](BitBuffer* bb) { CodeIPicture({coding, bb, frame}); });
  const auto pictures = test::DecodeStream(stream, 48, 32);
  ASSERT_EQ(pictures.size(), 1u);
  // Noise loses more in quantizing than the ramps do, so luminance gets a wide limit for a single
  // sample. The limit on the mean goes with it: a picture that was off by ten everywhere would
  // pass the first check and fail the second.
  EXPECT_LE(test::MaxDifference(frame->srcY, pictures[0].y), 16);
  EXPECT_LE(test::MeanDifference(frame->srcY, pictures[0].y), 3.0);
  EXPECT_LE(test::MaxDifference(frame->srcCb, pictures[0].cb), 4);
  EXPECT_LE(test::MaxDifference(frame->srcCr, pictures[0].cr), 4);
}

}  // namespace
}  // namespace reelcast
