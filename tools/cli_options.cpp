/*
 * Turns the encoder's command line into one Command, and keeps the help text. ParseCommandLine
 * walks the arguments once, handing each value to a small parser that either returns a checked
 * number or throws UsageError with the flag's name in the message. Values that belong in the
 * options vector are held apart during the walk and laid over it afterwards, so the order of flags
 * does not matter. Decisions that depend on several arguments, such as the container, the defaults
 * under --stream and the split into inputs and output, also wait until the walk is over.
 */
#include "tools/cli_options.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "include/reelcast/reelcast.h"

namespace reelcast::cli {

// The defaults and ranges in this text are typed by hand: nothing ties them to kOptionDefaults or
// to the bounds in ParseCommandLine, so a change there needs the same change here. The pieces join
// into a single string, which is why each line carries its own newline.
const char kUsage[] =
    "Usage: reelcast-encode [OPTION]... -s WIDTHxHEIGHT INPUT OUTPUT\n"
    "       reelcast-encode [OPTION]... FRAME.ppm... OUTPUT\n"
    "\n"
    "Encodes a movie as MPEG-1 video, with the same encoder, options and colour\n"
    "conversion as the reelcast plug-in. OUTPUT gets the container the writer\n"
    "(reelcast_writer) chooses for its name: an MPEG-1 system stream, which\n"
    "players time and seek in, for any name but one ending in .m1v, which gets\n"
    "the bare video stream. For a .m1v name (or --container video) and the\n"
    "default frame rate, the same frames and options give the same bytes as the\n"
    "plug-in.\n"
    "\n"
    "The input is either raw RGB24 (-s): frames of WIDTHxHEIGHT pixels, three bytes\n"
    "a pixel (red, green, blue), rows from top to bottom, frame after frame, read\n"
    "from the file INPUT or, when INPUT is -, from standard input; or binary PPM\n"
    "files (P6, maxval 255), one frame each, all of the same size. Frames are\n"
    "cropped to multiples of 16 pixels (see --keep-size). OUTPUT is written under\n"
    "the name given (no extension is added); it replaces an earlier file only once\n"
    "the stream is complete.\n"
    "\n"
    "Input:\n"
    "  -s, --size WIDTHxHEIGHT  raw RGB24 input with frames of this size\n"
    "\n"
    "Encoding (defaults in brackets):\n"
    "      --options LIST       the plug-in's options vector, values separated by\n"
    "                           commas, e.g. 1,2,0,0,10,8,10,25\n"
    "      --repeat N           encode the movie N times in a row [1]\n"
    "      --psearch ALG        P-picture search: subsample, exhaustive or\n"
    "                           logarithmic [logarithmic]\n"
    "      --bsearch ALG        B-picture search: simple, cross2 or exhaustive\n"
    "                           [cross2]\n"
    "      --reference KIND     motion reference pictures: original or decoded\n"
    "                           [original; decoded with --stream]\n"
    "      --range N            search range in pixels, at most half the frame\n"
    "                           width and half its height [10]\n"
    "      --qscale-i N         I-picture quantizer scale, 1 to 31 [8; --quality's\n"
    "                           under --decisions rd]\n"
    "      --qscale-p N         P-picture quantizer scale, 1 to 31 [10; likewise]\n"
    "      --qscale-b N         B-picture quantizer scale, 1 to 31 [25; likewise]\n"
    "      --quality N          under --decisions rd, how good the pictures are,\n"
    "                           0 to 100, higher better and larger: picks the\n"
    "                           quantizer scales not given [75]\n"
    "      --decisions KIND     how each macroblock's type, vectors and coded\n"
    "                           blocks are chosen: rd, for the fewest bits at the\n"
    "                           least error, or classic, the plug-in's rules\n"
    "                           [classic; rd with --stream]\n"
    "\n"
    "Output (defaults in brackets):\n"
    "      --container KIND     system: an MPEG-1 system stream, which players time\n"
    "                           and seek in; video: the bare video stream; auto:\n"
    "                           video for names ending in .m1v, system for any\n"
    "                           other [auto]\n"
    "  -r, --frame-rate R       frames a second the movie is shown at, a number\n"
    "                           above 0 or a fraction such as 30000/1001 [30]\n"
    "      --keep-size          keep every pixel: frames whose sides are not\n"
    "                           multiples of 16 are padded with their last column\n"
    "                           and row, and the stream gives their own size\n"
    "                           [cropped to multiples of 16]\n"
    "      --stream             code the frames as they are read, each once (see\n"
    "                           below) [read the whole input first]\n"
    "\n"
    "MPEG-1 has eight frame rates: 23.976, 24, 25, 29.97, 30, 50, 59.94 and 60.\n"
    "Another rate is coded as the writer codes it: at one of the eight, each frame\n"
    "followed by repeats of a few bytes each (10 as 30, every frame shown three\n"
    "times).\n"
    "\n"
    "--stream codes every frame as soon as it is read: a pipe is not copied to a\n"
    "temporary file first, and memory stays the same whatever the length of the\n"
    "input. The picture types are then the ones for a movie of unknown length: two\n"
    "B pictures between references, and the last picture coded as a P picture\n"
    "where a B picture would fall. Its defaults are the writer's: decoded\n"
    "references and --decisions rd. With --reference original and --decisions\n"
    "classic, for 1, 4, 7, 10, ... frames the stream is the one written without\n"
    "--stream; for other counts its last pictures differ.\n"
    "--stream reads its input once, so it takes no repeat count above 1.\n"
    "\n"
    "The named flags set positions 0 to 7 of the options vector and override\n"
    "--options, whatever their order. Setting a position past the end of the\n"
    "vector fills the positions before it with their defaults; a range filled in\n"
    "this way is limited like a given one, which changes it only for frames\n"
    "narrower or lower than 20 pixels.\n"
    "\n"
    "Without --stream the number of frames is known before the stream starts, and\n"
    "with a repeat count above 1 the input is read again for every repetition:\n"
    "standard input from a pipe, like any input that can be read only once, is\n"
    "first copied to a temporary file without a name in $TMPDIR (or /tmp).\n"
    "\n"
    "Raw input that ends in the middle of a frame is encoded with the complete\n"
    "frames before it: the stream is written, and a warning on standard error\n"
    "says how many bytes of the last frame were left out. Input that ends before\n"
    "its first frame is complete writes nothing.\n"
    "\n"
    "An output that is the same file as an input (under another name, or through\n"
    "a hard or symbolic link) is refused before anything is read or written.\n"
    "\n"
    "Other:\n"
    "  -t, --threads N          code pictures on N threads, 1 to 256 [the processors\n"
    "                           this process may run on]; the stream is the same\n"
    "                           for every N\n"
    "  -q, --quiet              no progress line\n"
    "  -h, --help               this text\n"
    "      --version            the version number\n"
    "\n"
    "While standard error is a terminal, a progress line shows the pictures coded\n"
    "and the pictures coded per second.\n"
    "\n"
    "Exit status: 0 when the stream is written, a last frame left out with a\n"
    "warning included; 1 when the input cannot be read or encoded or the output\n"
    "cannot be written; 2 when the command line is wrong, an option value that\n"
    "means nothing and an output that is one of the inputs included.\n"
    "\n"
    "Examples:\n"
    "  ffmpeg -i clip.mp4 -f rawvideo -pix_fmt rgb24 - | reelcast-encode -s 640x480 -r 25 - out.mpg\n"
    "  reelcast-encode -s 640x480 frames.rgb out.m1v   # the plug-in's bare stream\n";

namespace {

// The number must fill the whole text: from_chars stops at the first character it cannot use, so
// "12x" leaves stop short of end and gives nothing. It also takes no leading space or plus sign,
// and reports a value too large for long long as an error instead of wrapping.
std::optional<long long> ParseInteger(std::string_view text) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// The range is checked while the value is still a long long, so 4294967297 is refused rather than
// narrowed to 1. The cast at the end relies on callers passing bounds that fit an int.
int IntegerIn(std::string_view flag, std::string_view text, long long low, long long high) {
  const std::optional<long long> value = ParseInteger(text);
  if (!value || *value < low || *value > high) {
    throw UsageError(std::string(flag) + " needs a whole number from " + std::to_string(low) +
                     " to " + std::to_string(high) + ", not '" + std::string(text) + "'");
  }
  return static_cast<int>(*value);
}

// A word accepted on the command line and the number it stands for; text must end in a null
// character, since its length is measured from it.
struct Name {
  const char* text;
  int value;
};

// Matches without regard to case. The lengths are compared first because strncasecmp looks at
// text.size() characters only, and "sub" would otherwise pass for "subsample".
int NameIn(std::string_view flag, std::string_view text, std::initializer_list<Name> names) {
  std::string choices;
  for (const Name& n : names) {
    if (text.size() == std::char_traits<char>::length(n.text) &&
        strncasecmp(text.data(), n.text, text.size()) == 0) {
      return n.value;
    }
    // The list for the error message grows as names fail to match, so it is complete exactly when
    // the loop ends without a return.
    choices += choices.empty() ? "" : ", ";
    choices += n.text;
  }
  throw UsageError(std::string(flag) + " needs one of " + choices + ", not '" + std::string(text) +
                   "'");
}

// Splits at the first x of either case. In "640x480x2" the second part is "480x2", which
// ParseInteger refuses; without an x both sides stay empty and the same error follows.
void ParseSize(std::string_view text, Command* command) {
  const std::size_t x = text.find_first_of("xX");
  const auto width = x == std::string_view::npos ? std::nullopt : ParseInteger(text.substr(0, x));
  const auto height = x == std::string_view::npos ? std::nullopt : ParseInteger(text.substr(x + 1));
  // Each side is at most 536870911, so a row of three bytes a pixel, up to 1610612733, still fits
  // an int. The product of the two sides is not bounded here.
  if (!width || !height || *width < 1 || *height < 1 || *width > INT_MAX / 4 ||
      *height > INT_MAX / 4) {
    throw UsageError("-s needs the frame size as WIDTHxHEIGHT, for example 640x480, not '" +
                     std::string(text) + "'");
  }
  // A size is what marks the input as raw RGB24; without one the inputs are taken as PPM files.
  command->raw = true;
  command->width = static_cast<int>(*width);
  command->height = static_cast<int>(*height);
}

// Ignores case, so "OUT.PPM" matches ".ppm". The size test must come first: for a shorter name the
// subtraction would point before the start of the string.
bool EndsWith(const std::string& name, const char* extension) {
  const std::size_t length = std::char_traits<char>::length(extension);
  return name.size() >= length && strcasecmp(name.c_str() + name.size() - length, extension) == 0;
}

bool EndsWithPpm(const std::string& name) { return EndsWith(name, ".ppm"); }

// --container's choices.
enum ContainerChoice { kVideo, kSystem, kAuto };

// A number finite and above 0, the whole of text; nothing otherwise.
std::optional<double> PositiveNumber(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod accepts "inf" and "nan" and turns an overflow into infinity, so consuming the whole
  // text is not enough and the value itself is tested as well.
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) ||
      !(value > 0)) {
    return std::nullopt;
  }
  return value;
}

