// The writer's settings by name through the public interface alone: each
// name reaches its own field and reads back as the writer shows it, a
// refusal carries its setting's code and changes nothing, and the rate and
// the length a file shows follow its frame timing.
#include "include/reelcast/writer_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using reelcast::ErrorCode;
using reelcast::Settings;
using reelcast::SettingValue;
using reelcast::WriterSetting;
using Type = SettingValue::Type;

SettingValue Text(const char* text) { return SettingValue::Text(text); }
SettingValue Number(double number) { return SettingValue::Number(number); }

WriterSetting SettingAt(int k) { return static_cast<WriterSetting>(k); }

// What every setting of settings reads back as, as one line each.
std::vector<std::string> Shown(const Settings& settings) {
  std::vector<std::string> shown;
  for (int k = 0; k < reelcast::kWriterSettingCount; ++k) {
    const SettingValue value = reelcast::WriterSettingValue(settings, SettingAt(k));
    shown.push_back(std::string(reelcast::WriterSettingName(SettingAt(k))) + " " +
                    std::to_string(static_cast<int>(value.type)) + " " + value.text + " " +
                    std::to_string(value.number));
  }
  return shown;
}

// The code a call throws, or kInternal with a failure when it returns.
ErrorCode CodeThrown(const std::function<void()>& call, std::string* message = nullptr) {
  try {
    call();
  } catch (const reelcast::Error& error) {
    EXPECT_EQ(error.kind(), reelcast::Error::Kind::kCaller) << error.what();
    if (message != nullptr) *message = error.what();
    return error.code();
  }
  ADD_FAILURE() << "nothing thrown";
  return ErrorCode::kInternal;
}

bool IsQuantizerScale(WriterSetting setting) {
  return setting == WriterSetting::kQScaleI || setting == WriterSetting::kQScaleP ||
         setting == WriterSetting::kQScaleB;
}

TEST(WriterSettings, NamesAndSettingsMapOneToOne) {
  std::set<std::string> names;
  const std::string unknown = reelcast::MessageOf(ErrorCode::kWriterUnknownSetting);
  for (int k = 0; k < reelcast::kWriterSettingCount; ++k) {
    const std::string name = reelcast::WriterSettingName(SettingAt(k));
    ASSERT_FALSE(name.empty()) << k;
    EXPECT_TRUE(names.insert(name).second) << name << " names two settings";
    EXPECT_EQ(reelcast::FindWriterSetting(name), SettingAt(k)) << name;
    // The refusal of an unknown name lists every name there is.
    EXPECT_NE(unknown.find(name), std::string::npos) << name << " is missing from: " << unknown;
  }
  EXPECT_STREQ(reelcast::WriterSettingName(SettingAt(reelcast::kWriterSettingCount)), "");
  EXPECT_STREQ(reelcast::WriterSettingName(SettingAt(-1)), "");
  for (const char* name : {"Sharpness", "", "FrameRate ", "QScale"}) {
    EXPECT_EQ(CodeThrown([&] { reelcast::FindWriterSetting(name); }),
              ErrorCode::kWriterUnknownSetting)
        << '"' << name << '"';
  }
}

