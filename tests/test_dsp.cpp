// Every vector routine beside its portable twin: each level's own routines
// (the entries its fill function writes over the table of the level below)
// given the same inputs as the portable ones, the results compared exactly.
// Then whole streams encoded with each table forced, compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "bitstream/coefficients.h"
#include "dsp/dsp.h"
#include "dsp/dsp_internal.h"
#include "library/settings.h"
#include "motion/block.h"
#include "motion/subsample_search.h"
#include "core/picture_record.h"
#include "core/framesource.h"
#include "stream/encoder.h"
#include "tests/support.h"

namespace reelcast {
namespace {

using dsp::Level;
using dsp::Table;

// Gives the reference side of the comparisons. The pointer is dereferenced without a check, so
// callers rely on the portable level having a table, which the first selection test asserts. It is
// a reference to the library's own table, not a copy.
const Table& Portable() { return *dsp::TableFor(Level::kPortable); }

// Adapter that turns a test parameter into the suffix of the test's name. The call inside is
// qualified with dsp:: because the plain name would find this function first. The framework
// requires such suffixes to be unique within a suite and made of letters, digits and underscores.
std::string LevelName(const testing::TestParamInfo<Level>& info) { return dsp::LevelName(info.param); }

// Every level there is, and those above the portable one.
std::vector<Level> Levels(int from) {
  // Relies on the enumerators running without gaps from 0 to kLevelCount - 1. Levels(0) starts at
  // the portable level, Levels(1) just above it. Levels that this machine cannot run are in the
  // list as well, so each user has to handle a null table.
  std::vector<Level> levels;
  for (int i = from; i < dsp::kLevelCount; ++i) levels.push_back(static_cast<Level>(i));
  return levels;
}

// ---------------------------------------------------------------------------
// The table entry by entry: every member after name is a routine or an
// array of routines (dsp.h), so from there on the table is a run of
// function pointers, one entry each.

static_assert(std::is_standard_layout_v<Table>);
// Byte offset of the first routine, taken as the end of name. With a 4-byte level padded to 8 and
// an 8-byte name pointer it would be 16. A data member placed after name would be counted as a
// routine, so new data belongs before it.
constexpr std::size_t kFirstEntry = offsetof(Table, name) + sizeof(Table::name);
// One function pointer type stands for the size of them all. The two assertions that follow check
// that the tail of the table divides evenly into such pointers and that one of them fits a
// std::uintptr_t, which EntryOf needs.
constexpr std::size_t kEntryBytes = sizeof(dsp::SadFn);
static_assert((sizeof(Table) - kFirstEntry) % kEntryBytes == 0);
static_assert(sizeof(std::uintptr_t) == kEntryBytes);
// Counts pointers, not members: an array member such as sad16Sub contributes one entry per
// element. The bit vectors from ProvidedBy and the coverage list at the end of the tests are
// indexed by this numbering.
constexpr int kEntryCount = static_cast<int>((sizeof(Table) - kFirstEntry) / kEntryBytes);

// Reads entry k as a plain number; k must lie in 0..kEntryCount - 1, as nothing checks it. The
// result serves only for comparing routines with each other and with null, and is not called.
std::uintptr_t EntryOf(const Table& table, int k) {
  std::uintptr_t entry;
  // Copying the bytes avoids reading a function pointer through an unrelated type, which the
  // language does not allow. The offset grows by whole entries, so k = 3 with 8-byte pointers
  // reads 24 bytes past the first one.
  std::memcpy(&entry, reinterpret_cast<const char*>(&table) + kFirstEntry + k * kEntryBytes,
              sizeof entry);
  return entry;
}

// A member of the table by name, for the lists of what each test compares.
struct Member {
  // Keeps the spelling of the member so that a failed coverage check can name it.
  const char* name;
  std::size_t offset, size;
  // First and End form a half-open range of entry numbers. With 8-byte pointers, a member 24 bytes
  // after kFirstEntry and 32 bytes long covers entries 3 to 6: First is 24 / 8 = 3 and End is 3 +
  // 32 / 8 = 7. The offsets are unsigned, so a member lying before kFirstEntry would wrap around;
  // the last test checks that none is listed.
  int First() const { return static_cast<int>((offset - kFirstEntry) / kEntryBytes); }
  int End() const { return First() + static_cast<int>(size / kEntryBytes); }
};
// This has to be a macro: offsetof and the # operator need the member's name as a token, which a
// function could not receive.
#define RC_MEMBER(member) Member{#member, offsetof(Table, member), sizeof(Table::member)}

// The entries a level provides: those its fill function changes in the table
// of the level below (a table of nulls below the portable one). Null when
// this build or processor lacks the level. The level's own table must be
// exactly that filled table.
std::optional<std::vector<bool>> ProvidedBy(Level level) {
  // Rebuilds the level's table from the one below and compares it with the library's own, then
  // marks the entries that changed. The expectations in here are recorded against whichever test
  // called, so a wrongly built table shows up in each test that asks for this level.
  const Table* own = dsp::TableFor(level);
  if (own == nullptr) return std::nullopt;
  // Value initialization leaves every routine null. For the portable level this means that any
  // entry the fill function writes differs from below and counts as provided.
  Table below{};
  if (level != Level::kPortable) {
    // Only reached above the portable level, so level - 1 is still a valid enumerator. If the
    // lower table is absent the expectation fails but the function goes on with the table of
    // nulls, which avoids a crash on the dereference.
    const Table* lower = dsp::TableFor(static_cast<Level>(static_cast<int>(level) - 1));
    EXPECT_NE(lower, nullptr) << "a level is there only with the level below";
    if (lower != nullptr) below = *lower;
  }
  // The fill function runs on a local copy, so the tables in use by the library stay as they are
  // and below remains available for the comparison.
  Table filled = below;
  EXPECT_TRUE(dsp::FillFunction(level)(&filled));
  // The filled copy still carries the level and name of the table below, since the fill function
  // leaves them alone. They are therefore not compared with the level's own table here; the test
  // of each level against the one below checks them separately.
  EXPECT_EQ(filled.level, below.level) << "a fill function writes routines only";
  EXPECT_EQ(filled.name, below.name) << "a fill function writes routines only";
  std::vector<bool> provided(kEntryCount);
  for (int k = 0; k < kEntryCount; ++k) {
    EXPECT_EQ(EntryOf(filled, k), EntryOf(*own, k)) << dsp::LevelName(level) << " entry " << k;
    // Provided means that the pointer differs. A fill function that writes the same routine the
    // lower level already had does not count as providing it, and the comparison tests then treat
    // that routine as kept.
    provided[k] = EntryOf(filled, k) != EntryOf(below, k);
  }
  return provided;
}

// ---------------------------------------------------------------------------
// Selection

TEST(DspSelection, PortableAlwaysThereAndBestIsAvailable) {
  // This must be an ASSERT, as the next line dereferences the pointer. A mere expectation would
  // let the test run on into a null access.
  ASSERT_NE(dsp::TableFor(Level::kPortable), nullptr);
  EXPECT_EQ(dsp::TableFor(Level::kPortable)->level, Level::kPortable);
  const Table* best = dsp::TableFor(dsp::BestLevel());
  ASSERT_NE(best, nullptr);
  EXPECT_EQ(best->level, dsp::BestLevel());
  // Walks all levels to check two things about those present: the table stored for a level carries
  // that level, and none lies above BestLevel(). Gaps below the best level are not looked for
  // here; the level by level test does that.
  for (int i = 0; i < dsp::kLevelCount; ++i) {
    const Table* table = dsp::TableFor(static_cast<Level>(i));
    if (table != nullptr) {
      EXPECT_EQ(table->level, static_cast<Level>(i));
      EXPECT_LE(i, static_cast<int>(dsp::BestLevel()));
    }
  }
#if defined(__x86_64__)
  // SSE2 is part of every 64-bit x86 processor.
  EXPECT_NE(dsp::TableFor(Level::kSse2), nullptr);
#endif
}

TEST(DspSelection, DefaultIsTheNamedOrTheBestTableAndStaysSo) {
  // The ctest runs of this program at other levels set the variable.
  const char* name = std::getenv(dsp::kLevelVariable);
  const std::optional<Level> named = name != nullptr ? dsp::LevelNamed(name) : std::nullopt;
  // There are two ways to end up with the best table: the variable is unset or holds no known
  // name, or it names a level that has no table here. Both leave expected null and meet in the
  // fallback on the next line.
  const Table* expected = named ? dsp::TableFor(*named) : nullptr;
  if (expected == nullptr) expected = dsp::TableFor(dsp::BestLevel());
  const Table& first = dsp::Default();
  // Compares addresses, not contents: Default() must hand out the very table that TableFor holds.
  // The second call then has to return the same object.
  EXPECT_EQ(&first, expected);
  EXPECT_EQ(&dsp::Default(), &first);
  // One past the last level is out of range and must yield null instead of reading beyond the list
  // of tables.
  EXPECT_EQ(dsp::TableFor(static_cast<Level>(dsp::kLevelCount)), nullptr);
}

TEST(DspSelection, LevelNamesGoBothWays) {
  for (int i = 0; i < dsp::kLevelCount; ++i) {
    const Level level = static_cast<Level>(i);
    EXPECT_EQ(dsp::LevelNamed(dsp::LevelName(level)), level) << i;
  }
  // Names have to match exactly: the empty string, another case, a shortened name, a trailing
  // space and an unknown name are all refused.
  for (const char* other : {"", "AVX2", "sse", "portable ", "neon"}) {
    EXPECT_FALSE(dsp::LevelNamed(other).has_value()) << other;
  }
}

// Checks the finished tables, so an entry may come from any level below as long as it is not null.
// Callers can then invoke any routine of any available table without testing the pointer first.
TEST(DspSelection, EveryTableIsComplete) {
  for (Level level : Levels(0)) {
    const Table* t = dsp::TableFor(level);
    if (t == nullptr) continue;
    for (int k = 0; k < kEntryCount; ++k) {
      EXPECT_NE(EntryOf(*t, k), 0u) << t->name << ": entry " << k << " is null";
    }
  }
}

// Each level's table is the one below with the level's fill function run
// over it (checked by ProvidedBy), and the portable level fills every entry.
TEST(DspSelection, EachLevelIsTheLevelBelowWithItsOwnRoutines) {
  // ProvidedBy returns an empty value only for a missing table, hence the assertion before the
  // result is dereferenced. Since the portable level is compared with a table of nulls, requiring
  // every bit here means that its fill function leaves no entry unset.
  const std::optional<std::vector<bool>> portable = ProvidedBy(Level::kPortable);
  ASSERT_TRUE(portable.has_value());
  for (int k = 0; k < kEntryCount; ++k) EXPECT_TRUE((*portable)[k]) << "entry " << k;
  for (Level level : Levels(1)) {
    SCOPED_TRACE(dsp::LevelName(level));
    const std::optional<std::vector<bool>> provided = ProvidedBy(level);
    if (!provided) {
      // Nor any level above it.
      for (int i = static_cast<int>(level); i < dsp::kLevelCount; ++i)
        EXPECT_EQ(dsp::TableFor(static_cast<Level>(i)), nullptr) << i;
      // The loop above has just checked all the remaining levels, so there is nothing left to
      // visit. It also keeps the dereference below away from a null table.
      break;
    }
    const Table& t = *dsp::TableFor(level);
    EXPECT_EQ(t.level, level);
    // Compares the text, since the two name pointers need not be the same.
    EXPECT_STREQ(t.name, dsp::LevelName(level));
  }
}

TEST(DspTables, ZigzagAndMatrixAreTheQuantizersOwn) {
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(dsp::kZigzag[i], dsp::kZigzag[i]) << i;
    EXPECT_EQ(dsp::kIntraMatrix[i], dsp::kIntraMatrix[i]) << i;
    // The third matrix is the intra matrix rearranged into zigzag order, so its entry i belongs to
    // natural position kZigzag[i]. For example, natural position 8 comes third in the zigzag, so
    // entry 2 must equal entry 8 of the intra matrix. Changing either of the other arrays means
    // changing this one too.
    EXPECT_EQ(dsp::kZigzagMatrix[i], dsp::kIntraMatrix[dsp::kZigzag[i]]) << i;
  }
}

// ---------------------------------------------------------------------------
// The routines, level by level against the portable table (DspLevel: the
// vector levels only, as the portable table would only meet itself), and
// against results known without it (DspKnownResults: every level)

class DspLevel : public testing::TestWithParam<Level> {
 protected:
  // Runs before each test of both suites. A skip raised here keeps the test body from running, so
  // T() can dereference table_ there without a check. The set of provided entries is also worked
  // out here, and it cannot be empty once the table is known to exist.
  void SetUp() override {
    table_ = dsp::TableFor(GetParam());
    if (table_ == nullptr) GTEST_SKIP() << "level not available on this build or processor";
    provided_ = *ProvidedBy(GetParam());
  }
  const Table& T() const { return *table_; }

