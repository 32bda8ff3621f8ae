// The B searches: the independent searches and their flag, the interpolated
// matching with its + 1 rule, and the mode choices of the three algorithms
// on small hand-made pictures whose errors are known.
#include <gtest/gtest.h>

#include "tests/coding_support.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "library/settings.h"
#include "motion/b_search.h"
#include "motion/p_search.h"

namespace reelcast {
namespace {

using Vec = std::pair<int, int>;  // (my, mx)
using Sample = std::function<int(int y, int x)>;

constexpr int kSize = 64;

std::string Name(const Vec& v) {
  return "(" + std::to_string(v.first) + ", " + std::to_string(v.second) + ")";
}

// Random samples 0..255, the same on every run.
std::vector<int> RandomSamples(std::uint32_t seed, int count = kSize * kSize) {
  std::vector<int> samples(count);
  for (int& s : samples) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<int>(seed >> 24);
  }
  return samples;
}

// A reference picture whose four luminance planes are filled independently;
// the searches read them as they are.
std::unique_ptr<PictureRecord> MakePlanes(const Sample& y, const Sample& h, const Sample& v,
                                  const Sample& hv) {
  auto frame = std::make_unique<PictureRecord>();
  frame->srcY.Allocate(kSize, kSize);
  frame->halfH.Allocate(kSize - 1, kSize);
  frame->halfV.Allocate(kSize, kSize - 1);
  frame->halfHV.Allocate(kSize - 1, kSize - 1);
  frame->refY = &frame->srcY;
  const auto fill = [](Plane& plane, const Sample& sample) {
    for (int r = 0; r < plane.Height(); ++r)
      for (int c = 0; c < plane.Width(); ++c) plane[r][c] = static_cast<std::uint8_t>(sample(r, c));
  };
  fill(frame->srcY, y);
  fill(frame->halfH, h);
  fill(frame->halfV, v);
  fill(frame->halfHV, hv);
  return frame;
}

// A reference picture with the half planes interpolated from its luminance.
std::unique_ptr<PictureRecord> MakePicture(const Sample& sample) {
  std::vector<int> s(kSize * kSize);
  for (int r = 0; r < kSize; ++r)
    for (int c = 0; c < kSize; ++c) s[r * kSize + c] = sample(r, c);
  const auto at = [s](int r, int c) { return s[r * kSize + c]; };
  return MakePlanes(
      at, [at](int r, int c) { return (at(r, c) + at(r, c + 1) + 1) >> 1; },
      [at](int r, int c) { return (at(r, c) + at(r + 1, c) + 1) >> 1; },
      [at](int r, int c) {
        return (at(r, c) + at(r, c + 1) + at(r + 1, c) + at(r + 1, c + 1) + 2) >> 2;
      });
}

std::unique_ptr<PictureRecord> RandomPicture(std::uint32_t seed) {
  const std::vector<int> samples = RandomSamples(seed);
  return MakePicture([samples](int r, int c) { return samples[r * kSize + c]; });
}

std::unique_ptr<PictureRecord> FlatPicture(int value) {
  return MakePicture([value](int, int) { return value; });
}

// The 16 x 16 block that vector (my, mx) at (by, bx) reads.
LumBlock Cut(const PictureRecord& frame, int by, int bx, int my, int mx) {
  const Plane& plane = (my & 1) ? ((mx & 1) ? frame.halfHV : frame.halfV)
                                : ((mx & 1) ? frame.halfH : *frame.refY);
  const int top = 8 * by + (my >> 1);
  const int left = 8 * bx + (mx >> 1);
  LumBlock block;
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) block[i][j] = plane[top + i][left + j];
  return block;
}

LumBlock Uniform(int value) {
  LumBlock block;
  for (auto& row : block.v)
    for (auto& s : row) s = value;
  return block;
}

LumBlock Average(const LumBlock& a, const LumBlock& b) {
  LumBlock out;
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) out[i][j] = (a[i][j] + b[i][j] + 1) >> 1;
  return out;
}

struct Vectors {
  Vec forward, backward;
};