// Set from the writer's defaults, by a name in any case, each value lands
// in its own field alone and reads back in its one spelling.
TEST(WriterSettings, EachNameSetsItsOwnFieldAndReadsBackAsShown) {
  struct Case {
    const char* name;
    SettingValue given;
    SettingValue shown;
    std::function<bool(const Settings&)> holds;
  };
  using reelcast::BSearch;
  using reelcast::Container;
  using reelcast::Decisions;
  using reelcast::PSearch;
  using reelcast::ReferenceKind;
  const Case cases[] = {
      {"framerate", Number(12.5), Number(12.5), [](const Settings& s) { return s.frameRate == 12.5; }},
      {"PSEARCH", Text("exhaustive"), Text("EXHAUSTIVE"),
       [](const Settings& s) { return s.psearch == PSearch::kExhaustive; }},
      {"bSearch", Text("Simple"), Text("SIMPLE"),
       [](const Settings& s) { return s.bsearch == BSearch::kSimple; }},
      {"reference", Text("original"), Text("ORIGINAL"),
       [](const Settings& s) { return s.reference == ReferenceKind::kOriginal; }},
      {"SearchRange", Number(33), Number(33), [](const Settings& s) { return s.searchRange == 33; }},
      {"qscalei", Number(3), Number(3), [](const Settings& s) { return s.qscaleI == 3; }},
      {"QSCALEP", Number(4), Number(4), [](const Settings& s) { return s.qscaleP == 4; }},
      {"QScaleB", Number(29), Number(29), [](const Settings& s) { return s.qscaleB == 29; }},
      {"threads", Number(7), Number(7), [](const Settings& s) { return s.threads == 7; }},
      {"CONTAINER", Text("VIDEO"), Text("video"),
       [](const Settings& s) { return s.container == Container::kElementary; }},
      {"keepsize", SettingValue::Logical(false), SettingValue::Logical(false),
       [](const Settings& s) { return !s.keepSize; }},
      {"KeepSize", Number(0), SettingValue::Logical(false),
       [](const Settings& s) { return !s.keepSize; }},
      {"decisions", Text("classic"), Text("CLASSIC"),
       [](const Settings& s) { return s.decisions == Decisions::kClassic; }},
      {"QUALITY", Number(40), Number(40), [](const Settings& s) { return s.quality == 40; }},
  };
  const Settings defaults = reelcast::WriterDefaults();
  const std::vector<std::string> before = Shown(defaults);
  std::set<WriterSetting> covered;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WriterSetting setting = reelcast::FindWriterSetting(c.name);
    covered.insert(setting);
    Settings settings = defaults;
    ASSERT_FALSE(c.holds(settings)) << "the case sets a default";
    reelcast::SetWriterSetting(&settings, setting, c.given);
    EXPECT_TRUE(c.holds(settings));
    const SettingValue shown = reelcast::WriterSettingValue(settings, setting);
    EXPECT_EQ(shown.type, c.shown.type);
    EXPECT_EQ(shown.text, c.shown.text);
    EXPECT_EQ(shown.number, c.shown.number);
    // Nothing else reads back otherwise, but the scales that Quality and
    // the decisions choose where none is set.
    const std::vector<std::string> after = Shown(settings);
    for (int k = 0; k < reelcast::kWriterSettingCount; ++k) {
      const bool chosen = IsQuantizerScale(SettingAt(k)) && (setting == WriterSetting::kQuality ||
                                                             setting == WriterSetting::kDecisions);
      if (SettingAt(k) != setting && !chosen) {
        EXPECT_EQ(after[k], before[k]);
      }
    }
  }
  EXPECT_EQ(covered.size(), static_cast<std::size_t>(reelcast::kWriterSettingCount))
      << "a setting has no case";
}

// The scales read back are those the pictures are coded with: the ones set,
// else Quality's under decisions by rate and distortion (finer for a higher
// quality) and the fixed 8, 10, 25 of the classic decisions.
TEST(WriterSettings, ScalesReadBackAsCoded) {
  const auto scales = [](const Settings& s) {
    std::vector<double> v;
    for (WriterSetting k : {WriterSetting::kQScaleI, WriterSetting::kQScaleP, WriterSetting::kQScaleB}) {
      const SettingValue value = reelcast::WriterSettingValue(s, k);
      EXPECT_EQ(value.type, Type::kNumber);
      v.push_back(value.number);
    }
    return v;
  };
  Settings classic = reelcast::WriterDefaults();
  reelcast::SetWriterSetting(&classic, WriterSetting::kDecisions, Text("CLASSIC"));
  EXPECT_EQ(scales(classic), (std::vector<double>{8, 10, 25}));
  Settings coarse = reelcast::WriterDefaults();
  Settings fine = reelcast::WriterDefaults();
  reelcast::SetWriterSetting(&coarse, WriterSetting::kQuality, Number(10));
  reelcast::SetWriterSetting(&fine, WriterSetting::kQuality, Number(95));
  for (int k = 0; k < 3; ++k) {
    EXPECT_GT(scales(coarse)[k], scales(fine)[k]) << k;
    EXPECT_GE(scales(fine)[k], 1) << k;
    EXPECT_LE(scales(coarse)[k], 31) << k;
  }
  reelcast::SetWriterSetting(&fine, WriterSetting::kQScaleP, Number(17));
  EXPECT_EQ(scales(fine)[1], 17);
}

