/*
 * Turns named, loosely typed setting values into checked fields of a Settings, reads them back,
 * and derives from a Settings what the coding takes. A name is first resolved to a WriterSetting,
 * which then selects the case that checks and stores a value or shows it. The work is done by
 * helpers that report bad input through Fail, and the public entry points for names, values and
 * frame rates run them through RunTranslatingFailures so that callers see the public error type.
 * Frame rates go through one check wherever they are stored, described or used for a duration. The
 * last functions fit the settings to a frame size, a stream and a thread count.
 */
#include "library/writer_options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "core/failure.h"
#include "core/frame_timing.h"
#include "library/encode.h"
#include "library/messages.h"
#include "library/output_file.h"
#include "library/public_errors.h"
#include "library/settings.h"

namespace reelcast {

namespace {

// Indexed by the integer value of WriterSetting, in both directions, so the order here must follow
// the enumerators exactly.
constexpr const char* kNames[kWriterSettingCount] = {
    "FrameRate", "PSearch", "BSearch", "Reference", "SearchRange", "QScaleI",
    "QScaleP",   "QScaleB", "Threads", "Container", "KeepSize",    "Decisions",
    "Quality",
};

// The text of value, for a setting named by text; anything else is
// refused as an unknown name.
std::string_view TextOf(const SettingValue& value, const ErrorText& refusal) {
  if (value.type != SettingValue::Type::kText) Fail(refusal);
  return value.text;
}

// True for one number (a logical counts as its 0 or 1).
bool IsNumber(const SettingValue& value) {
  return value.type == SettingValue::Type::kNumber || value.type == SettingValue::Type::kLogical;
}

// A whole number from low to high.
int WholeNumber(const SettingValue& value, double low, double high, const ErrorText& refusal) {
  // The range test is written as a negation so that NaN, which fails every comparison, is refused
  // too. Passing it also makes the cast below well defined, as long as low and high fit an int.
  // With 1 to 31, 8 passes, while 8.5 is refused because its floor is 8.
  if (!IsNumber(value) || !(value.number >= low && value.number <= high) ||
      value.number != std::floor(value.number)) {
    Fail(refusal);
  }
  return static_cast<int>(value.number);
}

// A frame rate the writer takes, with its timing.
FrameTiming TakenFrameRate(const SettingValue& value) {
  // The negated comparison refuses NaN along with zero and negative rates; infinity needs the
  // separate test.
  if (!IsNumber(value) || !(value.number > 0.0) || !std::isfinite(value.number)) {
    Fail(kWriterFrameRate);
  }
  const FrameTiming timing = TimingForRate(value.number);
  // 60 and the decimal spellings about 59.94 and 60 are coded directly.
  if (timing.approximated && value.number > kHighestFrameRate) Fail(kWriterFrameRateHigh);
  return timing;
}

WriterSetting SettingNamed(const std::string& name) {
  for (int k = 0; k < kWriterSettingCount; ++k) {
    if (SameIgnoringCase(name, kNames[k])) return static_cast<WriterSetting>(k);
  }
  Fail(kWriterSettingName);
}

// Each case checks the value before it assigns, so a refused value leaves options as it was.
void Store(Settings* options, WriterSetting setting, const SettingValue& value) {
  switch (setting) {
    case WriterSetting::kFrameRate:
      // Called only for its refusals. The rate is kept as given, so reading it back shows what was
      // asked for even where the file holds an approximation.
      TakenFrameRate(value);
      options->frameRate = value.number;
      return;
    case WriterSetting::kPSearch:
      options->psearch = PSearchNamed(TextOf(value, kWriterPSearch));
      return;
    case WriterSetting::kBSearch:
      options->bsearch = BSearchNamed(TextOf(value, kWriterBSearch));
      return;
    case WriterSetting::kReference:
      options->reference = ReferenceNamed(TextOf(value, kWriterReference));
      return;
    case WriterSetting::kSearchRange:
      // Clamped to the frame once its size is known, as reelcast clamps.
      options->searchRange = WholeNumber(value, 0, 2147483647.0, kWriterSearchRange);
      return;
    case WriterSetting::kQScaleI:
      options->qscaleI = WholeNumber(value, 1, 31, kWriterQScale);
      return;
    case WriterSetting::kQScaleP:
      options->qscaleP = WholeNumber(value, 1, 31, kWriterQScale);
      return;
    case WriterSetting::kQScaleB:
      options->qscaleB = WholeNumber(value, 1, 31, kWriterQScale);
      return;
    case WriterSetting::kThreads:
      options->threads = WholeNumber(value, 0, kMaxThreads, kWriterThreads);
      return;
    case WriterSetting::kContainer:
      options->container = ContainerNamed(TextOf(value, kWriterContainer));
      return;
    case WriterSetting::kKeepSize:
      // NaN differs from both 0 and 1, so it is refused here as well.
      if (!IsNumber(value) || (value.number != 0.0 && value.number != 1.0)) Fail(kWriterKeepSize);
      options->keepSize = value.number != 0.0;
      return;
    case WriterSetting::kDecisions:
      options->decisions = DecisionsNamed(TextOf(value, kWriterDecisions));
      return;
    case WriterSetting::kQuality:
      options->quality = WholeNumber(value, kLowestQuality, kHighestQuality, kWriterQuality);
      return;
  }
  // Reached only when setting holds an integer that matches no enumerator above.
  Fail(kWriterSettingName);
}

SettingValue Shown(const Settings& options, WriterSetting setting) {
  using Value = SettingValue;
  switch (setting) {
    case WriterSetting::kFrameRate:
      return Value::Number(options.frameRate);
    case WriterSetting::kPSearch:
      return Value::Text(NameOf(options.psearch));
    case WriterSetting::kBSearch:
      return Value::Text(NameOf(options.bsearch));
    case WriterSetting::kReference:
      return Value::Text(NameOf(options.reference));
    case WriterSetting::kSearchRange:
      return Value::Number(options.searchRange);
    // The scales the pictures are coded with: given, or Quality's.
    case WriterSetting::kQScaleI:
      // Worked out at each reading, so a scale that was never given follows later changes to
      // Quality or Decisions, while a given one stays put.
      return Value::Number(ScalesOf(options).i);
    case WriterSetting::kQScaleP:
      return Value::Number(ScalesOf(options).p);
    case WriterSetting::kQScaleB:
      return Value::Number(ScalesOf(options).b);
    case WriterSetting::kThreads:
      return Value::Number(options.threads);
    case WriterSetting::kContainer:
      return Value::Text(NameOf(options.container));
    case WriterSetting::kKeepSize:
      return Value::Logical(options.keepSize);
    case WriterSetting::kDecisions:
      return Value::Text(NameOf(options.decisions));
    case WriterSetting::kQuality:
      return Value::Number(options.quality);
  }
  return {};
}

// Runs body, the library's failures it throws raised as Error; gives
// what body returns.
template <typename Body>
auto AsPublic(Body body) -> decltype(body()) {
  // The optional carries the result out of the lambda without needing a default constructor for
  // its type.
  std::optional<decltype(body())> result;
  RunTranslatingFailures([&] { result.emplace(body()); });
  // Relies on a failing body leaving RunTranslatingFailures by an exception; a normal return
  // without a result would make this read an empty optional.
  return *std::move(result);
}

}  // namespace

WriterSetting FindWriterSetting(const std::string& name) {
  return AsPublic([&] { return SettingNamed(name); });
}

const char* WriterSettingName(WriterSetting setting) noexcept {
  const int k = static_cast<int>(setting);
  // An integer outside the table gives an empty string rather than a failure, as the function is
  // noexcept.
  return k >= 0 && k < kWriterSettingCount ? kNames[k] : "";
}

void SetWriterSetting(Settings* settings, WriterSetting setting, const SettingValue& value) {
  RunTranslatingFailures([&] { Store(settings, setting, value); });
}

SettingValue WriterSettingValue(const Settings& settings, WriterSetting setting) {
  return AsPublic([&] { return Shown(settings, setting); });
}

HeldFrameRate HeldFrameRateFor(double frameRate) {
  return AsPublic([&] {
    const FrameTiming timing = TakenFrameRate(SettingValue::Number(frameRate));
    HeldFrameRate held;
    held.approximated = timing.approximated;
    // An exact rate is returned unchanged, so only approximated ones differ from the request.
    held.rate = timing.approximated ? timing.heldRate : frameRate;
    return held;
  });
}

std::string HeldFrameRateWarning(const HeldFrameRate& held) {
  char rate[64];
  // Six significant digits: a rate of 14.985014 reads "14.985 frames a second."
  std::snprintf(rate, sizeof rate, "%.6g frames a second.", held.rate);
  return std::string(kWriterFrameRateHeld.message) + rate;
}

double PlayingSeconds(double frameRate, int frames) {
  return AsPublic([&] {
    const FrameTiming timing = TakenFrameRate(SettingValue::Number(frameRate));
    // A negative frame count is taken as 0.
    return static_cast<double>(timing.FirstPicture(std::max(frames, 0))) /
           PictureRateOf(timing.pictureRateCode).PerSecond();
  });
}

Container ContainerForName(const char* fileName) {
  const std::size_t n = std::strlen(fileName);
  // The length test keeps the pointer from going before the start of a short name. For "clip.M1V",
  // n is 8 and the comparison starts at offset 4.
  return n >= 4 && SameIgnoringCase(fileName + n - 4, ".m1v") ? Container::kElementary
                                                                           : Container::kSystem;
}

Config ConfigForWriter(const Settings& settings, int width, int height, int patternPictures) {
  // The search range reduced to the frame as reelcast reduces it; one
  // picture asks for the pattern with two B pictures.
  Settings reduced = settings;
  // Only the copy is reduced, so the same settings can serve another frame size. At 352x240 a
  // range of 200 becomes 176 by the width, then 120 by the height. MakeConfig doubles that to 240
  // and, with kRateDistortion and the pattern of two B pictures, triples it to 720.
  reduced.searchRange = ReducedSearchRange(settings.searchRange, width, height);
  // Without the lower bound, a count of 0 would select the pattern that has no B pictures.
  return MakeConfig(reduced, std::max(patternPictures, 1));
}

WriterSettings WriterStreamSettings(const Settings& settings) {
  WriterSettings stream;
  stream.container = settings.container;
  stream.frameRate = settings.frameRate;
  // The writer's own decisions start a group where the scene cuts.
  stream.sceneCuts = settings.decisions == Decisions::kRateDistortion;
  return stream;
}

int WriterThreads(const Settings& options) {
  // A count of 0 is resolved here, at the call, from the processors available to the process at
  // that moment.
  return options.threads > 0 ? options.threads : DefaultThreadCount();
}

}  // namespace reelcast