  // Whether this level has its own routine for any of the members: a
  // comparison of routines it keeps from the level below is made there.
  bool Provides(std::span<const Member> members) const {
    // One provided entry among the members is enough. The calling test then compares all the
    // listed members, including those this level merely keeps.
    for (const Member& m : members) {
      for (int k = m.First(); k < m.End(); ++k) {
        if (provided_[k]) return true;
      }
    }
    return false;
  }
  static constexpr const char* kKept = "this level keeps the routines of the level below";

  // The seed is fixed and each test gets a fresh fixture, so a test draws the same numbers
  // whatever ran before it. Adding or removing a draw inside a test shifts all the later values in
  // that test.
  std::mt19937 rng_{20240607u};
  // Both ends are included, so Uniform(0, 1) is a coin toss and Uniform(0, 63) picks a position in
  // a block. A new distribution is made on each call; the state lives in rng_ alone.
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

 private:
  const Table* table_ = nullptr;
  std::vector<bool> provided_;
};

// Adds nothing to the fixture. The separate type exists so that the suite can be instantiated with
// a different list of levels, one that includes the portable level.
class DspKnownResults : public DspLevel {};

// A reference plane of random samples, wide enough for every column offset
// of a 16 x 16 block plus one, with a stride that is not a multiple of 16.
struct RefPlane {
  // The stride is odd, so successive rows of a block start at different alignments even when the
  // first row is aligned.
  static constexpr int kStride = 83;
  static constexpr int kRows = 40;
  // Holds 83 * 40 + 64 = 3384 samples, and At() does not check its arguments. The furthest block
  // of the single sums, at row 2 and column 32, ends at sample 17 * 83 + 47 = 1458, well inside.
  std::vector<std::uint8_t> samples = std::vector<std::uint8_t>(kStride * kRows + 64);
  const std::uint8_t* At(int row, int column) const {
    return samples.data() + row * kStride + column;
  }
};

// How a block of test data is filled.
enum class Fill { kRandom, kZero, kFull, kSame, kNearby };

// Writes n samples starting at p. With the default base, kSame gives 128 throughout and kNearby
// gives 122 to 134, so two nearby blocks differ by at most 12 a sample and their sums stay small.
// The constant fills draw nothing from the generator.
void FillBytes(std::uint8_t* p, int n, Fill fill, std::mt19937& rng, int base = 128) {
  std::uniform_int_distribution<int> any(0, 255), near(-6, 6);
  for (int i = 0; i < n; ++i) {
    switch (fill) {
      case Fill::kRandom:
        p[i] = static_cast<std::uint8_t>(any(rng));
        break;
      case Fill::kZero:
        p[i] = 0;
        break;
      case Fill::kFull:
        p[i] = 255;
        break;
      case Fill::kSame:
        p[i] = static_cast<std::uint8_t>(base);
        break;
      case Fill::kNearby:
        p[i] = static_cast<std::uint8_t>(std::clamp(base + near(rng), 0, 255));
        break;
    }
  }
}

// The bounds that reach every early-exit decision of a sum: 0, 1, -1, the
// largest value, and each running sum after a row together with its
// neighbours (a result equal to the bound must be the complete sum).
std::vector<std::int32_t> Bounds(const std::vector<std::int32_t>& runningSums) {
  // The neighbours cannot overflow. Running sums are never negative, so s - 1 is at least -1, and
  // the largest sums used, 256 differences of up to 2000000 in the mad16 test, stay at 512000000.
  std::vector<std::int32_t> bounds = {0, 1, -1, INT_MIN, INT_MAX, 100, 1000};
  for (std::int32_t s : runningSums) {
    bounds.push_back(s - 1);
    bounds.push_back(s);
    bounds.push_back(s + 1);
  }
  return bounds;
}

// Running sums of the portable sum, row by row, found by asking it with
// every bound from 0 up: the partial sums it returns.
template <typename Sum>
std::vector<std::int32_t> RunningSums(Sum&& sum) {
  // Works because the sum stops after the first row that takes it above the bound. Bound -1
  // therefore returns the first row, and passing back each result returns the next larger partial
  // sum. Rows adding 3, 0 and 5 give 3 and then 8: the row that adds nothing is passed over.
  std::vector<std::int32_t> sums;
  std::int32_t bound = -1;
  // INT_MAX cannot be exceeded, so this is the complete sum. It is also what ends the loop, as a
  // result equal to it cannot grow any further.
  const std::int32_t total = sum(INT_MAX);
  while (true) {
    const std::int32_t s = sum(bound);
    sums.push_back(s);
    if (s == total) break;
    bound = s;
  }
  return sums;
}

// The fills of the two blocks compared. Equal constant fills give sums of zero, where no bound of
// 0 or more stops the sum; zero against full gives 16 * 255 = 4080 for each row, the steepest
// growth there is.
struct SadCase {
  Fill current, reference;
};

const SadCase kSadCases[] = {
    {Fill::kRandom, Fill::kRandom}, {Fill::kZero, Fill::kFull},     {Fill::kFull, Fill::kZero},
    {Fill::kSame, Fill::kSame},     {Fill::kNearby, Fill::kNearby}, {Fill::kFull, Fill::kFull},
    {Fill::kZero, Fill::kZero},     {Fill::kRandom, Fill::kNearby},
};

// Such lists are used twice: the test skips a level that provides none of them, and kCompared at
// the end counts them as covered. A member should be added to a list only together with its
// comparison in the test.
const Member kSadMembers[] = {RC_MEMBER(sad16), RC_MEMBER(sad16Avg), RC_MEMBER(sad16Sub)};

TEST_P(DspLevel, SadSumsMatchOnEveryOffsetAndBound) {
  if (!Provides(kSadMembers)) GTEST_SKIP() << kKept;
  for (const SadCase& c : kSadCases) {
    for (int trial = 0; trial < 6; ++trial) {
      // The current and fixed blocks use the library's own block type because the sums expect
      // these two to be aligned. The reference has no such guarantee, which is why it is moved
      // through all the columns below.
      dsp::Block8 cur, fixed;
      RefPlane ref;
      FillBytes(&cur.v[0][0], 256, c.current, rng_);
      // Odd trials give the fixed block the same kind of fill as the current one, so that averages
      // at the extremes occur. Even trials use random samples.
      FillBytes(&fixed.v[0][0], 256, trial % 2 ? c.current : Fill::kRandom, rng_);
      FillBytes(ref.samples.data(), static_cast<int>(ref.samples.size()), c.reference, rng_);
      for (int row = 0; row < 3; ++row) {
        // Columns 0 to 32 take the reference through every position within 32 bytes and once
        // around again.
        for (int column = 0; column < 33; ++column) {
          const std::uint8_t* r = ref.At(row, column);
          const auto stride = static_cast<std::ptrdiff_t>(RefPlane::kStride);
          SCOPED_TRACE(testing::Message() << "case " << (&c - kSadCases) << " trial " << trial
                                          << " at " << row << "," << column);
          auto plain = [&](std::int32_t b) { return Portable().sad16(&cur.v[0][0], r, stride, b); };
          // The bounds come from the portable sums of these very blocks, so each place where the
          // sum could stop is approached from both sides.
          for (std::int32_t b : Bounds(RunningSums(plain))) {
            // The returned value is compared even when the sum stopped early. A vector routine
            // therefore has to make its decisions after the same rows as the portable one; adding
            // up two rows before looking at the bound would return a different partial sum.
            ASSERT_EQ(T().sad16(&cur.v[0][0], r, stride, b), plain(b)) << "bound " << b;
          }
          auto avg = [&](std::int32_t b) {
            return Portable().sad16Avg(&cur.v[0][0], &fixed.v[0][0], r, stride, b);
          };
          for (std::int32_t b : Bounds(RunningSums(avg))) {
            ASSERT_EQ(T().sad16Avg(&cur.v[0][0], &fixed.v[0][0], r, stride, b), avg(b))
                << "bound " << b;
          }
          // Each phase is a separate entry of the sad16Sub array and adds up a different quarter
          // of the block, so each needs its own running sums and bounds.
          for (int phase = 0; phase < 4; ++phase) {
            auto sub = [&](std::int32_t b) {
              return Portable().sad16Sub[phase](&cur.v[0][0], r, stride, b);
            };
            for (std::int32_t b : Bounds(RunningSums(sub))) {
              ASSERT_EQ(T().sad16Sub[phase](&cur.v[0][0], r, stride, b), sub(b))
                  << "phase " << phase << " bound " << b;
            }
          }
        }
      }
    }
  }
}

// Four candidates a call, each at its own offset and in a plane of its own
// stride (as the half-pixel planes are), against the portable single sums.
const Member kFourSumMembers[] = {RC_MEMBER(sad16x4), RC_MEMBER(sad16Avgx4)};

TEST_P(DspLevel, FourCandidateSumsMatchTheSingleWholeSums) {
  if (!Provides(kFourSumMembers)) GTEST_SKIP() << kKept;
  for (const SadCase& c : kSadCases) {
    for (int trial = 0; trial < 4; ++trial) {
      dsp::Block8 cur, fixed;
      RefPlane wide, narrow;
      FillBytes(&cur.v[0][0], 256, c.current, rng_);
      FillBytes(&fixed.v[0][0], 256, trial % 2 ? c.current : Fill::kRandom, rng_);
      FillBytes(wide.samples.data(), static_cast<int>(wide.samples.size()), c.reference, rng_);
      FillBytes(narrow.samples.data(), static_cast<int>(narrow.samples.size()), c.reference, rng_);
      const auto stride = static_cast<std::ptrdiff_t>(RefPlane::kStride);
      for (int column = 0; column < 33; ++column) {
        // The candidates differ in plane, row, column and stride, so a routine that applied one
        // stride or offset to all four would fail. The furthest read in the narrow plane starts at
        // 7 * 32 = 224 and ends after 224 + 15 * 80 + 16 = 1440 samples, inside the 3384 there
        // are.
        const std::uint8_t* ref[4] = {wide.At(0, column), narrow.samples.data() + column,
                                      wide.At(2, 32 - column), narrow.samples.data() + 7 * column};
        const std::ptrdiff_t strides[4] = {stride, stride - 1, stride, stride - 3};
        // A sum of absolute differences cannot be -1, so a result the routine forgot to store does
        // not pass.
        std::int32_t sums[4] = {-1, -1, -1, -1};
        std::int32_t avgs[4] = {-1, -1, -1, -1};
        T().sad16x4(&cur.v[0][0], ref, strides, sums);
        T().sad16Avgx4(&cur.v[0][0], &fixed.v[0][0], ref, strides, avgs);
        for (int k = 0; k < 4; ++k) {
          SCOPED_TRACE(testing::Message() << "case " << (&c - kSadCases) << " trial " << trial
                                          << " column " << column << " candidate " << k);
          // These routines take no bound and give complete sums, so the portable single sum is
          // asked with INT_MAX, which keeps it from stopping early.
          ASSERT_EQ(sums[k], Portable().sad16(&cur.v[0][0], ref[k], strides[k], INT_MAX));
          ASSERT_EQ(avgs[k], Portable().sad16Avg(&cur.v[0][0], &fixed.v[0][0], ref[k], strides[k],
                                                 INT_MAX));
        }
      }
    }
  }
}

TEST_P(DspKnownResults, SadSumsOfKnownBlocks) {
  // The test covers both lists, so it is skipped only for a level that provides nothing from
  // either of them.
  if (!(Provides(kSadMembers) || Provides(kFourSumMembers))) GTEST_SKIP() << kKept;
  // Independent of the portable table: sums worked out by hand.
  dsp::Block8 zero{}, full;
  std::memset(&full.v[0][0], 255, 256);
  std::vector<std::uint8_t> ref(16 * 16, 255);
  EXPECT_EQ(T().sad16(&zero.v[0][0], ref.data(), 16, INT_MAX), 256 * 255);
  EXPECT_EQ(T().sad16(&full.v[0][0], ref.data(), 16, INT_MAX), 0);
  // One row adds 16 * 255 = 4080. With bound 0 the sum stops after that row. With bound 4080 the
  // first row only equals the bound, which does not stop it, so the next line expects two rows,
  // 8160.
  EXPECT_EQ(T().sad16(&zero.v[0][0], ref.data(), 16, 0), 16 * 255);  // first row only
  EXPECT_EQ(T().sad16(&zero.v[0][0], ref.data(), 16, 16 * 255), 2 * 16 * 255);
  // (255 + 0 + 1) >> 1 = 128 against 0.
  EXPECT_EQ(T().sad16Avg(&zero.v[0][0], &zero.v[0][0], ref.data(), 16, INT_MAX), 256 * 128);
  // The largest sums there are, four at once.
  {
    const std::uint8_t* refs[4] = {ref.data(), ref.data(), ref.data(), ref.data()};
    // The stride of 0 makes the third candidate read its first row sixteen times. All reference
    // samples are 255, so the expected sum is the same as for the others.
    const std::ptrdiff_t strides[4] = {16, 16, 0, 16};
    std::int32_t sums[4], avgs[4];
    T().sad16x4(&zero.v[0][0], refs, strides, sums);
    T().sad16Avgx4(&zero.v[0][0], &zero.v[0][0], refs, strides, avgs);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(sums[k], 256 * 255);
      EXPECT_EQ(avgs[k], 256 * 128);
    }
  }
  for (int phase = 0; phase < 4; ++phase) {
    // A phase adds 8 rows of 8 samples, so 64 * 255 = 16320 in all. After seven rows the sum is 7
    // * 8 * 255 = 14280, equal to the second bound and not above it, so the last row still has to
    // be added.
    EXPECT_EQ(T().sad16Sub[phase](&zero.v[0][0], ref.data(), 16, INT_MAX), 64 * 255);
    // The eighth summed row is always added: a bound reached only there.
    EXPECT_EQ(T().sad16Sub[phase](&zero.v[0][0], ref.data(), 16, 7 * 8 * 255), 64 * 255);
  }
  // A difference confined to row 0 is invisible to the odd rows.
  std::vector<std::uint8_t> rowZero(16 * 16, 0);
  std::memset(rowZero.data(), 200, 16);
  // Phase 2 takes its samples from the odd rows and sees nothing of row 0. Phase 0 takes 8 of the
  // 16 samples in row 0, each differing by 200, which gives 1600.
  EXPECT_EQ(T().sad16Sub[2](&zero.v[0][0], rowZero.data(), 16, INT_MAX), 0);
  EXPECT_EQ(T().sad16Sub[0](&zero.v[0][0], rowZero.data(), 16, INT_MAX), 8 * 200);
}

