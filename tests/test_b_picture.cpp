#include "picture/b_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "core/types.h"
#include "library/settings.h"
#include "motion/block.h"
#include "motion/b_search.h"
#include "picture/i_picture.h"
#include "picture/p_picture.h"
#include "core/stop_check.h"
#include "core/picture_record.h"
#include "core/row_gate.h"
#include "tests/picture_support.h"
#include "tests/support.h"
#include "tests/whole_picture_blocks.h"

namespace reelcast {
namespace {

using test::BitsOf;
using test::Flat;
using test::PadToByte;
using test::PictureSettings;
using test::PictureStart;

class BPictureTest : public ::testing::Test {
 protected:

  // Past and future references, their half-pixel planes ready.
  void MakeReferences(test::PictureBench& bench_, const test::Sampler& pastY,
                      const test::Sampler& futureY,
                      const test::Sampler& pastC = Flat(128),
                      const test::Sampler& futureC = Flat(128)) {
    past_ = bench_.MakePicture(0, 'i', pastY, pastC, pastC);
    future_ = bench_.MakePicture(3, 'p', futureY, futureC, futureC);
    const Coding& coding = bench_.coding();
    ComputeHalfPixelData(coding, past_);
    ComputeHalfPixelData(coding, future_);
  }

  PictureRecord* past_ = nullptr;
  PictureRecord* future_ = nullptr;
};

LumBlock FlatLumBlock(int value) {
  LumBlock block;
  for (auto& row : block.v) std::fill(std::begin(row), std::end(row), value);
  return block;
}

// ---------------------------------------------------------------------------
// Reusing the previous prediction

struct SufficientCase {
  int mode;
  int prediction;  // the flat prediction of that mode: past 100, future 102
};

class MotionSufficientErrorTest : public BPictureTest,
                                  public ::testing::WithParamInterface<SufficientCase> {};

TEST_P(MotionSufficientErrorTest, ReusesPredictionsUpToAnErrorOf512) {
  const SufficientCase& c = GetParam();
  PictureSettings s;
  s.width = 48;
  s.height = 48;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  MakeReferences(bench_, Flat(100), Flat(102));
  LumBlock current = FlatLumBlock(c.prediction + 2);  // error 512
  EXPECT_TRUE(MotionSufficient(coding, current, {*past_, *future_}, 2, 2, {c.mode, {}, {}}));
  current[5][7] += 1;  // 513
  EXPECT_FALSE(MotionSufficient(coding, current, {*past_, *future_}, 2, 2, {c.mode, {}, {}}));
}

INSTANTIATE_TEST_SUITE_P(Modes, MotionSufficientErrorTest,
                         ::testing::Values(SufficientCase{kModeForward, 100},
                                           SufficientCase{kModeBackward, 102},
                                           SufficientCase{kModeInterpolated, 101}));

struct BoundsCase {
  int by, bx, mode, fmy, fmx, bmy, bmx;
  bool sufficient;
};

class MotionSufficientBoundsTest : public BPictureTest,
                                   public ::testing::WithParamInterface<BoundsCase> {};

TEST_P(MotionSufficientBoundsTest, ReusedVectorsMustStayInsideThePicture) {
  const BoundsCase& c = GetParam();
  PictureSettings s;
  s.width = 48;
  s.height = 48;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  // Everything flat: any vector inside the picture matches.
  MakeReferences(bench_, Flat(90), Flat(90));
  const LumBlock current = FlatLumBlock(90);
  EXPECT_EQ(MotionSufficient(coding, current, {*past_, *future_}, c.by, c.bx,
                             {c.mode, {c.fmy, c.fmx}, {c.bmy, c.bmx}}) != 0,
            c.sufficient);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, MotionSufficientBoundsTest,
    ::testing::Values(
        // top row: half a pixel up reads row -1
        BoundsCase{0, 2, kModeForward, -1, 0, 0, 0, false},
        BoundsCase{0, 2, kModeForward, 0, 0, 0, 0, true},
        BoundsCase{0, 2, kModeForward, 1, 0, 0, 0, true},
        // bottom row: half a pixel down needs the row below the picture
        BoundsCase{4, 2, kModeForward, 1, 0, 0, 0, false},
        BoundsCase{4, 2, kModeForward, 0, 0, 0, 0, true},
        BoundsCase{4, 2, kModeForward, -1, 0, 0, 0, true},
        // left and right columns
        BoundsCase{2, 0, kModeForward, 0, -1, 0, 0, false},
        BoundsCase{2, 4, kModeForward, 0, 1, 0, 0, false},
        BoundsCase{2, 4, kModeForward, 0, -1, 0, 0, true},
        // the middle macroblock reaches 16 pixels either way, not further
        BoundsCase{2, 2, kModeForward, -32, 32, 0, 0, true},
        BoundsCase{2, 2, kModeForward, -33, 0, 0, 0, false},
        BoundsCase{2, 2, kModeForward, 33, 0, 0, 0, false},
        BoundsCase{2, 2, kModeForward, 0, 33, 0, 0, false},
        // only the directions the mode uses are tested
        BoundsCase{0, 2, kModeBackward, -1, 0, 0, 0, true},
        BoundsCase{0, 2, kModeBackward, 0, 0, -1, 0, false},
        BoundsCase{0, 2, kModeForward, 0, 0, -1, 0, true},
        BoundsCase{0, 2, kModeInterpolated, -1, 0, 0, 0, false},
        BoundsCase{0, 2, kModeInterpolated, 0, 0, -1, 0, false},
        BoundsCase{0, 2, kModeInterpolated, 1, 1, 1, 1, true}));

// ---------------------------------------------------------------------------
// The intra test

struct BIntraCase {
  int mode, pastValue, futureValue;
  bool intra;
};

class DoBIntraCodeTest : public BPictureTest, public ::testing::WithParamInterface<BIntraCase> {};

TEST_P(DoBIntraCodeTest, ComparesTheModesPredictionWithTheSource) {
  const BIntraCase& c = GetParam();
  PictureSettings s;
  s.width = 48;
  s.height = 48;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  MakeReferences(bench_, Flat(c.pastValue), Flat(c.futureValue));
  // Only the tested macroblock is flat 100; a flat source has variance 0.
  PictureRecord* frame = bench_.MakePicture(1, 'b', [](int y, int x) {
    return y >= 16 && y < 32 && x >= 16 && x < 32 ? 100 : 0;
  });
  EXPECT_EQ(DoBIntraCode(coding, *frame, {*past_, *future_}, 2, 2, {c.mode, {}, {}}), c.intra);
}

// An error of 8 per sample is mse 64, of 9 mse 81.
INSTANTIATE_TEST_SUITE_P(Modes, DoBIntraCodeTest,
                         ::testing::Values(BIntraCase{kModeForward, 108, 0, false},
                                           BIntraCase{kModeForward, 109, 100, true},
                                           BIntraCase{kModeBackward, 0, 108, false},
                                           BIntraCase{kModeBackward, 100, 109, true},
                                           BIntraCase{kModeInterpolated, 116, 100, false},
                                           BIntraCase{kModeInterpolated, 118, 100, true}));

// ---------------------------------------------------------------------------
// Difference transforms

struct DiffCase {
  const char* name;
  int mode, fmy, fmx, bmy, bmx;
  // The predictions, known in closed form for the reference planes
  // luminance 2y + 3x and chrominance 4y + x.
  int lumOffset;
  int chromOffset;
};

class ComputeBDiffDCTsTest : public BPictureTest, public ::testing::WithParamInterface<DiffCase> {};

TEST_P(ComputeBDiffDCTsTest, SubtractsThePredictionOfEachSelectedBlock) {
  const DiffCase& c = GetParam();
  PictureSettings s;
  s.width = 48;
  s.height = 48;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  auto lum = [](int y, int x) { return 2 * y + 3 * x; };
  auto chrom = [](int y, int x) { return 4 * y + x; };
  MakeReferences(bench_, lum, lum, chrom, chrom);
  // The macroblock at block (2, 2) holds exactly its prediction.
  PictureRecord* frame = bench_.MakePicture(
      1, 'b', [&](int y, int x) { return 2 * y + 3 * x + c.lumOffset; },
      [&](int y, int x) { return 4 * y + x + c.chromOffset; },
      [&](int y, int x) { return 4 * y + x + c.chromOffset; });
  test::AllocWholePictureBlocks(coding, frame);
  test::BlockifyWholePicture(coding, frame);

  // Two blocks first: the others keep their samples.
  ComputeBDiffDCTs(coding, frame, {*past_, *future_}, 2, 2, {c.mode, {c.fmy, c.fmx}, {c.bmy, c.bmx}}, 0x21);
  Block* blocks[6] = {&frame->lumDct[2][2], &frame->lumDct[2][3], &frame->lumDct[3][2],
                      &frame->lumDct[3][3], &frame->cbDct[1][1],  &frame->crDct[1][1]};
  const bool selected[6] = {true, false, false, false, false, true};
  for (int b = 0; b < 6; ++b) {
    bool zero = true;
    for (int i = 0; i < 64; ++i) zero = zero && blocks[b]->data()[i] == 0;
    EXPECT_EQ(zero, selected[b]) << "block " << b;
  }
  EXPECT_EQ(frame->lumDct[2][3][0][0], 2 * 16 + 3 * 24 + c.lumOffset);
  EXPECT_EQ(frame->cbDct[1][1][0][0], 4 * 8 + 8 + c.chromOffset);

  test::BlockifyWholePicture(coding, frame);
  ComputeBDiffDCTs(coding, frame, {*past_, *future_}, 2, 2, {c.mode, {c.fmy, c.fmx}, {c.bmy, c.bmx}}, 63);
  for (int b = 0; b < 6; ++b) {
    for (int i = 0; i < 64; ++i) ASSERT_EQ(blocks[b]->data()[i], 0) << "block " << b << " at " << i;
  }
}

// Luminance vector (-3, 5) reads half a pixel between rows y - 2 and y - 1
// and between columns x + 2 and x + 3: 2y + 3x + 5 after rounding. Its
// chrominance vector is (-1, 2), halved toward zero: 4y + x - 1. Vector
// (5, -3) gives 2y + 3x + 1 and, with (2, -1), 4y + x + 4.
INSTANTIATE_TEST_SUITE_P(
    Vectors, ComputeBDiffDCTsTest,
    ::testing::Values(DiffCase{"forward", kModeForward, -3, 5, 7, 7, 5, -1},
                      DiffCase{"forward_other", kModeForward, 5, -3, -7, 7, 1, 4},
                      DiffCase{"backward", kModeBackward, 7, -7, -3, 5, 5, -1},
                      DiffCase{"interpolated", kModeInterpolated, -3, 5, 5, -3, 3, 2}),
    [](const ::testing::TestParamInfo<DiffCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Whole B pictures

// Intra blocks of flat samples: DC code and end of block.
std::string IntraMacroblock(const std::string& firstLumDc) {
  return "00011" + firstLumDc + "10" + "10010" "10010" "10010" "0010" "0010";
}
const std::string kDc72 = "111110" "1001000";  // 200 after 128
const std::string kDcSame = "100";

struct UnchangedCase {
  const char* bsearch;
  const char* psearch;
  std::string coded;  // macroblock type and motion codes of a zero-vector macroblock
};

class BPictureUnchangedTest : public BPictureTest,
                            public ::testing::WithParamInterface<UnchangedCase> {};

TEST_P(BPictureUnchangedTest, OnlyTheFirstAndLastMacroblocksAreCoded) {
  const UnchangedCase& c = GetParam();
  PictureSettings s;
  s.width = 48;
  s.height = 48;
  s.bsearch = c.bsearch;
  s.psearch = c.psearch;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  auto texture = [](int y, int x) { return test::Texture(41, y, x); };
  MakeReferences(bench_, texture, texture);
  PictureRecord* frame = bench_.MakePicture(1, 'b', texture);
  const std::string bits = BitsOf([&](BitBuffer* bb) { ComputeHalfPixelData(coding, past_);
    ComputeHalfPixelData(coding, future_);
    CodeBPicture({coding, bb, frame, past_, future_}); });
  EXPECT_EQ(bits, PadToByte(PictureStart(coding, PictureType::kB, 1, s.qscaleB) + "1" + c.coded + "0000111" +
                            c.coded));
  EXPECT_FALSE(frame->recY.Allocated());
}

INSTANTIATE_TEST_SUITE_P(
    Searches, BPictureUnchangedTest,
    ::testing::Values(UnchangedCase{"EXHAUSTIVE", "EXHAUSTIVE", "0010" "1" "1"},  // forward
                      UnchangedCase{"SIMPLE", "EXHAUSTIVE", "10" "1" "1" "1" "1"},  // interpolated
                      UnchangedCase{"CROSS2", "LOGARITHMIC", "10" "1" "1" "1" "1"}));

TEST_F(BPictureTest, ConsecutiveIntraMacroblocksChainTheirPredictors) {
  PictureSettings s;
  s.width = 48;
  s.height = 16;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  MakeReferences(bench_, Flat(0), Flat(0));
  PictureRecord* frame = bench_.MakePicture(1, 'b', Flat(200));
  const std::string bits = BitsOf([&](BitBuffer* bb) { ComputeHalfPixelData(coding, past_);
    ComputeHalfPixelData(coding, future_);
    CodeBPicture({coding, bb, frame, past_, future_}); });
  EXPECT_EQ(bits, PadToByte(PictureStart(coding, PictureType::kB, 1, s.qscaleB) + "1" + IntraMacroblock(kDc72) +
                            "1" + IntraMacroblock(kDcSame) + "1" + IntraMacroblock(kDcSame)));
}

TEST_F(BPictureTest, MacroblockAfterIntraIsCodedAndResetsThePredictors) {
  PictureSettings s;
  s.width = 64;
  s.height = 16;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  MakeReferences(bench_, Flat(0), Flat(0));
  // 200, 0, 0, 200: macroblock 1 matches the references but follows an intra
  // macroblock; macroblock 2 reuses its prediction; macroblock 3 is intra
  // again, its DC predictors back at 128.
  PictureRecord* frame = bench_.MakePicture(1, 'b', [](int, int x) { return x >= 16 && x < 48 ? 0 : 200; });
  const std::string bits = BitsOf([&](BitBuffer* bb) { ComputeHalfPixelData(coding, past_);
    ComputeHalfPixelData(coding, future_);
    CodeBPicture({coding, bb, frame, past_, future_}); });
  EXPECT_EQ(bits, PadToByte(PictureStart(coding, PictureType::kB, 1, s.qscaleB) + "1" + IntraMacroblock(kDc72) +
                            "1" "0010" "1" "1" + "011" + IntraMacroblock(kDc72)));
}

// Past and future noise pictures; the B picture shows the past one, except
// for the middle row of macroblocks: the past moved by (2, 2); then the
// future moved by (-2, 2), or the past moved by (-2, 2); then the average of
// the past moved by (2, -2) and the future moved by (-2, 0) (vectors in half
// pixels).
int PastNoise(int y, int x) { return test::Texture(51, y, x); }
int FutureNoise(int y, int x) { return test::Texture(52, y, x); }
test::Sampler Directions(bool secondBackward) {
  return [secondBackward](int y, int x) {
    if (y < 16 || y >= 32) return PastNoise(y, x);
    if (x < 16) return PastNoise(y + 1, x + 1);
    if (x < 32) return secondBackward ? FutureNoise(y - 1, x + 1) : PastNoise(y - 1, x + 1);
    return (PastNoise(y + 1, x - 1) + FutureNoise(y - 1, x) + 1) / 2;
  };
}

struct DirectionsCase {
  const char* name;
  bool secondBackward;
  std::string second;        // macroblock 4
  std::string interpolated;  // macroblock 5
};

class BPictureDirectionsTest : public BPictureTest,
                             public ::testing::WithParamInterface<DirectionsCase> {};

TEST_P(BPictureDirectionsTest, EachDirectionKeepsItsOwnPredictor) {
  const DirectionsCase& c = GetParam();
  PictureSettings s;
  s.width = 48;
  s.height = 48;
  s.rangePixels = 2;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  ASSERT_EQ(coding.config.fCode, 1);
  MakeReferences(bench_, PastNoise, FutureNoise);
  PictureRecord* frame = bench_.MakePicture(1, 'b', Directions(c.secondBackward));
  const std::string bits = BitsOf([&](BitBuffer* bb) { ComputeHalfPixelData(coding, past_);
    ComputeHalfPixelData(coding, future_);
    CodeBPicture({coding, bb, frame, past_, future_}); });
  std::string expected = PictureStart(coding, PictureType::kB, 1, s.qscaleB);
  expected += "1" "0010" "1" "1";          // 0: forward (0, 0); 1 and 2 skipped
  expected += "010" "0010" "0010" "0010";  // 3: forward (2, 2)
  expected += "1" + c.second;              // 4
  expected += "1" "10" + c.interpolated;   // 5: forward (2, -2), backward (-2, 0)
  expected += "1" "0010" "0010" "0011";    // 6: forward (0, 0) after (2, -2)
  expected += "011" "0010" "1" "1";        // 7 skipped; 8: forward (0, 0)
  EXPECT_EQ(bits, PadToByte(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, BPictureDirectionsTest,
    ::testing::Values(
        // Backward (-2, 2); then forward against (2, 2), backward against (-2, 2).
        DirectionsCase{"backward_then_interpolated", true, "010" "0010" "0011",
                       "0000111" "1" "0011" "1"},
        // Forward (-2, 2) against (2, 2); then forward against (-2, 2), and
        // backward against (0, 0), no macroblock having used it yet.
        DirectionsCase{"forward_then_interpolated", false, "0010" "1" "0000111",
                       "0000111" "0000110" "1" "0011"}),
    [](const ::testing::TestParamInfo<DirectionsCase>& info) { return info.param.name; });

// Flat 8 x 8 blocks; the P picture moves all but the first macroblock column
// 16 pixels right and brightens some blocks by 4; the B picture shows the P
// picture. Every B macroblock has an exact prediction, so that a decoder
// rebuilds it from its own references without a difference.
int BlocksBefore(int y, int x) { return test::BlockPattern(6, y, x); }
int BlocksAfter(int y, int x) {
  const int v = x < 16 ? BlocksBefore(y, x) : BlocksBefore(y, x - 16);
  const int macroblock = (y / 16) * 4 + x / 16;
  // Macroblock 0 is brightened too, so that the P picture has no forced
  // macroblock, whose Cr coefficient would show in the B picture.
  return macroblock % 3 == 0 && y % 16 < 8 && x % 16 < 8 ? v + 4 : v;
}
int ChromaBefore(int y, int x) { return test::BlockPattern(7, y, x); }
int ChromaAfter(int y, int x) { return x < 8 ? ChromaBefore(y, x) : ChromaBefore(y, x - 8); }

struct DecodeCase {
  const char* bsearch;
  const char* psearch;
  const char* decisions = "CLASSIC";
};

class BPictureDecodeTest : public BPictureTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(BPictureDecodeTest, OutsideDecoderRebuildsTheBPicture) {
  RC_NEED_TOOL(test::DecoderAvailable(), "ffmpeg");
  const DecodeCase& c = GetParam();
  PictureSettings s;
  s.width = 64;
  s.height = 48;
  s.reference = "DECODED";
  s.rangePixels = 16;
  s.bsearch = c.bsearch;
  s.psearch = c.psearch;
  s.decisions = c.decisions;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  PictureRecord* intra = bench_.MakePicture(0, 'i', BlocksBefore, ChromaBefore, Flat(150));
  PictureRecord* predicted = bench_.MakePicture(2, 'p', BlocksAfter, ChromaAfter, Flat(150));
  PictureRecord* between = bench_.MakePicture(1, 'b', BlocksAfter, ChromaAfter, Flat(150));
  const auto stream = test::StreamOf(coding, [&](BitBuffer* bb) {
    CodeIPicture({coding, bb, intra});
    ComputeHalfPixelData(coding, intra);
    CodePPicture({coding, bb, predicted, intra});
    ComputeHalfPixelData(coding, intra);
    ComputeHalfPixelData(coding, predicted);
    CodeBPicture({coding, bb, between, intra, predicted});
  });
  const auto pictures = test::DecodeStream(stream, 64, 48);
  ASSERT_EQ(pictures.size(), 3u);
  // Either decisions find the exact predictions (decisions by rate through
  // their own skips, modes and vectors, read as the decoder reads them).
  EXPECT_EQ(test::MaxDifference(between->srcY, pictures[1].y), 0);
  EXPECT_EQ(test::MaxDifference(between->srcCb, pictures[1].cb), 0);
  EXPECT_EQ(test::MaxDifference(between->srcCr, pictures[1].cr), 0);
}

INSTANTIATE_TEST_SUITE_P(Searches, BPictureDecodeTest,
                         ::testing::Values(DecodeCase{"EXHAUSTIVE", "EXHAUSTIVE"},
                                           DecodeCase{"CROSS2", "SUBSAMPLE"},
                                           DecodeCase{"SIMPLE", "EXHAUSTIVE"},
                                           DecodeCase{"CROSS2", "LOGARITHMIC", "RD"}));


// ---------------------------------------------------------------------------
// The row driver: stop check and row gate

// Writes what the coder asks of its gate and its stop check: "B<row>" and
// "A<row>" for the gate's Before and After, "S" for the stop check.
class RecordingGate : public RowGate {
 public:
  explicit RecordingGate(std::string* log) : log_(log) {}
  void Before(int row) override { *log_ += "B" + std::to_string(row) + " "; }
  void After(int row) override { *log_ += "A" + std::to_string(row) + " "; }

 private:
  std::string* log_;
};

TEST_F(BPictureTest, EveryCoderMeetsTheGateAroundEachRowAndStopsWhereTheCheckThrows) {
  PictureSettings s;
  s.width = 48;  // 3 macroblocks a row, 2 rows
  s.height = 32;
  test::PictureBench bench_(s);
  const Coding& coding = bench_.coding();
  MakeReferences(bench_, [](int y, int x) { return test::BlockPattern(3, y, x); },
                 [](int y, int x) { return test::BlockPattern(5, y, x); });
  PictureRecord* picture = bench_.MakePicture(1, 'b', [](int y, int x) { return (7 * y + 3 * x) % 256; });
  struct Case {
    const char* name;
    void (*code)(const PictureContext&);
    // I pictures ask before each row (ahead of the gate), P and B pictures
    // before each macroblock (once the gate lets the row through).
    const char* log;
  } const cases[] = {
      {"I", CodeIPicture, "S B0 A0 S B1 A1 "},
      {"P", CodePPicture, "B0 S S S A0 B1 S S S A1 "},
      {"B", CodeBPicture, "B0 S S S A0 B1 S S S A1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string log;
    RecordingGate gate(&log);
    const StopCheck record = [&] { log += "S "; };
    test::BytesOf([&](BitBuffer* bb) { c.code({coding, bb, picture, past_, future_, &record, &gate}); });
    EXPECT_EQ(log, c.log);

    // A check that throws at its last call ends the picture there: the row
    // it interrupts is never reported done.
    const int asks = static_cast<int>(std::count(log.begin(), log.end(), 'S'));
    std::string stopped;
    RecordingGate stoppedGate(&stopped);
    int asked = 0;
    const StopCheck stop = [&] {
      stopped += "S ";
      if (++asked == asks) throw std::runtime_error("stopped");
    };
    auto bb = NewBitBuffer();
    EXPECT_THROW(c.code({coding, bb.get(), picture, past_, future_, &stop, &stoppedGate}),
                 std::runtime_error);
    const std::string want(c.log);
    EXPECT_EQ(stopped, want.substr(0, want.rfind('S') + 2));
  }
}

}  // namespace
}  // namespace reelcast
