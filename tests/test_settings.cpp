/*
 * Checks how setting names and numbers become the enum values and the Config an encoder run is
 * given. Name rows go through one dispatcher to the parser of their setting, and a thrown Failure
 * is turned into text, so accepted and refused names share one test body. The remaining tests fill
 * a Settings, pass it with a picture count to MakeConfig and read back the Config, or ask
 * ScalesForQuality for table rows directly. Each test builds its own inputs, so none relies on
 * another having run.
 */
#include "library/settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/failure.h"
#include "stream/picture_plan.h"

namespace reelcast {
namespace {

// Runs a call and gives the failure text, or "" when it succeeds.
template <typename F>
std::string FailureOf(F&& call) {
  // Only Failure is caught here. An exception of another type passes through and GoogleTest
  // reports it as such, instead of it being compared as a message.
  try {
    call();
  } catch (const Failure& failure) {
    return failure.what();
  }
  return "";
}

// One parser call and its outcome. The result is held as an int so that rows for five different
// enum types fit in one struct.
struct NameCase {
  const char* setting;
  const char* name;
  // Not looked at when an error is expected, so the refused rows just hold 0.
  int expectedCode;           // when accepted
  // Matched as a part of the message, so the opening words are enough.
  const char* expectedError;  // "" when accepted
};

// The value the named setting's parser gives, as a number.
int ParseNamed(const NameCase& c) {
  // Copied into a string so that == compares the text and not the pointers.
  const std::string setting = c.setting;
  if (setting == "reference") return static_cast<int>(ReferenceNamed(c.name));
  if (setting == "psearch") return static_cast<int>(PSearchNamed(c.name));
  if (setting == "container") return static_cast<int>(ContainerNamed(c.name));
  if (setting == "decisions") return static_cast<int>(DecisionsNamed(c.name));
  // Reached by elimination, with no check for "bsearch". A further setting needs its own line
  // above, or its names would go to this parser.
  return static_cast<int>(BSearchNamed(c.name));
}

// These take the same cast as ParseNamed's results, so the tests don't depend on which number an
// enumerator has.
constexpr int kReferenceOriginal = static_cast<int>(ReferenceKind::kOriginal);
constexpr int kReferenceDecoded = static_cast<int>(ReferenceKind::kDecoded);
constexpr int kPSearchSubsample = static_cast<int>(PSearch::kSubsample);
constexpr int kPSearchExhaustive = static_cast<int>(PSearch::kExhaustive);
constexpr int kPSearchLogarithmic = static_cast<int>(PSearch::kLogarithmic);
constexpr int kBSearchExhaustive = static_cast<int>(BSearch::kExhaustive);
constexpr int kBSearchCross2 = static_cast<int>(BSearch::kCross2);
constexpr int kBSearchSimple = static_cast<int>(BSearch::kSimple);
constexpr int kSystem = static_cast<int>(Container::kSystem);
constexpr int kVideo = static_cast<int>(Container::kElementary);
constexpr int kClassic = static_cast<int>(Decisions::kClassic);
constexpr int kRateDistortion = static_cast<int>(Decisions::kRateDistortion);

class NamedSetting : public ::testing::TestWithParam<NameCase> {};

// Names are found in any case; any other text fails with the writer's
// message for the setting, and the name a value is shown by parses back
// to it.
TEST_P(NamedSetting, GivesTheValueOrFailsWithItsMessage) {
  const NameCase& c = GetParam();
  // Assigned only once the parser has returned, so it is still -1 after a refusal.
  int code = -1;
  const std::string error = FailureOf([&] { code = ParseNamed(c); });
  if (std::string(c.expectedError).empty()) {
    EXPECT_EQ(error, "");
    EXPECT_EQ(code, c.expectedCode);
  } else {
    EXPECT_NE(error.find(c.expectedError), std::string::npos) << error;
  }
}

// Several refused names are near misses: "DECODE" and "R" are beginnings of valid names, "CROSS2"
// is valid for bsearch but not psearch, and "LOGARITHMIC" the other way round. They show that
// whole names are compared, against the setting's own list.
INSTANTIATE_TEST_SUITE_P(
    Names, NamedSetting,
    ::testing::Values(
        NameCase{"reference", "ORIGINAL", kReferenceOriginal, ""},
        NameCase{"reference", "DECODED", kReferenceDecoded, ""},
        NameCase{"reference", "decoded", kReferenceDecoded, ""},
        NameCase{"reference", "", 0, "Reference must be"},
        NameCase{"reference", "DECODE", 0, "Reference must be"},
        NameCase{"psearch", "SUBSAMPLE", kPSearchSubsample, ""},
        NameCase{"psearch", "EXHAUSTIVE", kPSearchExhaustive, ""},
        NameCase{"psearch", "LOGARITHMIC", kPSearchLogarithmic, ""},
        NameCase{"psearch", "exhaustive", kPSearchExhaustive, ""},
        NameCase{"psearch", "CROSS2", 0, "PSearch must be 'LOGARITHMIC', 'SUBSAMPLE' or 'EXHAUSTIVE'."},
        NameCase{"bsearch", "EXHAUSTIVE", kBSearchExhaustive, ""},
        NameCase{"bsearch", "CROSS2", kBSearchCross2, ""},
        NameCase{"bsearch", "Simple", kBSearchSimple, ""},
        NameCase{"bsearch", "LOGARITHMIC", 0, "BSearch must be"},
        NameCase{"container", "System", kSystem, ""},
        NameCase{"container", "video", kVideo, ""},
        NameCase{"container", "m1v", 0, "Container must be"},
        NameCase{"decisions", "RD", kRateDistortion, ""},
        NameCase{"decisions", "classic", kClassic, ""},
        NameCase{"decisions", "R", 0, "Decisions must be 'RD' (by rate and distortion) or 'CLASSIC'"}));

// The values are listed by hand, so a new enumerator is covered only once it is added to its loop.
TEST(SettingNames, EachValueParsesBackFromItsName) {
  for (PSearch p : {PSearch::kSubsample, PSearch::kExhaustive, PSearch::kLogarithmic}) {
    EXPECT_EQ(PSearchNamed(NameOf(p)), p) << NameOf(p);
  }
  for (BSearch b : {BSearch::kExhaustive, BSearch::kCross2, BSearch::kSimple}) {
    EXPECT_EQ(BSearchNamed(NameOf(b)), b) << NameOf(b);
  }
  for (ReferenceKind r : {ReferenceKind::kOriginal, ReferenceKind::kDecoded}) {
    EXPECT_EQ(ReferenceNamed(NameOf(r)), r) << NameOf(r);
  }
  for (Container k : {Container::kElementary, Container::kSystem}) {
    EXPECT_EQ(ContainerNamed(NameOf(k)), k) << NameOf(k);
  }
  for (Decisions d : {Decisions::kClassic, Decisions::kRateDistortion}) {
    EXPECT_EQ(DecisionsNamed(NameOf(d)), d) << NameOf(d);
  }
}

TEST(MakeConfig, CarriesEverySettingAndTheFixedChoices) {
  // The three scales differ from each other, so a mix-up between the I, P and B fields would show.
  Settings settings;
  settings.psearch = PSearch::kExhaustive;
  settings.bsearch = BSearch::kSimple;
  settings.reference = ReferenceKind::kDecoded;
  settings.searchRange = 10;
  settings.qscaleI = 3;
  settings.qscaleP = 17;
  settings.qscaleB = 29;
  settings.keepSize = true;
  settings.decisions = Decisions::kRateDistortion;
  const Config s = MakeConfig(settings, 2);
  // gopSize, fullPel and slicesPerPicture are not set above; MakeConfig supplies them itself.
  EXPECT_EQ(s.gopSize, 6);
  EXPECT_FALSE(s.fullPel);
  EXPECT_EQ(s.psearch, PSearch::kExhaustive);
  EXPECT_EQ(s.bsearch, BSearch::kSimple);
  EXPECT_EQ(s.reference, ReferenceKind::kDecoded);
  EXPECT_EQ(s.searchRange, 20);  // half-pixel units
  EXPECT_EQ(s.qscaleI, 3);
  EXPECT_EQ(s.qscaleP, 17);
  EXPECT_EQ(s.qscaleB, 29);
  EXPECT_EQ(s.slicesPerPicture, 1);
  EXPECT_TRUE(s.keepSize);
  EXPECT_EQ(s.decisions, Decisions::kRateDistortion);
  // 4 x 10 = 40 quarter-pixels is not below 32, the limit of code 1, but is below 64, that of code
  // 2.
  EXPECT_EQ(s.fCode, 2);
  // The pattern is chosen by the picture count but not cut to it: it is longer than the two
  // pictures asked for.
  EXPECT_EQ(s.pattern, ParsePattern("IPPPPPPPPPPP"));  // two pictures
  // An untouched Settings gives false, so the true above was carried over and is not a fixed
  // choice.
  EXPECT_FALSE(MakeConfig(Settings{}, 1).keepSize);
  // reelcast's own settings keep its decisions; the writer's decide by rate.
  EXPECT_EQ(MakeConfig(Settings{}, 1).decisions, Decisions::kClassic);
  EXPECT_EQ(MakeConfig(WriterDefaults(), 1).decisions, Decisions::kRateDistortion);
}

// The scales a configuration codes with: those given, the others
// Quality's under decisions by rate and reelcast's under its own rules.
TEST(MakeConfig, QualityPicksTheScalesNotGiven) {
  struct Case {
    const char* what;
    Decisions decisions;
    int quality;
    std::optional<int> i, p, b;
    QuantizerScales expected;
  };
  // Read from the table, so the by-rate rows below hold whatever numbers the table has.
  const QuantizerScales q75 = ScalesForQuality(75);
  const QuantizerScales q70 = ScalesForQuality(70);
  // An empty {} is a scale not given. Rows of the table are 5 apart, so quality 74 takes row 70.
  const Case cases[] = {
      {"reelcast's rules, none given", Decisions::kClassic, 75, {}, {}, {}, {8, 10, 25}},
      {"reelcast's rules ignore Quality", Decisions::kClassic, 10, {}, {}, {}, {8, 10, 25}},
      {"reelcast's rules, one given", Decisions::kClassic, 75, {}, 4, {}, {8, 4, 25}},
      {"by rate, none given", Decisions::kRateDistortion, 75, {}, {}, {}, q75},
      {"by rate, between rows: the lower", Decisions::kRateDistortion, 74, {}, {}, {}, q70},
      {"by rate, B given", Decisions::kRateDistortion, 75, {}, {}, 30, {q75.i, q75.p, 30}},
      {"by rate, all given", Decisions::kRateDistortion, 0, 2, 3, 4, {2, 3, 4}},
  };
  for (const Case& c : cases) {
    // Made anew for each row, so no scale given in one row carries over to the next.
    Settings settings;
    settings.decisions = c.decisions;
    settings.quality = c.quality;
    settings.qscaleI = c.i;
    settings.qscaleP = c.p;
    settings.qscaleB = c.b;
    const Config config = MakeConfig(settings, 1);
    EXPECT_EQ(config.qscaleI, c.expected.i) << c.what;
    EXPECT_EQ(config.qscaleP, c.expected.p) << c.what;
    EXPECT_EQ(config.qscaleB, c.expected.b) << c.what;
  }
  // Beyond 0..100: the end rows.
  EXPECT_EQ(ScalesForQuality(-5).p, ScalesForQuality(0).p);
  EXPECT_EQ(ScalesForQuality(1000).p, ScalesForQuality(100).p);
}

// Each row of the table finer than the one below in a scale at least and
// coarser in none, every scale 1..31: pictures better, files larger.
TEST(QualityTable, EachRowFinerThanTheOneBelow) {
  // Compares neighbouring rows, from 0 with 5 up to 95 with 100.
  for (int quality = 5; quality <= 100; quality += 5) {
    const QuantizerScales low = ScalesForQuality(quality - 5), high = ScalesForQuality(quality);
    EXPECT_LE(high.i, low.i) << quality;
    EXPECT_LE(high.p, low.p) << quality;
    EXPECT_LE(high.b, low.b) << quality;
    // The checks above allow equal scales; a smaller sum then forces at least one to be strictly
    // finer.
    EXPECT_LT(high.i + high.p + high.b, low.i + low.p + low.b) << quality;
    for (int scale : {high.i, high.p, high.b}) {
      EXPECT_GE(scale, 1) << quality;
      EXPECT_LE(scale, 31) << quality;
    }
  }
  EXPECT_EQ(ScalesForQuality(100).p, 1);
}

// A search range in whole pixels and the fCode it should lead to.
struct RangeCase {
  int pixels;
  int expectedFCode;  // 0: the range is refused
};

class FCodeFromRange : public ::testing::TestWithParam<RangeCase> {};

// With half-pixel vectors the code's quarter-pixel range 4 x pixels must
// reach below 32 x 2^(fCode - 1).
TEST_P(FCodeFromRange, SmallestCodeCoveringTheRange) {
  const RangeCase& c = GetParam();
  Settings settings;
  settings.searchRange = c.pixels;
  if (c.expectedFCode == 0) {
    // The whole text must match here. An accepted range would give "" and fail too.
    EXPECT_EQ(FailureOf([&] { MakeConfig(settings, 1); }), "Error: invalid search range.");
  } else {
    EXPECT_EQ(MakeConfig(settings, 1).fCode, c.expectedFCode);
  }
}

// Rows sit on both sides of each limit. 7 pixels give 28, below 32, so code 1; 8 give 32, which is
// not below it, so code 2. At the top, 511 give 2044, below code 7's 2048, while 512 reach it and
// are refused. A negative range lies under the first limit and gets code 1.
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
