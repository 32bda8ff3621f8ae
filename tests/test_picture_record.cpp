/*
 * Checks the pool that hands out picture records and the functions that allocate a record's
 * planes. A Coding built from a reference kind and a movie size drives both: it gives the plane
 * sizes and decides which planes later pictures predict from. Take stamps a record with its number
 * and type, the allocators add groups of planes to it as needed, and Give frees it for another
 * Take with its memory kept. Several tests therefore compare addresses and marker samples before
 * and after a step, to tell reused memory from fresh memory.
 */
#include "core/picture_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "core/failure.h"
#include "library/settings.h"
#include "tests/whole_picture_blocks.h"

namespace reelcast {
namespace {

// Returns an empty string when the call throws nothing, so comparing with "" asserts success. Only
// Failure is caught; another exception would leave this function and fail the test.
std::string FailureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.what();
  }
  return "";
}

// The size passed in is the movie's. The coded size in the result is rounded down to multiples of
// 16, so 40x20 becomes 32x16.
Coding CodingFor(const char* reference, int width, int height) {
  Config config;
  config.reference = ReferenceNamed(reference);
  return MakeCoding(config, width, height);
}

// A pool of three records on a fixed coded size with source pictures as
// references.
class FrameStore : public ::testing::Test {
 protected:
  // Must stay declared before pool_, which is constructed from it: members are initialized in
  // declaration order.
  const Coding coding_ = CodingFor("ORIGINAL", 32, 48);
  PicturePool pool_{coding_, 3};
};

TEST_F(FrameStore, HandsOutRecordsInOrderUntilAllThreeAreBusy) {
  PictureRecord* a = pool_.Take(0, PictureType::kI);
  PictureRecord* b = pool_.Take(3, PictureType::kP);
  PictureRecord* c = pool_.Take(1, PictureType::kB);
  EXPECT_EQ(a, pool_.Record(0));
  EXPECT_EQ(b, pool_.Record(1));
  EXPECT_EQ(c, pool_.Record(2));
  EXPECT_EQ(pool_.Busy(), 3);
  // With all three records busy a fourth Take throws; the pool does not grow past the count it was
  // made with.
  EXPECT_EQ(FailureOf([&] { pool_.Take(2, PictureType::kB); }),
            "ERROR: no unused frames to return.");
  // Indices outside the pool give null instead of a failure.
  EXPECT_EQ(pool_.Record(3), nullptr);
  EXPECT_EQ(pool_.Record(-1), nullptr);
}

TEST_F(FrameStore, GivenBackRecordComesBackWithItsPlanesAndAFreshStamp) {
  pool_.Take(0, PictureType::kI);
  // The middle record is the one given back, so the next Take has to find a free record between
  // two busy ones.
  PictureRecord* middle = pool_.Take(3, PictureType::kP);
  pool_.Take(1, PictureType::kB);
  AllocateHalfPlanes(coding_, middle);
  middle->srcY[5][7] = 99;
  middle->temporalReference = 3;
  // Remembers where the samples live; the same address after the second Take shows that the plane
  // was not allocated anew.
  const std::uint8_t* rows = middle->srcY[0];

  pool_.Give(middle);
  EXPECT_EQ(pool_.Busy(), 2);
  PictureRecord* again = pool_.Take(6, PictureType::kP);
  EXPECT_EQ(again, middle);
  EXPECT_EQ(pool_.Busy(), 3);
  EXPECT_EQ(again->displayNumber, 6);
  EXPECT_EQ(again->type, PictureType::kP);
  // The 3 stored above is gone: a Take resets the stamp, though it leaves the planes alone.
  EXPECT_EQ(again->temporalReference, 0);
  EXPECT_TRUE(again->halfH.Allocated());
  EXPECT_EQ(again->srcY[0], rows);
  EXPECT_EQ(again->srcY[5][7], 99);  // old contents stay until overwritten
  pool_.Give(nullptr);               // nothing to give back
  EXPECT_EQ(pool_.Busy(), 3);
}