struct BResult {
  int mode;
  Vectors vectors;
};

using BSearchFn = void (*)(const SearchBlock&, const BReferences&, BPrediction*);

BPrediction PredictionFrom(Vectors start) {
  return {kModeForward,
          {start.forward.first, start.forward.second},
          {start.backward.first, start.backward.second}};
}

Vectors VectorsOf(const BPrediction& p) {
  return {{p.forward.y, p.forward.x}, {p.backward.y, p.backward.x}};
}

BResult RunB(const Coding& coding, BSearchFn fn, const LumBlock& current, const PictureRecord& past, const PictureRecord& future, int by,
             int bx, Vectors start) {
  BPrediction p = PredictionFrom(start);
  fn(MakeSearchBlock(coding, current, by, bx), {past, future}, &p);
  return {p.mode, VectorsOf(p)};
}

struct Independent {
  Vectors vectors;
  std::int32_t forwardErr, backErr;
};

Independent RunNoInterp(const Coding& coding, const LumBlock& current, const PictureRecord& past, const PictureRecord& future, int by,
                        int bx, Vectors start, bool independent) {
  BPrediction p = PredictionFrom(start);
  const OneWayErrors errors =
      BMotionSearchNoInterp(MakeSearchBlock(coding, current, by, bx), {past, future}, &p, independent);
  return {VectorsOf(p), errors.forward, errors.backward};
}

class BSearchTest : public ::testing::Test, public test::CodingUnderTest {
 protected:
  void SetUp() override {
    SetSize(kSize, kSize);
    SetPSearchAlg("EXHAUSTIVE");
    SetBSearchAlg("CROSS2");
    SetSearchRange(2);
  }
};

// ---------------------------------------------------------------- interpolated matching

// Planes of constant value per kind of vector, with current = fixed = 0, so
// that a candidate's interpolated error is half the sum of the plane samples
// it reads: whole vectors 25600, vertical half 20480, horizontal half
// 128·halfH, both half 13056 at (1, 1) falling by 256 for each half-pixel
// step right or down when halfHV slopes (25600 when it does not).
std::unique_ptr<PictureRecord> ClassPlanes(int halfH, bool slopingHV) {
  return MakePlanes([](int, int) { return 200; }, [halfH](int, int) { return halfH; },
                    [](int, int) { return 160; },
                    [slopingHV](int r, int c) { return slopingHV ? 132 - 2 * (r + c) : 200; });
}

// At the top-left block with a range of two pixels the spiral meets:
// ring 1 (0, 0); ring 2 rows (1, 0), (1, 1), column (0, 1); ring 3 rows
// (2, 0..2), columns (0, 2), (1, 2); ring 4 rows (3, 0..3), columns (0..2, 3).
TEST_F(BSearchTest, ExhaustiveMatchAddsOneUnlessAColumnPassImproved) {
  struct Case {
    const char* what;
    int halfH;
    bool slopingHV;
    Vec start;
    std::int32_t limit;
    Vec want;
    std::int32_t result;
  } const cases[] = {
      {"column (0, 1) improves, then row (3, 3) wins", 100, true, {-1, -1}, kNoBound, {3, 3},
       12544},
      {"only rows improve: (1, 1), (3, 1), (3, 3)", 110, true, {-1, -1}, kNoBound, {3, 3}, 12545},
      {"only rows improve from a valid start", 110, true, {2, 2}, kNoBound, {3, 3}, 12545},
      {"column (0, 1) improves last", 100, false, {-1, -1}, kNoBound, {0, 1}, 12800},
      {"the starting vector is never improved", 100, false, {0, 1}, kNoBound, {0, 1}, 12801},
      {"nothing beats the limit", 100, false, {-1, -1}, 1000, {0, 0}, 1001},
      {"start capped at the limit, column (0, 1) beats it", 100, false, {1, 0}, 15000, {0, 1},
       12800},
  };
  const LumBlock zero = Uniform(0);
  for (const char* alg : {"EXHAUSTIVE", "SUBSAMPLE"}) {
    SetPSearchAlg(alg);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(alg) + ": " + c.what);
      const auto ref = ClassPlanes(c.halfH, c.slopingHV);
      MotionVector v{c.start.first, c.start.second};
      EXPECT_EQ(FindBestMatch(MakeSearchBlock(coding, zero, 0, 0), zero, *ref, &v, c.limit), c.result);
      EXPECT_EQ((Vec{v.y, v.x}), c.want);
    }
  }
}

