// Pictures coded while their references are still being coded: the rows a
// reference publishes, and the reach of a picture's coder into them.
#include "stream/reference_progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "core/failure.h"
#include "picture/b_picture.h"
#include "picture/i_picture.h"
#include "picture/p_picture.h"
#include "tests/picture_support.h"

namespace reelcast {
namespace {

using test::PictureSettings;

TEST(ReferenceProgress, WaitersSeeThePublishedRowsAndFailOnceAbandoned) {
  ReferenceProgress progress;
  progress.Publish(16);
  progress.WaitFor(16);  // already there: returns at once
  progress.WaitFor(0);

  // A waiter for 48 rows sees the samples written before the 48th row was
  // published, not before the 32nd.
  std::vector<int> samples(48, 0);
  std::atomic<int> seen{-1};
  std::thread waiter([&] {
    progress.WaitFor(48);
    seen = samples[47];
  });
  for (int row = 16; row < 32; ++row) samples[row] = 1;
  progress.Publish(32);
  for (int row = 32; row < 48; ++row) samples[row] = 2;
  progress.Publish(48);
  waiter.join();
  EXPECT_EQ(seen, 2);

  ReferenceProgress failing;
  failing.Publish(16);
  std::string message;
  std::thread stuck([&] {
    try {
      failing.WaitFor(64);
    } catch (const Failure& f) {
      message = f.what();
    }
  });
  failing.Abandon();
  stuck.join();
  EXPECT_EQ(message, "ERROR: a reference picture failed.");
  // Later waits fail at once, whatever they ask for.
  EXPECT_THROW(failing.WaitFor(1), Failure);
}

// The rows a picture's coder waits for: at least those of its own row of
// macroblocks and at most the picture's, for every range the settings let
// through (from a quarter of the smallest integer up: the front ends pass
// negative ranges on) and for whole-pixel vectors; growing with the row. A
// count that wrapped below zero would let a coder read rows not yet there.
TEST(ReferenceProgress, RowsReachableStayBetweenTheMacroblockRowAndThePicture) {
  for (const int range : {INT_MIN / 2, -5, 0, 1, 10, 20, 1 << 20, INT_MAX / 2}) {
    for (const bool fullPel : {false, true}) {
      Config config;
      config.searchRange = range;
      config.fullPel = fullPel;
      const Coding coding = MakeCoding(config, 64, 320);
      int before = 0;
      for (int row = 0; row < coding.height / 16; ++row) {
        const int rows = ReferenceGate::RowsReachable(coding, row);
        EXPECT_GE(rows, std::min(coding.height, 16 * (row + 1) + 16)) << range << " " << row;
        EXPECT_LE(rows, coding.height) << range << " " << row;
        EXPECT_GE(rows, before) << range << " " << row;
        before = rows;
      }
    }
  }
}

// A copy of a coded reference whose rows below what the gate has let
// through hold other samples: each Before(row) brings in the rows of the
// real reference that a published count of RowsReachable(row) makes final
// (reference planes, their half-pixel rows but the last, chroma rows of the
// luma rows). A coder that read a row before it was let through would see
// other samples and most likely write other bits.
class ShadowReference final : public RowGate {
 public:
  ShadowReference(const Coding& coding, const PictureRecord& real, PictureRecord* shadow)
      : coding_(coding), real_(real), shadow_(shadow) {
    AllocateReconstruction(coding, shadow, true);
    AllocateHalfPlanes(coding, shadow);
    for (Plane* p : {&shadow->recY, &shadow->recCb, &shadow->recCr, &shadow->halfH,
                     &shadow->halfV, &shadow->halfHV}) {
      for (int y = 0; y < p->Height(); ++y) {
        for (int x = 0; x < p->Width(); ++x) (*p)[y][x] = static_cast<std::uint8_t>(255 - (*real_.refY)[0][0] + 7 * x + 3 * y);
      }
    }
  }
  void Before(int row) override {
    const int rows = ReferenceGate::RowsReachable(coding_, row);
    const int half = rows == coding_.height ? rows : rows - 1;
    Copy(*real_.refY, &shadow_->recY, rows);
    Copy(*real_.refCb, &shadow_->recCb, rows / 2);
    Copy(*real_.refCr, &shadow_->recCr, rows / 2);
    Copy(real_.halfH, &shadow_->halfH, half);
    Copy(real_.halfV, &shadow_->halfV, half);
    Copy(real_.halfHV, &shadow_->halfHV, half);
  }
  void After(int) override {}