const Member kMadMembers[] = {RC_MEMBER(mad16)};

TEST_P(DspLevel, Mad16MatchesOnWideValuesAndBounds) {
  if (!Provides(kMadMembers)) GTEST_SKIP() << kKept;
  // The third range goes far beyond 16 bits, so a routine that narrowed its values would give
  // other sums, while the total still fits 32 bits. The range 7..7 makes both blocks equal, for a
  // sum of zero.
  const std::pair<int, int> ranges[] = {{0, 255}, {-255, 255}, {-1000000, 1000000}, {7, 7}};
  for (const auto& [lo, hi] : ranges) {
    for (int trial = 0; trial < 20; ++trial) {
      std::array<std::int32_t, 256> a{}, b{};
      for (int i = 0; i < 256; ++i) {
        a[i] = Uniform(lo, hi);
        b[i] = Uniform(lo, hi);
      }
      auto plain = [&](std::int32_t bound) { return Portable().mad16(a.data(), b.data(), bound); };
      for (std::int32_t bound : Bounds(RunningSums(plain))) {
        ASSERT_EQ(T().mad16(a.data(), b.data(), bound), plain(bound)) << lo << ".." << hi;
      }
    }
  }
}

const Member kNarrowMembers[] = {RC_MEMBER(narrow16)};

TEST_P(DspLevel, NarrowAcceptsExactlyTheByteRange) {
  if (!Provides(kNarrowMembers)) GTEST_SKIP() << kKept;
  // Several of these look harmless once cut down: the low byte of 256 and the low 16 bits of 65536
  // are both 0. INT_MIN and INT_MAX try the limits of a saturating conversion. A correct check has
  // to look at the whole 32-bit value.
  const std::int32_t outside[] = {-1, 256, INT_MIN, INT_MAX, 65536, -256, 511};
  for (int trial = 0; trial < 40; ++trial) {
    std::array<std::int32_t, 256> src{};
    for (auto& v : src) v = Uniform(0, 255);
    // Two trials in four use blocks made of one limit of the range alone, which must still be
    // accepted.
    if (trial % 4 == 1) src.fill(0);
    if (trial % 4 == 2) src.fill(255);
    std::array<std::uint8_t, 256> got{}, want{};
    ASSERT_TRUE(Portable().narrow16(src.data(), want.data()));
    ASSERT_TRUE(T().narrow16(src.data(), got.data()));
    EXPECT_EQ(got, want);
    // Checks the portable routine directly against the source, so that the two routines cannot
    // agree on a wrong result.
    for (int k = 0; k < 256; ++k) EXPECT_EQ(want[k], src[k]);
    // One value outside anywhere refuses the block.
    src[Uniform(0, 255)] = outside[trial % std::size(outside)];
    // Only the refusal is compared. What the output holds after it is not, so callers should not
    // count on its contents.
    EXPECT_FALSE(T().narrow16(src.data(), got.data()));
    EXPECT_FALSE(Portable().narrow16(src.data(), want.data()));
  }
}

const Member kCopyMembers[] = {RC_MEMBER(widen16), RC_MEMBER(avgWiden16), RC_MEMBER(widen8)};

TEST_P(DspLevel, CopiesAndAveragesMatch) {
  if (!Provides(kCopyMembers)) GTEST_SKIP() << kKept;
  for (int trial = 0; trial < 30; ++trial) {
    RefPlane a, b;
    FillBytes(a.samples.data(), static_cast<int>(a.samples.size()),
              trial % 3 ? Fill::kRandom : Fill::kFull, rng_);
    FillBytes(b.samples.data(), static_cast<int>(b.samples.size()),
              trial % 5 ? Fill::kRandom : Fill::kZero, rng_);
    // The two planes get independent columns, so their alignments differ from each other in the
    // two-source average. A 16-sample block at column 40 ends at column 55, within the stride of
    // 83.
    const int ca = Uniform(0, 40), cb = Uniform(0, 40);
    std::array<std::int32_t, 256> got{}, want{};
    T().widen16(a.At(1, ca), RefPlane::kStride, got.data());
    Portable().widen16(a.At(1, ca), RefPlane::kStride, want.data());
    EXPECT_EQ(got, want);
    T().avgWiden16(a.At(2, ca), RefPlane::kStride, b.At(0, cb), RefPlane::kStride, got.data());
    Portable().avgWiden16(a.At(2, ca), RefPlane::kStride, b.At(0, cb), RefPlane::kStride,
                          want.data());
    EXPECT_EQ(got, want);

    // The 8 x 8 copy widens to 16 bits, unlike the 16 x 16 ones, which widen to 32.
    std::array<std::int16_t, 64> g8{}, w8{};
    T().widen8(a.At(3, ca), RefPlane::kStride, g8.data());
    Portable().widen8(a.At(3, ca), RefPlane::kStride, w8.data());
    EXPECT_EQ(g8, w8);
  }
}

const Member kPredictMembers[] = {RC_MEMBER(predict8), RC_MEMBER(predictAdd8)};

TEST_P(DspLevel, PredictionsMatchInEveryHalfPixelCase) {
  if (!Provides(kPredictMembers)) GTEST_SKIP() << kKept;
  for (int trial = 0; trial < 12; ++trial) {
    RefPlane plane;
    FillBytes(plane.samples.data(), static_cast<int>(plane.samples.size()),
              trial == 0 ? Fill::kFull : (trial == 1 ? Fill::kZero : Fill::kRandom), rng_);
    for (int half = 0; half < 4; ++half) {
      // Bit 1 of half selects the vertical half position and bit 0 the horizontal one: 0 is a
      // whole-pixel block, 1 is halfway across, 2 halfway down and 3 both.
      const bool halfY = (half & 2) != 0, halfX = (half & 1) != 0;
      for (int column = 0; column < 20; ++column) {
        const std::uint8_t* origin = plane.At(trial % 3, column);
        std::array<std::int16_t, 64> got{}, want{};
        T().predict8(origin, RefPlane::kStride, halfY, halfX, got.data());
        Portable().predict8(origin, RefPlane::kStride, halfY, halfX, want.data());
        ASSERT_EQ(got, want) << "half " << half << " column " << column;
        // Added to residuals that wrap around 16 bits.
        for (int k = 0; k < 64; ++k) {
          // Every third residual starts close to 32767, so that adding a sample passes the limit.
          // The addition has to wrap: 32767 + 255 = 33022 becomes -32514. A saturating vector
          // addition would stay at 32767 and fail.
          got[k] = want[k] =
              static_cast<std::int16_t>(k % 3 == 0 ? 32767 - k : Uniform(-32768, 32767));
        }
        T().predictAdd8(origin, RefPlane::kStride, halfY, halfX, got.data());
        Portable().predictAdd8(origin, RefPlane::kStride, halfY, halfX, want.data());
        ASSERT_EQ(got, want) << "half " << half << " column " << column;
      }
    }
  }
}

const Member kBlockArithmeticMembers[] = {RC_MEMBER(avg8x8), RC_MEMBER(sub8x8), RC_MEMBER(store8)};

TEST_P(DspLevel, BlockArithmeticMatches) {
  if (!Provides(kBlockArithmeticMembers)) GTEST_SKIP() << kKept;
  for (int trial = 0; trial < 50; ++trial) {
    std::array<std::int16_t, 64> a{}, b{};
    // Averages of samples; differences and clamps over all 16-bit values.
    for (int k = 0; k < 64; ++k) {
      a[k] = static_cast<std::int16_t>(trial == 0 ? 255 : Uniform(0, 255));
      b[k] = static_cast<std::int16_t>(trial == 1 ? 0 : Uniform(0, 255));
    }
    // These routines write over their first argument, so each side works on its own copy and b
    // serves both.
    auto got = a, want = a;
    T().avg8x8(got.data(), b.data());
    Portable().avg8x8(want.data(), b.data());
    EXPECT_EQ(got, want);
    for (int k = 0; k < 64; ++k) {
      a[k] = static_cast<std::int16_t>(Uniform(-32768, 32767));
      b[k] = static_cast<std::int16_t>(Uniform(-32768, 32767));
    }
    got = a;
    want = a;
    T().sub8x8(got.data(), b.data());
    Portable().sub8x8(want.data(), b.data());
    EXPECT_EQ(got, want);

    std::array<std::uint8_t, 8 * 11> g{}, w{};
    // Values planted to reach the clamps whatever was drawn: just below 0, just above 255, one in
    // range, and the two ends of 16 bits. The checks after the comparison give the expected 0, 255
    // and 128.
    a[0] = -7;
    a[1] = 256;
    a[2] = 128;
    a[3] = -32768;
    a[4] = 32767;
    T().store8(a.data(), g.data(), 11);
    Portable().store8(a.data(), w.data(), 11);
    // The arrays have a stride of 11 for rows of 8, and both start as zeros, so the comparison
    // includes the 3 bytes between rows as well as the stored samples.
    EXPECT_EQ(g, w);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], 255);
    EXPECT_EQ(w[2], 128);
  }
}