TEST_F(BSearchTest, LogarithmicMatchIgnoresTheLimitAndAddsNothing) {
  SetPSearchAlg("LOGARITHMIC");
  const auto ref = ClassPlanes(100, true);
  const LumBlock zero = Uniform(0);
  // Spacing 2 around (0, 0): only whole vectors, 25600; spacing 1: (0, 1)
  // at 12800 beats (1, 0) and (1, 1).
  for (const std::int32_t limit : {0, 1, 12800, kNoBound}) {
    for (const Vec& start : {Vec{-1, -1}, Vec{0, 1}}) {
      SCOPED_TRACE("limit " + std::to_string(limit) + " start " + Name(start));
      MotionVector v{start.first, start.second};
      EXPECT_EQ(FindBestMatch(MakeSearchBlock(coding, zero, 0, 0), zero, *ref, &v, limit), 12800);
      EXPECT_EQ((Vec{v.y, v.x}), (Vec{0, 1}));
    }
  }
  // The exhaustive match, by contrast, is held by a limit of 0.
  SetPSearchAlg("EXHAUSTIVE");
  MotionVector v{2, 2};
  EXPECT_EQ(FindBestMatch(MakeSearchBlock(coding, zero, 0, 0), zero, *ref, &v, 0), 1);
  EXPECT_EQ((Vec{v.y, v.x}), (Vec{2, 2}));
}

// ---------------------------------------------------------------- mode choice

// Range 0: every search keeps the zero vectors, so the errors are those of
// the macroblock's own samples. Around a current value of 100 each sample
// kind adds one to some of the errors:
//   F (past 101, future 100): forward and interpolated;
//   B (past 100, future 101): backward and interpolated;
//   I (past 99, future 99): all three;
//   X (past 99, future 101): forward and backward only.
struct Kinds {
  int f, b, i, x;
};

struct KindPictures {
  std::unique_ptr<PictureRecord> past, future;
};

KindPictures MakeKindPictures(const Kinds& kinds, int by, int bx) {
  std::vector<std::pair<int, int>> values(256, {100, 100});
  int n = 0;
  for (int k = 0; k < kinds.f; ++k) values[n++] = {101, 100};
  for (int k = 0; k < kinds.b; ++k) values[n++] = {100, 101};
  for (int k = 0; k < kinds.i; ++k) values[n++] = {99, 99};
  for (int k = 0; k < kinds.x; ++k) values[n++] = {99, 101};
  const auto sample = [&values, by, bx](bool past) {
    return [&values, by, bx, past](int r, int c) {
      const int i = r - 8 * by;
      const int j = c - 8 * bx;
      if (i < 0 || i >= 16 || j < 0 || j >= 16) return 100;
      const auto& v = values[i * 16 + j];
      return past ? v.first : v.second;
    };
  };
  return {MakePicture(sample(true)), MakePicture(sample(false))};
}

