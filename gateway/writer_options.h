// The settings of a writer of frames as they come (reelcast_writer), by
// name: found in any case, checked, and kept in their canonical form. The
// values arrive as text or a number, already taken from the host's arrays,
// so nothing here touches the host. Failures carry the writer's messages of
// gateway/messages.h.
#pragma once

#include <string>

#include "stream/config.h"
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
};
inline constexpr int kWriterSettingCount = 11;

// One value as given: text, or one real number (a logical counts as 0 or 1),
// or anything else (neither).
struct SettingValue {
  bool isText = false;
  std::string text;
  bool isNumber = false;
  double number = 0.0;
};

// Every setting with its default; the writer's defaults are reelcast's,
// but for decoded references, a system stream and every pixel kept.
struct WriterOptions {
  double frameRate = 30.0;
  const char* psearch = "LOGARITHMIC";
  const char* bsearch = "CROSS2";
  const char* reference = "DECODED";
  int searchRange = 10;  // pixels
  int qscaleI = 8;
  int qscaleP = 10;
  int qscaleB = 25;
  int threads = 0;  // 0: default_thread_count()
  Container container = Container::kSystem;
  bool keepSize = true;
};

// The setting a name stands for, in any case ("framerate", "FRAMERATE").
// Fails with kWriterSettingName for any other name.
WriterSetting find_writer_setting(const std::string& name);
// The name a setting is shown by ("FrameRate").
const char* writer_setting_name(WriterSetting setting);

// Checks value for setting and stores its canonical form in options:
// names of searches, references and containers in any case, numbers
// within the setting's limits. Fails with the setting's message.
void set_writer_setting(WriterOptions* options, WriterSetting setting, const SettingValue& value);
// A setting's value in options, as it is shown: text or a number.
SettingValue writer_setting_value(const WriterOptions& options, WriterSetting setting);

// The frames a second a file holds for FrameRate frameRate (see
// FrameTiming), and whether that differs from frameRate; a rate the
// writer takes (set_writer_setting) is held exactly but below about 0.0067
// frames a second.
struct HeldFrameRate {
  double rate = 30.0;
  bool approximated = false;
};
HeldFrameRate held_frame_rate(double frameRate);

// The container a file name asks for: a bare video stream for a name that
// ends in ".m1v" (in any case), a system stream for any other.
Container container_for_name(const char* fileName);

// The configuration for frames of width x height pixels: the one reelcast
// makes of the same settings given as its options vector (the search range
// clamped to half the frame's sides), with the pattern of two B pictures.
// Fails with "Error: invalid search range." as reelcast does.
Config writer_config(const WriterOptions& options, int width, int height);
// What the writer adds to the configuration.
WriterSettings writer_stream_settings(const WriterOptions& options);
// The threads to code on.
int writer_threads(const WriterOptions& options);

}  // namespace reelcast