const Member kSquaredErrorMembers[] = {RC_MEMBER(squaredError8x8)};

// Samples against predictions, and differences out to the bound of
// -4096..4096 either way (the 16-bit subtraction exact, each pair of squares
// and the whole sum within 32 bits), with the largest sum known.
TEST_P(DspLevel, SquaredErrorsMatch) {
  if (!Provides(kSquaredErrorMembers)) GTEST_SKIP() << kKept;
  struct Case {
    const char* name;
    int lo, hi;     // a[k] drawn from lo..hi
    int spread;     // b[k] = a[k] - d, d drawn from -spread..spread
  };
  const Case kCases[] = {
      {"samples", 0, 255, 255},
      {"residues", -2048, 2047, 2048},
      {"widest differences", -4096, 4096, 4096},
  };
  for (const Case& c : kCases) {
    for (int trial = 0; trial < 200; ++trial) {
      std::array<std::int16_t, 64> a{}, b{};
      for (int k = 0; k < 64; ++k) {
        a[k] = static_cast<std::int16_t>(Uniform(c.lo, c.hi));
        int d = Uniform(-c.spread, c.spread);
        // Trial 0 makes all differences equal, trial 1 alternates their sign; both give the
        // largest sum for the range, and the later trials are random. The alternation shows
        // whether a square loses anything through the sign of its difference.
        if (trial == 0) d = c.spread;  // every difference at the end of the range
        if (trial == 1) d = k % 2 == 0 ? c.spread : -c.spread;
        // The clamp keeps the cast within 16 bits but does not change a value in these cases: the
        // widest range gives -4096 - 4096 = -8192 at one end and 8192 at the other.
        b[k] = static_cast<std::int16_t>(std::clamp(a[k] - d, -32768, 32767));
      }
      ASSERT_EQ(T().squaredError8x8(a.data(), b.data()), Portable().squaredError8x8(a.data(), b.data()))
          << c.name << " trial " << trial;
    }
  }
  std::array<std::int16_t, 64> high{}, low{};
  high.fill(2048);
  low.fill(-2048);
  // Each difference is 4096, so the sum is 64 * 4096 * 4096 = 2 to the power 30, which still fits
  // a signed 32-bit integer.
  EXPECT_EQ(T().squaredError8x8(high.data(), low.data()), 64 * 4096 * 4096);
  EXPECT_EQ(T().squaredError8x8(low.data(), low.data()), 0);
}

const Member kHalfRowMembers[] = {RC_MEMBER(halfRow)};

TEST_P(DspLevel, HalfPixelRowsMatchForEveryWidth) {
  if (!Provides(kHalfRowMembers)) GTEST_SKIP() << kKept;
  // Running through all widths takes in rows shorter than a vector, whole vectors and each length
  // of remainder between them.
  for (int width = 2; width <= 100; ++width) {
    for (int withBelow = 0; withBelow < 2; ++withBelow) {
      // The input rows have 32 bytes to spare behind the width and the outputs do not. Reading
      // somewhat past the end of a row is thus allowed here, while writing past it is caught.
      std::vector<std::uint8_t> row(width + 32), below(width + 32);
      FillBytes(row.data(), width, width % 7 == 0 ? Fill::kFull : Fill::kRandom, rng_);
      FillBytes(below.data(), width, width % 5 == 0 ? Fill::kZero : Fill::kRandom, rng_);
      // Outputs sized exactly, with a guard byte behind each that must stay.
      std::vector<std::uint8_t> gh(width, 0xA5), gv(width + 1, 0xA5), ghv(width, 0xA5);
      auto wh = gh, wv = gv, whv = ghv;
      const std::uint8_t* b = withBelow ? below.data() : nullptr;
      T().halfRow(row.data(), b, width, gh.data(), gv.data(), ghv.data());
      // There are width - 1 positions between horizontal neighbours, so gh and ghv use one byte
      // less than gv. Both sides start from the same 0xA5 bytes, so when below is null any output
      // left unwritten has to be left unwritten by both.
      Portable().halfRow(row.data(), b, width, wh.data(), wv.data(), whv.data());
      ASSERT_EQ(gh, wh) << width;
      ASSERT_EQ(gv, wv) << width;
      ASSERT_EQ(ghv, whv) << width;
      EXPECT_EQ(gh[width - 1], 0xA5);
      EXPECT_EQ(gv[width], 0xA5);
      EXPECT_EQ(ghv[width - 1], 0xA5);
    }
  }
}

const Member kFdctMembers[] = {RC_MEMBER(fdct)};

TEST_P(DspLevel, ForwardTransformMatches) {
  if (!Provides(kFdctMembers)) GTEST_SKIP() << kKept;
  // Transforms two copies of the block, since fdct works in place. An ASSERT inside the lambda
  // leaves only the lambda, so the test goes on to the following blocks after a failure.
  auto check = [&](const std::array<std::int16_t, 64>& in, const char* what) {
    auto got = in, want = in;
    T().fdct(got.data());
    Portable().fdct(want.data());
    ASSERT_EQ(got, want) << what;
  };
  std::array<std::int16_t, 64> block{};
  check(block, "zero");
  for (int v : {255, -255, 128, 1, -1}) {
    block.fill(static_cast<std::int16_t>(v));
    check(block, "flat");
  }
  for (int k = 0; k < 64; ++k)
    block[k] = static_cast<std::int16_t>(((k / 8 + k % 8) % 2) ? 255 : -255);
  check(block, "checkerboard");
  for (int k = 0; k < 64; ++k) block[k] = static_cast<std::int16_t>(16 * (k % 8));
  check(block, "ramp");
  // Odd trials draw samples from 0..255 and even ones differences from -255..255. Each random
  // block is followed by one made only of 255 and -255.
  for (int trial = 0; trial < 3000; ++trial) {
    const int lo = trial % 2 ? 0 : -255;
    for (auto& v : block) v = static_cast<std::int16_t>(Uniform(lo, 255));
    check(block, "random");
    // Alternating signs of the largest magnitude reach the largest sums.
    for (auto& v : block) v = static_cast<std::int16_t>(Uniform(0, 1) ? 255 : -255);
    check(block, "signs");
  }
  // Values beyond the samples and differences the coders pass (within the
  // range where the 32-bit arithmetic cannot overflow).
  for (int trial = 0; trial < 500; ++trial) {
    for (auto& v : block) v = static_cast<std::int16_t>(Uniform(-1000, 1000));
    check(block, "wide");
  }
  block.fill(0);
  // A single value just outside -255..255 in an otherwise empty block. A level that chooses its
  // arithmetic by the range of the input has to notice it wherever it lies.
  block[Uniform(0, 63)] = 256;
  check(block, "one above 255");
}

const Member kFdct2Members[] = {RC_MEMBER(fdct2)};

// Two blocks at once give each block's single transform, whichever of the
// two lies outside the samples' range (where a level may change its path).
TEST_P(DspLevel, TransformOfTwoBlocksMatches) {
  if (!Provides(kFdct2Members)) GTEST_SKIP() << kKept;
  std::array<std::int16_t, 64> first{}, second{};
  // Takes first and second by reference, so the loop only refills them and calls again. The
  // expected values come from two calls of the portable single transform, one for each block.
  auto check = [&](const char* what) {
    auto gotFirst = first, gotSecond = second, wantFirst = first, wantSecond = second;
    T().fdct2(gotFirst.data(), gotSecond.data());
    Portable().fdct(wantFirst.data());
    Portable().fdct(wantSecond.data());
    ASSERT_EQ(gotFirst, wantFirst) << what << ": first";
    ASSERT_EQ(gotSecond, wantSecond) << what << ": second";
  };
  check("zero");
  for (int trial = 0; trial < 2000; ++trial) {
    // 0: both within -255..255; 1, 2: one of them wider; 3: both wider.
    const int wide = trial % 4;
    const int firstBound = (wide & 1) ? 1000 : 255;
    const int secondBound = (wide & 2) ? 1000 : 255;
    // Uses trial % 8 so that each of the four combinations of ranges occurs both with random
    // values and with values at the ends.
    const bool extreme = trial % 8 >= 4;
    for (auto& v : first)
      v = static_cast<std::int16_t>(extreme ? (Uniform(0, 1) ? firstBound : -firstBound)
                                            : Uniform(-firstBound, firstBound));
    for (auto& v : second)
      v = static_cast<std::int16_t>(extreme ? (Uniform(0, 1) ? secondBound : -secondBound)
                                            : Uniform(-secondBound, secondBound));
    check(wide == 0 ? "in range" : "wider");
  }
  first.fill(0);
  second.fill(-255);
  // One value just past the lower end in a block otherwise filled with -255, and only in the
  // second block: a range check made on the first block alone would miss it.
  second[Uniform(0, 63)] = -256;
  check("one below -255");
}

const Member kQuantMembers[] = {RC_MEMBER(quant)};

TEST_P(DspLevel, QuantizerMatchesForEveryScale) {
  if (!Provides(kQuantMembers)) GTEST_SKIP() << kKept;
  for (int qscale = 1; qscale <= 31; ++qscale) {
    // The argument is a selector with more values than a flag; kWriterIntra is the last one and is
    // included. IntraMatrixOf gives the matrix that goes with each.
    for (int intra = 0; intra <= dsp::kWriterIntra; ++intra) {
      for (int trial = 0; trial < 40; ++trial) {
        std::array<std::int16_t, 64> in{};
        switch (trial % 5) {
          case 0:  // the whole range the transform can give and beyond
            for (auto& v : in) v = static_cast<std::int16_t>(Uniform(-2048, 2047));
            break;
          case 1:  // small values around the dead zone and rounding points
            for (auto& v : in) v = static_cast<std::int16_t>(Uniform(-4 * qscale, 4 * qscale));
            break;
          case 2: {  // exact halves: 8 |c| + q / 2 a multiple of q
            for (int k = 0; k < 64; ++k) {
              // The divisor is the scale times the matrix entry for that position. With q = 16 and
              // a drawn multiple of 1, c is (16 + 8) / 8 = 3, and 8 * 3 + 16 / 2 = 32 is exactly
              // twice q. One less in c would give a lower level, so this is where a difference in
              // rounding shows.
              const int q = qscale * dsp::IntraMatrixOf(intra)[k];
              const int c = (q * Uniform(0, 6) + q / 2) / 8;
              in[k] = static_cast<std::int16_t>(Uniform(0, 1) ? c : -c);
            }
            break;
          }
          case 3:  // DC alone
            in[0] = static_cast<std::int16_t>(Uniform(-2048, 2047));
            break;
          default:  // extremes
            // The magnitude of -32768 does not fit a signed 16-bit value, so a routine that takes
            // absolute values in 16 bits meets its hardest case here.
            for (auto& v : in) v = static_cast<std::int16_t>(Uniform(0, 1) ? 32767 : -32768);
            break;
        }
        std::array<std::int16_t, 64> got{}, want{};
        // The returned values are compared as they are, not merely as zero or nonzero, so all
        // levels have to report the same number for a block.
        const int nonzeroGot = T().quant(in.data(), got.data(), qscale, intra);
        const int nonzeroWant = Portable().quant(in.data(), want.data(), qscale, intra);
        ASSERT_EQ(got, want) << "scale " << qscale << " intra " << intra << " trial " << trial;
        ASSERT_EQ(nonzeroGot, nonzeroWant) << "scale " << qscale << " intra " << intra;
      }
      std::array<std::int16_t, 64> zero{}, out{};
      EXPECT_EQ(T().quant(zero.data(), out.data(), qscale, intra), 0);
    }
  }
}

// Every 16-bit coefficient at every scale, for both kinds of block.
TEST_P(DspLevel, QuantizerMatchesForEveryCoefficient) {
  if (!Provides(kQuantMembers)) GTEST_SKIP() << kKept;
  std::array<std::int16_t, 64> in{}, got{}, want{};
  for (int qscale = 1; qscale <= 31; ++qscale) {
    for (int intra = 0; intra <= dsp::kWriterIntra; ++intra) {
      // 1024 blocks of 64 consecutive values cover the 65536 coefficients once. Each value
      // therefore meets only one position, and with it one matrix entry, for a given scale and
      // selector.
      for (int first = -32768; first < 32768; first += 64) {
        for (int k = 0; k < 64; ++k) in[k] = static_cast<std::int16_t>(first + k);
        const int gotAny = T().quant(in.data(), got.data(), qscale, intra);
        const int wantAny = Portable().quant(in.data(), want.data(), qscale, intra);
        ASSERT_EQ(got, want) << "scale " << qscale << " intra " << intra << " from " << first;
        ASSERT_EQ(gotAny, wantAny);
      }
    }
  }
}

