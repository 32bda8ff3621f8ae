// The settings of a writer of frames as they come (reelcast_writer), by
// name: found in any case, checked, and kept in their canonical form. The
// values arrive as text or a number, already taken from the host's arrays,
// so nothing here touches the host. Failures carry the writer's messages of
// library/messages.h.
#pragma once

#include <string>

#include "include/reelcast/settings.h"
#include "core/config.h"
#include "stream/writer_settings.h"

namespace reelcast {

enum class WriterSetting {
  kFrameRate,
  kPSearch,
  kBSearch,
  kReference,
  kSearchRange,
  kQScaleI,
  kQScaleP,
  kQScaleB,
  kThreads,
  kContainer,
  kKeepSize,
  kDecisions,
  kQuality,
};
inline constexpr int kWriterSettingCount = 13;

// One value as given: text, or one real number (a logical counts as 0 or 1),
// or anything else (neither).
struct SettingValue {
  bool isText = false;
  std::string text;
  bool isNumber = false;
  double number = 0.0;
};

// The setting a name stands for, in any case ("framerate", "FRAMERATE").
// Fails with kWriterSettingName for any other name.
WriterSetting FindWriterSetting(const std::string& name);
// The name a setting is shown by ("FrameRate").
const char* WriterSettingName(WriterSetting setting);

// The name-value parser: checks value for setting and stores it in
// settings (which start as WriterDefaults()): names of searches, references
// and containers in any case, numbers within the setting's limits. Fails
// with the setting's message.
void SetWriterSetting(Settings* settings, WriterSetting setting, const SettingValue& value);
// A setting's value in settings, as it is shown: text or a number.
SettingValue WriterSettingValue(const Settings& settings, WriterSetting setting);

// The frames a second a file holds for FrameRate frameRate (see
// FrameTiming), and whether that differs from frameRate; a rate the
// writer takes (SetWriterSetting) is held exactly but below about 0.0067
// frames a second.
struct HeldFrameRate {
  double rate = 30.0;
  bool approximated = false;
};
HeldFrameRate HeldFrameRateFor(double frameRate);

// The container a file name asks for: a bare video stream for a name that
// ends in ".m1v" (in any case), a system stream for any other.
Container ContainerForName(const char* fileName);

// The configuration for frames of width x height pixels: the one reelcast
// makes of the same settings given as its options vector (the search range
// clamped to half the frame's sides), with the pattern of two B pictures.
// Fails with "Error: invalid search range." as reelcast does.
Config ConfigForWriter(const Settings& settings, int width, int height);
// What the writer adds to the configuration.
WriterSettings WriterStreamSettings(const Settings& settings);
// The threads to code on.
int WriterThreads(const Settings& settings);

}  // namespace reelcast
