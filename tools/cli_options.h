// The command line of reelcast-encode: input and output names, the frame
// size of raw input, and the options vector the encoder decodes, made from
// --options and the named flags.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "include/reelcast/settings.h"

namespace reelcast::cli {

// A command line that cannot be run as written. Exit status 2.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

// Positions in the options vector.
inline constexpr std::size_t kOptionRepeat = 0;
inline constexpr std::size_t kOptionPSearch = 1;
inline constexpr std::size_t kOptionBSearch = 2;
inline constexpr std::size_t kOptionReference = 3;
inline constexpr std::size_t kOptionRange = 4;
inline constexpr std::size_t kOptionQScaleI = 5;
inline constexpr std::size_t kOptionQScaleP = 6;
inline constexpr std::size_t kOptionQScaleB = 7;
inline constexpr std::size_t kOptionCount = 8;

// The value that stands in for an option the command line leaves out when a
// later position is set: the default of that position.
// With --stream the reference's is 1, decoded pictures.
inline constexpr double kOptionDefaults[kOptionCount] = {1, 0, 1, 0, 10, 8, 10, 25};

struct Command {
  bool help = false;
  bool version = false;
  bool quiet = false;
  // Raw RGB24 input of width x height pixels a frame; PPM files otherwise.
  bool raw = false;
  int width = 0;
  int height = 0;
  // One name ("-" for standard input) for raw input, one PPM file a frame
  // otherwise.
  std::vector<std::string> inputs;
  std::string output;
  // The options vector as the encoder receives it.
  std::vector<double> options;
  // Its positions that hold their defaults only because a later one is
  // set: the writer leaves such quantizer scales to Quality.
  bool filled[kOptionCount] = {};
  // The writer's Quality, 0 to 100: the quantizer scales not given under
  // --decisions rd.
  int quality = 75;
  // Threads to code pictures on; 0: the default.
  int threads = 0;
  // The writer's choices: the stream bare or in a system stream (by
  // default as the writer chooses for the output's name: bare for ".m1v",
  // a system stream for any other), the frame rate it is shown at, frames
  // kept at their size. A bare stream at 30 frames a second of cropped
  // frames is the plug-in's stream.
  reelcast::Container container = reelcast::Container::kElementary;
  double frameRate = 30.0;
  bool keepSize = false;
  // Frames coded as they are read, in the writer's pattern, each read once.
  bool stream = false;
  // How macroblocks are decided: by default reelcast's rules, by rate and
  // distortion with --stream (whose references are then by default the
  // decoded pictures).
  reelcast::Decisions decisions = reelcast::Decisions::kClassic;

  // True when the stream is not the plug-in's: a writer's choice other
  // than its default, or frames coded as they come.
  bool UsesWriter() const {
    return stream || keepSize || container != reelcast::Container::kElementary ||
           frameRate != 30.0 || decisions != reelcast::Decisions::kClassic;
  }
};

// Reads argv[1] to argv[argc - 1]. Throws UsageError.
Command ParseCommandLine(int argc, const char* const* argv);

// "1,2,0,0,10,8,10,25" (commas or blanks between values; empty gives an
// empty vector). Throws UsageError.
std::vector<double> ParseOptionList(std::string_view text);

// The text of --help.
extern const char kUsage[];

}  // namespace reelcast::cli