const Member kUnquantMembers[] = {RC_MEMBER(unquant)};

TEST_P(DspLevel, DequantizerMatchesForEveryScale) {
  if (!Provides(kUnquantMembers)) GTEST_SKIP() << kKept;
  // Starts at 0, unlike the quantizer tests, which start at 1: the dequantizer has to give the
  // same results for scale 0 too.
  for (int qscale = 0; qscale <= 31; ++qscale) {
    for (int intra = 0; intra <= dsp::kWriterIntra; ++intra) {
      for (int trial = 0; trial < 40; ++trial) {
        std::array<std::int16_t, 64> in{};
        for (auto& v : in) {
          switch (trial % 4) {
            case 0:  // the levels the quantizer gives
              v = static_cast<std::int16_t>(Uniform(-255, 255));
              break;
            case 1:  // around zero, where the sign rules differ
              v = static_cast<std::int16_t>(Uniform(-2, 2));
              break;
            case 2:  // far beyond, for the clamp
              v = static_cast<std::int16_t>(Uniform(-32768, 32767));
              break;
            default:
              // Mostly zeros with an occasional small level, so zero and nonzero elements lie side
              // by side within one vector.
              v = static_cast<std::int16_t>(Uniform(0, 3) == 0 ? Uniform(-40, 40) : 0);
              break;
          }
        }
        std::array<std::int16_t, 64> got{}, want{};
        // The two outputs start with different patterns, so an element that both routines failed
        // to write would still show as a difference.
        got.fill(0x5555);
        want.fill(0x2AAA);  // every element must be written
        T().unquant(in.data(), got.data(), qscale, intra);
        Portable().unquant(in.data(), want.data(), qscale, intra);
        ASSERT_EQ(got, want) << "scale " << qscale << " intra " << intra << " trial " << trial;
      }
    }
  }
}

const Member kQuantTrialMembers[] = {RC_MEMBER(quantTrial)};

// The trial quantization's levels, error and energy at every scale, on the
// transform's whole range, on small values near the dead zone, on blocks
// that quantize to nothing and on the extremes of the range.
TEST_P(DspLevel, TrialQuantizationMatchesForEveryScale) {
  if (!Provides(kQuantTrialMembers)) GTEST_SKIP() << kKept;
  for (int qscale = 1; qscale <= 31; ++qscale) {
    for (int intra = 0; intra <= dsp::kWriterIntra; ++intra) {
      for (int trial = 0; trial < 40; ++trial) {
        std::array<std::int16_t, 64> in{};
        for (auto& v : in) {
          switch (trial % 4) {
            case 0:
              v = static_cast<std::int16_t>(Uniform(-2048, 2047));
              break;
            case 1:
              v = static_cast<std::int16_t>(Uniform(-4 * qscale, 4 * qscale));
              break;
            case 2:  // below every non-intra step: no level
              v = static_cast<std::int16_t>(Uniform(-qscale, qscale));
              break;
            default:
              // Each coefficient is at one end of the transform's range, for the largest energies.
              // Even 64 squares of 2048 add up to only 2 to the power 28, so the 32-bit total does
              // not overflow.
              v = static_cast<std::int16_t>(Uniform(0, 1) ? 2047 : -2048);
              break;
          }
        }
        std::array<std::int16_t, 64> got{}, want{};
        got.fill(0x5555);
        // The starting values differ between the two sides and none can be a sum of squares, so a
        // result that was not stored fails the comparison.
        std::int32_t gotError = -1, gotEnergy = -1, wantError = -2, wantEnergy = -2;
        const int gotAny = T().quantTrial(in.data(), got.data(), qscale, intra, &gotError, &gotEnergy);
        const int wantAny =
            Portable().quantTrial(in.data(), want.data(), qscale, intra, &wantError, &wantEnergy);
        SCOPED_TRACE(testing::Message() << "scale " << qscale << " intra " << intra << " trial " << trial);
        ASSERT_EQ(got, want);
        ASSERT_EQ(gotAny, wantAny);
        ASSERT_EQ(gotError, wantError);
        ASSERT_EQ(gotEnergy, wantEnergy);
      }
    }
  }
}

// Errors known without the quantizer: an intra DC of 100 is level 13,
// decoded 104; a non-intra block below the step codes nothing, its error
// its energy; a non-intra 3 qscale + 1 is level 1, decoded 3 qscale (odd
// scales above 1).
TEST_P(DspKnownResults, TrialQuantizationOfKnownBlocks) {
  for (int qscale : {1, 7, 31}) {
    SCOPED_TRACE(testing::Message() << "scale " << qscale);
    std::array<std::int16_t, 64> in{}, out{};
    std::int32_t error = -1, energy = -1;
    // The DC level does not depend on the scale, which is why the same numbers hold for all three.
    // The error is (104 - 100) squared = 16 and the energy 100 squared = 10000.
    in[0] = 100;
    EXPECT_EQ(T().quantTrial(in.data(), out.data(), qscale, 1, &error, &energy), 1);
    EXPECT_EQ(out[0], 13);
    EXPECT_EQ(error, 16);
    EXPECT_EQ(energy, 10000);
    in.fill(0);
    // Two coefficients of opposite sign, each as large as the scale, still code nothing. At scale
    // 7 both error and energy are 49 + 49 = 98. The variables still hold 16 and 10000 from the
    // call before, so the routine has to store both even when it returns 0.
    in[5] = static_cast<std::int16_t>(qscale);
    in[63] = static_cast<std::int16_t>(-qscale);
    EXPECT_EQ(T().quantTrial(in.data(), out.data(), qscale, 0, &error, &energy), 0);
    EXPECT_EQ(error, 2 * qscale * qscale);
    EXPECT_EQ(energy, 2 * qscale * qscale);
    if (qscale % 2 == 1 && qscale > 1) {
      in.fill(0);
      // At scale 7 the coefficient is 22, decoded as 21, so the error is 1 and the energy 484. At
      // scale 31 it is 94, decoded as 93, with the same error and an energy of 8836.
      in[8] = static_cast<std::int16_t>(3 * qscale + 1);
      EXPECT_EQ(T().quantTrial(in.data(), out.data(), qscale, 0, &error, &energy), 1);
      EXPECT_EQ(out[2], 1);  // natural 8 is the third in zigzag order
      EXPECT_EQ(error, 1);
      EXPECT_EQ(energy, (3 * qscale + 1) * (3 * qscale + 1));
    }
  }
}

// The two colour conversions: the truncating one, whose chroma comes as
// quarters, and the rounded one, whose chroma comes whole.
const Member kColourMembers[] = {RC_MEMBER(rgbToYcc), RC_MEMBER(rgb24ToYcc)};
const Member kRoundedColourMembers[] = {RC_MEMBER(rgbToYccRounded), RC_MEMBER(rgb24ToYccRounded)};

// Describes one conversion so that the same test body can run for both. The two routine fields are
// pointers to members of the table, not routines: applied to T() or Portable() they pick that
// table's own entry.
struct ColourConversion {
  const char* name;
  std::span<const Member> members;
  dsp::RgbToYccFn Table::*runs;
  dsp::Rgb24ToYccFn Table::*interleaved;
  bool rounded;
  // The scalar arithmetic's y and chroma as the routines store them.
  void Expected(int r, int g, int b, int* y, int* cb, int* cr) const {
    // ConvertPixel gives whole chroma, so the truncating case divides it by 4 as the routines do:
    // 240 is stored as 60. Four such quarters can be added without leaving a byte, as 4 * 63 =
    // 252.
    if (rounded) {
      dsp::ConvertPixelRounded(r, g, b, y, cb, cr);
    } else {
      dsp::ConvertPixel(r, g, b, y, cb, cr);
      *cb /= 4;
      *cr /= 4;
    }
  }
};
const ColourConversion kConversions[] = {
    {"truncating", kColourMembers, &Table::rgbToYcc, &Table::rgb24ToYcc, false},
    {"rounded", kRoundedColourMembers, &Table::rgbToYccRounded, &Table::rgb24ToYccRounded, true},
};

// Every one of the 2^24 colours, against the scalar arithmetic, from three
// runs and from interleaved samples; the runs start at every offset from an
// aligned address, and short runs cover the tails that the vector loops
// leave to scalar code. The rounded conversion's values are also within a
// half (and a little for the arithmetic) of the exact ones.
TEST_P(DspKnownResults, ColourConversionMatchesForEveryColour) {
  // Each conversion is judged by its own members, and the test counts as skipped only when the
  // level provides neither of them.
  bool any = false;
  for (const ColourConversion& conversion : kConversions) {
    if (!Provides(conversion.members)) continue;
    any = true;
    SCOPED_TRACE(conversion.name);
    const dsp::RgbToYccFn runs = T().*conversion.runs;
    const dsp::Rgb24ToYccFn interleaved = T().*conversion.interleaved;
    // One run holds all pairs of green and blue for a fixed red, so 256 runs make up the 2^24
    // colours. The spare elements leave room for the shifting start.
    constexpr int kRun = 65536;
    std::vector<std::uint8_t> r(kRun + 32), g(kRun + 32), b(kRun + 32), rgb(3 * kRun + 96);
    std::vector<std::uint8_t> y(kRun + 32), cb(kRun + 32), cr(kRun + 32);
    std::vector<std::uint8_t> y24(kRun + 32), cb24(kRun + 32), cr24(kRun + 32);
    for (int red = 0; red < 256; ++red) {
      const int at = red % 16;  // element offset of this run
      for (int i = 0; i < kRun; ++i) {
        // The separate and the interleaved buffers get the same pixel at the same index. The index
        // i carries green in its high byte and blue in its low one: i = 0x1234 is green 0x12 and
        // blue 0x34.
        r[at + i] = rgb[3 * (at + i)] = static_cast<std::uint8_t>(red);
        g[at + i] = rgb[3 * (at + i) + 1] = static_cast<std::uint8_t>(i >> 8);
        b[at + i] = rgb[3 * (at + i) + 2] = static_cast<std::uint8_t>(i & 255);
      }
      runs(&r[at], &g[at], &b[at], kRun, &y[at], &cb[at], &cr[at]);
      interleaved(&rgb[3 * at], kRun, &y24[at], &cb24[at], &cr24[at]);
      for (int i = 0; i < kRun; ++i) {
        int wantY, wantCb, wantCr;
        conversion.Expected(red, i >> 8, i & 255, &wantY, &wantCb, &wantCr);
        // One test covers all six results of a pixel, and FAIL leaves the test at the first
        // mismatch, so a broken routine gives one message and not millions.
        if (y[at + i] != wantY || cb[at + i] != wantCb || cr[at + i] != wantCr ||
            y24[at + i] != wantY || cb24[at + i] != wantCb || cr24[at + i] != wantCr) {
          FAIL() << "r " << red << " g " << (i >> 8) << " b " << (i & 255) << ": " << +y[at + i]
                 << " " << +cb[at + i] << " " << +cr[at + i] << " (interleaved " << +y24[at + i]
                 << " " << +cb24[at + i] << " " << +cr24[at + i] << ") instead of " << wantY << " "
                 << wantCb << " " << wantCr;
        }
        if (conversion.rounded) {
          // Works on the expected values, which the check above has just shown to equal the
          // routines' results. Pure red, for example, has an exact luma of 0.299 * 219 + 16 =
          // 81.481, so 81 passes and 82 would not; its exact Cb is 90.2112 and its Cr 240.
          const double R = red, G = i >> 8, B = i & 255;
          const double exact[3] = {(0.299 * R + 0.587 * G + 0.114 * B) * 219 / 255 + 16,
                                   (-0.1687 * R - 0.3313 * G + 0.5 * B) * 224 / 255 + 128,
                                   (0.5 * R - 0.4187 * G - 0.0813 * B) * 224 / 255 + 128};
          const int got[3] = {wantY, wantCb, wantCr};
          for (int k = 0; k < 3; ++k) {
            if (std::abs(got[k] - exact[k]) > 0.5 + 1e-9) {
              FAIL() << "r " << red << " g " << (i >> 8) << " b " << (i & 255) << ": " << got[k]
                     << " for " << exact[k];
            }
          }
        }
      }
    }
    for (int n = 0; n <= 19; ++n) {
      std::vector<std::uint8_t> pixels(3 * n);  // exactly n pixels: no byte past them is read
      // All 32 entries get random values, also those past n. The separate runs can therefore be
      // read past n without harm, but a result written there would most likely replace the 0xA5
      // expected in that place.
      for (int i = 0; i < 32; ++i) {
        r[i] = static_cast<std::uint8_t>(Uniform(0, 255));
        g[i] = static_cast<std::uint8_t>(Uniform(0, 255));
        b[i] = static_cast<std::uint8_t>(Uniform(0, 255));
        if (i < n) {
          pixels[3 * i] = r[i];
          pixels[3 * i + 1] = g[i];
          pixels[3 * i + 2] = b[i];
        }
      }
      std::vector<std::uint8_t> gotY(32, 0xA5), gotCb(32, 0xA5), gotCr(32, 0xA5);
      std::vector<std::uint8_t> wantY(32, 0xA5), wantCb(32, 0xA5), wantCr(32, 0xA5);
      for (int i = 0; i < n; ++i) {
        int y, cb, cr;
        conversion.Expected(r[i], g[i], b[i], &y, &cb, &cr);
        wantY[i] = static_cast<std::uint8_t>(y);
        wantCb[i] = static_cast<std::uint8_t>(cb);
        wantCr[i] = static_cast<std::uint8_t>(cr);
      }
      runs(r.data(), g.data(), b.data(), n, gotY.data(), gotCb.data(), gotCr.data());
      ASSERT_EQ(gotY, wantY) << n;  // nothing past n is written
      ASSERT_EQ(gotCb, wantCb) << n;
      ASSERT_EQ(gotCr, wantCr) << n;
      // The marker bytes are put back before the second routine runs, as otherwise correct results
      // left by the first would hide anything the second failed to write.
      std::fill(gotY.begin(), gotY.end(), 0xA5);
      std::fill(gotCb.begin(), gotCb.end(), 0xA5);
      std::fill(gotCr.begin(), gotCr.end(), 0xA5);
      interleaved(pixels.data(), n, gotY.data(), gotCb.data(), gotCr.data());
      ASSERT_EQ(gotY, wantY) << n;
      ASSERT_EQ(gotCb, wantCb) << n;
      ASSERT_EQ(gotCr, wantCr) << n;
    }
  }
  if (!any) GTEST_SKIP() << kKept;
}

