/*
 * Checks that the configuration builder turns option names and numbers into stored settings, and
 * that it refuses bad ones with a specific message. Table-driven cases cover the named options and
 * the vector range code, and one plain test covers the numeric fields. Each case starts from a
 * fresh builder, so no setting carries over between cases. Refusals arrive as thrown failures,
 * which a helper turns into text so that success and refusal can be compared the same way.
 */
#include "gateway/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "bitstream/failure.h"

namespace reelcast {
namespace {

// Runs a setter and gives the failure text, or "" when it succeeds.
template <typename F>
std::string FailureOf(F&& call) {
  try {
    // Only Failure is caught; an exception of another type leaves the helper and fails the test
    // that called it.
    call();
  } catch (const Failure& failure) {
    return failure.what();
  }
  return "";
}

struct NameCase {
  const char* setting;
  const char* name;
  int expectedCode;           // when accepted
  const char* expectedError;  // "" when accepted
};

// Applies the setter named by the case and reads back the field it sets.
int ApplyNamed(const NameCase& c) {
  const std::string setting = c.setting;
  ConfigBuilder b;
  // A setting other than these three falls through to the B search setter, so a new kind of
  // setting needs its own branch here.
  if (setting == "reference") {
    b.SetReferenceFrameType(c.name);
    return static_cast<int>(b.config().reference);
  }
  if (setting == "pixel") {
    b.SetPixelSearch(c.name);
    return b.config().fullPel ? 1 : 0;
  }
  if (setting == "psearch") {
    b.SetPSearchAlg(c.name);
    return static_cast<int>(b.config().psearch);
  }
  b.SetBSearchAlg(c.name);
  return static_cast<int>(b.config().bsearch);
}

// Enum values are converted to int so that one case type can hold the expected result of every
// setting.
constexpr int kReferenceOriginal = static_cast<int>(ReferenceKind::kOriginal);
constexpr int kReferenceDecoded = static_cast<int>(ReferenceKind::kDecoded);
constexpr int kPSearchSubsample = static_cast<int>(PSearch::kSubsample);
constexpr int kPSearchExhaustive = static_cast<int>(PSearch::kExhaustive);
constexpr int kPSearchLogarithmic = static_cast<int>(PSearch::kLogarithmic);
constexpr int kBSearchExhaustive = static_cast<int>(BSearch::kExhaustive);
constexpr int kBSearchCross2 = static_cast<int>(BSearch::kCross2);
constexpr int kBSearchSimple = static_cast<int>(BSearch::kSimple);

class NamedSetting : public ::testing::TestWithParam<NameCase> {};

TEST_P(NamedSetting, StoresCodeOrFailsWithItsMessage) {
  const NameCase& c = GetParam();
  // Stays -1 when the setter throws, because the assignment is then never reached; the code is
  // therefore compared only where success is expected.
  int code = -1;
  const std::string error = FailureOf([&] { code = ApplyNamed(c); });
  EXPECT_EQ(error, c.expectedError);
  if (std::string(c.expectedError).empty()) {
    EXPECT_EQ(code, c.expectedCode);
  }
}

// The refused names show that matching is case-sensitive and separate for each setting: CROSS2 is
// valid for B search but not for P search, and LOGARITHMIC the other way round.
INSTANTIATE_TEST_SUITE_P(
    Names, NamedSetting,
    ::testing::Values(
        NameCase{"reference", "ORIGINAL", kReferenceOriginal, ""},
        NameCase{"reference", "DECODED", kReferenceDecoded, ""},
        NameCase{"reference", "decoded", 0, "Error in MPEG file."},
        NameCase{"reference", "", 0, "Error in MPEG file."},
        NameCase{"pixel", "HALF", 0, ""},
        NameCase{"pixel", "FULL", 0, "MPEG Encoding error."},
        NameCase{"pixel", "half", 0, "MPEG Encoding error."},
        NameCase{"psearch", "SUBSAMPLE", kPSearchSubsample, ""},
        NameCase{"psearch", "EXHAUSTIVE", kPSearchExhaustive, ""},
        NameCase{"psearch", "LOGARITHMIC", kPSearchLogarithmic, ""},
        NameCase{"psearch", "exhaustive", 0, "MPEG Decoding error."},
        NameCase{"psearch", "CROSS2", 0, "MPEG Decoding error."},
        NameCase{"bsearch", "EXHAUSTIVE", kBSearchExhaustive, ""},
        NameCase{"bsearch", "CROSS2", kBSearchCross2, ""},
        NameCase{"bsearch", "SIMPLE", kBSearchSimple, ""},
        NameCase{"bsearch", "Simple", 0, "Illegal B-Frame Search Algorithm."},
        NameCase{"bsearch", "LOGARITHMIC", 0, "Illegal B-Frame Search Algorithm."}));

// The expected values all differ and are read after the last setter, so a later setter overwriting
// an earlier field would show.
TEST(NumericSettings, EachSetterWritesOnlyItsOwnField) {
  ConfigBuilder b;
  b.SetGOPSize(6);
  b.SetSearchRange(10);
  b.SetIQScale(3);
  b.SetPQScale(17);
  b.SetBQScale(29);
  b.SetSlicesPerFrame(1);
  const Config& s = b.config();
  EXPECT_EQ(s.gopSize, 6);
  EXPECT_EQ(s.searchRange, 20);  // half-pixel units
  EXPECT_EQ(s.qscaleI, 3);
  EXPECT_EQ(s.qscaleP, 17);
  EXPECT_EQ(s.qscaleB, 29);
  EXPECT_EQ(s.slicesPerFrame, 1);
}

struct RangeCase {
  int pixels;
  int expectedFCode;  // 0: the range is refused
};

class FCodeFromRange : public ::testing::TestWithParam<RangeCase> {};

// With half-pixel vectors the code's quarter-pixel range 4 x pixels must
// reach below 32 x 2^(fCode - 1).
TEST_P(FCodeFromRange, SmallestCodeCoveringTheRange) {
  const RangeCase& c = GetParam();
  ConfigBuilder b;
  b.SetPixelSearch("HALF");
  b.SetSearchRange(c.pixels);
  if (c.expectedFCode == 0) {
    // Only SetFCode is wrapped: the range setter must accept even 512, and the refusal must come
    // when the code is derived from the stored range.
    EXPECT_EQ(FailureOf([&] { b.SetFCode(); }), "Error: invalid search range.");
  } else {
    b.SetFCode();
    EXPECT_EQ(b.config().fCode, c.expectedFCode);
  }
}

// Cases sit on both sides of each step: 7 gives 28, below 32, so code 1, while 8 gives exactly 32
// and needs code 2. At the top, 511 gives 2044, below 32 x 64 = 2048, so code 7; 512 reaches 2048
// and is refused. Zero and negative ranges get code 1.
INSTANTIATE_TEST_SUITE_P(Ranges, FCodeFromRange,
                         ::testing::Values(RangeCase{-5, 1}, RangeCase{0, 1}, RangeCase{7, 1},
                                           RangeCase{8, 2}, RangeCase{10, 2}, RangeCase{15, 2},
                                           RangeCase{16, 3}, RangeCase{31, 3}, RangeCase{32, 4},
                                           RangeCase{63, 4}, RangeCase{64, 5}, RangeCase{127, 5},
                                           RangeCase{128, 6}, RangeCase{255, 6},
                                           RangeCase{256, 7}, RangeCase{511, 7},
                                           RangeCase{512, 0}, RangeCase{100000, 0}));

}  // namespace
}  // namespace reelcast
