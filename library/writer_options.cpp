#include "library/writer_options.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string_view>

#include "core/failure.h"
#include "library/encode.h"
#include "library/messages.h"
#include "library/output_file.h"
#include "library/settings.h"
#include "core/frame_timing.h"

namespace reelcast {

namespace {

constexpr const char* kNames[kWriterSettingCount] = {
    "FrameRate", "PSearch", "BSearch", "Reference", "SearchRange", "QScaleI",
    "QScaleP",   "QScaleB", "Threads", "Container", "KeepSize",    "Decisions",
    "Quality",
};

bool SameIgnoringCase(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The text of value, for a setting named by text; anything else is
// refused as an unknown name.
std::string_view TextOf(const SettingValue& value, const ErrorText& refusal) {
  if (!value.isText) Fail(refusal);
  return value.text;
}

// A whole number from low to high.
int WholeNumber(const SettingValue& value, double low, double high, const ErrorText& refusal) {
  if (!value.isNumber || !(value.number >= low && value.number <= high) ||
      value.number != std::floor(value.number)) {
    Fail(refusal);
  }
  return static_cast<int>(value.number);
}

SettingValue Text(const char* text) {
  SettingValue value;
  value.isText = true;
  value.text = text;
  return value;
}

SettingValue Number(double number) {
  SettingValue value;
  value.isNumber = true;
  value.number = number;
  return value;
}

}  // namespace

WriterSetting FindWriterSetting(const std::string& name) {
  for (int k = 0; k < kWriterSettingCount; ++k) {
    if (SameIgnoringCase(name, kNames[k])) return static_cast<WriterSetting>(k);
  }
  Fail(kWriterSettingName);
}

const char* WriterSettingName(WriterSetting setting) { return kNames[static_cast<int>(setting)]; }

void SetWriterSetting(Settings* options, WriterSetting setting, const SettingValue& value) {
  switch (setting) {
    case WriterSetting::kFrameRate:
      if (!value.isNumber || !(value.number > 0.0) || !std::isfinite(value.number)) {
        Fail(kWriterFrameRate);
      }
      // 60 and the decimal spellings about 59.94 and 60 are coded directly.
      if (TimingForRate(value.number).approximated && value.number > kHighestFrameRate) {
        Fail(kWriterFrameRateHigh);
      }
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
      if (!value.isNumber || (value.number != 0.0 && value.number != 1.0)) Fail(kWriterKeepSize);
      options->keepSize = value.number != 0.0;
      return;
    case WriterSetting::kDecisions:
      options->decisions = DecisionsNamed(TextOf(value, kWriterDecisions));
      return;
    case WriterSetting::kQuality:
      options->quality = WholeNumber(value, kLowestQuality, kHighestQuality, kWriterQuality);
      return;
  }
  Fail(kWriterSettingName);
}

SettingValue WriterSettingValue(const Settings& options, WriterSetting setting) {
  switch (setting) {
    case WriterSetting::kFrameRate:
      return Number(options.frameRate);
    case WriterSetting::kPSearch:
      return Text(NameOf(options.psearch));
    case WriterSetting::kBSearch:
      return Text(NameOf(options.bsearch));
    case WriterSetting::kReference:
      return Text(NameOf(options.reference));
    case WriterSetting::kSearchRange:
      return Number(options.searchRange);
    // The scales the pictures are coded with: given, or Quality's.
    case WriterSetting::kQScaleI:
      return Number(ScalesOf(options).i);
    case WriterSetting::kQScaleP:
      return Number(ScalesOf(options).p);
    case WriterSetting::kQScaleB:
      return Number(ScalesOf(options).b);
    case WriterSetting::kThreads:
      return Number(options.threads);
    case WriterSetting::kContainer:
      return Text(NameOf(options.container));
    case WriterSetting::kKeepSize:
      return Number(options.keepSize ? 1.0 : 0.0);
    case WriterSetting::kDecisions:
      return Text(NameOf(options.decisions));
    case WriterSetting::kQuality:
      return Number(options.quality);
  }
  return {};
}

HeldFrameRate HeldFrameRateFor(double frameRate) {
  const FrameTiming timing = TimingForRate(frameRate);
  HeldFrameRate held;
  held.approximated = timing.approximated;
  held.rate = timing.approximated ? timing.heldRate : frameRate;
  return held;
}

Container ContainerForName(const char* fileName) {
  const std::size_t n = std::strlen(fileName);
  return n >= 4 && SameIgnoringCase(std::string(fileName + n - 4), ".m1v") ? Container::kElementary
                                                                           : Container::kSystem;
}

Config ConfigForWriter(const Settings& settings, int width, int height) {
  // The search range reduced to the frame as reelcast reduces it; one
  // picture asks for the pattern with two B pictures.
  Settings reduced = settings;
  reduced.searchRange = ReducedSearchRange(settings.searchRange, width, height);
  return MakeConfig(reduced, 1);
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
  return options.threads > 0 ? options.threads : DefaultThreadCount();
}

}  // namespace reelcast