TEST_F(BSearchTest, ModeChoiceOnKnownErrors) {
  SetSearchRange(0);
  struct Case {
    Kinds kinds;  // forward, backward, interpolated errors in the comment
    int simple, cross2Exhaustive, cross2Logarithmic, exhaustive;
  } const cases[] = {
      {{0, 0, 1, 0}, 2, 0, 2, 0},  // 1, 1, 1: all equal
      {{1, 1, 0, 0}, 0, 0, 0, 0},  // 1, 1, 2: interpolated one worse
      {{2, 1, 0, 0}, 1, 1, 1, 1},  // 2, 1, 3
      {{2, 0, 0, 1}, 1, 1, 1, 1},  // 3, 1, 2: interpolated between
      {{1, 0, 0, 2}, 2, 2, 2, 1},  // 3, 2, 1: interpolated best (no candidates at range 0)
      {{1, 2, 0, 0}, 0, 0, 0, 0},  // 1, 2, 3
      {{0, 0, 0, 0}, 2, 0, 2, 0},  // 0, 0, 0
  };
  const LumBlock current = Uniform(100);
  for (const Case& c : cases) {
    const KindPictures pictures = MakeKindPictures(c.kinds, 2, 2);
    struct Run {
      const char* p;
      const char* b;
      BSearchFn fn;
      int want;
    } const runs[] = {
        {"EXHAUSTIVE", "SIMPLE", BMotionSearchSimple, c.simple},
        {"LOGARITHMIC", "SIMPLE", BMotionSearchSimple, c.simple},
        {"SUBSAMPLE", "SIMPLE", BMotionSearchSimple, c.simple},
        {"EXHAUSTIVE", "CROSS2", BMotionSearchCross2, c.cross2Exhaustive},
        {"SUBSAMPLE", "CROSS2", BMotionSearchCross2, c.cross2Exhaustive},
        {"LOGARITHMIC", "CROSS2", BMotionSearchCross2, c.cross2Logarithmic},
        {"EXHAUSTIVE", "EXHAUSTIVE", BMotionSearchExhaust, c.exhaustive},
        {"LOGARITHMIC", "EXHAUSTIVE", BMotionSearchExhaust, c.exhaustive},
    };
    for (const Run& run : runs) {
      SCOPED_TRACE("kinds " + std::to_string(c.kinds.f) + std::to_string(c.kinds.b) +
                   std::to_string(c.kinds.i) + std::to_string(c.kinds.x) + " " + run.b + "/" +
                   run.p);
      SetPSearchAlg(run.p);
      SetBSearchAlg(run.b);
      const BResult direct = RunB(coding, run.fn, current, *pictures.past, *pictures.future, 2, 2, {});
      EXPECT_EQ(direct.mode, run.want);
      EXPECT_EQ(direct.vectors.forward, (Vec{0, 0}));
      EXPECT_EQ(direct.vectors.backward, (Vec{0, 0}));
      const BResult dispatched =
          RunB(coding, BMotionSearch, current, *pictures.past, *pictures.future, 2, 2, {});
      EXPECT_EQ(dispatched.mode, run.want);
    }
  }
}

TEST_F(BSearchTest, ExhaustiveTakesTheFirstStrictlyBetterPair) {
  // Flat pictures: every forward and backward vector ties, so the
  // independent searches keep their starting vectors.
  struct Case {
    int past, future;
    int mode;
    Vectors want;
  } const cases[] = {
      // (90 + 110 + 1) / 2 = 100 matches: the first forward candidate wins.
      {90, 110, kModeInterpolated, {{-4, -4}, {-4, -4}}},
      // forward = backward = interpolated: forward.
      {90, 90, kModeForward, {{2, -2}, {-2, 2}}},
      // backward better, interpolated (85) between.
      {80, 90, kModeBackward, {{2, -2}, {-2, 2}}},
  };
  const LumBlock current = Uniform(100);
  for (const char* alg : {"EXHAUSTIVE", "LOGARITHMIC", "SUBSAMPLE"}) {
    SetPSearchAlg(alg);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(alg) + " past " + std::to_string(c.past) + " future " +
                   std::to_string(c.future));
      const auto past = FlatPicture(c.past);
      const auto future = FlatPicture(c.future);
      const BResult r =
          RunB(coding, BMotionSearchExhaust, current, *past, *future, 2, 2, {{2, -2}, {-2, 2}});
      EXPECT_EQ(r.mode, c.mode);
      EXPECT_EQ(r.vectors.forward, c.want.forward);
      EXPECT_EQ(r.vectors.backward, c.want.backward);
    }
  }
}

