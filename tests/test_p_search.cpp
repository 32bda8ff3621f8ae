// The P searches: window, spiral and logarithmic patterns, the subsampled
// errors, and the three algorithms on small hand-made pictures whose best
// vector is known.
#include <gtest/gtest.h>

#include "tests/coding_support.h"

#include <algorithm>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "library/settings.h"
#include "motion/p_search.h"
#include "motion/subsample_search.h"

namespace reelcast {
namespace {

using Vec = std::pair<int, int>;  // (my, mx)
using Sample = std::function<int(int y, int x)>;

constexpr int kSize = 64;

// Random samples 0..255, the same on every run.
class Texture {
 public:
  explicit Texture(std::uint32_t seed) : state_(seed) {}
  int Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<int>(state_ >> 24);
  }

 private:
  std::uint32_t state_;
};

// A reference picture of kSize x kSize: luminance from `sample`, the half
// planes interpolated from it.
std::unique_ptr<PictureRecord> MakePicture(const Sample& sample) {
  auto frame = std::make_unique<PictureRecord>();
  frame->srcY.Allocate(kSize, kSize);
  frame->halfH.Allocate(kSize - 1, kSize);
  frame->halfV.Allocate(kSize, kSize - 1);
  frame->halfHV.Allocate(kSize - 1, kSize - 1);
  frame->refY = &frame->srcY;
  Plane& y = frame->srcY;
  for (int r = 0; r < kSize; ++r)
    for (int c = 0; c < kSize; ++c) y[r][c] = static_cast<std::uint8_t>(sample(r, c));
  for (int r = 0; r < kSize; ++r)
    for (int c = 0; c + 1 < kSize; ++c) frame->halfH[r][c] = (y[r][c] + y[r][c + 1] + 1) >> 1;
  for (int r = 0; r + 1 < kSize; ++r)
    for (int c = 0; c < kSize; ++c) frame->halfV[r][c] = (y[r][c] + y[r + 1][c] + 1) >> 1;
  for (int r = 0; r + 1 < kSize; ++r)
    for (int c = 0; c + 1 < kSize; ++c)
      frame->halfHV[r][c] = (y[r][c] + y[r][c + 1] + y[r + 1][c] + y[r + 1][c + 1] + 2) >> 2;
  return frame;
}

std::unique_ptr<PictureRecord> RandomPicture(std::uint32_t seed) {
  Texture texture(seed);
  std::vector<int> samples(kSize * kSize);
  for (int& s : samples) s = texture.Next();
  return MakePicture([samples](int r, int c) { return samples[r * kSize + c]; });
}

std::unique_ptr<PictureRecord> FlatPicture(int value) {
  return MakePicture([value](int, int) { return value; });
}

// The 16 x 16 block that vector (my, mx) at (by, bx) reads: refY or a half
// plane by the half flags, integer parts rounded down.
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

std::string Name(const Vec& v) {
  return "(" + std::to_string(v.first) + ", " + std::to_string(v.second) + ")";
}

class SearchTest : public ::testing::Test, public test::CodingUnderTest {
 protected:
  void SetUp() override {
    SetSize(kSize, kSize);
    SetPSearchAlg("EXHAUSTIVE");
    SetSearchRange(10);
  }