 private:
  static void Copy(const Plane& from, Plane* to, int rows) {
    for (int y = 0; y < rows && y < to->Height(); ++y) {
      for (int x = 0; x < to->Width(); ++x) (*to)[y][x] = from[y][x];
    }
  }
  const Coding& coding_;
  const PictureRecord& real_;
  PictureRecord* shadow_;
};

// Both gates of a B picture: each shadow reference opened in turn.
class BothShadows final : public RowGate {
 public:
  BothShadows(RowGate* past, RowGate* future) : past_(past), future_(future) {}
  void Before(int row) override {
    past_->Before(row);
    future_->Before(row);
  }
  void After(int) override {}

 private:
  RowGate* past_;
  RowGate* future_;
};

struct ReachCase {
  const char* psearch;
  const char* bsearch;
  int rangePixels;
};

class ReferenceReach : public ::testing::TestWithParam<ReachCase> {};

// P and B pictures coded from references of which only the rows that
// RowsReachable names are there give the bits of complete references.
// The pictures move far down and to the right (by the whole range, and
// by more in the B picture's past), so that the searches reach as far down
// as they may; every search, short and long ranges.
TEST_P(ReferenceReach, PicturesReadNoReferenceRowPastTheReach) {
  const ReachCase& c = GetParam();
  PictureSettings s;
  s.width = 64;
  s.height = 192;
  s.reference = "DECODED";
  s.psearch = c.psearch;
  s.bsearch = c.bsearch;
  s.rangePixels = c.rangePixels;
  test::PictureBench bench(s);
  const Coding& coding = bench.coding();
  const int d = c.rangePixels;
  auto moved = [](int seed, int dy, int dx) {
    return [=](int y, int x) { return test::Texture(seed, y + dy, x + dx); };
  };
  PictureRecord* intra = bench.MakePicture(0, 'i', moved(3, 0, 0), moved(4, 0, 0), moved(5, 0, 0));
  PictureRecord* predicted =
      bench.MakePicture(3, 'p', moved(3, d, d / 2), moved(4, d / 2, d / 4), moved(5, d / 2, 0));
  PictureRecord* between = bench.MakePicture(
      1, 'b', moved(3, d + d / 2, d), moved(4, d / 2 + 2, 1), moved(5, d / 2, d / 2));

  std::vector<unsigned char> whole;  // I, P and B from complete references
  std::vector<unsigned char> gated;  // P and B from shadows
  whole = test::BytesOf([&](BitBuffer* bb) {
    CodeIPicture({coding, bb, intra});
    ComputeHalfPixelData(coding, intra);
    CodePPicture({coding, bb, predicted, intra});
    ComputeHalfPixelData(coding, predicted);
    CodeBPicture({coding, bb, between, intra, predicted});
  });
  const std::vector<unsigned char> intraBytes =
      test::BytesOf([&](BitBuffer* bb) { CodeIPicture({coding, bb, intra}); });

  PictureRecord* shadowIntra = bench.pool().Take(10, PictureType::kI);
  PictureRecord* shadowPredicted = bench.pool().Take(13, PictureType::kP);
  PictureRecord* predictedAgain = bench.MakePicture(
      3, 'p', moved(3, d, d / 2), moved(4, d / 2, d / 4), moved(5, d / 2, 0));
  PictureRecord* betweenAgain = bench.MakePicture(
      1, 'b', moved(3, d + d / 2, d), moved(4, d / 2 + 2, 1), moved(5, d / 2, d / 2));
  ShadowReference pastGate(coding, *intra, shadowIntra);
  gated = test::BytesOf([&](BitBuffer* bb) {
    CodeIPicture({coding, bb, intra});
    CodePPicture({coding, bb, predictedAgain, shadowIntra, nullptr, nullptr, &pastGate});
    ComputeHalfPixelData(coding, predictedAgain);
    ShadowReference past(coding, *intra, shadowIntra);
    ShadowReference future(coding, *predictedAgain, shadowPredicted);
    BothShadows both(&past, &future);
    CodeBPicture({coding, bb, betweenAgain, shadowIntra, shadowPredicted, nullptr, &both});
  });
  ASSERT_GT(whole.size(), intraBytes.size() + 40);
  EXPECT_TRUE(gated == whole) << "the gated P or B picture read rows past the reach";
}

INSTANTIATE_TEST_SUITE_P(
    Searches, ReferenceReach,
    ::testing::Values(ReachCase{"LOGARITHMIC", "CROSS2", 10}, ReachCase{"LOGARITHMIC", "CROSS2", 2},
                      ReachCase{"LOGARITHMIC", "SIMPLE", 24}, ReachCase{"EXHAUSTIVE", "EXHAUSTIVE", 6},
                      ReachCase{"EXHAUSTIVE", "CROSS2", 16}, ReachCase{"SUBSAMPLE", "EXHAUSTIVE", 7},
                      ReachCase{"SUBSAMPLE", "CROSS2", 3}, ReachCase{"LOGARITHMIC", "SIMPLE", -5},
                      ReachCase{"EXHAUSTIVE", "CROSS2", 0}));

}  // namespace
}  // namespace reelcast