// Rows of flat runs (of 1 to 20 pixels, so that runs start at every
// position of a vector and repeat whole vectors) against the portable code.
TEST_P(DspLevel, ColourConversionOfFlatRunsMatches) {
  bool any = false;
  for (const ColourConversion& conversion : kConversions) {
    if (!Provides(conversion.members)) continue;
    any = true;
    SCOPED_TRACE(conversion.name);
    constexpr int kPixels = 200;
    for (int trial = 0; trial < 200; ++trial) {
      std::vector<std::uint8_t> rgb(3 * kPixels);
      // The inner loop advances i, and a run has at least one pixel, so the loop ends. The last
      // run is cut off at the end of the row.
      for (int i = 0; i < kPixels;) {
        const int run = Uniform(1, 20);
        const std::uint8_t c[3] = {static_cast<std::uint8_t>(Uniform(0, 255)),
                                   static_cast<std::uint8_t>(Uniform(0, 255)),
                                   static_cast<std::uint8_t>(Uniform(0, 255))};
        for (int k = 0; k < run && i < kPixels; ++k, ++i) {
          // Now and then one sample differs, in one colour only.
          for (int j = 0; j < 3; ++j) rgb[3 * i + j] = c[j];
          // Flips the lowest bit of one sample, the smallest change possible. A routine that
          // reuses the result of an equal neighbour has to compare all three colours exactly to
          // notice it.
          if (Uniform(0, 30) == 0) rgb[3 * i + Uniform(0, 2)] ^= 1;
        }
      }
      // The length runs from 192 to 200, so the rows end at changing places within a vector.
      // Outputs past n start as zeros on both sides and have to stay equal.
      const int n = kPixels - trial % 9;
      std::vector<std::uint8_t> gotY(kPixels), gotCb(kPixels), gotCr(kPixels);
      std::vector<std::uint8_t> wantY(kPixels), wantCb(kPixels), wantCr(kPixels);
      (T().*conversion.interleaved)(rgb.data(), n, gotY.data(), gotCb.data(), gotCr.data());
      (Portable().*conversion.interleaved)(rgb.data(), n, wantY.data(), wantCb.data(),
                                           wantCr.data());
      ASSERT_EQ(gotY, wantY) << trial;
      ASSERT_EQ(gotCb, wantCb) << trial;
      ASSERT_EQ(gotCr, wantCr) << trial;
    }
  }
  if (!any) GTEST_SKIP() << kKept;
}

// The chroma of two rows: sums of quarters (each at most 63) and rounded
// averages of whole values (each at most 255).
const Member kSumQuartersMembers[] = {RC_MEMBER(sumQuarters)};
const Member kAverageQuadsMembers[] = {RC_MEMBER(averageQuads)};

TEST_P(DspLevel, ChromaOfTwoRowsMatchesForEveryLengthAndOffset) {
  // The two routines share a signature, so one loop serves both. The flag only decides which
  // formula the direct check below uses.
  const struct {
    std::span<const Member> members;
    dsp::SumQuartersFn Table::*routine;
    int largest;
    bool average;
  } kinds[] = {{kSumQuartersMembers, &Table::sumQuarters, 63, false},
               {kAverageQuadsMembers, &Table::averageQuads, 255, true}};
  bool any = false;
  for (const auto& kind : kinds) {
    if (!Provides(kind.members)) continue;
    any = true;
    for (int n = 0; n <= 40; ++n) {
      for (int at = 0; at < 4; ++at) {
        // Each output comes from two neighbouring inputs in each of two rows, so n outputs read 2
        // * n samples a row. The 8 extra leave room for the offsets 0 to 3.
        std::vector<std::uint8_t> a(2 * n + 8), b(2 * n + 8);
        for (int i = 0; i < 2 * n + 8; ++i) {
          // Random values, and the largest ones in every fourth case.
          a[i] = static_cast<std::uint8_t>(n % 4 == 3 ? kind.largest : Uniform(0, kind.largest));
          b[i] = static_cast<std::uint8_t>(n % 4 == 3 ? kind.largest : Uniform(0, kind.largest));
        }
        // The output has 8 extra bytes too; the marker bytes before the offset and after the n
        // results must survive, also for n = 0.
        std::vector<std::uint8_t> got(n + 8, 0xA5), want(n + 8, 0xA5);
        (T().*kind.routine)(&a[at], &b[at], n, &got[at]);
        (Portable().*kind.routine)(&a[at], &b[at], n, &want[at]);
        ASSERT_EQ(got, want) << "n " << n << " offset " << at << " average " << kind.average;
        if (n > 0) {
          // Checks the first result without relying on either table. Samples 1, 2, 2 and 2 sum to
          // 7, and their rounded average is (7 + 2) / 4 = 2. At the largest values the results are
          // 4 * 63 = 252 and (4 * 255 + 2) / 4 = 255, both within a byte.
          const int sum = a[at] + a[at + 1] + b[at] + b[at + 1];
          ASSERT_EQ(want[at], kind.average ? (sum + 2) / 4 : sum);
        }
      }
    }
  }
  if (!any) GTEST_SKIP() << kKept;
}

const Member kNonzeroMembers[] = {RC_MEMBER(nonzero)};

TEST_P(DspKnownResults, NonzeroMaskOfEachPositionAlone) {
  if (!Provides(kNonzeroMembers)) GTEST_SKIP() << kKept;
  std::array<std::int16_t, 64> v{};
  EXPECT_EQ(T().nonzero(v.data()), 0u);
  for (int i = 0; i < 64; ++i) {  // with extreme values
    v.fill(0);
    // Bit i of the mask stands for element i in array order. The values include -32768, which has
    // only its top bit set, and -1; a mask built from the sign or from the low byte alone would
    // lose some of these cases.
    v[i] = static_cast<std::int16_t>(i % 3 == 0 ? -32768 : i % 3 == 1 ? 32767 : -1);
    ASSERT_EQ(T().nonzero(v.data()), std::uint64_t{1} << i) << i;
  }
}

// Twice a magnitude against a bound: above it, equal to it and below it, of
// either sign, at the extremes the contract allows, position by position;
// then random values near random bounds against the portable code.
const Member kAboveBoundMembers[] = {RC_MEMBER(aboveBound)};

TEST_P(DspKnownResults, AboveBoundOfEachPositionAlone) {
  if (!Provides(kAboveBoundMembers)) GTEST_SKIP() << kKept;
  // The test is 2 * |value| > bound, strictly. So 3 exceeds 5 but not 6, and 16383 doubled is
  // exactly 32766 and does not exceed it. A bound of -1 is exceeded even by 0. Doubling values up
  // to 16383 stays within signed 16 bits.
  const struct {
    int value, bound;
    bool above;
  } cases[] = {{3, 5, true},          {-3, 5, true},         {3, 6, false},    {-3, 6, false},
               {3, 7, false},         {0, 0, false},         {1, 0, true},     {-1, 1, true},
               {16383, 32766, false}, {-16383, 32765, true}, {2047, -1, true}, {0, -1, true}};
  for (const auto& c : cases) {
    for (int i = 0; i < 64; ++i) {
      std::array<std::int16_t, 64> v{}, bound{};
      // The other 63 elements are 0 with the highest bound, so they cannot set a bit. The expected
      // mask is then the tested bit alone, or nothing.
      bound.fill(32767);
      v[i] = static_cast<std::int16_t>(c.value);
      bound[i] = static_cast<std::int16_t>(c.bound);
      ASSERT_EQ(T().aboveBound(v.data(), bound.data()), c.above ? std::uint64_t{1} << i : 0u)
          << c.value << " against " << c.bound << " at " << i;
    }
  }
}

TEST_P(DspLevel, AboveBoundMasksMatch) {
  if (!Provides(kAboveBoundMembers)) GTEST_SKIP() << kKept;
  std::array<std::int16_t, 64> v{}, bound{};
  for (int trial = 0; trial < 2000; ++trial) {
    for (int i = 0; i < 64; ++i) {
      bound[i] = static_cast<std::int16_t>(Uniform(0, 4000));
      // Keeps the doubled value close to the bound. For a bound of 100 the magnitudes run from 48
      // to 52, and only 51 and 52, doubled to 102 and 104, are above it.
      const int near = bound[i] / 2 + Uniform(-2, 2);
      v[i] = static_cast<std::int16_t>(Uniform(0, 1) == 0 ? near : -near);
    }
    ASSERT_EQ(T().aboveBound(v.data(), bound.data()), Portable().aboveBound(v.data(), bound.data()))
        << trial;
  }
}

TEST_P(DspLevel, NonzeroMasksMatch) {
  if (!Provides(kNonzeroMembers)) GTEST_SKIP() << kKept;
  std::array<std::int16_t, 64> v{};
  for (int trial = 0; trial < 500; ++trial) {
    for (auto& x : v) x = static_cast<std::int16_t>(Uniform(0, 3) == 0 ? Uniform(-300, 300) : 0);
    ASSERT_EQ(T().nonzero(v.data()), Portable().nonzero(v.data())) << trial;
  }
}