// Every refusal carries its setting's code and message, and leaves every
// setting as it was.
TEST(WriterSettings, RefusalsCarryTheSettingsCodeAndChangeNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    WriterSetting setting;
    SettingValue value;
    ErrorCode code;
  };
  const Case cases[] = {
      {WriterSetting::kFrameRate, Number(0), ErrorCode::kWriterFrameRate},
      {WriterSetting::kFrameRate, Number(-25), ErrorCode::kWriterFrameRate},
      {WriterSetting::kFrameRate, Number(nan), ErrorCode::kWriterFrameRate},
      {WriterSetting::kFrameRate, Number(inf), ErrorCode::kWriterFrameRate},
      {WriterSetting::kFrameRate, Text("30"), ErrorCode::kWriterFrameRate},
      {WriterSetting::kFrameRate, SettingValue(), ErrorCode::kWriterFrameRate},
      {WriterSetting::kFrameRate, Number(61), ErrorCode::kFrameRate},
      {WriterSetting::kPSearch, Text("fast"), ErrorCode::kWriterPSearch},
      {WriterSetting::kPSearch, Number(1), ErrorCode::kWriterPSearch},
      {WriterSetting::kBSearch, Text("CROSS"), ErrorCode::kWriterBSearch},
      {WriterSetting::kReference, Text(""), ErrorCode::kWriterReference},
      {WriterSetting::kSearchRange, Number(-1), ErrorCode::kWriterSearchRange},
      {WriterSetting::kSearchRange, Number(2.5), ErrorCode::kWriterSearchRange},
      {WriterSetting::kSearchRange, Number(3e9), ErrorCode::kWriterSearchRange},
      {WriterSetting::kQScaleI, Number(0), ErrorCode::kWriterQScale},
      {WriterSetting::kQScaleP, Number(32), ErrorCode::kWriterQScale},
      {WriterSetting::kQScaleB, Number(1.5), ErrorCode::kWriterQScale},
      {WriterSetting::kThreads, Number(reelcast::kMaxThreads + 1), ErrorCode::kWriterThreads},
      {WriterSetting::kThreads, Number(-1), ErrorCode::kWriterThreads},
      {WriterSetting::kContainer, Text("avi"), ErrorCode::kWriterContainer},
      {WriterSetting::kKeepSize, Number(2), ErrorCode::kWriterKeepSize},
      {WriterSetting::kKeepSize, Text("true"), ErrorCode::kWriterKeepSize},
      {WriterSetting::kDecisions, Text("fast"), ErrorCode::kWriterDecisions},
      {WriterSetting::kQuality, Number(101), ErrorCode::kWriterQuality},
      {WriterSetting::kQuality, Number(-1), ErrorCode::kWriterQuality},
  };
  const Settings defaults = reelcast::WriterDefaults();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(reelcast::WriterSettingName(c.setting)) + " " + c.value.text + " " +
                 std::to_string(c.value.number));
    Settings settings = defaults;
    std::string message;
    EXPECT_EQ(CodeThrown([&] { reelcast::SetWriterSetting(&settings, c.setting, c.value); }, &message),
              c.code);
    EXPECT_EQ(message, reelcast::MessageOf(c.code));
    EXPECT_EQ(Shown(settings), Shown(defaults));
  }
}

// Rates the stream holds are held as given; the lowest are held as the
// slowest the stream can show, and their warning names that rate.
TEST(WriterSettings, FrameRatesAreHeldAsTheStreamShowsThem) {
  for (const double rate : {60.0, 59.94, 30.0, 29.97, 25.0, 7.0, 0.5, 0.01}) {
    const reelcast::HeldFrameRate held = reelcast::HeldFrameRateFor(rate);
    EXPECT_FALSE(held.approximated) << rate;
    EXPECT_EQ(held.rate, rate);
  }
  const std::string message = reelcast::MessageOf(ErrorCode::kFrameRateApproximated);
  ASSERT_FALSE(message.empty());
  for (const double rate : {0.005, 0.001, 1e-9}) {
    const reelcast::HeldFrameRate held = reelcast::HeldFrameRateFor(rate);
    EXPECT_TRUE(held.approximated) << rate;
    EXPECT_GT(held.rate, 0.0066) << rate;
    EXPECT_LT(held.rate, 0.0067) << rate;
    const std::string warning = reelcast::HeldFrameRateWarning(held);
    ASSERT_EQ(warning.compare(0, message.size(), message), 0) << warning;
    std::size_t used = 0;
    const double shown = std::stod(warning.substr(message.size()), &used);
    EXPECT_NEAR(shown, held.rate, held.rate * 1e-5) << warning;
    EXPECT_EQ(warning.substr(message.size() + used), " frames a second.") << warning;
  }
  for (const double rate : {0.0, -1.0, std::nan(""), 61.0}) {
    EXPECT_EQ(CodeThrown([&] { reelcast::HeldFrameRateFor(rate); }),
              rate > 60 ? ErrorCode::kFrameRate : ErrorCode::kWriterFrameRate)
        << rate;
  }
}