TEST_F(FrameStore, RecordsGetTheirTypeAndNumber) {
  for (PictureType type : {PictureType::kI, PictureType::kP, PictureType::kB}) {
    PictureRecord* frame = pool_.Take(7, type);
    EXPECT_EQ(frame->type, type);
    EXPECT_EQ(frame->displayNumber, 7);
    pool_.Give(frame);
  }
  EXPECT_EQ(pool_.Busy(), 0);
}

TEST(FrameStoreLifecycle, RecordsAreMadeWhenFirstNeededWithTheirSourcePlanes) {
  const Coding coding = CodingFor("DECODED", 32, 48);
  PicturePool pool(coding, 3);
  // Null here means that the record has not been made yet, although index 0 is within the pool.
  EXPECT_EQ(pool.Record(0), nullptr);
  PictureRecord* f = pool.Take(0, PictureType::kI);
  ASSERT_EQ(pool.Record(0), f);
  EXPECT_EQ(pool.Record(1), nullptr);
  EXPECT_TRUE(f->srcY.Allocated());
  EXPECT_FALSE(f->recY.Allocated());
  EXPECT_FALSE(f->lumDct.Allocated());
  EXPECT_FALSE(f->halfH.Allocated());
  // With decoded references there is nothing to point at until the reconstruction is allocated.
  EXPECT_EQ(f->refY, nullptr);
}

// Planes allocated as one block, small ones and ones of several megabytes
// (mapped on their own): each zero-filled and wholly its own (filling one
// to its last sample plus the spare bytes of wide loads leaves the others
// zero), and each lives on when the others are released. A record taken
// without its planes gets them from AllocateSourcePlanes.
TEST(PlaneBlocks, PlanesAllocatedTogetherAreZeroFilledDisjointAndLiveOnTheirOwn) {
  const struct {
    int width, height;
  } sizes[] = {{32, 16}, {1280, 720}, {1920, 1088}, {3, 1}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
    Plane a, b, c;
    Plane* const planes[3] = {&a, &b, &c};
    // The halved sizes plus one give odd widths, such as 17 for 32, and the third plane is a
    // single row, so the planes sharing a block differ in shape.
    const int widths[3] = {size.width, size.width / 2 + 1, size.width};
    const int heights[3] = {size.height, size.height / 2 + 1, 1};
    Plane::AllocateTogether(planes, widths, heights, 3);
    for (int i = 0; i < 3; ++i) {
      Plane& p = *planes[i];
      ASSERT_EQ(p.Width(), widths[i]);
      ASSERT_EQ(p.Height(), heights[i]);
      for (int y = 0; y < p.Height(); ++y) {
        // ASSERT ends the test at the first wrong sample, where EXPECT could print a message for
        // each of millions.
        for (int x = 0; x < p.Width(); ++x) ASSERT_EQ(p[y][x], 0) << i << ": " << y << "," << x;
      }
    }
    // b to its last sample and the 32 spare bytes after it.
    std::memset(b[0], 0xA5, static_cast<std::size_t>(b.Stride()) * b.Height() + 32);
    for (const Plane* p : {&a, &c}) {
      for (int y = 0; y < p->Height(); ++y) {
        for (int x = 0; x < p->Width(); ++x) ASSERT_EQ((*p)[y][x], 0) << y << "," << x;
      }
    }
    // Releases the neighbours one at a time and reads b after each, which would go wrong if the
    // shared block were freed with the first plane to leave.
    a.Release();
    EXPECT_FALSE(a.Allocated());
    EXPECT_EQ(b[b.Height() - 1][b.Width() - 1], 0xA5);
    c.Release();
    EXPECT_EQ(b[0][0], 0xA5);
  }
  const Coding coding = CodingFor("ORIGINAL", 32, 48);
  PicturePool pool(coding, 1);
  PictureRecord* f = pool.TakeRecord(0, PictureType::kI);
  EXPECT_FALSE(f->srcY.Allocated());
  AllocateSourcePlanes(coding, f);
  EXPECT_TRUE(f->srcY.Allocated());
  EXPECT_EQ(f->refY, &f->srcY);
}