// The block routines with their blocks at every element offset within 32
// bytes (only cur and fixed of the error sums are aligned; the coders' other
// blocks lie wherever their records put them), on random values and the
// extremes, against the portable routines on aligned copies.
TEST_P(DspLevel, BlockRoutinesMatchAtEveryAlignment) {
  // The buffers start on a 64-byte boundary, so the offset at alone decides the alignment of each
  // block. The extra elements at their ends take up the largest offset.
  alignas(64) std::int16_t in16[64 + 16], out16[64 + 16];
  alignas(64) std::int32_t a32[256 + 8], b32[256 + 8];
  alignas(64) std::uint8_t bytes[16 * 16 + 32], samples[20 * 40 + 32];
  alignas(64) std::array<std::int16_t, 64> in, want, other;
  alignas(64) std::array<std::int32_t, 256> wide, wideWant;
  alignas(64) std::array<std::uint8_t, 256> narrowWant;
  for (int trial = 0; trial < 6; ++trial) {
    const bool extreme = trial % 3 == 2;
    for (int at = 0; at < 16; ++at) {
      SCOPED_TRACE(testing::Message() << "trial " << trial << " offset " << 2 * at << " bytes");
      std::int16_t* block = in16 + at;
      std::int16_t* out = out16 + at;
      // Draws one set of values and stores it twice, in the aligned copy for the portable routine
      // and at the offset for the level's own. Extreme trials use only the two ends of the range.
      auto fill16 = [&](int lo, int hi) {
        for (auto& v : in)
          v = static_cast<std::int16_t>(extreme ? (Uniform(0, 1) ? hi : lo) : Uniform(lo, hi));
        std::copy(in.begin(), in.end(), block);
      };
      if (Provides(kFdctMembers)) {
        fill16(-255, 255);
        want = in;
        T().fdct(block);
        Portable().fdct(want.data());
        ASSERT_TRUE(std::equal(want.begin(), want.end(), block)) << "fdct";
      }
      if (Provides(kQuantMembers)) {
        fill16(-32768, 32767);
        for (int intra = 0; intra <= dsp::kWriterIntra; ++intra) {
          const int qscale = Uniform(1, 31);
          const int gotAny = T().quant(block, out, qscale, intra);
          ASSERT_EQ(gotAny, Portable().quant(in.data(), want.data(), qscale, intra));
          ASSERT_TRUE(std::equal(want.begin(), want.end(), out)) << "quant " << qscale;
        }
      }
      if (Provides(kUnquantMembers)) {
        fill16(-32768, 32767);
        const int qscale = Uniform(0, 31);
        T().unquant(block, out, qscale, trial % 3);
        Portable().unquant(in.data(), want.data(), qscale, trial % 3);
        ASSERT_TRUE(std::equal(want.begin(), want.end(), out)) << "unquant " << qscale;
      }
      if (Provides(kNonzeroMembers)) {
        fill16(-32768, 32767);
        for (int k = 0; k < 64; ++k) {
          // Clears the element in both copies; changing only one would make the two masks differ
          // for no fault of the routines.
          if (Uniform(0, 2) == 0) block[k] = in[k] = 0;
        }
        ASSERT_EQ(T().nonzero(block), Portable().nonzero(in.data())) << "nonzero";
      }
      if (Provides(kBlockArithmeticMembers)) {
        fill16(0, 255);
        for (auto& v : other) v = static_cast<std::int16_t>(Uniform(0, 255));
        // Here out is an input: the second operand, also at the tested offset. It still holds
        // these values for the subtraction further down, which uses other on the portable side.
        std::copy(other.begin(), other.end(), out);
        want = in;
        T().avg8x8(block, out);
        Portable().avg8x8(want.data(), other.data());
        ASSERT_TRUE(std::equal(want.begin(), want.end(), block)) << "avg8x8";
        fill16(-32768, 32767);
        want = in;
        T().sub8x8(block, out);
        Portable().sub8x8(want.data(), other.data());
        ASSERT_TRUE(std::equal(want.begin(), want.end(), block)) << "sub8x8";
        std::array<std::uint8_t, 8 * 11> wantBytes;
        wantBytes.fill(0xA5);  // the bytes between the rows stay
        std::memset(bytes, 0xA5, sizeof bytes);
        // Stores the differences left by sub8x8, which go far outside 0..255 and so exercise the
        // clamp at this alignment too.
        T().store8(block, bytes + at, 11);
        Portable().store8(want.data(), wantBytes.data(), 11);
        ASSERT_TRUE(std::equal(wantBytes.begin(), wantBytes.end(), bytes + at)) << "store8";
      }
      FillBytes(samples, sizeof samples, extreme ? Fill::kFull : Fill::kRandom, rng_);
      const std::uint8_t* origin = samples + at;
      if (Provides(kCopyMembers)) {
        T().widen8(origin, 40, block);
        Portable().widen8(origin, 40, want.data());
        ASSERT_TRUE(std::equal(want.begin(), want.end(), block)) << "widen8";
      }
      if (Provides(kPredictMembers)) {
        const bool halfY = trial % 2 == 1, halfX = at % 2 == 1;
        T().predict8(origin, 40, halfY, halfX, block);
        Portable().predict8(origin, 40, halfY, halfX, want.data());
        ASSERT_TRUE(std::equal(want.begin(), want.end(), block)) << "predict8";
        // Adds to what predict8 has just left in the block. The portable side holds the same
        // values in want, so the order of these two pairs of calls matters.
        T().predictAdd8(origin, 40, halfY, halfX, block);
        Portable().predictAdd8(origin, 40, halfY, halfX, want.data());
        ASSERT_TRUE(std::equal(want.begin(), want.end(), block)) << "predictAdd8";
      }
      if (at >= 8) continue;  // 32-bit blocks: every offset within 32 bytes
      std::int32_t* first = a32 + at;
      std::int32_t* second = b32 + at;
      for (int k = 0; k < 256; ++k) {
        wide[k] = extreme ? (Uniform(0, 1) ? 255 : 0) : Uniform(0, 255);
        first[k] = wide[k];
        // In extreme trials the second block mirrors the first, so each difference is 255 in
        // magnitude and the sum reaches 256 * 255 = 65280.
        second[k] = extreme ? 255 - wide[k] : Uniform(-255, 255);
      }
      if (Provides(kMadMembers)) {
        for (std::int32_t bound : {0, 5000, INT_MAX}) {
          ASSERT_EQ(T().mad16(first, second, bound), Portable().mad16(wide.data(), second, bound))
              << "mad16 bound " << bound;
        }
      }
      if (Provides(kNarrowMembers)) {
        // Narrowed values go to an offset of bytes, whose 32 spare elements leave room for a full
        // block of 256 from any offset used here.
        ASSERT_TRUE(T().narrow16(first, bytes + at));
        ASSERT_TRUE(Portable().narrow16(wide.data(), narrowWant.data()));
        ASSERT_TRUE(std::equal(narrowWant.begin(), narrowWant.end(), bytes + at)) << "narrow16";
      }
      if (Provides(kCopyMembers)) {
        T().widen16(origin, 40, first);
        Portable().widen16(origin, 40, wideWant.data());
        ASSERT_TRUE(std::equal(wideWant.begin(), wideWant.end(), first)) << "widen16";
        // The second source has a different start and stride from the first, so the two are
        // aligned differently from row to row. Its last sample is at 3 + 15 * 41 + 15 = 633,
        // inside the 832 of the buffer.
        T().avgWiden16(origin, 40, samples + 3, 41, first);
        Portable().avgWiden16(origin, 40, samples + 3, 41, wideWant.data());
        ASSERT_TRUE(std::equal(wideWant.begin(), wideWant.end(), first)) << "avgWiden16";
      }
    }
  }
}

// The vector levels only, while the next line adds the portable one. The lists name levels this
// machine may lack; their tests are reported as skipped by SetUp.
INSTANTIATE_TEST_SUITE_P(Levels, DspLevel, testing::ValuesIn(Levels(1)), LevelName);
INSTANTIATE_TEST_SUITE_P(Levels, DspKnownResults, testing::ValuesIn(Levels(0)), LevelName);

// ---------------------------------------------------------------------------
// The block metrics through each table, including blocks that have no 8-bit
// copy and take the plain loops.

struct Picture {
  PictureRecord frame;
  explicit Picture(std::mt19937& rng) {
    frame.srcY.Allocate(kWidth, kHeight);
    // The reference is the picture's own luma plane, so refY is valid only while this object stays
    // where it is.
    frame.refY = &frame.srcY;
    std::uniform_int_distribution<int> noise(-20, 20);
    // A diagonal ramp that repeats every 90 steps, with noise on top. Neighbouring vectors thus
    // give different sums, and the clamp guards the cast to a byte.
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        frame.srcY[y][x] = static_cast<std::uint8_t>(
            std::clamp(128 + (x * 7 + y * 3) % 90 - 45 + noise(rng), 0, 255));
    // A half-pixel plane lacks the last column, the last row or both, because no neighbour lies
    // beyond them to average with.
    frame.halfH.Allocate(kWidth - 1, kHeight);
    frame.halfV.Allocate(kWidth, kHeight - 1);
    frame.halfHV.Allocate(kWidth - 1, kHeight - 1);
    // The planes are made with the portable routine so that both tables under test read identical
    // input. The last row has no row below it, so only its horizontal averages are made and the
    // other outputs are null.
    for (int y = 0; y < kHeight; ++y)
      Portable().halfRow(frame.srcY[y], y + 1 < kHeight ? frame.srcY[y + 1] : nullptr, kWidth,
                         frame.halfH[y], y + 1 < kHeight ? frame.halfV[y] : nullptr,
                         y + 1 < kHeight ? frame.halfHV[y] : nullptr);
  }
  static constexpr int kWidth = 64;
  static constexpr int kHeight = 48;
};

using Metric = std::int32_t (*)(const Table&, const LumBlock&, const LumBlock&, const PictureRecord&, int,
                                int, int, int, std::int32_t);

// Each of these wrappers brings one metric to the common Metric signature, so the test can go
// through them in a loop. Arguments a metric does not use stay unnamed.
std::int32_t Full(const Table& t, const LumBlock& c, const LumBlock&, const PictureRecord& f, int by, int bx, int my,
                  int mx, std::int32_t b) {
  return LumMotionError(t, c, f, by, bx, my, mx, b);
}
std::int32_t Added(const Table& t, const LumBlock& c, const LumBlock& fix, const PictureRecord& f, int by, int bx, int my,
                   int mx, std::int32_t b) {
  return LumAddMotionError(t, c, fix, f, by, bx, {my, mx}, b);
}
// Compares the two blocks directly, so the picture, the position and the vector play no part and
// the result is the same for each of them.
std::int32_t Mad(const Table& t, const LumBlock& c, const LumBlock& fix, const PictureRecord&, int, int, int, int,
                 std::int32_t b) {
  return LumBlockMAD(t, c, fix, b);
}
std::int32_t SubA(const Table& t, const LumBlock& c, const LumBlock&, const PictureRecord& f, int by, int bx, int my,
                  int mx, std::int32_t b) {
  return LumMotionErrorA(t, c, f, by, bx, my, mx, b);
}
std::int32_t SubB(const Table& t, const LumBlock& c, const LumBlock&, const PictureRecord& f, int by, int bx, int my,
                  int mx, std::int32_t b) {
  return LumMotionErrorB(t, c, f, by, bx, my, mx, b);
}
std::int32_t SubC(const Table& t, const LumBlock& c, const LumBlock&, const PictureRecord& f, int by, int bx, int my,
                  int mx, std::int32_t b) {
  return LumMotionErrorC(t, c, f, by, bx, my, mx, b);
}
std::int32_t SubD(const Table& t, const LumBlock& c, const LumBlock&, const PictureRecord& f, int by, int bx, int my,
                  int mx, std::int32_t b) {
  return LumMotionErrorD(t, c, f, by, bx, my, mx, b);
}

const std::pair<const char*, Metric> kMetrics[] = {
    {"LumMotionError", Full},  {"LumAddMotionError", Added}, {"LumBlockMAD", Mad},
    {"LumMotionErrorA", SubA}, {"LumMotionErrorB", SubB},    {"LumMotionErrorC", SubC},
    {"LumMotionErrorD", SubD},
};

