/*
 * Tests the store of three frame records: how records are handed out, freed and reused, how large
 * their planes become, and which planes the reference pointers name. The reference type and the
 * coded size are process-wide settings, so the tests that allocate planes set both before they
 * create the store. A record then comes from Frame_New, and its planes are added by the separate
 * Frame_Alloc calls. Freeing a record ends its use but not its planes, which several tests check
 * by comparing row addresses.
 */
#include "stream/frame.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "bitstream/failure.h"
#include "gateway/settings.h"
#include "stream/fsize.h"

namespace reelcast {
namespace {

// Returns the message of a Failure, or an empty string when the call returns normally, so
// comparing with an expected message also catches a missing failure. Exceptions of other types
// pass through to the test framework.
std::string FailureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.what();
  }
  return "";
}

// A store on a fixed coded size with source pictures as references.
class FrameStore : public ::testing::Test {
 protected:
  void SetUp() override {
    SetReferenceFrameType("ORIGINAL");
    Fsize_Reset();
    Fsize_Note(0, 32, 48);
    // The store sits in an optional so that its construction can wait until the settings above are
    // in place; a plain member would be built before SetUp runs.
    store_.emplace();
  }
  void TearDown() override { store_.reset(); }

  std::optional<FrameStoreScope> store_;
};

TEST_F(FrameStore, HandsOutRecordsInOrderUntilAllThreeAreBusy) {
  Frame* a = Frame_New(0, 'i');
  Frame* b = Frame_New(3, 'p');
  Frame* c = Frame_New(1, 'b');
  // Records are filled in order of request, not of frame number: frame 3 sits at index 1 and frame
  // 1 at index 2.
  EXPECT_EQ(a, Frame_Record(0));
  EXPECT_EQ(b, Frame_Record(1));
  EXPECT_EQ(c, Frame_Record(2));
  for (Frame* f : {a, b, c}) EXPECT_EQ(f->busy, 1);
  EXPECT_EQ(FailureOf([] { Frame_New(2, 'b'); }), "ERROR: no unused frames to return.");
  EXPECT_EQ(FailureOf([] { GetUnusedFrame(); }), "ERROR: no unused frames to return.");
}

TEST_F(FrameStore, FreedRecordComesBackWithItsPlanesAndAFreshStamp) {
  Frame_New(0, 'i');
  // The middle record is the one freed, so the next request has to find a gap between two busy
  // records.
  Frame* middle = Frame_New(3, 'p');
  Frame_New(1, 'b');
  Frame_AllocYCC(middle);
  Frame_AllocHalf(middle);
  middle->srcY[5][7] = 99;
  middle->halfReady = 1;
  // The address of the first row shows later whether the planes were kept or allocated anew.
  const std::uint8_t* rows = middle->srcY[0];

  Frame_Free(middle);
  EXPECT_EQ(middle->busy, 0);
  Frame* again = Frame_New(6, 'p');
  EXPECT_EQ(again, middle);
  EXPECT_EQ(again->busy, 1);
  EXPECT_EQ(again->frameNumber, 6);
  EXPECT_EQ(again->frameType, kFrameP);
  // The half planes stay allocated but still belong to the previous picture, so the flag has to be
  // cleared on reuse.
  EXPECT_EQ(again->halfReady, 0);
  EXPECT_TRUE(again->halfH.Allocated());
  EXPECT_EQ(again->srcY[0], rows);
  EXPECT_EQ(again->srcY[5][7], 99);  // old contents stay until overwritten
}

TEST_F(FrameStore, TypeCharactersGiveTheRecordCodes) {
  const struct {
    char typeChar;
    int frameType;
  } cases[] = {{'i', kFrameI}, {'p', kFrameP}, {'b', kFrameB}};
  for (const auto& c : cases) {
    Frame* frame = Frame_New(7, c.typeChar);
    EXPECT_EQ(frame->frameType, c.frameType) << c.typeChar;
    EXPECT_EQ(frame->frameNumber, 7);
    Frame_Free(frame);
  }
}

TEST_F(FrameStore, UnknownTypeCharacterFails) {
  for (char typeChar : {'I', 'B', 'x', '\0'}) {
    // Four requests are refused with only three records: if each kept one, the store would be full
    // before the last.
    EXPECT_EQ(FailureOf([&] { Frame_New(0, typeChar); }), "Error: unsupported frame type.")
        << static_cast<int>(typeChar);
  }
  // None of the refused requests keeps a record.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Frame_Record(i)->busy, 0);
}

TEST(FrameStoreLifecycle, CreatedEmptyAndReleasedSafely) {
  // Clears whatever store may exist, so the null check below does not depend on which tests ran
  // earlier.
  Frame_Exit();
  EXPECT_EQ(Frame_Record(0), nullptr);
  Frame_Init();
  for (int i = 0; i < 3; ++i) {
    Frame* f = Frame_Record(i);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->busy, 0);
    EXPECT_FALSE(f->srcY.Allocated());
    EXPECT_FALSE(f->recY.Allocated());
    EXPECT_FALSE(f->lumDct.Allocated());
    EXPECT_FALSE(f->halfH.Allocated());
    EXPECT_EQ(f->refY, nullptr);
  }
  EXPECT_EQ(Frame_Record(3), nullptr);
  EXPECT_EQ(Frame_Record(-1), nullptr);
  Frame_Exit();
  EXPECT_EQ(Frame_Record(0), nullptr);
  Frame_Exit();  // a second release does nothing
  // Having no store at all gives the same message as having all records busy.
  EXPECT_EQ(FailureOf([] { GetUnusedFrame(); }), "ERROR: no unused frames to return.");
}

