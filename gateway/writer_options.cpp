/*
 * Translates between named settings given as text or numbers and the WriterOptions that hold them.
 * A name becomes a WriterSetting, set_writer_setting checks and stores the value, and
 * writer_setting_value reads it back. The stored options are later split in two: writer_config
 * passes the coding settings through reelcast's own options vector, and writer_stream_settings
 * carries the rest. The later steps compare names exactly, so they rely on the canonical spellings
 * stored here.
 */
#include "gateway/writer_options.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "bitstream/failure.h"
#include "gateway/encode.h"
#include "gateway/messages.h"
#include "gateway/reelcast.h"
#include "stream/frame_timing.h"

namespace reelcast {

namespace {

// Indexed by the numeric value of WriterSetting, so the order must match the enumerators; a
// setting added to one has to be added to the other and to kWriterSettingCount.
constexpr const char* kNames[kWriterSettingCount] = {
    "FrameRate", "PSearch", "BSearch", "Reference", "SearchRange", "QScaleI",
    "QScaleP",   "QScaleB", "Threads", "Container", "KeepSize",
};

bool SameIgnoringCase(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // be; hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The one of `names` (null-terminated) that value's text spells in any case.
const char* OneOf(const SettingValue& value, const char* const* names, const ErrorText& refusal) {
  // Returns the pointer from the list, not the caller's text: "exhaustive" yields "EXHAUSTIVE".
  // The lists hold string literals, so WriterOptions can keep the bare pointer after value is
  // gone.
  if (value.isText) {
    for (const char* const* name = names; *name != nullptr; ++name) {
      if (SameIgnoringCase(value.text, *name)) return *name;
    }
  }
  Fail(refusal);
}

// A whole number from low to high.
int WholeNumber(const SettingValue& value, double low, double high, const ErrorText& refusal) {
  // The range test is written as a negation so that NaN, which fails every comparison, is refused
  // too. Range and wholeness are settled before the cast, so 2.5 is refused and not cut to 2.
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

// The options vector index of each name, as reelcast decodes it.
double PSearchCode(const char* name) {
  // LOGARITHMIC is the remaining case and gives 0.
  return std::strcmp(name, "SUBSAMPLE") == 0 ? 1 : std::strcmp(name, "EXHAUSTIVE") == 0 ? 2 : 0;
}
double BSearchCode(const char* name) {
  // The numbering differs from PSearchCode: the default CROSS2 is the remaining case and gives 1,
  // with SIMPLE below it at 0.
  return std::strcmp(name, "SIMPLE") == 0 ? 0 : std::strcmp(name, "EXHAUSTIVE") == 0 ? 2 : 1;
}

}  // namespace

WriterSetting find_writer_setting(const std::string& name) {
  for (int k = 0; k < kWriterSettingCount; ++k) {
    if (SameIgnoringCase(name, kNames[k])) return static_cast<WriterSetting>(k);
  }
  Fail(kWriterSettingName);
}

const char* writer_setting_name(WriterSetting setting) { return kNames[static_cast<int>(setting)]; }

void set_writer_setting(WriterOptions* options, WriterSetting setting, const SettingValue& value) {
  static const char* const kPSearches[] = {"LOGARITHMIC", "SUBSAMPLE", "EXHAUSTIVE", nullptr};
  static const char* const kBSearches[] = {"CROSS2", "SIMPLE", "EXHAUSTIVE", nullptr};
  static const char* const kReferences[] = {"DECODED", "ORIGINAL", nullptr};
  static const char* const kContainers[] = {"system", "video", nullptr};
  switch (setting) {
    case WriterSetting::kFrameRate:
      // !(x > 0) also catches NaN, and isfinite catches infinity, so TimingForRate sees only
      // positive finite rates from here.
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
      options->psearch = OneOf(value, kPSearches, kWriterPSearch);
      return;
    case WriterSetting::kBSearch:
      options->bsearch = OneOf(value, kBSearches, kWriterBSearch);
      return;
    case WriterSetting::kReference:
      options->reference = OneOf(value, kReferences, kWriterReference);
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
      // 0 is accepted and stored as 0; writer_threads turns it into a count when asked.
      options->threads = WholeNumber(value, 0, kMaxThreads, kWriterThreads);
      return;
    case WriterSetting::kContainer:
      options->container = std::strcmp(OneOf(value, kContainers, kWriterContainer), "video") == 0
                               ? Container::kElementary
                               : Container::kSystem;
      return;
    case WriterSetting::kKeepSize:
      // NaN differs from both 0 and 1, so it is refused here as well.
      if (!value.isNumber || (value.number != 0.0 && value.number != 1.0)) Fail(kWriterKeepSize);
      options->keepSize = value.number != 0.0;
      return;
  }
  // Each case above returns, so this is reached only by a value that is no enumerator.
  Fail(kWriterSettingName);
}

// The counterpart of set_writer_setting: each result has the kind, text or number, that the setter
// accepts for the same setting. Threads left at the default read back as 0, not as the resolved
// count.
SettingValue writer_setting_value(const WriterOptions& options, WriterSetting setting) {
  switch (setting) {
    case WriterSetting::kFrameRate:
      return Number(options.frameRate);
    case WriterSetting::kPSearch:
      return Text(options.psearch);
    case WriterSetting::kBSearch:
      return Text(options.bsearch);
    case WriterSetting::kReference:
      return Text(options.reference);
    case WriterSetting::kSearchRange:
      return Number(options.searchRange);
    case WriterSetting::kQScaleI:
      return Number(options.qscaleI);
    case WriterSetting::kQScaleP:
      return Number(options.qscaleP);
    case WriterSetting::kQScaleB:
      return Number(options.qscaleB);
    case WriterSetting::kThreads:
      return Number(options.threads);
    case WriterSetting::kContainer:
      return Text(options.container == Container::kElementary ? "video" : "system");
    case WriterSetting::kKeepSize:
      return Number(options.keepSize ? 1.0 : 0.0);
  }
  // Neither flag is set, so the result counts as neither text nor number.
  return {};
}

HeldFrameRate held_frame_rate(double frameRate) {
  const FrameTiming timing = TimingForRate(frameRate);
  HeldFrameRate held;
  held.approximated = timing.approximated;
  // The rate is passed back untouched unless it was approximated, so a caller sees exactly the
  // number it gave and no rounding from the timing.
  held.rate = timing.approximated ? timing.heldRate : frameRate;
  return held;
}

Container container_for_name(const char* fileName) {
  const std::size_t n = std::strlen(fileName);
  // The length test comes first because fileName + n - 4 would point before the string for shorter
  // names. For "clip.M1V", n is 8 and the comparison starts at offset 4.
  return n >= 4 && SameIgnoringCase(std::string(fileName + n - 4), ".m1v") ? Container::kElementary
                                                                           : Container::kSystem;
}

// The positions are those decode_options expects, so entries must not be reordered. The defaults
// give 1, 0, 1, 1, 10, 8, 10, 25, 0. Frame rate, container and keepSize have no place in the
// vector and travel through writer_stream_settings.
Config writer_config(const WriterOptions& options, int width, int height) {
  // reelcast's options vector for the same settings, so that the clamps
  // and the order of the settings' failures are its own.
  const double vector[9] = {
      1,
      PSearchCode(options.psearch),
      BSearchCode(options.bsearch),
      std::strcmp(options.reference, "DECODED") == 0 ? 1.0 : 0.0,
      static_cast<double>(options.searchRange),
      static_cast<double>(options.qscaleI),
      static_cast<double>(options.qscaleP),
      static_cast<double>(options.qscaleB),
      static_cast<double>(options.threads),
  };
  // One picture asks for the pattern with two B pictures.
  return make_config(decode_options(vector, 9, width, height), 1);
}

WriterSettings writer_stream_settings(const WriterOptions& options) {
  WriterSettings settings;
  settings.container = options.container;
  settings.frameRate = options.frameRate;
  settings.keepSize = options.keepSize;
  return settings;
}

int writer_threads(const WriterOptions& options) {
  return options.threads > 0 ? options.threads : default_thread_count();
}

}  // namespace reelcast