TEST_F(BSearchTest, ExhaustiveFindsTheInterpolatedPair) {
  const auto past = RandomPicture(21);
  const auto future = RandomPicture(22);
  const Vec vf{2, -3};
  const Vec vb{-1, 3};
  const LumBlock current =
      Average(Cut(*past, 2, 2, vf.first, vf.second), Cut(*future, 2, 2, vb.first, vb.second));
  for (const char* alg : {"EXHAUSTIVE", "SUBSAMPLE"}) {
    SCOPED_TRACE(alg);
    SetPSearchAlg(alg);
    const BResult r = RunB(coding, BMotionSearchExhaust, current, *past, *future, 2, 2, {});
    EXPECT_EQ(r.mode, kModeInterpolated);
    EXPECT_EQ(r.vectors.forward, vf);
    EXPECT_EQ(r.vectors.backward, vb);
  }
}

// Class planes at the top-left block (spiral order as above), current 100.
// Past: whole vectors 103 (forward error 768), horizontal half 104, the
// others 255; the independent searches keep (0, 0) at 768 both ways.
// Future: whole 103, horizontal half 110, halfV 255 in column 0 and 90
// beyond, halfHV 255 in row 0 and 96 below, so that (3, 1) and (3, 3)
// average to 100 exactly with either fixed prediction.
// Forward (0, 0), fixed 103: start 768, the column (1, 2) ties at 768, the
// row (3, 1) reaches 0: 0 + 1. Forward (0, 1), fixed 104: bounded by that 1
// it can only report 1 again; bounded by its own start (1792) instead, its
// (0, 0) would give 1024 and the column (1, 2) 768 would improve before the
// row (3, 1), and it would report 0 and take over.
TEST_F(BSearchTest, ExhaustiveBoundsEachMatchByTheBestSoFar) {
  const auto past = MakePlanes([](int, int) { return 103; }, [](int, int) { return 104; },
                               [](int, int) { return 255; }, [](int, int) { return 255; });
  const auto future =
      MakePlanes([](int, int) { return 103; }, [](int, int) { return 110; },
                 [](int, int c) { return c == 0 ? 255 : 90; },
                 [](int r, int) { return r == 0 ? 255 : 96; });
  const LumBlock current = Uniform(100);
  const Independent independent = RunNoInterp(coding, current, *past, *future, 0, 0, {}, false);
  ASSERT_EQ(independent.forwardErr, 768);
  ASSERT_EQ(independent.backErr, 768);
  const BResult r = RunB(coding, BMotionSearchExhaust, current, *past, *future, 0, 0, {});
  EXPECT_EQ(r.mode, kModeInterpolated);
  EXPECT_EQ(r.vectors.forward, (Vec{0, 0}));
  EXPECT_EQ(r.vectors.backward, (Vec{3, 1}));
}

// The forward candidates stop at the range even where the window goes on:
// a pair that matches exactly with the forward vector (6, 0) is out of reach
// at a range of 4 half-pixels.
TEST_F(BSearchTest, ExhaustiveForwardCandidatesStayInsideTheRange) {
  const auto past = RandomPicture(29);
  const auto future = RandomPicture(30);
  const LumBlock current = Average(Cut(*past, 2, 2, 6, 0), Cut(*future, 2, 2, 0, 0));
  const BResult r = RunB(coding, BMotionSearchExhaust, current, *past, *future, 2, 2, {});
  for (const Vec& v : {r.vectors.forward, r.vectors.backward}) {
    EXPECT_GE(v.first, -4) << Name(v);
    EXPECT_LT(v.first, 4) << Name(v);
    EXPECT_GE(v.second, -4) << Name(v);
    EXPECT_LT(v.second, 4) << Name(v);
  }
}