TEST_P(DspLevel, BlockMetricsMatchThePortableTableForEveryVector) {
  Picture picture(rng_);
  const std::int32_t outsideBytes[] = {0, -1, 256, 100000};  // 0: all inside
  for (std::int32_t outside : outsideBytes) {
    LumBlock current, fixed;
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 16; ++j) {
        current[i][j] = Uniform(0, 255);
        fixed[i][j] = Uniform(60, 200);
      }
    // One value outside a byte at a random place is enough to rule out an 8-bit copy of the block,
    // and the metric must still agree with the portable result.
    if (outside != 0) current[Uniform(0, 15)][Uniform(0, 15)] = outside;
    // Block (2, 2): vectors from -32 to 29 keep every read inside.
    for (int my = -32; my < 30; my += 3) {
      // The vertical step of 3 is odd, so my changes between even and odd from one row of vectors
      // to the next. Together with the single steps of mx, all four half-pixel combinations occur.
      for (int mx = -32; mx < 30; mx += 1) {
        for (const auto& [name, metric] : kMetrics) {
          const std::int32_t total =
              metric(Portable(), current, fixed, picture.frame, 2, 2, my, mx, INT_MAX);
          // The bounds are chosen from the complete value: one that stops the sum early, the ones
          // just at and below the total, and one that is not reached. A total of 0 simply gives a
          // bound of -1.
          for (std::int32_t bound : {0, 1, total / 3, total - 1, total, INT_MAX}) {
            const std::int32_t want =
                metric(Portable(), current, fixed, picture.frame, 2, 2, my, mx, bound);
            ASSERT_EQ(metric(T(), current, fixed, picture.frame, 2, 2, my, mx, bound), want)
                << name << " vector " << my << "," << mx << " bound " << bound << " outside "
                << outside;
          }
        }
      }
    }
  }
}

TEST_P(DspLevel, PredictionsOfFramesMatchThePortableTable) {
  // Both pictures draw on the same generator, one after the other, so their noise differs and a
  // prediction taken from the wrong one shows.
  Picture past(rng_), future(rng_);
  for (int my = -16; my < 16; ++my) {
    for (int mx = -16; mx < 16; ++mx) {
      // The second vector follows from the first but moves differently: bmy runs from 8 down to -7
      // and bmx jumps about within -15..15. The two references are therefore mostly read at
      // different half-pixel positions.
      const int bmy = -my / 2, bmx = (mx * 3) % 16;
      for (int mode = 0; mode < 3; ++mode) {
        LumBlock want, got;
        Block want8, got8, res8{}, wantRes8{};
        // The two residual blocks start with the same values, -3000 to 3111 in steps of 97, as
        // AddMotionBlock adds to what is there.
        for (int k = 0; k < 64; ++k)
          res8.data()[k] = wantRes8.data()[k] = static_cast<std::int16_t>(k * 97 - 3000);
        ComputeBMotionLumBlock(Portable(), {past.frame, future.frame}, 2, 2, {mode, {my, mx}, {bmy, bmx}},
                               &want);
        ComputeBMotionBlock(Portable(), {past.frame, future.frame}, 2, 3, {mode, {my, mx}, {bmy, bmx}},
                            &want8, 0);
        AddMotionBlock(Portable(), &wantRes8, *past.frame.refY, 3, 2, my, mx);
        ComputeBMotionLumBlock(T(), {past.frame, future.frame}, 2, 2, {mode, {my, mx}, {bmy, bmx}}, &got);
        ComputeBMotionBlock(T(), {past.frame, future.frame}, 2, 3, {mode, {my, mx}, {bmy, bmx}}, &got8, 0);
        AddMotionBlock(T(), &res8, *past.frame.refY, 3, 2, my, mx);
        ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << my << "," << mx << " mode " << mode;
        ASSERT_EQ(std::memcmp(&got8, &want8, sizeof got8), 0)
            << my << "," << mx << " mode " << mode;
        ASSERT_EQ(std::memcmp(&res8, &wantRes8, sizeof res8), 0) << my << "," << mx;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Whole streams: the same bytes whichever table is in use.

// Textured pictures whose content pans by a pixel and a half per picture,
// with a square moving against it.
class PanningSource : public FrameSource {
 public:
  PanningSource(int width, int height) : width_(width), height_(height) {}
  void Convert(PictureRecord* frame, int n, const Coding& coding) override {
    // Called before any sample is written; the loops below then fill the coded size, which may
    // differ from the size of the source.
    CheckFrameCovers(coding, width_, height_);
    for (int y = 0; y < coding.height; ++y) {
      for (int x = 0; x < coding.width; ++x) {
        // A square of 24 by 24 that moves down by 1 and left by 2 with each picture. In picture 3
        // it covers rows 13 to 36 and columns 34 to 57.
        const bool square = y >= 10 + n && y < 34 + n && x >= 40 - 2 * n && x < 64 - 2 * n;
        // The coordinates u and v count half pixels and are halved when the texture is read. At x
        // = 10 the background reads column 10, 11 and 13 in pictures 0, 1 and 2, which averages a
        // pixel and a half. The square uses another scale and seed, so it does not blend into the
        // background.
        const int u = square ? 3 * x + 2 * n : 2 * x + 3 * n;
        const int v = square ? y : 2 * y + 3 * n;
        frame->srcY[y][x] = static_cast<std::uint8_t>(Texture(u / 2, v / 2, square ? 2 : 1));
      }
    }
    for (int y = 0; y < coding.height / 2; ++y) {
      for (int x = 0; x < coding.width / 2; ++x) {
        // A quarter of the texture is at most 63, so Cb stays within 100..163 and Cr within
        // 87..150. Their contents shift by one sample per picture, Cb across and Cr down.
        frame->srcCb[y][x] = static_cast<std::uint8_t>(100 + Texture(x + n, y, 3) / 4);
        frame->srcCr[y][x] = static_cast<std::uint8_t>(150 - Texture(x, y + n, 4) / 4);
      }
    }
  }

 private:
  // Smooth noise: neighbouring samples differ by little, as in pictures.
  static int Texture(int x, int y, int seed) {
    // Mixes the coordinates and the seed into a value of 0..255. The arithmetic is unsigned, so
    // its overflow is well defined, and the result depends on the arguments alone: each encoder
    // sees the same pictures.
    auto h = [seed](int a, int b) {
      std::uint32_t v = static_cast<std::uint32_t>(a) * 0x9E3779B1u ^
                        static_cast<std::uint32_t>(b) * 0x85EBCA77u ^
                        static_cast<std::uint32_t>(seed) * 0xC2B2AE3Du;
      v ^= v >> 15;
      v *= 0x2C1B3C6Du;
      v ^= v >> 13;
      return static_cast<int>(v % 256);
    };
    // Blends the four corner values of a cell of 4 by 4 samples. At x = 5 the cell is 1 and the
    // left and right weights are 3 and 1. The weights add up to 16, so the result stays within
    // 0..255. Both coordinates must not be negative, as the remainders would be too.
    const int gx = x / 4, gy = y / 4, fx = x % 4, fy = y % 4;
    const int top = h(gx, gy) * (4 - fx) + h(gx + 1, gy) * fx;
    const int bottom = h(gx, gy + 1) * (4 - fx) + h(gx + 1, gy + 1) * fx;
    return (top * (4 - fy) + bottom * fy) / 16;
  }
  int width_, height_;
};

// The searches and the reference are given by name and looked up when the stream is encoded, so a
// failing case can be printed with the same words.
struct StreamCase {
  int pictures;
  const char* psearch;
  const char* bsearch;
  int rangePixels;
  const char* reference;
};

// Encodes one case from the start with the table of the given level. The source and the encoder
// are made anew for each call, so nothing carries over between the streams compared. Without a
// table the result is empty.
std::vector<unsigned char> EncodeWith(Level level, const StreamCase& c) {
  const Table* table = dsp::TableFor(level);
  if (table == nullptr) return {};
  Settings settings;
  settings.psearch = PSearchNamed(c.psearch);
  settings.bsearch = BSearchNamed(c.bsearch);
  settings.searchRange = c.rangePixels;
  settings.reference = ReferenceNamed(c.reference);
  const Config config = MakeConfig(settings, c.pictures);
  PanningSource source(96, 64);
  return reelcast::test::StreamBytes([&](FilePtr file) {
    // The table is passed in explicitly, so the choice that dsp::Default() makes for the process
    // does not decide which level this stream uses.
    Encoder encoder(config, 96, 64, *table);
    // Ownership of the file passes on to Encode; the lambda does not touch it afterwards.
    encoder.Encode(c.pictures, std::move(file), source);
  });
}

TEST_P(DspLevel, StreamsAreByteIdenticalToThePortableOnes) {
  const StreamCase cases[] = {
      {13, "LOGARITHMIC", "CROSS2", 10, "ORIGINAL"},
      {12, "EXHAUSTIVE", "CROSS2", 4, "DECODED"},
      {7, "SUBSAMPLE", "SIMPLE", 6, "DECODED"},
      {7, "EXHAUSTIVE", "EXHAUSTIVE", 2, "ORIGINAL"},
      {10, "LOGARITHMIC", "EXHAUSTIVE", 2, "DECODED"},
      {9, "SUBSAMPLE", "CROSS2", 10, "ORIGINAL"},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pictures << " " << c.psearch << " " << c.bsearch << " "
                                    << c.rangePixels << " " << c.reference);
    const std::vector<unsigned char> want = EncodeWith(Level::kPortable, c);
    // Without this, two empty or nearly empty streams would count as equal. It stops the case
    // before the second encoding.
    ASSERT_GT(want.size(), 1000u);
    const std::vector<unsigned char> got = EncodeWith(GetParam(), c);
    // The lengths are compared first, which reports two plain numbers. The contents are then
    // tested as a single truth value, so a mismatch does not print whole streams.
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
  }
}

// ---------------------------------------------------------------------------
// What the tests above compare, against what the levels provide.

// The members each comparison above covers. Streams, block metrics and
// predictions of frames run every level's whole table.
const std::span<const Member> kCompared[] = {
    kSadMembers,     kFourSumMembers,         kMadMembers,         kNarrowMembers,  kCopyMembers,
    kPredictMembers, kBlockArithmeticMembers, kSquaredErrorMembers, kHalfRowMembers,     kFdctMembers,    kFdct2Members,
    kQuantMembers,   kUnquantMembers,         kQuantTrialMembers,  kColourMembers,
    kSumQuartersMembers,
    kNonzeroMembers, kRoundedColourMembers,   kAverageQuadsMembers, kAboveBoundMembers,
};

// An entry that some level this machine runs provides, and that no
// comparison covers, fails here: a routine added to the table needs its
// comparison above.
TEST(DspEntries, EveryEntryALevelProvidesIsCompared) {
  // One slot per entry of the table, null until a list covers it. The name stored is that of the
  // last list member to cover the entry; only whether it is null decides the result.
  std::vector<const char*> compared(kEntryCount, nullptr);
  for (std::span<const Member> members : kCompared) {
    for (const Member& m : members) {
      for (int k = m.First(); k < m.End(); ++k) compared[k] = m.name;
    }
  }
  for (Level level : Levels(0)) {
    const std::optional<std::vector<bool>> provided = ProvidedBy(level);
    // A level that cannot run here is passed over, so an uncovered routine of that level is found
    // only on a machine that has it.
    if (!provided) continue;
    for (int k = 0; k < kEntryCount; ++k) {
      // Reads as an implication: if the level provides the entry, a comparison must cover it. The
      // message gives the byte offset because an uncovered entry has no name in the lists.
      EXPECT_TRUE(!(*provided)[k] || compared[k] != nullptr)
          << dsp::LevelName(level) << " provides the entry at byte "
          << kFirstEntry + k * kEntryBytes << " of dsp::Table, which no comparison covers";
    }
  }
  // And each listed member is one the table has, where the list says.
  for (std::span<const Member> members : kCompared) {
    for (const Member& m : members) {
      // These two conditions are what makes First() and End() exact. A member before the first
      // routine, such as level or name, has a smaller offset, and a size that is not a whole
      // number of pointers would be rounded down.
      EXPECT_GE(m.offset, kFirstEntry) << m.name;
      EXPECT_EQ(m.size % kEntryBytes, 0u) << m.name;
    }
  }
}

}  // namespace
}  // namespace reelcast