  // Runs the named P algorithm from `start`; returns the vector and error.
  std::pair<Vec, std::int32_t> Run(const char* alg, const LumBlock& current,
                                          const PictureRecord& ref, int by, int bx, Vec start) {
    MotionVector v{start.first, start.second};
    std::int32_t e = 0;
    const std::string name = alg;
    const SearchBlock block = MakeSearchBlock(coding, current, by, bx);
    if (name == "EXHAUSTIVE") {
      e = PLocalSearch(block, ref, &v, kNoBound);
    } else if (name == "SUBSAMPLE") {
      e = PSubSampleSearch(block, ref, &v);
    } else {
      e = PLogarithmicSearch(block, ref, &v);
    }
    return {{v.y, v.x}, e};
  }
};

constexpr SearchWindow kWide{-100, 100, -100, 100};

std::vector<Vec> SpiralOf(const SearchWindow& window, int range, int step,
                          std::vector<bool>* columns = nullptr) {
  std::vector<Vec> seen;
  SpiralSearch(window, range, step, [&](int my, int mx, bool column) {
    seen.emplace_back(my, mx);
    if (columns) columns->push_back(column);
  });
  return seen;
}

// ---------------------------------------------------------------- window

TEST(SearchWindowTest, EdgesOfANonSquarePicture) {
  const Coding coding = MakeCoding(Config{}, 64, 48);  // four macroblock columns, three rows
  struct Case {
    int by, bx;
    SearchWindow want;
  } const cases[] = {
      {0, 0, {0, 65, 0, 97}},       // top-left: nothing above or left
      {2, 4, {-32, 33, -64, 33}},   // inside
      {4, 6, {-64, 1, -96, 1}},     // bottom-right: high bounds 1
      {4, 0, {-64, 1, 0, 97}},      // bottom-left
      {0, 6, {0, 65, -96, 1}},      // top-right
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("block (" + std::to_string(c.by) + ", " + std::to_string(c.bx) + ")");
    const SearchWindow w = ComputeSearchWindow(coding, c.by, c.bx);
    EXPECT_EQ(w.lowV, c.want.lowV);
    EXPECT_EQ(w.highV, c.want.highV);
    EXPECT_EQ(w.lowH, c.want.lowH);
    EXPECT_EQ(w.highH, c.want.highH);
  }
  // At the top-left block the largest vector, (64, 96), is even and ends its
  // read on the last row and column of refY; the largest odd one, (63, 95),
  // on the last row (46) and column (62) of the half planes.
  const SearchWindow w = ComputeSearchWindow(coding, 0, 0);
  EXPECT_EQ(((w.highV - 1) >> 1) + 15, 47);
  EXPECT_EQ(((w.highH - 1) >> 1) + 15, 63);
  EXPECT_EQ(((w.highV - 2) >> 1) + 15, 46);
  EXPECT_EQ(((w.highH - 2) >> 1) + 15, 62);
}

// ---------------------------------------------------------------- spiral

TEST(SpiralSearchTest, FirstTwoRingsInOrder) {
  std::vector<bool> columns;
  const std::vector<Vec> seen = SpiralOf(kWide, 2, 1, &columns);
  const std::vector<Vec> want = {
      {-1, -1}, {-1, 0}, {0, -1}, {0, 0},                            // ring 1
      {-2, -2}, {-2, -1}, {-2, 0}, {-2, 1}, {1, -2}, {1, -1}, {1, 0},  // ring 2 rows
      {1, 1},                                                        //
      {-1, -2}, {0, -2}, {-1, 1}, {0, 1},                            // ring 2 columns
  };
  EXPECT_EQ(seen, want);
  // Only the last four are column-pass candidates.
  ASSERT_EQ(columns.size(), want.size());
  for (std::size_t i = 0; i < columns.size(); ++i) EXPECT_EQ(columns[i], i >= 12) << i;
}

TEST(SpiralSearchTest, CoversEveryLatticeVectorOnceInsideAWideWindow) {
  struct Case {
    int range, step;
  } const cases[] = {{0, 1}, {1, 1}, {6, 1}, {20, 1}, {8, 2}, {9, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE("range " + std::to_string(c.range) + " step " + std::to_string(c.step));
    const std::vector<Vec> seen = SpiralOf(kWide, c.range, c.step);
    const std::set<Vec> distinct(seen.begin(), seen.end());
    EXPECT_EQ(distinct.size(), seen.size()) << "a candidate was visited twice";
    const int last = c.range / c.step * c.step;  // the outermost ring
    std::set<Vec> want;
    for (int my = -last; my < last; my += c.step)
      for (int mx = -last; mx < last; mx += c.step) want.emplace(my, mx);
    EXPECT_EQ(distinct, want);
  }
}

// A picture edge cuts the rings: every visited vector lies inside the
// window and every vector of the window and the range is visited.
TEST_F(SearchTest, SpiralStaysInsideTheWindowAtEveryEdge) {
  struct Case {
    int by, bx;
  } const cases[] = {{0, 0}, {6, 2}, {2, 6}, {6, 6}, {0, 6}, {2, 2}};
  const int range = coding.config.searchRange;
  ASSERT_EQ(range, 20);
  for (const Case& c : cases) {
    SCOPED_TRACE("block (" + std::to_string(c.by) + ", " + std::to_string(c.bx) + ")");
    const SearchWindow w = ComputeSearchWindow(coding, c.by, c.bx);
    const std::vector<Vec> seen = SpiralOf(w, range, 1);
    std::set<Vec> want;
    for (int my = -range; my < range; ++my)
      for (int mx = -range; mx < range; ++mx)
        if (w.Contains(my, mx)) want.emplace(my, mx);
    for (const Vec& v : seen) EXPECT_TRUE(w.Contains(v.first, v.second)) << Name(v);
    EXPECT_EQ(std::set<Vec>(seen.begin(), seen.end()), want);
    for (const Vec& v : seen) {
      if (c.by == 0) {
        EXPECT_GE(v.first, 0) << Name(v);
      }
      if (c.bx == 0) {
        EXPECT_GE(v.second, 0) << Name(v);
      }
      if (c.by == 6) {
        EXPECT_LE(v.first, 0) << Name(v);
      }
      if (c.bx == 6) {
        EXPECT_LE(v.second, 0) << Name(v);
      }
    }
  }
}

TEST(SpiralSearchTest, ClippedFarRowIsVisitedAgainAtLaterRings) {
  // Bottom row: the far row of every ring is pulled in to my = 0.
  const SearchWindow w{-100, 1, -100, 100};
  int zeroRowVisits = 0;
  SpiralSearch(w, 3, 1, [&](int my, int mx, bool) {
    if (my == 0 && mx == -1) ++zeroRowVisits;
  });
  EXPECT_EQ(zeroRowVisits, 3);  // rings 1, 2 and 3
}

// ---------------------------------------------------------------- logarithmic pattern

struct PatternRun {
  std::vector<Vec> scored;
  Vec result;
  std::int32_t error;
};

// The logarithmic pattern with score = city-block distance to `target` (or a
// constant, when flat).
PatternRun Logarithmic(const SearchWindow& w, int range, Vec start, Vec target, bool flat = false) {
  PatternRun run;
  int my = start.first;
  int mx = start.second;
  auto score = [&](int v, int h, std::int32_t) {
    run.scored.emplace_back(v, h);
    return flat ? 5 : std::abs(v - target.first) + std::abs(h - target.second);
  };
  run.error = LogarithmicSearch(w, range, &my, &mx, score,
                                [&](const int* v, const int* h, int n, std::int32_t* errors) {
                                  for (int i = 0; i < n; ++i) errors[i] = score(v[i], h[i], kNoBound);
                                });
  run.result = {my, mx};
  return run;
}

// Where round r of the pattern starts among the scored candidates: the first
// round has nine, later ones eight, as their centre (the best vector so far,
// its error known) is not scored again.
std::size_t RoundStart(std::size_t r) { return r == 0 ? 0 : 9 + 8 * (r - 1); }

TEST(LogarithmicSearchTest, SpacingsHalveRoundingUp) {
  struct Case {
    int range;
    std::vector<int> spacings;
  } const cases[] = {
      {20, {10, 5, 3, 2, 1}}, {32, {16, 8, 4, 2, 1}}, {6, {3, 2, 1}}, {2, {1}}, {0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("range " + std::to_string(c.range));
    // Invalid start: nothing but the pattern is scored.
    const PatternRun run = Logarithmic(kWide, c.range, {1000, 1000}, {0, 0});
    ASSERT_EQ(run.scored.size(), RoundStart(c.spacings.size()));
    for (std::size_t r = 0; r < c.spacings.size(); ++r) {
      // Each round: rows ascending, columns ascending, around the centre
      // (0, 0), which only the first round scores.
      const int s = c.spacings[r];
      std::vector<Vec> want;
      for (int v = -s; v <= s; v += s)
        for (int h = -s; h <= s; h += s)
          if (r == 0 || v != 0 || h != 0) want.emplace_back(v, h);
      EXPECT_EQ(std::vector<Vec>(run.scored.begin() + RoundStart(r),
                                 run.scored.begin() + RoundStart(r + 1)),
                want)
          << "round " << r;
    }
  }
}

// A centre reached by moving: round one finds (3, 3), the only candidate in
// the window (my >= 3, mx >= 3); the later rounds around it do not score it
// again, and the search still walks on to the target.
TEST(LogarithmicSearchTest, AMovedCentreIsScoredOnce) {
  const SearchWindow w{3, 100, 3, 100};
  const PatternRun run = Logarithmic(w, 6, {1000, 1000}, {4, 4});
  ASSERT_FALSE(run.scored.empty());
  EXPECT_EQ(run.scored.front(), (Vec{3, 3}));
  EXPECT_EQ(std::count(run.scored.begin(), run.scored.end(), Vec{3, 3}), 1);
  EXPECT_EQ(run.result, (Vec{4, 4}));
  EXPECT_EQ(run.error, 0);
}

TEST(LogarithmicSearchTest, ReachesTwentyOneWithRangeTwenty) {
  for (const Vec& target : {Vec{21, -21}, Vec{-21, 21}}) {
    SCOPED_TRACE(Name(target));
    const PatternRun run = Logarithmic(kWide, 20, {0, 0}, target);
    EXPECT_EQ(run.result, target);
    EXPECT_EQ(run.error, 0);
    // The centres walk 10, 15, 18, 20 and 21 out: the first candidate of each
    // round is the centre minus the spacing.
    const int sy = target.first > 0 ? 1 : -1;
    const int sx = target.second > 0 ? 1 : -1;
    const Vec firsts[] = {{-10, -10},
                          {sy * 10 - 5, sx * 10 - 5},
                          {sy * 15 - 3, sx * 15 - 3},
                          {sy * 18 - 2, sx * 18 - 2},
                          {sy * 20 - 1, sx * 20 - 1}};
    for (std::size_t r = 0; r < 5; ++r) {
      EXPECT_EQ(run.scored[RoundStart(r)], firsts[r]) << "round " << r;
    }
  }
}

TEST(LogarithmicSearchTest, WindowCutsThePattern) {
  const SearchWindow w{0, 1, -4, 100};  // top and bottom at once: only my = 0
  const PatternRun run = Logarithmic(w, 8, {1000, 1000}, {5, -9});
  for (const Vec& v : run.scored) {
    EXPECT_EQ(v.first, 0) << Name(v);
    EXPECT_GE(v.second, -4) << Name(v);
  }
  EXPECT_EQ(run.result, (Vec{0, -4}));
}

TEST(LogarithmicSearchTest, StartingVectorWinsTies) {
  struct Case {
    Vec start, want;
    std::size_t scored;
  } const cases[] = {
      {{7, 3}, {7, 3}, 9 + 4 * 8 + 1},     // valid: kept on the tie, scored once more
      {{1000, 0}, {-10, -10}, 9 + 4 * 8},  // invalid: the first pattern candidate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.start));
    const PatternRun run = Logarithmic(kWide, 20, c.start, {0, 0}, true);
    EXPECT_EQ(run.result, c.want);
    EXPECT_EQ(run.error, 5);
    EXPECT_EQ(run.scored.size(), c.scored);
  }
}

// ---------------------------------------------------------------- subsampled errors

TEST_F(SearchTest, SubsampledErrorsSumTheirQuarter) {
  const auto ref = RandomPicture(7);
  const LumBlock current = Cut(*RandomPicture(8), 2, 2, 0, 0);
  using Fn = std::int32_t (*)(const dsp::Table&, const LumBlock&, const PictureRecord&, int, int, int, int,
                              std::int32_t);
  struct Quarter {
    const char* name;
    Fn fn;
    int row0, col0;
  } const quarters[] = {{"A", LumMotionErrorA, 0, 0},
                        {"B", LumMotionErrorB, 0, 1},
                        {"C", LumMotionErrorC, 1, 0},
                        {"D", LumMotionErrorD, 1, 1}};
  const Vec vectors[] = {{0, 0}, {-3, 5}, {4, -1}, {-1, -1}, {7, 2}};
  for (const Quarter& q : quarters) {
    for (const Vec& v : vectors) {
      SCOPED_TRACE(std::string(q.name) + " " + Name(v));
      const LumBlock read = Cut(*ref, 2, 2, v.first, v.second);
      std::int32_t want = 0;
      for (int i = q.row0; i < 16; i += 2)
        for (int j = q.col0; j < 16; j += 2) want += std::abs(read[i][j] - current[i][j]);
      EXPECT_EQ(q.fn(coding.Dsp(), current, *ref, 2, 2, v.first, v.second, kNoBound), want);
    }
  }
}

TEST_F(SearchTest, SubsampledErrorsSeeOnlyTheirQuarter) {
  const auto ref = RandomPicture(9);
  const LumBlock same = Cut(*ref, 2, 2, 0, 0);
  using Fn = std::int32_t (*)(const dsp::Table&, const LumBlock&, const PictureRecord&, int, int, int, int,
                              std::int32_t);
  const Fn fns[] = {LumMotionErrorA, LumMotionErrorB, LumMotionErrorC, LumMotionErrorD};
  const int owner[2][2] = {{0, 1}, {2, 3}};  // [row odd][column odd]
  for (const auto& [i, j] : {Vec{0, 0}, Vec{0, 7}, Vec{13, 2}, Vec{15, 15}, Vec{6, 9}}) {
    LumBlock current = same;
    current[i][j] += 300;  // far from any sample
    for (int f = 0; f < 4; ++f) {
      SCOPED_TRACE("sample (" + std::to_string(i) + ", " + std::to_string(j) + ") fn " +
                   std::to_string(f));
      EXPECT_EQ(fns[f](coding.Dsp(), current, *ref, 2, 2, 0, 0, kNoBound), f == owner[i & 1][j & 1] ? 300 : 0);
    }
  }
}

TEST_F(SearchTest, SubsampledErrorsExitAfterTheFirstSevenRowsOnly) {
  const auto ref = FlatPicture(100);
  // Rows 0, 2, ..., 12 differ by 5 on one summed sample each; row 14 by 100.
  LumBlock current = Uniform(100);
  for (int i = 0; i <= 12; i += 2) current[i][0] = 105;
  current[14][0] = 200;
  struct Case {
    std::int32_t best, want;
  } const cases[] = {
      {kNoBound, 135},
      {35, 135},  // never above best after seven rows: the eighth is added
      {34, 35},   // above best after the seventh row
      {4, 5},     // above best after the first row
      {0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("best " + std::to_string(c.best));
    EXPECT_EQ(LumMotionErrorA(coding.Dsp(), current, *ref, 2, 2, 0, 0, c.best), c.want);
  }
}

// ---------------------------------------------------------------- P algorithms

constexpr const char* kAlgorithms[] = {"EXHAUSTIVE", "SUBSAMPLE", "LOGARITHMIC"};

TEST_F(SearchTest, ExhaustiveAndSubsampledFindTheTrueVector) {
  const auto ref = RandomPicture(1);
  // Whole, half and mixed vectors, out to the corners of the range.
  const Vec truths[] = {{0, 0}, {6, -4}, {3, 5}, {-7, -1}, {19, -20}, {-20, 19}, {-20, -20}};
  for (const char* alg : {"EXHAUSTIVE", "SUBSAMPLE"}) {
    for (const Vec& truth : truths) {
      SCOPED_TRACE(std::string(alg) + " " + Name(truth));
      const LumBlock current = Cut(*ref, 2, 2, truth.first, truth.second);
      const auto [found, error] = Run(alg, current, *ref, 2, 2, {0, 0});
      EXPECT_EQ(found, truth);
      EXPECT_EQ(error, 0);
    }
  }
}

TEST_F(SearchTest, LogarithmicFindsVectorsOnItsFirstPattern) {
  const auto ref = RandomPicture(2);
  for (const Vec& truth : {Vec{10, -10}, Vec{0, 10}, Vec{-10, 0}, Vec{0, 0}}) {
    SCOPED_TRACE(Name(truth));
    const LumBlock current = Cut(*ref, 2, 2, truth.first, truth.second);
    const auto [found, error] = Run("LOGARITHMIC", current, *ref, 2, 2, {3, 3});
    EXPECT_EQ(found, truth);
    EXPECT_EQ(error, 0);
  }
}

TEST_F(SearchTest, VectorTwentyIsNeverExaminedWithRangeTwenty) {
  const auto ref = RandomPicture(3);
  for (const Vec& truth : {Vec{20, 0}, Vec{0, 20}}) {
    const LumBlock current = Cut(*ref, 2, 2, truth.first, truth.second);
    for (const char* alg : {"EXHAUSTIVE", "SUBSAMPLE"}) {
      SCOPED_TRACE(std::string(alg) + " " + Name(truth));
      const auto [found, error] = Run(alg, current, *ref, 2, 2, {0, 0});
      EXPECT_NE(found, truth);
      EXPECT_LE(found.first, 19);
      EXPECT_LE(found.second, 19);
      EXPECT_GT(error, 0);
      EXPECT_EQ(error, LumMotionError(coding.Dsp(), current, *ref, 2, 2, found.first, found.second, kNoBound));
    }
  }
}

// Whatever the starting vector, no algorithm leaves the window at an edge.
TEST_F(SearchTest, EdgeMacroblocksGetNoVectorOutsideTheWindow) {
  const auto ref = RandomPicture(4);
  const LumBlock unrelated = Cut(*RandomPicture(5), 2, 2, 0, 0);
  const Vec starts[] = {{0, 0}, {-3, -5}, {4, -2}, {-6, 8}, {1, 1}, {30, 30}, {-40, -40}};
  struct Edge {
    int by, bx;
  } const edges[] = {{0, 0}, {6, 2}, {2, 6}, {6, 6}};
  for (const Edge& edge : edges) {
    const SearchWindow w = ComputeSearchWindow(coding, edge.by, edge.bx);
    for (const char* alg : kAlgorithms) {
      for (const Vec& start : starts) {
        SCOPED_TRACE(std::string(alg) + " block (" + std::to_string(edge.by) + ", " +
                     std::to_string(edge.bx) + ") start " + Name(start));
        const auto [found, error] = Run(alg, unrelated, *ref, edge.by, edge.bx, start);
        EXPECT_TRUE(w.Contains(found.first, found.second)) << Name(found);
        if (edge.by == 0) {
          EXPECT_GE(found.first, 0);
        }
        if (edge.bx == 0) {
          EXPECT_GE(found.second, 0);
        }
        if (edge.by == 6) {
          EXPECT_LE(found.first, 0);
        }
        if (edge.bx == 6) {
          EXPECT_LE(found.second, 0);
        }
        EXPECT_EQ(error,
                  LumMotionError(coding.Dsp(), unrelated, *ref, edge.by, edge.bx, found.first, found.second,
                                 kNoBound));
      }
    }
  }
}

TEST_F(SearchTest, TopLeftTrueVectorIsFound) {
  const auto ref = RandomPicture(6);
  const LumBlock current = Cut(*ref, 0, 0, 4, 7);
  for (const char* alg : {"EXHAUSTIVE", "SUBSAMPLE"}) {
    SCOPED_TRACE(alg);
    const auto [found, error] = Run(alg, current, *ref, 0, 0, {-5, -5});
    EXPECT_EQ(found, (Vec{4, 7}));
    EXPECT_EQ(error, 0);
  }
}

// On a flat picture every candidate ties: the first one examined wins.
TEST_F(SearchTest, FlatPictureTiesGoToTheFirstExamined) {
  const auto ref = FlatPicture(100);
  const LumBlock current = Uniform(100);
  struct Case {
    const char* alg;
    int by, bx;
    Vec start, want;
  } const cases[] = {
      {"EXHAUSTIVE", 2, 2, {3, -5}, {3, -5}},        // the starting vector beats the rings
      {"EXHAUSTIVE", 2, 2, {-40, 0}, {-1, -1}},      // invalid: (0, 0) is not scored
      {"EXHAUSTIVE", 0, 0, {-2, 0}, {0, 0}},         // first valid ring candidate
      {"EXHAUSTIVE", 6, 6, {1, 0}, {-1, -1}},        // highV = 1: (1, 0) is invalid
      {"SUBSAMPLE", 2, 2, {4, 6}, {4, 6}},           // the starting vector beats the phases
      {"SUBSAMPLE", 2, 2, {20, 0}, {-20, -20}},      // outside the clipped window: phase A
      {"SUBSAMPLE", 0, 0, {-1, 3}, {0, 0}},          // phase A's first lattice vector
      {"LOGARITHMIC", 2, 2, {7, 3}, {7, 3}},         // the starting vector beats the pattern
      {"LOGARITHMIC", 2, 2, {-40, 0}, {-10, -10}},   // invalid: first pattern candidate
      {"LOGARITHMIC", 0, 0, {-40, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.alg) + " block (" + std::to_string(c.by) + ", " +
                 std::to_string(c.bx) + ") start " + Name(c.start));
    const auto [found, error] = Run(c.alg, current, *ref, c.by, c.bx, c.start);
    EXPECT_EQ(found, c.want);
    EXPECT_EQ(error, 0);
  }
}

// A picture constant along anti-diagonals matches the block one pixel down
// exactly as well as one pixel right: (2, 0) and (0, 2) tie at 0, and so
// does every whole-pixel (my, mx) with my + mx = 2.
TEST_F(SearchTest, EqualMatchesGoToTheFirstInSearchOrder) {
  Texture texture(11);
  std::vector<int> g(2 * kSize);
  for (int& s : g) s = texture.Next();
  const auto ref = MakePicture([&g](int r, int c) { return g[r + c]; });
  const LumBlock current = Cut(*ref, 2, 2, 2, 0);
  ASSERT_EQ(LumMotionError(coding.Dsp(), current, *ref, 2, 2, 0, 2, kNoBound), 0);
  struct Case {
    const char* alg;
    int pixels;
    Vec start, want;
  } const cases[] = {
      {"EXHAUSTIVE", 10, {0, 0}, {2, 0}},     // ring 3: row pass before column pass
      {"EXHAUSTIVE", 10, {0, 2}, {0, 2}},     // the starting vector wins
      {"SUBSAMPLE", 10, {0, 0}, {-16, 18}},   // phase A, rows first: the first with mx < 20
      {"SUBSAMPLE", 10, {2, 0}, {2, 0}},      // the starting vector wins
      {"LOGARITHMIC", 2, {0, 0}, {0, 2}},     // rows ascending: (0, 2) before (2, 0)
      {"LOGARITHMIC", 2, {2, 0}, {2, 0}},     // the starting vector wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.alg) + " start " + Name(c.start));
    SetSearchRange(c.pixels);
    const auto [found, error] = Run(c.alg, current, *ref, 2, 2, c.start);
    EXPECT_EQ(found, c.want);
    EXPECT_EQ(error, 0);
  }
}

TEST_F(SearchTest, RangeZeroExaminesOnlyTheStart) {
  SetSearchRange(0);
  const auto ref = RandomPicture(12);
  const LumBlock current = Cut(*ref, 2, 2, 0, 0);  // (0, 0) matches exactly
  const auto exact = [&](Vec v) {
    return LumMotionError(coding.Dsp(), current, *ref, 2, 2, v.first, v.second, kNoBound);
  };
  struct Case {
    const char* alg;
    Vec start, want;
    bool unbounded;  // the result is the limit 2147483647
  } const cases[] = {
      {"EXHAUSTIVE", {-2, -2}, {-2, -2}, false},  // no ring, even though (0, 0) is better
      {"EXHAUSTIVE", {-40, 0}, {0, 0}, true},     // invalid: (0, 0), unscored
      {"SUBSAMPLE", {-2, -2}, {0, 0}, false},     // inside the clipped window, loses to (0, 0)
      {"SUBSAMPLE", {2, 2}, {0, 0}, false},       // outside the clipped window
      {"LOGARITHMIC", {4, 4}, {4, 4}, false},     // kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.alg) + " start " + Name(c.start));
    const auto [found, error] = Run(c.alg, current, *ref, 2, 2, c.start);
    EXPECT_EQ(found, c.want);
    EXPECT_EQ(error, c.unbounded ? kNoBound : exact(found));
  }
  // On a flat picture the subsampled search keeps a starting vector inside
  // the clipped window on the tie.
  const auto flat = FlatPicture(50);
  const auto [found, error] = Run("SUBSAMPLE", Uniform(50), *flat, 2, 2, {-2, -2});
  EXPECT_EQ(found, (Vec{-2, -2}));
  EXPECT_EQ(error, 0);
}

TEST_F(SearchTest, ExhaustiveNeverReturnsMoreThanItsLimit) {
  const auto ref = RandomPicture(13);
  const LumBlock unrelated = Cut(*RandomPicture(14), 2, 2, 0, 0);
  struct Case {
    Vec start, want;
  } const cases[] = {{{5, -3}, {5, -3}}, {{-40, 0}, {0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.start));
    MotionVector v{c.start.first, c.start.second};
    EXPECT_EQ(PLocalSearch(MakeSearchBlock(coding, unrelated, 2, 2), *ref, &v, 10), 10);
    EXPECT_EQ((Vec{v.y, v.x}), c.want);
  }
  // A limit above the best error does not change the search.
  const LumBlock current = Cut(*ref, 2, 2, -5, 9);
  MotionVector v;
  EXPECT_EQ(PLocalSearch(MakeSearchBlock(coding, current, 2, 2), *ref, &v, 1000), 0);
  EXPECT_EQ((Vec{v.y, v.x}), (Vec{-5, 9}));
}

TEST_F(SearchTest, DispatcherRunsTheChosenAlgorithm) {
  const auto ref = RandomPicture(15);
  // An unrelated block: each algorithm settles on a vector of its own.
  const LumBlock current = Cut(*RandomPicture(16), 2, 2, 0, 0);
  std::set<Vec> results;
  for (const char* alg : kAlgorithms) {
    SCOPED_TRACE(alg);
    SetPSearchAlg(alg);
    const auto [want, error] = Run(alg, current, *ref, 2, 2, {1, -1});
    results.insert(want);
    MotionVector v{1, -1};
    PMotionSearch(MakeSearchBlock(coding, current, 2, 2), *ref, &v);
    EXPECT_EQ((Vec{v.y, v.x}), want);
  }
  EXPECT_EQ(results.size(), 3u) << "the picture does not tell the algorithms apart";
}

}  // namespace
}  // namespace reelcast