// Past and future are the same picture and the block matches it exactly at
// (2, -2): every algorithm finds (2, -2) both ways with errors 0, and the
// interpolated pair (2, -2), (2, -2) scores 0 too, plus one where the
// exhaustive match adds it.
TEST_F(BSearchTest, EqualErrorsAndTheAddedOne) {
  const auto picture = RandomPicture(23);
  const Vec v{2, -2};
  const LumBlock current = Cut(*picture, 2, 2, v.first, v.second);
  const Vec start{1, 1};
  struct Case {
    const char* b;
    const char* p;
    BSearchFn fn;
    int mode;
    Vec back;
  } const cases[] = {
      {"SIMPLE", "EXHAUSTIVE", BMotionSearchSimple, kModeInterpolated, v},
      {"SIMPLE", "SUBSAMPLE", BMotionSearchSimple, kModeInterpolated, v},
      {"SIMPLE", "LOGARITHMIC", BMotionSearchSimple, kModeInterpolated, v},
      {"CROSS2", "EXHAUSTIVE", BMotionSearchCross2, kModeForward, v},  // 0 + 1 loses to 0
      {"CROSS2", "SUBSAMPLE", BMotionSearchCross2, kModeForward, v},
      {"CROSS2", "LOGARITHMIC", BMotionSearchCross2, kModeInterpolated, v},
      // The backward spiral is held at the forward error 0: it keeps its start.
      {"EXHAUSTIVE", "EXHAUSTIVE", BMotionSearchExhaust, kModeForward, start},
      {"EXHAUSTIVE", "SUBSAMPLE", BMotionSearchExhaust, kModeForward, v},
      {"EXHAUSTIVE", "LOGARITHMIC", BMotionSearchExhaust, kModeForward, v},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.b) + "/" + c.p);
    SetPSearchAlg(c.p);
    const BResult r = RunB(coding, c.fn, current, *picture, *picture, 2, 2, {start, start});
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_EQ(r.vectors.forward, v);
    EXPECT_EQ(r.vectors.backward, c.back);
  }
}

// The past picture holds the block itself at (0, -16); the block is the
// average of the past at (0, 16) and a flat future of 100. The independent
// forward search stops at (0, -16) with error 0; holding the flat backward
// prediction and moving the forward vector finds (0, 16) at 0, better than
// moving the backward vector, which cannot help.
TEST_F(BSearchTest, Cross2TakesTheSearchedForwardVectorWhenItIsBetter) {
  SetSearchRange(16);
  std::vector<int> samples = RandomSamples(24);
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) {
      const int source = samples[(16 + i) * kSize + 24 + j];
      samples[(16 + i) * kSize + 8 + j] = (source + 100 + 1) >> 1;
    }
  const auto past = MakePicture([&samples](int r, int c) { return samples[r * kSize + c]; });
  const auto future = FlatPicture(100);
  const LumBlock current = Cut(*past, 2, 2, 0, -16);
  ASSERT_EQ(LumMotionError(coding.Dsp(), Average(Cut(*past, 2, 2, 0, 16), Uniform(100)), *past, 2, 2, 0, -16,
                           kNoBound),
            0);
  struct Case {
    const char* p;
    int mode;
    Vectors want;
  } const cases[] = {
      {"LOGARITHMIC", kModeInterpolated, {{0, 16}, {6, -6}}},
      // The exhaustive match is held by the forward error 0 and adds one.
      {"EXHAUSTIVE", kModeForward, {{0, -16}, {6, -6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    SetPSearchAlg(c.p);
    const BResult r = RunB(coding, BMotionSearchCross2, current, *past, *future, 2, 2, {{0, 0}, {6, -6}});
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_EQ(r.vectors.forward, c.want.forward);
    EXPECT_EQ(r.vectors.backward, c.want.backward);
  }
}

// Class planes at the top-left block (spiral order as above), current 100,
// every whole vector 120 in both pictures: the independent searches keep
// (0, 0) at 5120 each, and the fixed predictions are 120 throughout.
// A (future: halfV 76) improves only on rows, at (1, 0) with 512: 513.
// B (past: halfH 72, halfHV 255 on row 0 and 76 below) is held by 513: it
// passes (1, 1) at 1888 and the column (0, 1) at 1024, and improves only on
// the row (3, 1) with 512: 513 as well, and A wins the tie. Bounded by 5120
// instead, (1, 1) and the column (0, 1) would improve first and B would
// report 512 without the added one.
TEST_F(BSearchTest, Cross2BoundsTheSecondMatchByTheFirstAndPrefersItOnATie) {
  const auto past = MakePlanes([](int, int) { return 120; }, [](int, int) { return 72; },
                               [](int, int) { return 255; },
                               [](int r, int) { return r == 0 ? 255 : 76; });
  const auto future = MakePlanes([](int, int) { return 120; }, [](int, int) { return 255; },
                                 [](int, int) { return 76; }, [](int, int) { return 255; });
  const LumBlock current = Uniform(100);
  const Independent independent = RunNoInterp(coding, current, *past, *future, 0, 0, {}, true);
  ASSERT_EQ(independent.forwardErr, 5120);
  ASSERT_EQ(independent.backErr, 5120);
  const BResult r = RunB(coding, BMotionSearchCross2, current, *past, *future, 0, 0, {});
  EXPECT_EQ(r.mode, kModeInterpolated);
  EXPECT_EQ(r.vectors.forward, (Vec{0, 0}));
  EXPECT_EQ(r.vectors.backward, (Vec{1, 0}));
}

// In modes 0 and 1 CROSS2 leaves the independent searches' vectors, not the
// ones its interpolated matches moved to.
TEST_F(BSearchTest, Cross2OneWayModesKeepTheIndependentVectors) {
  const auto a = RandomPicture(25);
  const auto b = RandomPicture(26);
  struct Case {
    bool matchPast;
    int mode;
  } const cases[] = {{true, kModeForward}, {false, kModeBackward}};
  for (const char* alg : {"EXHAUSTIVE", "SUBSAMPLE", "LOGARITHMIC"}) {
    SetPSearchAlg(alg);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(alg) + (c.matchPast ? " past" : " future"));
      const LumBlock current = Cut(c.matchPast ? *a : *b, 2, 2, 2, 2);
      const Vectors start{{-1, 3}, {3, -1}};
      const Independent independent = RunNoInterp(coding, current, *a, *b, 2, 2, start, true);
      const BResult r = RunB(coding, BMotionSearchCross2, current, *a, *b, 2, 2, start);
      EXPECT_EQ(r.mode, c.mode);
      EXPECT_EQ(r.vectors.forward, independent.vectors.forward);
      EXPECT_EQ(r.vectors.backward, independent.vectors.backward);
      EXPECT_EQ(c.matchPast ? independent.vectors.forward : independent.vectors.backward,
                (Vec{2, 2}));
    }
  }
}