TEST(FrameSize, LargerFramesCoverTheCodedSizeSmallerOnesFail) {
  // The movie is 40x20 but is coded as 32x16, and frames are held to the coded size. A 32x16 frame
  // therefore passes, while one column or one row less fails.
  const Coding coding = CodingFor("ORIGINAL", 40, 20);
  EXPECT_EQ(FailureOf([&] { CheckFrameCovers(coding, 40, 20); }), "");
  EXPECT_EQ(FailureOf([&] { CheckFrameCovers(coding, 32, 16); }), "");
  EXPECT_EQ(FailureOf([&] { CheckFrameCovers(coding, 100, 100); }), "");
  EXPECT_EQ(FailureOf([&] { CheckFrameCovers(coding, 31, 16); }),
            "Error: a frame has an incorrect size.");
  EXPECT_EQ(FailureOf([&] { CheckFrameCovers(coding, 32, 15); }),
            "Error: a frame has an incorrect size.");
}

struct SizeCase {
  int width, height;  // of the movie
  int codedX, codedY;
};

class PlaneSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PlaneSizes, FollowTheCodedSize) {
  const SizeCase& c = GetParam();
  const Coding coding = CodingFor("DECODED", c.width, c.height);
  ASSERT_EQ(coding.width, c.codedX);
  ASSERT_EQ(coding.height, c.codedY);
  PicturePool pool(coding, 3);
  PictureRecord* f = pool.Take(0, PictureType::kI);
  AllocateSourcePlanes(coding, f);
  AllocateReconstruction(coding, f, true);
  test::AllocWholePictureBlocks(coding, f);
  AllocateHalfPlanes(coding, f);