// A file plays its frames for as long as their pictures take: exactly
// frames / rate where every frame has the same whole number of pictures,
// otherwise within half a picture period (of the slowest picture rate,
// 23.976 a second, at most); never shorter for more frames.
TEST(WriterSettings, FilesPlayAsLongAsTheirPictures) {
  for (const double rate : {60.0, 30.0, 25.0, 24.0, 12.0, 10.0, 5.0, 1.0}) {
    for (const int frames : {0, 1, 7, 90, 1001}) {
      EXPECT_NEAR(reelcast::PlayingSeconds(rate, frames), frames / rate, 1e-9)
          << frames << " at " << rate;
    }
  }
  for (const double rate : {7.0, 9.0, 11.0, 13.0, 40.0, 45.0}) {
    double last = 0.0;
    for (int frames = 0; frames <= 200; ++frames) {
      const double seconds = reelcast::PlayingSeconds(rate, frames);
      EXPECT_NEAR(seconds, frames / rate, 0.5 * 1001 / 24000 + 1e-9) << frames << " at " << rate;
      EXPECT_GE(seconds, last) << frames << " at " << rate;
      last = seconds;
    }
  }
  // A rate held otherwise plays at the rate held.
  const reelcast::HeldFrameRate held = reelcast::HeldFrameRateFor(0.001);
  EXPECT_NEAR(reelcast::PlayingSeconds(0.001, 3), 3 / held.rate, 1e-6 * 3 / held.rate);
  EXPECT_EQ(reelcast::PlayingSeconds(30.0, -5), 0.0);
  EXPECT_EQ(CodeThrown([] { reelcast::PlayingSeconds(0.0, 10); }), ErrorCode::kWriterFrameRate);
}

// Every identifier of a message the library defines (an ErrorText of
// library/ or core/).
std::set<std::string> DefinedIdentifiers() {
  std::set<std::string> found;
  const std::regex definition(R"re(ErrorText\s+k\w+\s*\{\s*"(reelcast:\w+)")re");
  for (const char* folder : {"core", "library"}) {
    for (const auto& entry : fs::directory_iterator(fs::path(REELCAST_SOURCE_DIR) / folder)) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (auto it = std::sregex_iterator(text.begin(), text.end(), definition);
           it != std::sregex_iterator(); ++it) {
        found.insert((*it)[1].str());
      }
    }
  }
  return found;
}

// MessageOf gives the message Raise raises, and both have one for every
// message the library defines; other codes have none.
TEST(WriterSettings, MessagesAreThoseRaised) {
  if (!fs::is_directory(REELCAST_SOURCE_DIR)) GTEST_SKIP() << "no sources at " REELCAST_SOURCE_DIR;
  const std::set<std::string> defined = DefinedIdentifiers();
  ASSERT_FALSE(defined.empty());
  std::set<std::string> coded;
  for (int k = 0;; ++k) {
    const ErrorCode code = static_cast<ErrorCode>(k);
    const std::string identifier = reelcast::IdentifierOf(code);
    if (k > 0 && identifier == "reelcast:internal") break;
    coded.insert(identifier);
    const std::string message = reelcast::MessageOf(code);
    try {
      reelcast::Raise(code);
      ADD_FAILURE() << identifier << ": Raise returned";
    } catch (const reelcast::Error& error) {
      const bool known = error.code() == code && error.kind() != reelcast::Error::Kind::kInternal;
      EXPECT_EQ(known, defined.count(identifier) == 1) << identifier << ": " << error.what();
      EXPECT_EQ(message, known ? error.what() : "") << identifier;
    }
  }
  for (const std::string& identifier : defined) {
    EXPECT_EQ(coded.count(identifier), 1u) << identifier << " has no code";
  }
}

}  // namespace