// The coded size is the movie size rounded down to a multiple of 16: 100x75 gives 6 * 16 = 96 by 4
// * 16 = 64, and 8x8 gives 0x0.
struct SizeCase {
  int width, height;  // of the movie
  int codedX, codedY;
};

class PlaneSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PlaneSizes, FollowTheCodedSize) {
  const SizeCase& c = GetParam();
  SetReferenceFrameType("DECODED");
  Fsize_Reset();
  Fsize_Note(0, c.width, c.height);
  // Fatal checks, because every size expected below is derived from the coded size.
  ASSERT_EQ(Fsize_x(), c.codedX);
  ASSERT_EQ(Fsize_y(), c.codedY);
  FrameStoreScope store;
  Frame* f = Frame_New(0, 'i');
  Frame_AllocYCC(f);
  Frame_AllocDecoded(f, 1);
  Frame_AllocBlocks(f);
  Frame_AllocHalf(f);

  auto expectPlane = [](const Plane& p, int width, int height, const char* name) {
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
  // A half-sample plane lies between neighbouring samples, so it is one shorter in each
  // interpolated direction: 96x64 gives halfH 95x64, halfV 96x63 and halfHV 95x63. A coded size of
  // 0 stays 0 instead of becoming -1.
  const int hx = x > 0 ? x - 1 : 0, hy = y > 0 ? y - 1 : 0;
  expectPlane(f->halfH, hx, y, "halfH");
  expectPlane(f->halfV, x, hy, "halfV");
  expectPlane(f->halfHV, hx, hy, "halfHV");
  // One entry for each 8x8 block: 96x64 has 12 by 8 luminance blocks. The chrominance planes are
  // half as large each way, hence the division by 16 and 6 by 4 blocks.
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
  // Each test calls this first, since the reference type differs between tests and SetUp takes no
  // argument; frame_ is null until then.
  void Use(const char* kind) {
    SetReferenceFrameType(kind);
    Fsize_Reset();
    Fsize_Note(0, 16, 32);
    Frame_Init();
    frame_ = Frame_New(0, 'i');
  }
  void TearDown() override { Frame_Exit(); }

  // Compares the addresses of the record's Plane objects, not their samples.
  void ExpectRefIs(Plane* y, Plane* cr, Plane* cb) {
    EXPECT_EQ(frame_->refY, y);
    EXPECT_EQ(frame_->refCr, cr);
    EXPECT_EQ(frame_->refCb, cb);
  }

  Frame* frame_ = nullptr;
};

TEST_F(ReferenceAliasing, OriginalReferencesAreTheSourcePlanes) {
  Use("ORIGINAL");
  Frame_AllocYCC(frame_);
  ExpectRefIs(&frame_->srcY, &frame_->srcCr, &frame_->srcCb);
  Frame_AllocDecoded(frame_, 0);
  EXPECT_TRUE(frame_->recY.Allocated());
  // Allocating the reconstruction must not move the references away from the source planes.
  ExpectRefIs(&frame_->srcY, &frame_->srcCr, &frame_->srcCb);
}

TEST_F(ReferenceAliasing, DecodedReferencesAreTheReconstruction) {
  Use("DECODED");
  Frame_AllocYCC(frame_);
  // With decoded references the source allocation leaves the pointers null; they are set once the
  // reconstruction exists.
  ExpectRefIs(nullptr, nullptr, nullptr);
  EXPECT_FALSE(frame_->recY.Allocated());
  Frame_AllocDecoded(frame_, 1);
  ExpectRefIs(&frame_->recY, &frame_->recCr, &frame_->recCb);
  // The alias keeps pointing at the same record's planes for later pictures.
  Frame_Free(frame_);
  Frame* again = Frame_New(3, 'p');
  ASSERT_EQ(again, frame_);
  // Must not turn the references of a reused record back to its source planes.
  Frame_AllocYCC(again);
  ExpectRefIs(&frame_->recY, &frame_->recCr, &frame_->recCb);
}

TEST_F(ReferenceAliasing, EachGroupIsAllocatedOnce) {
  Use("DECODED");
  Frame_AllocYCC(frame_);
  Frame_AllocDecoded(frame_, 1);
  Frame_AllocBlocks(frame_);
  Frame_AllocHalf(frame_);
  // One marked value in each of the four groups; a repeated allocation that replaced or cleared a
  // group would lose its mark.
  frame_->srcCb[3][2] = 11;
  frame_->recCr[1][4] = 22;
  frame_->lumDct[1][0][2][3] = 33;
  frame_->halfHV[2][2] = 44;
  const std::uint8_t* src = frame_->srcY[0];
  const std::uint8_t* rec = frame_->recY[0];

  Frame_AllocYCC(frame_);
  Frame_AllocDecoded(frame_, 1);
  Frame_AllocBlocks(frame_);
  Frame_AllocHalf(frame_);
  EXPECT_EQ(frame_->srcY[0], src);
  EXPECT_EQ(frame_->recY[0], rec);
  EXPECT_EQ(frame_->srcCb[3][2], 11);
  EXPECT_EQ(frame_->recCr[1][4], 22);
  EXPECT_EQ(frame_->lumDct[1][0][2][3], 33);
  EXPECT_EQ(frame_->halfHV[2][2], 44);
}

}  // namespace
}  // namespace reelcast