// A number of frames a second above 0: a number, or a fraction of two
// (30000/1001), as frame rates are often written.
double FrameRate(std::string_view flag, std::string_view text) {
  // strtod needs a null at the end, which a string_view does not promise, hence the copy.
  const std::string item(text);
  const std::size_t slash = item.find('/');
  std::optional<double> rate;
  if (slash == std::string::npos) {
    rate = PositiveNumber(item);
  } else {
    // Only the first slash splits: "1/2/3" leaves "2/3" as the denominator, which PositiveNumber
    // refuses because strtod stops at the slash.
    const auto numerator = PositiveNumber(item.substr(0, slash));
    const auto denominator = PositiveNumber(item.substr(slash + 1));
    // Two finite numbers above 0 can still give a quotient that is infinite or 0, as 1e300/1e-300
    // does, so the result is tested again.
    if (numerator && denominator && std::isfinite(*numerator / *denominator) &&
        *numerator / *denominator > 0) {
      rate = *numerator / *denominator;
    }
  }
  if (!rate) {
    throw UsageError(std::string(flag) + " needs a number of frames a second above 0, not '" +
                     item + "'");
  }
  // And a rate the writer takes.
  reelcast::Settings writer;
  // The rate is tried on a Settings used for nothing else, so the limits are the library's own and
  // are not repeated here. Its refusal becomes a UsageError, which makes it a mistake of the
  // command line, and the rate returned is the one the setting holds afterwards.
  try {
    reelcast::SetSetting(&writer, "FrameRate", *rate);
  } catch (const reelcast::Error& failure) {
    throw UsageError(std::string(flag) + " " + item + ": " + failure.what());
  }
  return writer.frameRate;
}

}  // namespace