// ---------------------------------------------------------------- independent searches

TEST_F(BSearchTest, BackwardSpiralIsHeldByTheForwardErrorWhenNotIndependent) {
  const auto t1 = RandomPicture(31);
  const auto t2 = RandomPicture(32);
  const Vec vf{3, -2};
  const LumBlock exact = Cut(*t1, 2, 2, vf.first, vf.second);
  LumBlock noisy = exact;  // forward error 30 at vf
  noisy[0][0] += noisy[0][0] < 128 ? 10 : -10;
  noisy[7][3] += noisy[7][3] < 128 ? 10 : -10;
  noisy[15][15] += noisy[15][15] < 128 ? 10 : -10;
  struct Case {
    const char* what;
    const LumBlock* current;
    const PictureRecord* past;
    const PictureRecord* future;
    bool independent;
    Vec backStart;
    Vec wantBack;              // unused when wantBackErr is -1
    std::int32_t wantBackErr;  // -1: above the forward error, and exact
  } const cases[] = {
      {"same picture, held at 0", &exact, t1.get(), t1.get(), false, {0, 0}, {0, 0}, 0},
      {"same picture, held, invalid start", &exact, t1.get(), t1.get(), false, {-40, 0}, {0, 0},
       0},
      {"same picture, free", &exact, t1.get(), t1.get(), true, {0, 0}, vf, 0},
      {"unrelated future, held at 30", &noisy, t1.get(), t2.get(), false, {1, 1}, {1, 1}, 30},
      {"unrelated future, held, invalid start", &noisy, t1.get(), t2.get(), false, {1, -40},
       {0, 0}, 30},
      {"unrelated future, free", &noisy, t1.get(), t2.get(), true, {1, 1}, {0, 0}, -1},
      {"future better than the limit", &exact, t2.get(), t1.get(), false, {0, 0}, vf, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Independent r =
        RunNoInterp(coding, *c.current, *c.past, *c.future, 2, 2, {{0, 0}, c.backStart}, c.independent);
    if (c.wantBackErr >= 0) {
      EXPECT_EQ(r.vectors.backward, c.wantBack);
      EXPECT_EQ(r.backErr, c.wantBackErr);
    } else {
      EXPECT_GT(r.backErr, r.forwardErr);
      EXPECT_EQ(r.backErr, LumMotionError(coding.Dsp(), *c.current, *c.future, 2, 2, r.vectors.backward.first,
                                          r.vectors.backward.second, kNoBound));
    }
  }
}

TEST_F(BSearchTest, FlagChangesNothingForTheOtherAlgorithms) {
  const auto t1 = RandomPicture(33);
  const auto t2 = RandomPicture(34);
  LumBlock current = Cut(*t1, 2, 2, 2, 0);
  current[4][4] = current[4][4] < 128 ? 255 : 0;  // forward error above 0
  for (const char* alg : {"SUBSAMPLE", "LOGARITHMIC"}) {
    SCOPED_TRACE(alg);
    SetPSearchAlg(alg);
    const Vectors start{{0, 0}, {1, 1}};
    const Independent held = RunNoInterp(coding, current, *t1, *t2, 2, 2, start, false);
    const Independent free = RunNoInterp(coding, current, *t1, *t2, 2, 2, start, true);
    EXPECT_EQ(held.vectors.forward, free.vectors.forward);
    EXPECT_EQ(held.vectors.backward, free.vectors.backward);
    EXPECT_EQ(held.forwardErr, free.forwardErr);
    EXPECT_EQ(held.backErr, free.backErr);
    EXPECT_GT(held.backErr, held.forwardErr);  // not held at the forward error
  }
}

// ---------------------------------------------------------------- edges

TEST_F(BSearchTest, EdgeMacroblocksGetNoVectorOutsideTheWindow) {
  const auto past = RandomPicture(41);
  const auto future = RandomPicture(42);
  const LumBlock unrelated = Cut(*RandomPicture(43), 2, 2, 0, 0);
  const BSearchFn fns[] = {BMotionSearchSimple, BMotionSearchCross2, BMotionSearchExhaust};
  const Vectors starts[] = {{{0, 0}, {0, 0}}, {{-3, -5}, {-6, 2}}, {{5, 5}, {-1, -1}}};
  for (const auto& [by, bx] : {Vec{0, 0}, Vec{6, 6}}) {
    const SearchWindow w = ComputeSearchWindow(coding, by, bx);
    for (const char* alg : {"EXHAUSTIVE", "SUBSAMPLE", "LOGARITHMIC"}) {
      SetPSearchAlg(alg);
      for (int f = 0; f < 3; ++f) {
        for (const Vectors& start : starts) {
          SCOPED_TRACE(std::string(alg) + " fn " + std::to_string(f) + " block " +
                       Name({by, bx}) + " starts " + Name(start.forward) + Name(start.backward));
          const BResult r = RunB(coding, fns[f], unrelated, *past, *future, by, bx, start);
          EXPECT_TRUE(w.Contains(r.vectors.forward.first, r.vectors.forward.second))
              << Name(r.vectors.forward);
          EXPECT_TRUE(w.Contains(r.vectors.backward.first, r.vectors.backward.second))
              << Name(r.vectors.backward);
          if (by == 0) {
            EXPECT_GE(r.vectors.forward.first, 0);
            EXPECT_GE(r.vectors.forward.second, 0);
            EXPECT_GE(r.vectors.backward.first, 0);
            EXPECT_GE(r.vectors.backward.second, 0);
          } else {
            EXPECT_LE(r.vectors.forward.first, 0);
            EXPECT_LE(r.vectors.forward.second, 0);
            EXPECT_LE(r.vectors.backward.first, 0);
            EXPECT_LE(r.vectors.backward.second, 0);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace reelcast
