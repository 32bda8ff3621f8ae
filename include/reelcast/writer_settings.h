// The frame writer's settings by name, as reelcast_writer takes them in
// name-value pairs and shows them back, and what its front end tells the
// user about a file's timing: the frame rate the file holds and how long
// its frames play. Each name stands for one field of Settings
// (reelcast/settings.h); the values are plain text and numbers, so any
// front end (a host's arrays, a command line) can hand them over.
//
// Like the rest of the interface, every failure throws reelcast::Error
// (see reelcast/reelcast.h), with the code the setting's refusal has.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "reelcast.h"
#include "settings.h"

namespace reelcast {

// ---------------------------------------------------------------------------
// Settings by name

// The writer's settings, in the order they are listed to the user.
enum class WriterSetting {
  kFrameRate,    // Settings::frameRate, a number
  kPSearch,      // Settings::psearch: "LOGARITHMIC", "SUBSAMPLE", "EXHAUSTIVE"
  kBSearch,      // Settings::bsearch: "CROSS2", "SIMPLE", "EXHAUSTIVE"
  kReference,    // Settings::reference: "DECODED", "ORIGINAL"
  kSearchRange,  // Settings::searchRange, a whole number of pixels
  kQScaleI,      // Settings::qscaleI, 1 to 31
  kQScaleP,      // Settings::qscaleP, 1 to 31
  kQScaleB,      // Settings::qscaleB, 1 to 31
  kThreads,      // Settings::threads, 0 to kMaxThreads
  kContainer,    // Settings::container: "system", "video"
  kKeepSize,     // Settings::keepSize, true or false
  kDecisions,    // Settings::decisions: "RD", "CLASSIC"
  kQuality,      // Settings::quality, 0 to 100
};
// The number of WriterSetting values: static_cast<WriterSetting>(k) for k
// from 0 to kWriterSettingCount - 1 is each of them.
inline constexpr int kWriterSettingCount = 13;

// One value of a setting, as a front end hands it over or is shown it.
struct SettingValue {
  enum class Type {
    kNone,     // neither text nor one number: every setting refuses it
    kText,     // text
    kNumber,   // one real number
    kLogical,  // true (1) or false (0), in number; taken as that number
  };
  Type type = Type::kNone;
  std::string text;     // kText
  double number = 0.0;  // kNumber, kLogical

  static SettingValue Text(std::string text) {
    SettingValue value;
    value.type = Type::kText;
    value.text = std::move(text);
    return value;
  }
  static SettingValue Number(double number) {
    SettingValue value;
    value.type = Type::kNumber;
    value.number = number;
    return value;
  }
  static SettingValue Logical(bool yes) {
    SettingValue value;
    value.type = Type::kLogical;
    value.number = yes ? 1.0 : 0.0;
    return value;
  }
};

// The setting a name stands for, in any case ("framerate", "FRAMERATE").
// Throws Error(kWriterUnknownSetting) for any other name.
WriterSetting FindWriterSetting(const std::string& name);

// The name a setting is shown by ("FrameRate"): static text. An argument
// that is no WriterSetting gives "".
const char* WriterSettingName(WriterSetting setting) noexcept;

// Checks value for setting and stores it in *settings; nothing else of
// *settings changes, and on a refusal nothing at all. Names (searches,
// references, containers, decisions) are taken in any case; numbers must
// lie within the setting's limits, and whole where the setting counts
// (FrameRate: positive, finite and at most kHighestFrameRate; KeepSize:
// 0 or 1). Throws
// Error with the setting's code: kWriterFrameRate (kFrameRate for a rate
// above 60), kWriterPSearch, kWriterBSearch, kWriterReference,
// kWriterSearchRange, kWriterQScale (all three scales), kWriterThreads,
// kWriterContainer, kWriterKeepSize, kWriterDecisions, kWriterQuality.
// A search range is checked against the frame only when a writer takes
// its first frame.
void SetWriterSetting(Settings* settings, WriterSetting setting, const SettingValue& value);

// The value of setting in settings, as the writer shows it: the names in
// the spelling listed at WriterSetting, KeepSize as kLogical, every other
// setting as kNumber. FrameRate is the value set (HeldFrameRateFor tells
// the rate a file holds); the quantizer scales are those the pictures are
// coded with, the ones set or, where none is, those Quality (under
// Decisions::kRateDistortion) or the fixed defaults (kClassic) choose.
SettingValue WriterSettingValue(const Settings& settings, WriterSetting setting);

// ---------------------------------------------------------------------------
// Frame rates and durations as a file shows them

// The frames a second a file holds for a frame rate, and whether that
// differs from the rate asked for.
struct HeldFrameRate {
  double rate = 30.0;
  bool approximated = false;
};

// The rate a file written at frameRate holds: frameRate itself, but below
// about 0.0067 frames a second, which the stream holds as the lowest rate
// it can show (approximated). frameRate must be one SetWriterSetting
// takes for kFrameRate; any other throws as SetWriterSetting does.
HeldFrameRate HeldFrameRateFor(double frameRate);

// The warning to give the user when held.approximated (under the
// identifier of kFrameRateApproximated): its message and the rate held,
// "...: 0.00666667 frames a second." (six significant digits).
std::string HeldFrameRateWarning(const HeldFrameRate& held);

// How long `frames` frames at frameRate last as players show the file:
// until the picture the next frame would start at, over the picture rate
// the file is coded at (a rate the stream cannot name is coded as
// pictures of one it can, some frames shown a picture longer than
// others, so this is not always frames / frameRate). frameRate as
// HeldFrameRateFor takes it (any other throws as it does); a negative
// count counts as none.
double PlayingSeconds(double frameRate, int frames);

// ---------------------------------------------------------------------------
// Messages

// The message of an Error of code as the library raises it (what() holds
// it, a detail such as the file's name after it where there is one), for
// front ends that give the library's warnings (kValueRange,
// kFrameRateApproximated) or raise its refusals themselves; "" for a code
// the library has no message for (those of the command line alone).
const char* MessageOf(ErrorCode code) noexcept;

}  // namespace reelcast