  auto expectPlane = [](const Plane& p, int width, int height, const char* name) {
    // Holds for the 8x8 movie too, whose coded size is 0x0: a plane can count as allocated without
    // having a sample.
    EXPECT_TRUE(p.Allocated()) << name;
    EXPECT_EQ(p.Width(), width) << name;
    EXPECT_EQ(p.Height(), height) << name;
  };
  const int x = c.codedX, y = c.codedY;
  expectPlane(f->srcY, x, y, "srcY");
  expectPlane(f->srcCr, x / 2, y / 2, "srcCr");
  expectPlane(f->srcCb, x / 2, y / 2, "srcCb");
  expectPlane(f->recY, x, y, "recY");
  expectPlane(f->recCr, x / 2, y / 2, "recCr");
  expectPlane(f->recCb, x / 2, y / 2, "recCb");
  // Half-pixel samples lie between neighbours, so a row of 352 has 351 of them. The clamp keeps an
  // empty picture at 0 instead of -1.
  const int hx = x > 0 ? x - 1 : 0, hy = y > 0 ? y - 1 : 0;
  expectPlane(f->halfH, hx, y, "halfH");
  expectPlane(f->halfV, x, hy, "halfV");
  expectPlane(f->halfHV, hx, hy, "halfHV");
  // Blocks are 8x8 samples. Chroma planes have half the luma size each way, hence the 16 below:
  // 96x64 gives 12x8 luma blocks and 6x4 for each chroma plane.
  EXPECT_EQ(f->lumDct.Columns(), x / 8);
  EXPECT_EQ(f->lumDct.Rows(), y / 8);
  EXPECT_EQ(f->crDct.Columns(), x / 16);
  EXPECT_EQ(f->crDct.Rows(), y / 16);
  EXPECT_EQ(f->cbDct.Columns(), x / 16);
  EXPECT_EQ(f->cbDct.Rows(), y / 16);
  // Every sample starts at zero.
  for (int row = 0; row < y; ++row) {
    for (int col = 0; col < x; ++col) ASSERT_EQ(f->srcY[row][col], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Movies, PlaneSizes,
                         ::testing::Values(SizeCase{16, 16, 16, 16}, SizeCase{100, 75, 96, 64},
                                           SizeCase{352, 240, 352, 240},
                                           SizeCase{8, 8, 0, 0}));

class ReferenceAliasing : public ::testing::Test {
 protected:
  // Has to run first in each test: until then there is no pool and frame_ is null. The pool is
  // optional because the reference kind is known only inside the test.
  void Use(const char* kind) {
    coding_ = CodingFor(kind, 16, 32);
    pool_.emplace(coding_, 3);
    frame_ = pool_->Take(0, PictureType::kI);
  }

  // Compares addresses, not samples: the references must be the record's own plane objects, not
  // copies.
  void ExpectRefIs(Plane* y, Plane* cr, Plane* cb) {
    EXPECT_EQ(frame_->refY, y);
    EXPECT_EQ(frame_->refCr, cr);
    EXPECT_EQ(frame_->refCb, cb);
  }

  Coding coding_;
  std::optional<PicturePool> pool_;
  PictureRecord* frame_ = nullptr;
};

TEST_F(ReferenceAliasing, OriginalReferencesAreTheSourcePlanes) {
  Use("ORIGINAL");
  AllocateSourcePlanes(coding_, frame_);
  ExpectRefIs(&frame_->srcY, &frame_->srcCr, &frame_->srcCb);
  // Allocating a reconstruction must not move the references away from the source planes here.
  AllocateReconstruction(coding_, frame_, false);
  EXPECT_TRUE(frame_->recY.Allocated());
  ExpectRefIs(&frame_->srcY, &frame_->srcCr, &frame_->srcCb);
}

TEST_F(ReferenceAliasing, DecodedReferencesAreTheReconstruction) {
  Use("DECODED");
  AllocateSourcePlanes(coding_, frame_);
  ExpectRefIs(nullptr, nullptr, nullptr);
  EXPECT_FALSE(frame_->recY.Allocated());
  AllocateReconstruction(coding_, frame_, true);
  ExpectRefIs(&frame_->recY, &frame_->recCr, &frame_->recCb);
  // The alias keeps pointing at the same record's planes for later pictures.
  pool_->Give(frame_);
  PictureRecord* again = pool_->Take(3, PictureType::kP);
  ASSERT_EQ(again, frame_);
  // A repeated call on the reused record must not turn the references back to the source planes.
  AllocateSourcePlanes(coding_, again);
  ExpectRefIs(&frame_->recY, &frame_->recCr, &frame_->recCb);
}

TEST_F(ReferenceAliasing, EachGroupIsAllocatedOnce) {
  Use("DECODED");
  AllocateSourcePlanes(coding_, frame_);
  AllocateReconstruction(coding_, frame_, true);
  test::AllocWholePictureBlocks(coding_, frame_);
  AllocateHalfPlanes(coding_, frame_);
  // One marker in each of the four groups, source, reconstruction, blocks and half planes, shows
  // whether the second round of calls clears anything.
  frame_->srcCb[3][2] = 11;
  frame_->recCr[1][4] = 22;
  frame_->lumDct[1][0][2][3] = 33;
  frame_->halfHV[2][2] = 44;
  const std::uint8_t* src = frame_->srcY[0];
  const std::uint8_t* rec = frame_->recY[0];

  AllocateSourcePlanes(coding_, frame_);
  AllocateReconstruction(coding_, frame_, true);
  test::AllocWholePictureBlocks(coding_, frame_);
  AllocateHalfPlanes(coding_, frame_);
  // The addresses catch a reallocation that copies the old samples, which the markers alone would
  // miss.
  EXPECT_EQ(frame_->srcY[0], src);
  EXPECT_EQ(frame_->recY[0], rec);
  EXPECT_EQ(frame_->srcCb[3][2], 11);
  EXPECT_EQ(frame_->recCr[1][4], 22);
  EXPECT_EQ(frame_->lumDct[1][0][2][3], 33);
  EXPECT_EQ(frame_->halfHV[2][2], 44);
}

}  // namespace
}  // namespace reelcast