// A run of separators counts as one, so "1,,2" gives the two values 1 and 2 and cannot skip a
// position. Empty text gives an empty vector. Neither the count nor the range is checked, and
// "nan" or "inf" pass as numbers; ParseCommandLine tests the repeat count for that later.
std::vector<double> ParseOptionList(std::string_view text) {
  std::vector<double> values;
  std::size_t i = 0;
  const auto separator = [](char c) { return c == ',' || c == ' ' || c == '\t'; };
  while (i < text.size()) {
    while (i < text.size() && separator(text[i])) ++i;
    // Reached when the text ends in separators, as in "1,2,": there is no further item to read.
    if (i == text.size()) break;
    std::size_t j = i;
    while (j < text.size() && !separator(text[j])) ++j;
    const std::string item(text.substr(i, j - i));
    char* end = nullptr;
    const double value = std::strtod(item.c_str(), &end);
    // An item is never empty here, so text with no number in it, where strtod leaves end at the
    // start, fails this test too.
    if (end != item.c_str() + item.size()) {
      throw UsageError("--options needs numbers separated by commas, not '" + item + "'");
    }
    values.push_back(value);
    i = j;
  }
  return values;
}

// Throws UsageError at the first mistake found. When a flag is given twice the later value
// replaces the earlier one, and a second --options replaces the whole list instead of adding to
// it.
Command ParseCommandLine(int argc, const char* const* argv) {
  Command command;
  // Kept as a choice until the output's name is known, since auto depends on it.
  int container = kAuto;
  // Left empty unless the flag is given, because its default depends on --stream, which may come
  // later on the line.
  std::optional<int> decisions;  // 1: rd, 0: classic
  std::vector<double> vector;
  // Values of the named flags, applied over the vector at the end.
  std::optional<double> named[kOptionCount];
  std::vector<std::string> positional;

  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" is a name, standing for standard input, and so is an empty argument; the empty
    // test also has to come before arg[0] is looked at. After "--" everything is a name, which
    // lets a file begin with a dash.
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }

    // The flag and its value: --flag VALUE, --flag=VALUE, -f VALUE, -fVALUE.
    std::string flag = arg;
    // Optional rather than an empty string, so that "--quiet=" counts as having a value and is
    // refused.
    std::optional<std::string> attached;
    if (arg.compare(0, 2, "--") == 0) {
      const std::size_t equals = arg.find('=');
      if (equals != std::string::npos) {
        flag = arg.substr(0, equals);
        attached = arg.substr(equals + 1);
      }
    } else if (arg.size() > 2) {
      // "-r25" becomes the flag -r with the value 25. Short flags therefore cannot be joined:
      // "-qh" is -q with the value "h", which noValue refuses.
      flag = arg.substr(0, 2);
      attached = arg.substr(2);
    }
    // Moves i past the value when it is a separate argument, so a flag must call this once only.
    // The next argument is taken whatever it looks like: "-s -q" reads "-q" as the size.
    const auto value = [&]() -> std::string {
      if (attached) return *attached;
      if (i + 1 >= argc) throw UsageError(flag + " needs a value");
      return argv[++i];
    };
    const auto noValue = [&] {
      if (attached) throw UsageError(flag + " takes no value");
    };

    if (flag == "-h" || flag == "--help") {
      noValue();
      // Only noted here; the walk goes on, so a wrong option further along still throws.
      command.help = true;
    } else if (flag == "--version") {
      noValue();
      command.version = true;
    } else if (flag == "-q" || flag == "--quiet") {
      noValue();
      command.quiet = true;
    } else if (flag == "-s" || flag == "--size") {
      ParseSize(value(), &command);
    } else if (flag == "-t" || flag == "--threads") {
      command.threads = IntegerIn(flag, value(), 1, reelcast::kMaxThreads);
    } else if (flag == "--options") {
      vector = ParseOptionList(value());
    } else if (flag == "--repeat") {
      named[kOptionRepeat] = IntegerIn(flag, value(), 1, INT_MAX);
    } else if (flag == "--psearch") {
      // The numbers are the codes the options vector holds at this position; the order of the
      // names only sets the order in the error message.
      named[kOptionPSearch] =
          NameIn(flag, value(), {{"subsample", 1}, {"exhaustive", 2}, {"logarithmic", 0}});
    } else if (flag == "--bsearch") {
      named[kOptionBSearch] =
          NameIn(flag, value(), {{"simple", 0}, {"cross2", 1}, {"exhaustive", 2}});
    } else if (flag == "--reference") {
      named[kOptionReference] = NameIn(flag, value(), {{"original", 0}, {"decoded", 1}});
    } else if (flag == "--range") {
      // The limit set by the frame size is not applied here, as the size may be given later or
      // come from the PPM files.
      named[kOptionRange] = IntegerIn(flag, value(), 0, INT_MAX);
    } else if (flag == "--qscale-i") {
      named[kOptionQScaleI] = IntegerIn(flag, value(), 1, 31);
    } else if (flag == "--qscale-p") {
      named[kOptionQScaleP] = IntegerIn(flag, value(), 1, 31);
    } else if (flag == "--qscale-b") {
      named[kOptionQScaleB] = IntegerIn(flag, value(), 1, 31);
    } else if (flag == "--quality") {
      command.quality = IntegerIn(flag, value(), 0, 100);
    } else if (flag == "--decisions") {
      decisions = NameIn(flag, value(), {{"rd", 1}, {"classic", 0}});
    } else if (flag == "--container") {
      container = NameIn(flag, value(), {{"system", kSystem}, {"video", kVideo}, {"auto", kAuto}});
    } else if (flag == "-r" || flag == "--frame-rate") {
      command.frameRate = FrameRate(flag, value());
    } else if (flag == "--keep-size") {
      noValue();
      command.keepSize = true;
    } else if (flag == "--stream") {
      noValue();
      command.stream = true;
    } else {
      throw UsageError("unknown option '" + arg + "'");
    }
  }
  // Returns before any file name is asked for, so --help works alone. The options and names
  // gathered so far are not copied into the command.
  if (command.help || command.version) return command;

  // --stream takes the writer's defaults: decoded references, also where a
  // later position fills the reference's, and decisions by rate.
  double defaults[kOptionCount];
  std::copy(std::begin(kOptionDefaults), std::end(kOptionDefaults), defaults);
  if (command.stream) defaults[kOptionReference] = 1;
  for (std::size_t k = 0; k < kOptionCount; ++k) {
    if (!named[k]) continue;
    while (vector.size() <= k) {
      // The mark comes before the push because the size is the index of the value about to be
      // added. For a flag at position 5 and an empty vector, positions 0 to 5 are filled with
      // defaults and marked, then 5 loses its mark and takes the flag's value. Positions given by
      // --options are not marked.
      command.filled[vector.size()] = true;
      vector.push_back(defaults[vector.size()]);
    }
    command.filled[k] = false;
    vector[k] = *named[k];
  }
  command.decisions = decisions.value_or(command.stream ? 1 : 0) == 1
                          ? reelcast::Decisions::kRateDistortion
                          : reelcast::Decisions::kClassic;
  // A repeat count that means nothing is a mistake of the command line,
  // whatever the encode it would go to.
  if (!vector.empty() && !std::isfinite(vector[kOptionRepeat])) {
    // Raise is called only to get the library's wording for this error, which is then thrown again
    // as a UsageError. The message names --options because --repeat goes through IntegerIn and
    // cannot give such a value.
    try {
      reelcast::Raise(reelcast::ErrorCode::kRepeatNotFinite);
    } catch (const reelcast::Error& failure) {
      throw UsageError(std::string("--options: ") + failure.what());
    }
  }
  // The vector is moved away here, so the checks below must read command.options.
  command.options = std::move(vector);

  if (positional.size() < 2) {
    throw UsageError(positional.empty() ? "no input and no output file given"
                                        : "no output file given: the last name is the output");
  }
  // The last name is the output; once it is taken off, the rest are the inputs in the order given.
  command.output = positional.back();
  positional.pop_back();
  // As the writer chooses for the name, unless the container is given.
  command.container = container == kAuto     ? reelcast::ContainerForFileName(command.output)
                      : container == kSystem ? reelcast::Container::kSystem
                                             : reelcast::Container::kElementary;
  // An empty vector means no repeat count was given. Infinite and NaN counts were refused above,
  // so the comparison sees an ordinary number.
  if (command.stream && !command.options.empty() && command.options[kOptionRepeat] >= 2) {
    throw UsageError(
        "--stream codes each frame once, as it is read: it cannot repeat the movie (leave out "
        "--repeat, or encode without --stream)");
  }
  command.inputs = std::move(positional);
  if (command.output == "-") {
    throw UsageError("the stream cannot go to standard output: name an output file");
  }
  // Waits until here because -s may stand anywhere on the line, even after the names.
  if (command.raw) {
    if (command.inputs.size() != 1) {
      throw UsageError("raw input (-s) is one file or -, followed by the output file");
    }
  } else {
    for (const std::string& input : command.inputs) {
      if (input == "-") {
        throw UsageError("standard input needs -s WIDTHxHEIGHT: it is read as raw RGB24");
      }
    }
    // Catches a forgotten output: in "a.ppm b.ppm" the second frame would be taken as the file to
    // write. Raw input skips this test, so there an output may end in .ppm.
    if (EndsWithPpm(command.output)) {
      throw UsageError("the last name is the output file, and '" + command.output +
                       "' looks like an input frame");
    }
  }
  return command;
}

}  // namespace reelcast::cli
