// reelcast-encode: its streams are the plug-in's streams for the same frames
// and options, whether the frames come from a raw file, a pipe or PPM files;
// its command line, its refusals and their exit status; its progress line;
// and its memory, which does not grow with the length of the input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host_error.h"
#include "host_testing.h"
#include "mex.h"
#include "tools/cli_options.h"
#include "tools/frame_input.h"
#include "library/encode.h"
#include "library/output_file.h"
#include "library/public_frames.h"
#include "stream/frame_writer.h"
#include "gateway/struct_movie.h"
#include "library/colour_planes.h"
#include "core/coding.h"
#include "tests/coding_support.h"
#include "tests/required_tools.h"

namespace {

namespace fs = std::filesystem;
using reelcast_host::ArrayPtr;
using Bytes = std::vector<unsigned char>;

const char* const kTool = REELCAST_ENCODE;

// Starts the tool in this (child) process with args; in a cross build
// through the emulator (REELCAST_ENCODE_EMULATOR, its words apart), which
// is found on PATH.
[[noreturn]] void ExecTool(const std::vector<std::string>& args) {
  std::vector<std::string> command;
  std::istringstream emulator(REELCAST_ENCODE_EMULATOR);
  for (std::string word; emulator >> word;) command.push_back(word);
  command.push_back(kTool);
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// ---- Files and frames ---------------------------------------------------------

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

void Write(const std::string& path, const Bytes& bytes) {
  Write(path, std::string(bytes.begin(), bytes.end()));
}

// A triangle wave through -amplitude..amplitude with the given period:
// smooth like a sine, in integers (one emulated cross host cannot run the C
// library's sine for every angle).
int Wave(int t, int period, int amplitude) {
  const int p = (t % period + period) % period, half = period / 2;
  const int rise = p < half ? p : period - p;  // 0..half
  return amplitude * (2 * rise - half) / half;
}

// `count` frames of width x height pixels as raw RGB24: a texture that
// drifts right and down, a square that moves the other way, and a little
// noise, so that the searches and every picture type have work to do.
Bytes MakeFrames(int width, int height, int count) {
  Bytes rgb;
  rgb.reserve(static_cast<std::size_t>(width) * height * 3 * count);
  std::uint32_t noise = 12345;
  for (int k = 0; k < count; ++k) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int u = 2 * x - 3 * k;  // half pixels
        const int v = y - k;
        const bool square = x >= 40 - 2 * k && x < 56 - 2 * k && y >= 20 && y < 36;
        noise = noise * 1664525u + 1013904223u;
        const int jitter = static_cast<int>(noise >> 29);  // 0..7
        const int r = 128 + Wave(u, 41, 90) * Wave(v, 27, 64) / 64;
        const int g = 128 + Wave(u + 2 * v, 74, 80);
        const int b = 128 + Wave(6 * v - u, 80, 70);
        rgb.push_back(static_cast<unsigned char>(square ? 250 : r + jitter));
        rgb.push_back(static_cast<unsigned char>(square ? 30 : g));
        rgb.push_back(static_cast<unsigned char>(square ? 60 : b - jitter));
      }
    }
  }
  return rgb;
}

std::string PpmOf(const Bytes& rgb, int width, int height, int frame) {
  const std::size_t bytes = static_cast<std::size_t>(width) * height * 3;
  std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  ppm.append(reinterpret_cast<const char*>(rgb.data()) + bytes * frame, bytes);
  return ppm;
}

// ---- The plug-in --------------------------------------------------------------

// The stream the plug-in writes for the raw frames, given to it as a
// structure-array movie of truecolour uint8 frames.
std::string PluginStream(const Bytes& rgb, int width, int height, int count,
                         const std::vector<double>& options, const std::string& path) {
  const char* names[] = {"cdata", "colormap"};
  ArrayPtr movie(mxCreateStructMatrix(1, static_cast<mwSize>(count), 2, names));
  const std::size_t plane = static_cast<std::size_t>(width) * height;
  for (int k = 0; k < count; ++k) {
    const mwSize dims[] = {static_cast<mwSize>(height), static_cast<mwSize>(width), 3};
    mxArray* cdata = mxCreateNumericArray(3, dims, mxUINT8_CLASS, mxREAL);
    auto* samples = static_cast<unsigned char*>(mxGetData(cdata));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        for (int c = 0; c < 3; ++c) {
          samples[c * plane + static_cast<std::size_t>(x) * height + y] =
              rgb[plane * 3 * k + (static_cast<std::size_t>(y) * width + x) * 3 + c];
        }
      }
    }
    mxSetField(movie.get(), static_cast<mwIndex>(k), "cdata", cdata);
    mxSetField(movie.get(), static_cast<mwIndex>(k), "colormap",
               mxCreateDoubleMatrix(0, 0, mxREAL));
  }
  ArrayPtr colormap(mxCreateDoubleMatrix(0, 0, mxREAL));
  ArrayPtr name(mxCreateString(path.c_str()));
  ArrayPtr vector(mxCreateDoubleMatrix(1, options.size(), mxREAL));
  for (std::size_t i = 0; i < options.size(); ++i) mxGetPr(vector.get())[i] = options[i];
  const mxArray* prhs[] = {movie.get(), colormap.get(), name.get(), vector.get()};
  try {
    mexFunction(0, nullptr, options.empty() ? 3 : 4, prhs);
  } catch (const reelcast_host::HostError& error) {
    ADD_FAILURE() << "the plug-in refused the movie: " << error.what();
    return "";
  }
  return Contents(path);
}

// ---- Running the tool ---------------------------------------------------------

struct Stdin {
  enum Kind { kNone, kPipe, kFile } kind = kNone;
  Bytes pipeBytes;  // kPipe: written to the pipe pipeRepeats times, then closed
  int pipeRepeats = 1;
  std::string file;  // kFile: redirected from this file
};

Stdin FromPipe(Bytes bytes, int repeats = 1) {
  return Stdin{Stdin::kPipe, std::move(bytes), repeats, {}};
}
Stdin FromFile(std::string path) { return Stdin{Stdin::kFile, {}, 1, std::move(path)}; }

struct Outcome {
  int status = -1;  // exit status, -1 when the tool did not exit normally
  std::string out;
  std::string err;
  long peakKiB = 0;  // peak resident set of the tool
};

Outcome RunTool(const std::vector<std::string>& args, const Stdin& in, const std::string& dir) {
  signal(SIGPIPE, SIG_IGN);  // a tool that refuses early closes its end
  const std::string outPath = dir + "/tool.stdout";
  const std::string errPath = dir + "/tool.stderr";
  int fds[2] = {-1, -1};
  if (in.kind == Stdin::kPipe && pipe(fds) != 0) return {};

  const pid_t pid = fork();
  if (pid == 0) {
    int input = -1;
    if (in.kind == Stdin::kPipe) {
      close(fds[1]);
      input = fds[0];
    } else {
      input = open(in.kind == Stdin::kFile ? in.file.c_str() : "/dev/null", O_RDONLY);
    }
    dup2(input, STDIN_FILENO);
    dup2(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
    dup2(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
    ExecTool(args);
  }
  if (in.kind == Stdin::kPipe) {
    close(fds[0]);
    bool open = true;
    for (int r = 0; r < in.pipeRepeats && open; ++r) {
      std::size_t done = 0;
      while (done < in.pipeBytes.size()) {
        const ssize_t put = write(fds[1], in.pipeBytes.data() + done, in.pipeBytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
          open = false;  // the tool closed its end
          break;
        }
        done += static_cast<std::size_t>(put);
      }
    }
    close(fds[1]);
  }
  Outcome outcome;
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) return outcome;
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = Contents(outPath);
  outcome.err = Contents(errPath);
  outcome.peakKiB = usage.ru_maxrss;
  fs::remove(outPath);
  fs::remove(errPath);
  return outcome;
}

// A fresh directory for the files of one test, removed afterwards.
class Workspace : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/rccliXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  Outcome Run(const std::vector<std::string>& args, const Stdin& in = {}) const {
    return RunTool(args, in, dir_);
  }
  // Writes the frames of kWidth x kHeight pixels as frames.rgb and as one
  // PPM file a frame; returns the PPM files' paths.
  std::vector<std::string> WriteInputs(const Bytes& rgb, int pictures) const;

  // One way of giving the tool its frames.
  struct Form {
    const char* form;
    std::vector<std::string> args;
    Stdin in;
  };
  // Runs every form, each writing `output`, which must hold `expected`.
  void ExpectEveryFormWrites(const std::vector<Form>& forms, const std::string& output,
                             const std::string& expected) const {
    for (const Form& form : forms) {
      SCOPED_TRACE(form.form);
      fs::remove(output);
      const Outcome outcome = Run(form.args, form.in);
      ASSERT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(outcome.err, "");  // not a terminal: no progress line
      EXPECT_TRUE(Contents(output) == expected) << "the stream differs from the one expected";
    }
  }
  std::string dir_;
};

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string OptionText(const std::vector<double>& options) {
  std::string text;
  for (double v : options) {
    char item[32];
    std::snprintf(item, sizeof item, "%.17g", v);
    text += (text.empty() ? "" : ",") + std::string(item);
  }
  return text;
}

// ---- The plug-in's bytes --------------------------------------------------------

// 72 x 56 frames are coded as 64 x 48: the crop is part of what must agree.
constexpr int kWidth = 72;
constexpr int kHeight = 56;

std::vector<std::string> Workspace::WriteInputs(const Bytes& rgb, int pictures) const {
  Write(Path("frames.rgb"), rgb);
  std::vector<std::string> ppms;
  for (int k = 0; k < pictures; ++k) {
    ppms.push_back(Path("frame" + std::to_string(k) + ".ppm"));
    Write(ppms.back(), PpmOf(rgb, kWidth, kHeight, k));
  }
  return ppms;
}

struct OptionCase {
  const char* name;
  std::vector<double> options;
};

const OptionCase kOptionCases[] = {
    {"none", {}},
    {"subsample_simple", {1, 1, 0, 0, 10, 8, 10, 25}},
    {"exhaustive_exhaustive_decoded", {1, 2, 2, 1, 6, 4, 6, 12}},
    // A range of 40 is cut to 28 (half of 56): vector code size 3.
    {"logarithmic_cross2_clamped_range", {1, 0, 1, 0, 40, 31, 2, 1}},
    {"short_vector", {1, 1}},
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class SameBytes : public Workspace,
                  public testing::WithParamInterface<std::tuple<OptionCase, int>> {};

TEST_P(SameBytes, FromARawFileAPipeAndPpmFiles) {
  const auto& [optionCase, pictures] = GetParam();
  const Bytes rgb = MakeFrames(kWidth, kHeight, pictures);
  const std::string expected =
      PluginStream(rgb, kWidth, kHeight, pictures, optionCase.options, Path("plugin.mpg"));
  ASSERT_GT(expected.size(), 8u);

  std::vector<std::string> flags;
  if (!optionCase.options.empty()) flags = {"--options", OptionText(optionCase.options)};
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  const std::vector<std::string> ppms = WriteInputs(rgb, pictures);
  ExpectEveryFormWrites(
      {
          {"raw file", Joined(flags, {"-s", size, Path("frames.rgb"), Path("out.m1v")}), {}},
          {"pipe", Joined(flags, {"-s", size, "-", Path("out.m1v")}), FromPipe(rgb)},
          {"PPM files", Joined(Joined(flags, ppms), {Path("out.m1v")}), {}},
      },
      Path("out.m1v"), expected);
}

INSTANTIATE_TEST_SUITE_P(OptionsAndPictureCounts, SameBytes,
                         testing::Combine(testing::ValuesIn(kOptionCases),
                                          testing::Values(1, 2, 3, 7, 13)),
                         [](const testing::TestParamInfo<std::tuple<OptionCase, int>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param)) + "_pictures";
                         });

// Named flags and repeat counts, which read the input again, end to end.
class NamedFlags : public Workspace {};

TEST_F(NamedFlags, GiveThePluginsStreamForTheVectorTheyStandFor) {
  constexpr int kFrames = 3;
  const Bytes rgb = MakeFrames(kWidth, kHeight, kFrames);
  Write(Path("frames.rgb"), rgb);
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  const struct {
    const char* what;
    std::vector<std::string> flags;
    std::vector<double> vector;
    Stdin in;
    std::string input;
  } cases[] = {
      {"every named flag",
       {"--psearch", "subsample", "--bsearch", "exhaustive", "--reference", "decoded", "--range",
        "6", "--qscale-i", "4", "--qscale-p", "6", "--qscale-b", "12"},
       {1, 1, 2, 1, 6, 4, 6, 12},
       {},
       Path("frames.rgb")},
      {"repeat count from a file: 6 pictures", {"--repeat", "2"}, {2}, {}, Path("frames.rgb")},
      // Any thread count gives the same stream.
      {"three threads", {"--threads", "3", "--repeat", "2"}, {2}, {}, Path("frames.rgb")},
      {"one thread", {"-t", "1", "--reference", "decoded"}, {1, 0, 1, 1}, {}, Path("frames.rgb")},
      {"eight threads on a pipe", {"--threads=8", "--repeat", "2"}, {2}, FromPipe(rgb), "-"},
      {"repeat count from standard input redirected from a file",
       {"--options", "2,2"},
       {2, 2},
       FromFile(Path("frames.rgb")),
       "-"},
      // A pipe is copied to a temporary file, which is read again.
      {"repeat count from a pipe", {"--repeat", "2"}, {2}, FromPipe(rgb), "-"},
      {"repeat count from the vector on a pipe: 9 pictures",
       {"--options", "3.9,1"},
       {3.9, 1},
       FromPipe(rgb),
       "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string expected =
        PluginStream(rgb, kWidth, kHeight, kFrames, c.vector, Path("plugin.mpg"));
    const Outcome outcome = Run(Joined(c.flags, {"-s", size, c.input, Path("out.m1v")}), c.in);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(Contents(Path("out.m1v")) == expected) << "the stream differs from the plug-in's";
  }
}

// ---- The writer's choices ---------------------------------------------------------

// The stream a writer opened with the options vector over base writes for
// the raw frames handed to it one by one: the writer's pattern, each frame
// converted as reelcast-encode converts it.
std::string WriterStream(const Bytes& rgb, int width, int height, int count,
                         const std::vector<double>& options, const std::string& path,
                         const reelcast::Settings& base = {}) {
  class Rows : public reelcast::PictureInput {
   public:
    Rows(Bytes rows, int width, int height) : rows_(std::move(rows)), w_(width), h_(height) {}
    void Convert(reelcast::PictureRecord* frame, const reelcast::Coding& coding) override {
      reelcast::FillSourcePlanes(coding, frame, reelcast::InterleavedRgbImage(rows_.data(), w_, h_),
                                 nullptr);
    }

   private:
    Bytes rows_;
    int w_, h_;
  };
  const reelcast::Settings decoded =
      reelcast::DecodeOptions(options.empty() ? nullptr : options.data(),
                               static_cast<int>(options.size()), width, height, base);
  {
    reelcast::FrameWriter writer(reelcast::MakeConfig(decoded, 1), width, height,
                                 reelcast::FilePtr(std::fopen(path.c_str(), "wb")),
                                 reelcast::dsp::Default(), 1);
    const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 3;
    for (int k = 0; k < count; ++k) {
      const auto from = rgb.begin() + static_cast<std::ptrdiff_t>(frameBytes * k);
      writer.Write(std::make_unique<Rows>(Bytes(from, from + static_cast<std::ptrdiff_t>(frameBytes)),
                                          width, height));
    }
    writer.Close();
  }
  return Contents(path);
}

// What --stream codes with where the options vector does not say otherwise:
// the writer's decoded references and decisions by rate.
reelcast::Settings StreamDefaults() {
  reelcast::Settings settings;
  settings.reference = reelcast::ReferenceKind::kDecoded;
  settings.decisions = reelcast::Decisions::kRateDistortion;
  return settings;
}

class StreamFlag : public Workspace,
                   public testing::WithParamInterface<std::tuple<OptionCase, int>> {};

// --stream codes the frames as they come, in the writer's pattern, from a
// pipe, a raw file or PPM files alike, on any number of threads; with the
// plug-in's decisions and references, where the writer's pattern is the
// one the count picks (1, 4, 7, ... frames), the stream is the plug-in's.
TEST_P(StreamFlag, WritesTheWritersStreamAndThePluginsWhereTheirPatternsAgree) {
  const auto& [optionCase, pictures] = GetParam();
  const Bytes rgb = MakeFrames(kWidth, kHeight, pictures);
  const std::string expected = WriterStream(rgb, kWidth, kHeight, pictures, optionCase.options,
                                            Path("writer.m1v"));
  ASSERT_GT(expected.size(), 8u);
  if (pictures % 3 == 1) {
    EXPECT_TRUE(expected == PluginStream(rgb, kWidth, kHeight, pictures, optionCase.options,
                                         Path("plugin.mpg")))
        << "the writer's stream differs from the plug-in's";
  }

  std::vector<std::string> flags = {"--stream", "--decisions", "classic"};
  if (!optionCase.options.empty()) {
    flags = Joined(flags, {"--options", OptionText(optionCase.options)});
  } else {
    flags = Joined(flags, {"--reference", "original"});
  }
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  const std::vector<std::string> ppms = WriteInputs(rgb, pictures);
  ExpectEveryFormWrites(
      {
          {"pipe", Joined(flags, {"-s", size, "-", Path("out.m1v")}), FromPipe(rgb)},
          {"pipe, three threads", Joined(flags, {"-t", "3", "-s", size, "-", Path("out.m1v")}),
           FromPipe(rgb)},
          {"raw file", Joined(flags, {"-s", size, Path("frames.rgb"), Path("out.m1v")}), {}},
          {"PPM files", Joined(Joined(flags, ppms), {Path("out.m1v")}), {}},
      },
      Path("out.m1v"), expected);
}

INSTANTIATE_TEST_SUITE_P(OptionsAndPictureCounts, StreamFlag,
                         testing::Combine(testing::Values(kOptionCases[0], kOptionCases[2]),
                                          testing::Values(1, 2, 3, 4, 5, 7, 8, 13)),
                         [](const testing::TestParamInfo<std::tuple<OptionCase, int>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param)) + "_pictures";
                         });

class WriterChoices : public Workspace {};

// A pipe is coded without the temporary copy: with no temporary directory
// to copy it to, the encode without --stream fails and --stream does not.
TEST_F(WriterChoices, StreamNeedsNoTemporaryFile) {
  const Bytes rgb = MakeFrames(kWidth, kHeight, 5);
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  ASSERT_EQ(setenv("TMPDIR", Path("missing").c_str(), 1), 0);
  const Outcome copied = Run({"-s", size, "-", Path("copied.m1v")}, FromPipe(rgb));
  const Outcome streamed = Run({"--stream", "-s", size, "-", Path("streamed.m1v")}, FromPipe(rgb));
  unsetenv("TMPDIR");
  EXPECT_EQ(copied.status, 1);
  EXPECT_NE(copied.err.find("cannot make a temporary file"), std::string::npos) << copied.err;
  EXPECT_EQ(streamed.status, 0) << streamed.err;
  EXPECT_TRUE(Contents(Path("streamed.m1v")) ==
              WriterStream(rgb, kWidth, kHeight, 5, {}, Path("writer.m1v"), StreamDefaults()));
}

// --stream's own defaults are the writer's: decoded references and
// decisions by rate, named or not, and a reference named by the options
// vector holds.
TEST_F(WriterChoices, StreamCodesWithTheWritersDefaults) {
  constexpr int kFrames = 7;
  const Bytes rgb = MakeFrames(kWidth, kHeight, kFrames);
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  const reelcast::Settings defaults = StreamDefaults();
  reelcast::Settings original = defaults;
  original.reference = reelcast::ReferenceKind::kOriginal;
  // A scale named alone: the others are still Quality's.
  reelcast::Settings fineB = defaults;
  fineB.qscaleB = 3;
  reelcast::Settings low = defaults;
  low.quality = 20;
  low.qscaleP = 9;
  const struct {
    std::vector<std::string> flags;
    reelcast::Settings base;
  } cases[] = {
      {{}, defaults},
      {{"--decisions", "rd", "--reference", "decoded"}, defaults},
      {{"--qscale-b", "3"}, fineB},
      {{"--quality", "20", "--qscale-p", "9"}, low},
      {{"--options", "1,0,1,0"}, original},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags));
    const Outcome outcome =
        Run(Joined(Joined({"--stream"}, c.flags), {"-s", size, "-", Path("out.m1v")}),
            FromPipe(rgb));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(Contents(Path("out.m1v")) ==
                WriterStream(rgb, kWidth, kHeight, kFrames, {}, Path("writer.m1v"), c.base));
  }
  // The last, with original references, is not the defaults' stream.
  EXPECT_FALSE(Contents(Path("out.m1v")) ==
               WriterStream(rgb, kWidth, kHeight, kFrames, {}, Path("writer.m1v"), defaults));
}

// --stream's decisions by rate start a group with an I picture where the
// movie cuts from one scene to another (its frames sketched from the RGB
// rows as read), and nowhere else; under --decisions classic the cut is
// coded as any frame.
TEST_F(WriterChoices, StreamStartsAGroupAtASceneCut) {
  constexpr int kFrames = 10, kCut = 5;
  const Bytes moving = MakeFrames(kWidth, kHeight, kFrames);
  Bytes rgb(moving.begin(), moving.begin() + static_cast<std::ptrdiff_t>(moving.size() / kFrames * kCut));
  // The second scene: white with a dark bar that moves.
  for (int k = kCut; k < kFrames; ++k) {
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const bool bar = x >= 2 * k && x < 2 * k + 8;
        for (int c = 0; c < 3; ++c) rgb.push_back(bar ? 20 : 240);
      }
    }
  }
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  for (const bool rd : {true, false}) {
    SCOPED_TRACE(rd ? "rd" : "classic");
    const Outcome outcome = Run({"--stream", "--decisions", rd ? "rd" : "classic", "-s", size, "-",
                                 Path("cut.m1v")},
                                FromPipe(rgb));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // Group headers and I pictures: one each for the first scene, and
    // one each for the second under decisions by rate.
    const std::string stream = Contents(Path("cut.m1v"));
    int groups = 0, intra = 0;
    for (std::size_t i = 0; i + 5 < stream.size(); ++i) {
      if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) continue;
      const unsigned char code = static_cast<unsigned char>(stream[i + 3]);
      if (code == 0xB8) ++groups;
      if (code == 0 && ((static_cast<unsigned char>(stream[i + 5]) >> 3) & 7) == 1) ++intra;
    }
    EXPECT_EQ(groups, rd ? 2 : 1);
    EXPECT_EQ(intra, rd ? 2 : 1);
  }
}

// The writer's choices without --stream keep the pattern the count picks:
// kept sizes that are multiples of 16 give the plug-in's stream, whatever
// the count and the repeat count.
TEST_F(WriterChoices, KeptSizesThatAreMultiplesOf16GiveThePluginsStream) {
  for (int pictures : {1, 2, 3, 5, 7, 13}) {
    for (const std::vector<double>& options :
         std::vector<std::vector<double>>{{}, {2, 1, 0, 1, 6, 4, 6, 12}}) {
      SCOPED_TRACE(testing::Message() << pictures << " frames, options " << OptionText(options));
      const Bytes rgb = MakeFrames(64, 48, pictures);
      Write(Path("frames.rgb"), rgb);
      std::vector<std::string> args = {"--keep-size", "-s", "64x48", Path("frames.rgb"),
                                       Path("out.m1v")};
      if (!options.empty()) args = Joined({"--options", OptionText(options)}, args);
      const Outcome outcome = Run(args);
      ASSERT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_TRUE(Contents(Path("out.m1v")) ==
                  PluginStream(rgb, 64, 48, pictures, options, Path("plugin.mpg")))
          << "the stream differs from the plug-in's";
    }
  }
}

// What ffprobe reads of a stream: "width,height,frames".
std::string Probe(const std::string& path) {
  const std::string report = path + ".probe";
  const std::string command =
      "ffprobe -v error -count_frames -select_streams v:0 "
      "-show_entries stream=width,height,nb_read_frames -of csv=p=0 '" +
      path + "' >'" + report + "' 2>&1";
  if (std::system(command.c_str()) != 0) return "ffprobe failed: " + Contents(report);
  std::string text = Contents(report);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

// Kept sizes are the frames' own, as a player reads them; cropped ones the
// multiples of 16 below them. Frames smaller than a macroblock are kept too.
TEST_F(WriterChoices, KeptSizesAreTheFramesOwn) {
  RC_NEED_TOOL(reelcast::test::DecoderAvailable(), "ffmpeg");
  const struct {
    int width, height;
    std::vector<std::string> flags;
    const char* probed;
  } cases[] = {
      {100, 75, {}, "96,64,5"},
      {100, 75, {"--keep-size"}, "100,75,5"},
      {100, 75, {"--keep-size", "--stream"}, "100,75,5"},
      {17, 17, {"--keep-size"}, "17,17,5"},
      {17, 17, {"--stream", "--keep-size", "-t", "4"}, "17,17,5"},
      {8, 6, {"--keep-size"}, "8,6,5"},
      {560, 420, {"--keep-size", "--stream"}, "560,420,5"},
      {48, 32, {"--keep-size"}, "48,32,5"},
      // In a system stream, each frame shown three times.
      {100, 75, {"--keep-size", "--container", "system", "--frame-rate", "10"}, "100,75,15"},
      {17, 17, {"--stream", "--keep-size", "--container", "system", "--frame-rate", "10"},
       "17,17,15"},
  };
  for (const auto& c : cases) {
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    SCOPED_TRACE(size + " " + testing::PrintToString(c.flags));
    const Bytes rgb = MakeFrames(c.width, c.height, 5);
    const Outcome outcome =
        Run(Joined(c.flags, {"-s", size, "-", Path("out.m1v")}), FromPipe(rgb));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(Probe(Path("out.m1v")), c.probed);
  }
}

// What ffprobe reads of a stream's container and timing:
// "format,frame rate,pictures,duration" (the duration in milliseconds,
// rounded; "-" where ffprobe gives none).
std::string ProbeTiming(const std::string& path) {
  const std::string report = path + ".timing";
  const std::string command =
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "format=format_name,duration:stream=r_frame_rate,nb_read_frames -of default=nw=1 '" +
      path + "' >'" + report + "' 2>&1";
  if (std::system(command.c_str()) != 0) return "ffprobe failed: " + Contents(report);
  std::map<std::string, std::string> fields;
  std::istringstream lines(Contents(report));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
  }
  std::string duration = "-";
  if (fields["duration"] != "N/A" && !fields["duration"].empty()) {
    duration = std::to_string(std::lround(1000 * std::stod(fields["duration"])));
  }
  return fields["format_name"] + "," + fields["r_frame_rate"] + "," + fields["nb_read_frames"] +
         "," + duration;
}

// The first four bytes of a file, as hex: a system stream begins with a
// pack start code (000001ba), the bare video stream with a sequence header
// (000001b3).
std::string StartCode(const std::string& path) {
  const std::string bytes = Contents(path).substr(0, 4);
  std::string hex;
  for (unsigned char c : bytes) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  return hex;
}

// The pictures ffmpeg decodes of a stream, in the order they are shown,
// with the times (seconds) it shows them at, as far as ffprobe tells.
struct Decoded {
  std::vector<Bytes> pictures;  // RGB24 rows
  std::vector<double> times;
};

Decoded Decode(const std::string& path, int width, int height) {
  Decoded decoded;
  const std::string raw = path + ".rgb";
  const std::string times = path + ".times";
  const std::string command =
      "ffmpeg -v error -i '" + path + "' -vsync passthrough -f rawvideo -pix_fmt rgb24 -y '" +
      raw + "' && ffprobe -v error -select_streams v:0 -show_entries "
      "frame=best_effort_timestamp_time -of default=nw=1:nk=1 '" +
      path + "' >'" + times + "'";
  const int status = std::system(command.c_str());
  const std::string samples = Contents(raw);
  std::istringstream lines(Contents(times));
  fs::remove(raw);
  fs::remove(times);
  if (status != 0) {
    ADD_FAILURE() << "ffmpeg could not decode " << path;
    return decoded;
  }
  const std::size_t bytes = static_cast<std::size_t>(width) * height * 3;
  for (std::size_t at = 0; at + bytes <= samples.size(); at += bytes) {
    decoded.pictures.emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                  samples.begin() + static_cast<std::ptrdiff_t>(at + bytes));
  }
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line != "N/A") decoded.times.push_back(std::stod(line));
  }
  return decoded;
}

// The frame of `frames` (RGB24, width x height, cropped to the decoded
// size) that picture is nearest to.
int NearestFrame(const Bytes& picture, const Bytes& frames, int width, int height,
                 int decodedWidth, int decodedHeight) {
  const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 3;
  const int count = static_cast<int>(frames.size() / frameBytes);
  int nearest = -1;
  long long best = 0;
  for (int k = 0; k < count; ++k) {
    long long distance = 0;
    for (int y = 0; y < decodedHeight; ++y) {
      for (int x = 0; x < decodedWidth * 3; ++x) {
        const int d = picture[static_cast<std::size_t>(y) * decodedWidth * 3 + x] -
                      frames[frameBytes * k + static_cast<std::size_t>(y) * width * 3 + x];
        distance += d * d;
      }
    }
    if (nearest < 0 || distance < best) {
      nearest = k;
      best = distance;
    }
  }
  return nearest;
}

// The output's name chooses its container as the writer chooses it: the
// bare stream for .m1v (the plug-in's bytes at the default rate), a system
// stream for any other name; --container overrides the name. -r is the
// frame rate, as ffmpeg users type it, and --repeat the repeat count:
// ffprobe reads the duration of the frames at their rate, slower rates
// coded at a faster picture rate with repeats. 7 frames: whole-input and
// --stream patterns agree, so both give the same stream.
TEST_F(WriterChoices, TheNameChoosesTheContainerAndRIsTheFrameRate) {
  RC_NEED_TOOL(reelcast::test::DecoderAvailable(), "ffmpeg");
  constexpr int kFrames = 7;
  const Bytes rgb = MakeFrames(kWidth, kHeight, kFrames);
  Write(Path("frames.rgb"), rgb);
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  const char* const kSystem = "000001ba";
  const char* const kBare = "000001b3";
  const struct {
    std::vector<std::string> flags;
    const char* output;
    const char* start;   // the first bytes
    const char* probed;  // format, picture rate, pictures (repeats included), duration in ms
    // The bare stream of the plug-in for these options; none where the
    // stream is not the plug-in's.
    std::optional<std::vector<double>> plugin;
    double frameRate;  // the frames' own rate, for their times; 0: not checked
  } cases[] = {
      {{}, "out.mpg", kSystem, "mpeg,30/1,7,233", std::nullopt, 30},
      {{}, "OUT.MPEG", kSystem, "mpeg,30/1,7,233", std::nullopt, 0},
      {{}, "out", kSystem, "mpeg,30/1,7,233", std::nullopt, 0},
      {{}, "out.mp4", kSystem, "mpeg,30/1,7,233", std::nullopt, 0},
      {{}, "out.m1v", kBare, "mpegvideo,30/1,7,", std::vector<double>{}, 0},
      {{}, "OUT.M1V", kBare, "mpegvideo,30/1,7,", std::vector<double>{}, 0},
      {{"--options", "1,2,0,1,6"}, "out.m1v", kBare, "mpegvideo,30/1,7,",
       std::vector<double>{1, 2, 0, 1, 6}, 0},
      {{"--container", "video"}, "out.mpg", kBare, "mpegvideo,30/1,7,", std::vector<double>{},
       0},
      {{"--container", "auto"}, "out.m1v", kBare, "mpegvideo,30/1,7,", std::vector<double>{}, 0},
      {{"--container", "auto"}, "out.mpg", kSystem, "mpeg,30/1,7,233", std::nullopt, 0},
      {{"--container", "system"}, "out.m1v", kSystem, "mpeg,30/1,7,233", std::nullopt, 0},
      {{"--stream"}, "out.mpg", kSystem, "mpeg,30/1,7,233", std::nullopt, 0},
      {{"-r", "25"}, "out.mpg", kSystem, "mpeg,25/1,7,280", std::nullopt, 25},
      // 10 frames a second: each frame shown for three pictures at 30, at
      // its own time; not 10 repetitions of the movie.
      {{"-r", "10"}, "out.mpg", kSystem, "mpeg,30/1,21,700", std::nullopt, 10},
      {{"-r10", "--stream"}, "out.mpg", kSystem, "mpeg,30/1,21,700", std::nullopt, 10},
      {{"--frame-rate=10"}, "out.mpg", kSystem, "mpeg,30/1,21,700", std::nullopt, 0},
      {{"-r", "29.97"}, "out.mpg", kSystem, "mpeg,30000/1001,7,234", std::nullopt, 0},
      {{"-r", "30000/1001"}, "out.mpg", kSystem, "mpeg,30000/1001,7,234", std::nullopt,
       30000.0 / 1001},
      {{"-r", "24"}, "out.m1v", kBare, "mpegvideo,24/1,7,", std::nullopt, 0},
      {{"-r", "30"}, "out.m1v", kBare, "mpegvideo,30/1,7,", std::vector<double>{}, 0},
      // The movie twice in a row.
      {{"--repeat", "2"}, "out.mpg", kSystem, "mpeg,30/1,14,467", std::nullopt, 0},
      {{"--repeat", "2", "-r", "10"}, "out.mpg", kSystem, "mpeg,30/1,42,1400", std::nullopt, 0},
      {{"--repeat", "2"}, "out.m1v", kBare, "mpegvideo,30/1,14,", std::vector<double>{2}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " " + testing::PrintToString(c.flags));
    const Outcome outcome =
        Run(Joined(c.flags, {"-s", size, Path("frames.rgb"), Path(c.output)}));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(StartCode(Path(c.output)), c.start);
    std::string probed = ProbeTiming(Path(c.output));
    // A bare stream has no duration players can trust: it is not compared.
    if (probed.rfind("mpegvideo,", 0) == 0) probed = probed.substr(0, probed.rfind(',') + 1);
    EXPECT_EQ(probed, c.probed);
    if (c.plugin) {
      EXPECT_TRUE(Contents(Path(c.output)) ==
                  PluginStream(rgb, kWidth, kHeight, kFrames, *c.plugin, Path("plugin.mpg")))
          << "the stream differs from the plug-in's";
    }
    if (c.frameRate > 0) {
      // Every picture shows the frame of its time, whatever the pictures
      // the rate is coded with.
      const Decoded decoded = Decode(Path(c.output), 64, 48);
      ASSERT_FALSE(decoded.pictures.empty());
      ASSERT_EQ(decoded.times.size(), decoded.pictures.size());
      std::vector<int> shown;
      for (std::size_t i = 0; i < decoded.pictures.size(); ++i) {
        const int frame = NearestFrame(decoded.pictures[i], rgb, kWidth, kHeight, 64, 48);
        const double time = decoded.times[i] - decoded.times[0];
        // The times are given to the microsecond; pictures are at least
        // 1/60 s apart.
        EXPECT_EQ(frame, static_cast<int>(std::floor((time + 1e-3) * c.frameRate)))
            << "picture " << i << " at " << time << " s";
        if (shown.empty() || shown.back() != frame) shown.push_back(frame);
      }
      EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    }
    fs::remove(Path(c.output));
  }
}

// ---- The command line -----------------------------------------------------------

// The command line of args after the program's name.
reelcast::cli::Command Parsed(const std::vector<const char*>& args) {
  std::vector<const char*> argv = {"reelcast-encode"};
  argv.insert(argv.end(), args.begin(), args.end());
  return reelcast::cli::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, NamedFlagsSetTheirPositionOfTheOptionsVector) {
  const struct {
    std::vector<const char*> args;
    std::vector<double> vector;
  } cases[] = {
      {{"-s", "64x48", "in", "out"}, {}},
      {{"--options", "1,2,0,0,10,8,10,25", "in.ppm", "out"}, {1, 2, 0, 0, 10, 8, 10, 25}},
      {{"--options", "2 -1  1.5,", "in.ppm", "out"}, {2, -1, 1.5}},
      {{"--options", "", "in.ppm", "out"}, {}},
      // Overrides, before or after the vector; later positions fill the
      // ones before them with their defaults.
      {{"--options", "1,2,0,0,10,8,10,25", "--psearch", "logarithmic", "in.ppm", "out"},
       {1, 0, 0, 0, 10, 8, 10, 25}},
      {{"--psearch", "EXHAUSTIVE", "--options", "3,1", "in.ppm", "out"}, {3, 2}},
      {{"--qscale-b", "20", "in.ppm", "out"}, {1, 0, 1, 0, 10, 8, 10, 20}},
      {{"--bsearch=simple", "in.ppm", "out"}, {1, 0, 0}},
      {{"--reference", "decoded", "--repeat=3", "in.ppm", "out"}, {3, 0, 1, 1}},
      {{"--range", "0", "--qscale-i", "31", "--qscale-p", "1", "in.ppm", "out"},
       {1, 0, 1, 0, 0, 31, 1}},
      {{"--options", "1,1,1,1,1,1,1,1,9,9", "--repeat", "2", "in.ppm", "out"},
       {2, 1, 1, 1, 1, 1, 1, 1, 9, 9}},
      {{"--psearch", "subsample", "--psearch", "exhaustive", "in.ppm", "out"}, {1, 2}},
      // -r is the frame rate: the vector stays as it is.
      {{"-r", "10", "in.ppm", "out"}, {}},
      {{"--options", "2,1", "-r3", "in.ppm", "out"}, {2, 1}},
      // Values that mean nothing past the repeat count are the plug-in's to
      // read (NaN counts as 0 there).
      {{"--options", "1,nan,inf", "in.ppm", "out"}, {1, NAN, INFINITY}},
      // --stream fills the reference's position with decoded pictures, and
      // leaves one that is given as it is.
      {{"--stream", "--qscale-i", "4", "in.ppm", "out"}, {1, 0, 1, 1, 10, 4}},
      {{"--stream", "--options", "1,0,1,0", "--range", "3", "in.ppm", "out"}, {1, 0, 1, 0, 3}},
      {{"--stream", "--reference", "original", "in.ppm", "out"}, {1, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
    const reelcast::cli::Command command = Parsed(c.args);
    ASSERT_EQ(command.options.size(), c.vector.size());
    for (std::size_t k = 0; k < c.vector.size(); ++k) {
      if (std::isnan(c.vector[k])) {
        EXPECT_TRUE(std::isnan(command.options[k])) << k;
      } else {
        EXPECT_EQ(command.options[k], c.vector[k]) << k;
      }
    }
  }
}

TEST(CommandLine, WritersChoices) {
  using reelcast::Container;
  const struct {
    std::vector<const char*> args;
    Container container;
    double frameRate;
    bool keepSize, stream, usesWriter;
  } cases[] = {
      // By the name, as the writer chooses: bare for .m1v, a system stream
      // for any other name.
      {{"in.ppm", "out.mpg"}, Container::kSystem, 30, false, false, true},
      {{"in.ppm", "out"}, Container::kSystem, 30, false, false, true},
      {{"in.ppm", "out.m1v"}, Container::kElementary, 30, false, false, false},
      {{"in.ppm", "A.M1v"}, Container::kElementary, 30, false, false, false},
      {{"in.ppm", "out.m1v.mpg"}, Container::kSystem, 30, false, false, true},
      {{"--container", "video", "--frame-rate", "30", "in.ppm", "out.mpg"},
       Container::kElementary, 30, false, false, false},
      {{"--container=system", "in.ppm", "out.m1v"}, Container::kSystem, 30, false, false, true},
      {{"--container", "auto", "in.ppm", "out.mpg"}, Container::kSystem, 30, false, false, true},
      {{"--container", "AUTO", "in.ppm", "Out.MPEG"}, Container::kSystem, 30, false, false, true},
      {{"--container", "auto", "in.ppm", "out.m1v"}, Container::kElementary, 30, false, false,
       false},
      {{"--container", "auto", "in.ppm", "out"}, Container::kSystem, 30, false, false, true},
      {{"--container", "video", "in.ppm", "out"}, Container::kElementary, 30, false, false,
       false},
      // -r and --frame-rate: the frame rate, a number or a fraction.
      {{"-r", "10", "in.ppm", "out.m1v"}, Container::kElementary, 10, false, false, true},
      {{"-r25", "in.ppm", "out.m1v"}, Container::kElementary, 25, false, false, true},
      {{"-r", "30000/1001", "in.ppm", "out.m1v"}, Container::kElementary, 30000.0 / 1001, false,
       false, true},
      {{"--frame-rate", "10", "in.ppm", "out"}, Container::kSystem, 10, false, false, true},
      {{"--frame-rate=29.97", "in.ppm", "out.m1v"}, Container::kElementary, 29.97, false, false,
       true},
      {{"--frame-rate", "0.5", "in.ppm", "out"}, Container::kSystem, 0.5, false, false, true},
      {{"--frame-rate", "6e1", "in.ppm", "out"}, Container::kSystem, 60, false, false, true},
      {{"--frame-rate", "1/2", "in.ppm", "out"}, Container::kSystem, 0.5, false, false, true},
      {{"--keep-size", "in.ppm", "out.m1v"}, Container::kElementary, 30, true, false, true},
      {{"--stream", "--repeat", "1", "in.ppm", "out.m1v"}, Container::kElementary, 30, false,
       true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
    const reelcast::cli::Command command = Parsed(c.args);
    EXPECT_EQ(command.container, c.container);
    EXPECT_EQ(command.frameRate, c.frameRate);
    EXPECT_EQ(command.keepSize, c.keepSize);
    EXPECT_EQ(command.stream, c.stream);
    EXPECT_EQ(command.UsesWriter(), c.usesWriter);
  }
  // Frame rates that are not numbers above 0.
  for (const char* flag : {"--frame-rate", "-r"}) {
    for (const char* rate : {"0", "-25", "25fps", "inf", "nan", "", "-0", "1/0", "0/1", "30/",
                             "/2", "30000/1001/2", "1e308/1e-308", "ntsc"}) {
      const char* argv[] = {"reelcast-encode", flag, rate, "in.ppm", "out"};
      std::string message;
      try {
        reelcast::cli::ParseCommandLine(5, argv);
      } catch (const reelcast::cli::UsageError& error) {
        message = error.what();
      }
      EXPECT_EQ(message, std::string(flag) + " needs a number of frames a second above 0, not '" +
                             rate + "'");
    }
    // Numbers the writer refuses, with the writer's own message.
    for (const char* rate : {"60.5", "1e3", "120/1"}) {
      const char* argv[] = {"reelcast-encode", flag, rate, "in.ppm", "out"};
      std::string message;
      try {
        reelcast::cli::ParseCommandLine(5, argv);
      } catch (const reelcast::cli::UsageError& error) {
        message = error.what();
      }
      EXPECT_EQ(message, std::string(flag) + " " + rate +
                             ": FrameRate cannot be above 60: MPEG-1 shows at most 60 pictures a "
                             "second.");
    }
  }
}

// The plug-in's decisions by default, the writer's with --stream; either
// named by --decisions. Decisions by rate are the writer's, never the
// plug-in's stream.
TEST(CommandLine, DecisionsAreClassicUnlessStreamedOrNamed) {
  using reelcast::Decisions;
  const struct {
    std::vector<const char*> args;
    Decisions decisions;
    bool usesWriter;
  } cases[] = {
      {{"in.ppm", "out.m1v"}, Decisions::kClassic, false},
      {{"--stream", "in.ppm", "out.m1v"}, Decisions::kRateDistortion, true},
      {{"--decisions", "rd", "in.ppm", "out.m1v"}, Decisions::kRateDistortion, true},
      {{"--decisions=CLASSIC", "in.ppm", "out.m1v"}, Decisions::kClassic, false},
      {{"--stream", "--decisions", "classic", "in.ppm", "out.m1v"}, Decisions::kClassic, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
    const reelcast::cli::Command command = Parsed(c.args);
    EXPECT_EQ(command.decisions, c.decisions);
    EXPECT_EQ(command.UsesWriter(), c.usesWriter);
  }
  std::string message;
  try {
    Parsed({"--decisions", "fast", "in.ppm", "out"});
  } catch (const reelcast::cli::UsageError& error) {
    message = error.what();
  }
  EXPECT_EQ(message, "--decisions needs one of rd, classic, not 'fast'");
}

TEST(CommandLine, InputsOutputAndFrameSize) {
  const char* raw[] = {"reelcast-encode", "-q", "--size=640x480", "-", "out.mpg"};
  const reelcast::cli::Command r = reelcast::cli::ParseCommandLine(5, raw);
  EXPECT_TRUE(r.raw);
  EXPECT_TRUE(r.quiet);
  EXPECT_EQ(r.width, 640);
  EXPECT_EQ(r.height, 480);
  EXPECT_EQ(r.inputs, std::vector<std::string>{"-"});
  EXPECT_EQ(r.output, "out.mpg");

  const char* ppm[] = {"reelcast-encode", "a.ppm", "b.ppm", "--", "-odd.ppm", "clip"};
  const reelcast::cli::Command p = reelcast::cli::ParseCommandLine(6, ppm);
  EXPECT_FALSE(p.raw);
  EXPECT_EQ(p.inputs, (std::vector<std::string>{"a.ppm", "b.ppm", "-odd.ppm"}));
  EXPECT_EQ(p.output, "clip");  // used as given: no extension is added
}

// ---- Refusals -------------------------------------------------------------------

using Setup = std::pair<std::vector<std::string>, Stdin>;

struct RefusalCase {
  const char* what;
  // Makes the input files in dir and returns the arguments and standard input.
  std::function<Setup(const std::string& dir)> setup;
  int status;
  const char* message;  // part of the text on standard error
};

Setup Command(std::vector<std::string> args, Stdin in = {}) { return {std::move(args), in}; }

std::string Ppm(int width, int height, int maxval = 255, const char* magic = "P6") {
  const std::size_t bytes = static_cast<std::size_t>(width * height * (maxval > 255 ? 6 : 3));
  return std::string(magic) + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n" +
         std::to_string(maxval) + "\n" + std::string(bytes, 'x');
}

// 16 x 16 frames are 768 bytes.
const RefusalCase kRefusals[] = {
    // The command line: exit status 2.
    {"no arguments", [](const std::string&) { return Command({}); }, 2,
     "no input and no output file given"},
    {"no output",
     [](const std::string& d) {
       return Command({"-s", "16x16", d + "/in"});
     },
     2, "no output file given"},
    {"unknown flag",
     [](const std::string& d) {
       return Command({"--fast", "-s", "16x16", "-", d + "/out.mpg"});
     },
     2, "unknown option '--fast'"},
    {"size without height",
     [](const std::string& d) {
       return Command({"-s", "640", "-", d + "/out.mpg"});
     },
     2, "-s needs the frame size as WIDTHxHEIGHT"},
    {"frames too small",
     [](const std::string& d) {
       return Command({"-s", "15x64", "-", d + "/out.mpg"});
     },
     2, "cannot encode 15x64 frames: Movie is too small."},
    {"unknown P search",
     [](const std::string& d) {
       return Command({"--psearch", "quick", "-s", "16x16", "-", d + "/out.mpg"});
     },
     2, "--psearch needs one of subsample, exhaustive, logarithmic, not 'quick'"},
    {"quantizer scale 0",
     [](const std::string& d) {
       return Command({"--qscale-i", "0", "-s", "16x16", "-", d + "/out.mpg"});
     },
     2, "--qscale-i needs a whole number from 1 to 31, not '0'"},
    {"no threads",
     [](const std::string& d) {
       return Command({"--threads", "0", "-s", "16x16", "-", d + "/out.mpg"});
     },
     2, "--threads needs a whole number from 1 to 256, not '0'"},
    {"flag without its value",
     [](const std::string&) {
       return Command({"-s", "16x16", "in", "out", "--range"});
     },
     2, "--range needs a value"},
    {"options that are not numbers",
     [](const std::string& d) {
       return Command({"--options", "1,x", "-s", "16x16", "-", d + "/out.mpg"});
     },
     2, "--options needs numbers separated by commas, not 'x'"},
    {"standard output",
     [](const std::string&) {
       return Command({"-s", "16x16", "-", "-"});
     },
     2, "cannot go to standard output"},
    {"two raw inputs",
     [](const std::string& d) {
       return Command({"-s", "16x16", "a", "b", d + "/out.mpg"});
     },
     2, "raw input (-s) is one file or -"},
    {"standard input without a size",
     [](const std::string& d) {
       return Command({"-", d + "/out.mpg"});
     },
     2, "standard input needs -s WIDTHxHEIGHT"},
    {"a PPM frame as the output",
     [](const std::string& d) {
       return Command({d + "/a.ppm", d + "/b.ppm"});
     },
     2, "looks like an input frame"},
    // The input and the output: exit status 1.
    // Complete frames before an incomplete one are encoded (see
    // IncompleteLastFrame); without one there is nothing to encode.
    {"a first frame that is not complete in a file",
     [](const std::string& d) {
       Write(d + "/in.rgb", Bytes(700));
       return Command({"-s", "16x16", d + "/in.rgb", d + "/out.mpg"});
     },
     1, "in.rgb: ends in the middle of its first frame: 700 of the 768 bytes of a frame of 16x16 "
        "pixels"},
    {"a first frame that is not complete on a pipe",
     [](const std::string& d) {
       return Command({"-s", "16x16", "-", d + "/out.mpg"}, FromPipe(Bytes(767)));
     },
     1, "standard input: ends in the middle of its first frame: 767 of the 768 bytes"},
    {"stream from a pipe whose first frame is not complete",
     [](const std::string& d) {
       return Command({"--stream", "-s", "16x16", "-", d + "/out.mpg"}, FromPipe(Bytes(767)));
     },
     1, "standard input: ends in the middle of its first frame: 767 of the 768 bytes"},
    {"an empty pipe",
     [](const std::string& d) {
       return Command({"-s", "16x16", "-", d + "/out.mpg"}, FromPipe({}));
     },
     1, "standard input: holds no frames"},
    {"a missing input file",
     [](const std::string& d) {
       return Command({"-s", "16x16", d + "/none.rgb", d + "/out.mpg"});
     },
     1, "none.rgb: cannot open: No such file or directory"},
    {"an output directory that does not exist",
     [](const std::string& d) {
       Write(d + "/in.rgb", Bytes(768));
       return Command({"-s", "16x16", d + "/in.rgb", d + "/no/out.mpg"});
     },
     1, "reelcast-encode: Could not open output file. "},
    {"a 16-bit PPM file",
     [](const std::string& d) {
       Write(d + "/a.ppm", Ppm(16, 16, 65535));
       return Command({d + "/a.ppm", d + "/out.mpg"});
     },
     1, "a.ppm: has maxval 65535; only 8-bit PPM files (maxval 255) are read"},
    {"a plain PPM file",
     [](const std::string& d) {
       Write(d + "/a.ppm", Ppm(16, 16, 255, "P3"));
       return Command({d + "/a.ppm", d + "/out.mpg"});
     },
     1, "a.ppm: is not a binary PPM file (P6)"},
    {"PPM files of different sizes",
     [](const std::string& d) {
       Write(d + "/a.ppm", Ppm(16, 16));
       Write(d + "/b.ppm", Ppm(32, 16));
       return Command({d + "/a.ppm", d + "/b.ppm", d + "/out.mpg"});
     },
     1, "b.ppm: is 32x16 pixels, but "},
    {"a PPM file that ends early",
     [](const std::string& d) {
       Write(d + "/a.ppm", Ppm(16, 16).substr(0, 100));
       return Command({d + "/a.ppm", d + "/out.mpg"});
     },
     1, "a.ppm: ends inside its image (87 of 768 bytes)"},
    {"a PPM file with two images",
     [](const std::string& d) {
       Write(d + "/a.ppm", Ppm(16, 16) + Ppm(16, 16));
       return Command({d + "/a.ppm", d + "/out.mpg"});
     },
     1, "a.ppm: holds more than one image"},
    // The writer's choices.
    {"frame rate 0",
     [](const std::string& d) {
       return Command({"--frame-rate", "0", "-s", "16x16", "-", d + "/out.mpg"});
     },
     2, "--frame-rate needs a number of frames a second above 0, not '0'"},
    {"unknown container",
     [](const std::string& d) {
       return Command({"--container", "mp4", "-s", "16x16", "-", d + "/out.mpg"});
     },
     2, "--container needs one of system, video, auto, not 'mp4'"},
    {"keep-size with a value",
     [](const std::string& d) {
       return Command({"--keep-size=yes", "-s", "16x16", "-", d + "/out.mpg"});
     },
     2, "--keep-size takes no value"},
    {"stream with a value",
     [](const std::string& d) {
       return Command({"--stream=1", "-s", "16x16", "-", d + "/out.mpg"});
     },
     2, "--stream takes no value"},
    {"stream with a repeat count",
     [](const std::string& d) {
       return Command({"--stream", "--repeat", "2", "-s", "16x16", "-", d + "/out.mpg"},
                      FromPipe(Bytes(768)));
     },
     2, "--stream codes each frame once, as it is read: it cannot repeat the movie"},
    {"stream with a repeat count in the vector",
     [](const std::string& d) {
       Write(d + "/a.ppm", Ppm(16, 16));
       return Command({"--options", "2.5,1", "--stream", d + "/a.ppm", d + "/out.mpg"});
     },
     2, "--stream codes each frame once, as it is read: it cannot repeat the movie"},
    // A repeat count that is not a number is the command line's mistake,
    // whether the frames are coded as they come or after the whole input.
    {"options nan",
     [](const std::string& d) {
       return Command({"--options", "nan", "-s", "16x16", "-", d + "/out.mpg"},
                      FromPipe(Bytes(768)));
     },
     2, "--options: The repeat count (option index 0) must be a finite number."},
    {"options inf",
     [](const std::string& d) {
       return Command({"--options", "inf,1", "-s", "16x16", "-", d + "/out.m1v"},
                      FromPipe(Bytes(768)));
     },
     2, "--options: The repeat count (option index 0) must be a finite number."},
    {"stream with options nan",
     [](const std::string& d) {
       return Command({"--stream", "--options", "nan", "-s", "16x16", "-", d + "/out.mpg"},
                      FromPipe(Bytes(768)));
     },
     2, "--options: The repeat count (option index 0) must be a finite number."},
    {"stream with options inf",
     [](const std::string& d) {
       return Command({"--stream", "--options", "inf", "-s", "16x16", "-", d + "/out.mpg"},
                      FromPipe(Bytes(768)));
     },
     2, "--options: The repeat count (option index 0) must be a finite number."},
    {"stream with options -inf",
     [](const std::string& d) {
       Write(d + "/a.ppm", Ppm(16, 16));
       return Command({"--stream", "--options", "-inf", d + "/a.ppm", d + "/out.mpg"});
     },
     2, "--options: The repeat count (option index 0) must be a finite number."},
    {"options nan on PPM files",
     [](const std::string& d) {
       Write(d + "/a.ppm", Ppm(16, 16));
       return Command({"--options", "NaN,2", d + "/a.ppm", d + "/out.m1v"});
     },
     2, "--options: The repeat count (option index 0) must be a finite number."},
    {"kept frames too wide",
     [](const std::string& d) {
       return Command({"--keep-size", "-s", "4096x16", "-", d + "/out.mpg"});
     },
     2, "cannot encode 4096x16 frames: Movie frames must be at most 4095 pixels wide and high."},
    {"streamed frames too small",
     [](const std::string& d) {
       return Command({"--stream", "-s", "16x15", "-", d + "/out.mpg"});
     },
     2, "cannot encode 16x15 frames: Movie is too small."},
    {"stream from an empty pipe",
     [](const std::string& d) {
       return Command({"--stream", "-s", "16x16", "-", d + "/out.mpg"}, FromPipe({}));
     },
     1, "standard input: holds no frames"},
    {"kept PPM frames too large",
     [](const std::string& d) {
       Write(d + "/a.ppm", Ppm(16, 4096));
       return Command({"--keep-size", d + "/a.ppm", d + "/out.mpg"});
     },
     1, "cannot encode 16x4096 frames: Movie frames must be at most 4095"},
    {"PPM frames too small",
     [](const std::string& d) {
       Write(d + "/a.ppm", Ppm(16, 8));
       return Command({d + "/a.ppm", d + "/out.mpg"});
     },
     1, "cannot encode 16x8 frames: Movie is too small."},
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.what; }

// A test name made of a case's description.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p) {
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

class Refusals : public Workspace, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, ExitWithTheirStatusAndMessageAndWriteNoFile) {
  const RefusalCase& c = GetParam();
  const auto [args, in] = c.setup(dir_);
  const Outcome outcome = Run(args, in);
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.err.rfind("reelcast-encode: ", 0), 0u) << outcome.err;
  EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
  if (c.status == 2) {
    EXPECT_NE(outcome.err.find("Try 'reelcast-encode --help'"), std::string::npos);
  }
  // No output, nor the stream begun beside it.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(name.rfind("out.", 0), 0u) << entry.path();
    EXPECT_NE(name.rfind(".out.", 0), 0u) << entry.path();
  }
  EXPECT_EQ(outcome.out, "");
}

INSTANTIATE_TEST_SUITE_P(CommandLinesAndInputs, Refusals, testing::ValuesIn(kRefusals),
                         CaseName<RefusalCase>);

// Every entry under dir: a file's bytes, a symbolic link's target.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().string();
    if (e.is_symlink()) {
      entries[name] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      entries[name] = "directory";
    } else {
      entries[name] = Contents(name);
    }
  }
  return entries;
}

struct SameFileCase {
  const char* what;
  // Makes the files in dir (frames.rgb holds raw frames) and returns the
  // arguments and standard input.
  std::function<Setup(const std::string& dir)> setup;
  const char* message;  // part of the text on standard error
};

// 16 x 16 frames.
const SameFileCase kSameFiles[] = {
    {"the same name",
     [](const std::string& d) {
       return Command({"-s", "16x16", d + "/frames.rgb", d + "/frames.rgb"});
     },
     "frames.rgb is the same file as the input "},
    {"another path to it",
     [](const std::string& d) {
       fs::create_directory(d + "/sub");
       return Command({"-s", "16x16", d + "/frames.rgb", d + "/sub/.././frames.rgb"});
     },
     "is the same file as the input "},
    {"a hard link to it as the output",
     [](const std::string& d) {
       fs::create_hard_link(d + "/frames.rgb", d + "/out.mpg");
       return Command({"-s", "16x16", d + "/frames.rgb", d + "/out.mpg"});
     },
     "out.mpg is the same file as the input "},
    {"a symbolic link to it as the output",
     [](const std::string& d) {
       fs::create_symlink("frames.rgb", d + "/out.mpg");
       return Command({"-s", "16x16", d + "/frames.rgb", d + "/out.mpg"});
     },
     "out.mpg is the same file as the input "},
    {"a symbolic link to the output as the input",
     [](const std::string& d) {
       fs::create_symlink("frames.rgb", d + "/in.rgb");
       return Command({"-s", "16x16", d + "/in.rgb", d + "/frames.rgb"});
     },
     "in.rgb, which the stream would replace: name another output file"},
    {"standard input redirected from the output",
     [](const std::string& d) {
       return Command({"--repeat", "2", "-s", "16x16", "-", d + "/frames.rgb"},
                      FromFile(d + "/frames.rgb"));
     },
     "frames.rgb is the same file as standard input, which the stream would replace"},
    // Every frame of a list is looked at, not only the first.
    {"a hard link to a PPM frame of a list",
     [](const std::string& d) {
       for (const char* name : {"/a.ppm", "/b.ppm", "/c.ppm"}) Write(d + name, Ppm(16, 16));
       fs::create_hard_link(d + "/b.ppm", d + "/clip");
       return Command({d + "/a.ppm", d + "/b.ppm", d + "/c.ppm", d + "/clip"});
     },
     "clip is the same file as the input "},
    {"a symbolic link to the last PPM frame",
     [](const std::string& d) {
       for (const char* name : {"/a.ppm", "/b.ppm"}) Write(d + name, Ppm(16, 16));
       fs::create_symlink(d + "/b.ppm", d + "/clip.mpg");
       return Command({d + "/a.ppm", d + "/b.ppm", d + "/clip.mpg"});
     },
     "b.ppm, which the stream would replace"},
    // Frames coded as they are read are checked as well: the output would
    // replace the input while it is still being read.
    {"the same name, coded as it comes",
     [](const std::string& d) {
       return Command({"--stream", "-s", "16x16", d + "/frames.rgb", d + "/frames.rgb"});
     },
     "frames.rgb is the same file as the input "},
    {"the same name, coded as it comes into a bare stream",
     [](const std::string& d) {
       fs::rename(d + "/frames.rgb", d + "/frames.m1v");
       return Command({"-s", "16x16", "--stream", d + "/frames.m1v", d + "/frames.m1v"});
     },
     "frames.m1v is the same file as the input "},
    {"a symbolic link to it as the output, coded as it comes",
     [](const std::string& d) {
       fs::create_symlink("frames.rgb", d + "/out.mpg");
       return Command({"--stream", "-s", "16x16", d + "/frames.rgb", d + "/out.mpg"});
     },
     "out.mpg is the same file as the input "},
    {"standard input redirected from the output, coded as it comes",
     [](const std::string& d) {
       return Command({"--stream", "-s", "16x16", "-", d + "/frames.rgb"},
                      FromFile(d + "/frames.rgb"));
     },
     "frames.rgb is the same file as standard input, which the stream would replace"},
    {"a hard link to a PPM frame of a list, coded as it comes",
     [](const std::string& d) {
       for (const char* name : {"/a.ppm", "/b.ppm"}) Write(d + name, Ppm(16, 16));
       fs::create_hard_link(d + "/a.ppm", d + "/clip.mpg");
       return Command({"--stream", d + "/a.ppm", d + "/b.ppm", d + "/clip.mpg"});
     },
     "clip.mpg is the same file as the input "},
};

void PrintTo(const SameFileCase& c, std::ostream* os) { *os << c.what; }

class OutputIsAnInput : public Workspace, public testing::WithParamInterface<SameFileCase> {};

TEST_P(OutputIsAnInput, IsRefusedAndEveryFileStaysAsItWas) {
  const SameFileCase& c = GetParam();
  Write(Path("frames.rgb"), MakeFrames(16, 16, 4));
  const auto [args, in] = c.setup(dir_);
  const std::map<std::string, std::string> before = Snapshot(dir_);
  const Outcome outcome = Run(args, in);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err.rfind("reelcast-encode: the output ", 0), 0u) << outcome.err;
  EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
  // Nothing is written, replaced or left behind.
  EXPECT_TRUE(Snapshot(dir_) == before);
}

INSTANTIATE_TEST_SUITE_P(NamesAndLinks, OutputIsAnInput, testing::ValuesIn(kSameFiles),
                         CaseName<SameFileCase>);

// The check is on the file, not on names or bytes: a copy of the input is
// replaced by the stream.
TEST_F(Workspace, ACopyOfTheInputIsReplacedByTheStream) {
  const Bytes rgb = MakeFrames(16, 16, 4);
  Write(Path("frames.rgb"), rgb);
  Write(Path("copy.rgb"), rgb);
  const std::string expected = PluginStream(rgb, 16, 16, 4, {}, Path("plugin.mpg"));
  const Outcome outcome =
      Run({"--container", "video", "-s", "16x16", Path("frames.rgb"), Path("copy.rgb")});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(Contents(Path("copy.rgb")) == expected);
  EXPECT_TRUE(Contents(Path("frames.rgb")) == std::string(rgb.begin(), rgb.end()));
}

// Raw input that ends in the middle of a frame: the complete frames before
// it are the movie, written as if the input had ended with them, exit
// status 0, and a warning says what was left out. From a file, a pipe and
// standard input redirected from a file; coded after the whole input or as
// it comes; in either container.
class IncompleteLastFrame : public Workspace {};

TEST_F(IncompleteLastFrame, KeepsTheCompleteFramesAndSaysSo) {
  constexpr int kComplete = 4;
  constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 3;
  const Bytes complete = MakeFrames(kWidth, kHeight, kComplete);
  Bytes input = complete;
  const Bytes next = MakeFrames(kWidth, kHeight, kComplete + 1);
  input.insert(input.end(), next.end() - static_cast<std::ptrdiff_t>(kFrameBytes),
               next.end() - static_cast<std::ptrdiff_t>(kFrameBytes) + 1000);
  Write(Path("complete.rgb"), complete);
  Write(Path("input.rgb"), input);
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  const std::string leftOut = ": ends in the middle of a frame: " +
                              std::to_string(kComplete * kFrameBytes + 1000) + " bytes are 4 " +
                              "frames of 72x56 pixels (12096 bytes each) and 1000 bytes more, " +
                              "which are left out\n";
  const struct {
    const char* form;
    std::vector<std::string> flags;
    bool pipe;       // standard input from a pipe, else the file
    bool redirect;   // standard input redirected from the file
    const char* output;
  } forms[] = {
      {"file, bare stream", {}, false, false, "out.m1v"},
      {"file, system stream", {}, false, false, "out.mpg"},
      {"pipe, bare stream", {}, true, false, "out.m1v"},
      {"pipe, system stream, 10 frames a second", {"-r", "10"}, true, false, "out.mpg"},
      {"redirected standard input", {}, false, true, "out.m1v"},
      {"file, coded as it comes", {"--stream"}, false, false, "out.m1v"},
      {"pipe, coded as it comes, system stream", {"--stream", "--keep-size"}, true, false,
       "out.mpg"},
      {"pipe, repeated", {"--repeat", "2"}, true, false, "out.m1v"},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.form);
    const bool fromStdin = form.pipe || form.redirect;
    const std::vector<std::string> args = Joined(form.flags, {"-s", size});
    // The stream of the complete frames alone.
    const Outcome whole = Run(Joined(args, {Path("complete.rgb"), Path(form.output)}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string expected = Contents(Path(form.output));
    fs::remove(Path(form.output));

    const Outcome cut =
        Run(Joined(args, {fromStdin ? "-" : Path("input.rgb"), Path(form.output)}),
            form.pipe ? FromPipe(input) : form.redirect ? FromFile(Path("input.rgb")) : Stdin{});
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_EQ(cut.err, "reelcast-encode: warning: " +
                           (fromStdin ? std::string("standard input") : Path("input.rgb")) +
                           leftOut);
    EXPECT_TRUE(Contents(Path(form.output)) == expected)
        << "the stream differs from the one of the complete frames";
    fs::remove(Path(form.output));
  }
  // The bare stream of the complete frames is the plug-in's.
  EXPECT_EQ(Run({"-s", size, Path("input.rgb"), Path("out.m1v")}).status, 0);
  EXPECT_TRUE(Contents(Path("out.m1v")) ==
              PluginStream(complete, kWidth, kHeight, kComplete, {}, Path("plugin.mpg")));
}

class Help : public Workspace {};

TEST_F(Help, GoesToStandardOutputAndNamesEveryFlag) {
  const Outcome outcome = Run({"--help"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, reelcast::cli::kUsage);
  for (const char* flag :
       {"--size", "--options", "--repeat", "--psearch", "--bsearch", "--reference", "--range",
        "--qscale-i", "--qscale-p", "--qscale-b", "--threads", "--quiet", "--help",
        "--version", "--container", "--frame-rate", "--keep-size", "--stream", "--decisions"}) {
    EXPECT_NE(outcome.out.find(flag), std::string::npos) << flag;
  }
}

TEST_F(Help, VersionIsTheOneInTheVersionFile) {
  std::string version = Contents(REELCAST_VERSION_FILE);
  version.erase(version.find_last_not_of(" \r\n") + 1);
  ASSERT_FALSE(version.empty());
  const Outcome outcome = Run({"--version"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, "reelcast-encode " + version + "\n");
  EXPECT_EQ(Run({"--version=2"}).status, 2);
}

// ---- On a terminal ----------------------------------------------------------------

// What the tool writes to a terminal on standard error, and its exit status.
// fileSizeLimit, when given, limits the files the tool may write (bytes).
std::pair<int, std::string> RunOnTerminal(const std::vector<std::string>& args,
                                          std::optional<rlim_t> fileSizeLimit = std::nullopt) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return {-1, ""};
  if (pid == 0) {
    if (fileSizeLimit) {
      // Writes past the limit fail with EFBIG instead of ending the tool.
      signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit = {*fileSizeLimit, *fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    ExecTool(args);
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EIO once the tool has exited
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

class Terminal : public Workspace {};

TEST_F(Terminal, AProgressLineCountsThePicturesOverItself) {
  Write(Path("in.rgb"), MakeFrames(kWidth, kHeight, 7));
  const std::vector<std::string> args = {"-s", "72x56", Path("in.rgb"), Path("out.mpg")};

  const auto [status, text] = RunOnTerminal(args);
  ASSERT_EQ(status, 0) << text;
  // Written over itself with carriage returns, ending with every picture
  // counted and the rate, then a new line.
  EXPECT_EQ(text.rfind("\r", 0), 0u) << text;
  const std::size_t last = text.rfind("\rreelcast-encode: 7/7 pictures, ");
  ASSERT_NE(last, std::string::npos) << text;
  EXPECT_NE(text.find(" pictures/s", last), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');

  const auto [quietStatus, quietText] = RunOnTerminal(Joined({"--quiet"}, args));
  EXPECT_EQ(quietStatus, 0);
  EXPECT_EQ(quietText, "");
}

TEST_F(Terminal, FramesCodedAsTheyComeAreCountedWithoutATotal) {
  Write(Path("in.rgb"), MakeFrames(kWidth, kHeight, 7));
  const auto [status, text] =
      RunOnTerminal({"--stream", "-s", "72x56", Path("in.rgb"), Path("out.m1v")});
  ASSERT_EQ(status, 0) << text;
  const std::size_t last = text.rfind("\rreelcast-encode: 7 pictures, ");
  ASSERT_NE(last, std::string::npos) << text;
  EXPECT_NE(text.find(" pictures/s", last), std::string::npos) << text;
  EXPECT_EQ(text.find("/7 pictures"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
}

TEST_F(Terminal, FramesAreNotReadFromIt) {
  const auto [status, text] = RunOnTerminal({"-s", "16x16", "-", Path("out.mpg")});
  EXPECT_EQ(status, 2);
  EXPECT_NE(text.find("reelcast-encode: standard input is a terminal"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(Path("out.mpg")));
}

TEST_F(Terminal, AFailureAfterTheProgressLineBeginsALineOfItsOwn) {
  // At quantizer scale 1 the first picture takes about half of the 64 KiB
  // that the stream is written in, and the twelve about 200 KiB: the first
  // write, some pictures into the stream, fails at the file size limit.
  Write(Path("in.rgb"), MakeFrames(320, 240, 12));
  const auto [status, text] = RunOnTerminal(
      {"--options", "1,0,1,0,10,1,1,1", "-s", "320x240", Path("in.rgb"), Path("out.mpg")},
      16 * 1024);
  EXPECT_EQ(status, 1);
  const std::string failure = Path("out.mpg") + ": Error while writing to output file.";
  const std::size_t at = text.find(failure);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NE(text.rfind("\rreelcast-encode: ", at), std::string::npos) << text;
  // The terminal turns the new line into a carriage return and a line feed.
  const std::string start = "\r\nreelcast-encode: ";
  ASSERT_GE(at, start.size());
  EXPECT_EQ(text.compare(at - start.size(), start.size(), start), 0) << text;
  EXPECT_FALSE(fs::exists(Path("out.mpg")));
}

// ---- Memory -------------------------------------------------------------------------

class Memory : public Workspace {};

TEST_F(Memory, DoesNotGrowWithTheLengthOfTheInput) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's quarantine keeps freed memory resident";
#endif
  // A child's peak resident set includes what this process held when it
  // forked, so the long input is never held here: it is written out a few
  // frames at a time.
  constexpr int kRepeats = 200;  // 800 frames, 47 MiB
  const Bytes frames = MakeFrames(160, 128, 4);
  Write(Path("short.rgb"), frames);
  {
    std::ofstream out(Path("long.rgb"), std::ios::binary);
    for (int r = 0; r < kRepeats; ++r) {
      out.write(reinterpret_cast<const char*>(frames.data()),
                static_cast<std::streamsize>(frames.size()));
    }
  }

  const struct {
    const char* form;
    Stdin shortIn, longIn;
    std::string shortName, longName;
    std::vector<std::string> flags;
    const char* extension;  // of the output: the container
  } forms[] = {
      {"pipe", FromPipe(frames), FromPipe(frames, kRepeats), "-", "-", {}, ".m1v"},
      {"file", {}, {}, Path("short.rgb"), Path("long.rgb"), {}, ".m1v"},
      {"file, system stream", {}, {}, Path("short.rgb"), Path("long.rgb"), {}, ".mpg"},
      {"pipe, coded as it comes", FromPipe(frames), FromPipe(frames, kRepeats), "-", "-",
       {"--stream"}, ".m1v"},
      {"file, coded as it comes, kept size", {}, {}, Path("short.rgb"), Path("long.rgb"),
       {"--stream", "--keep-size"}, ".m1v"},
      {"pipe, coded as it comes, system stream", FromPipe(frames), FromPipe(frames, kRepeats),
       "-", "-", {"--stream"}, ".mpg"},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.form);
    const std::vector<std::string> args = Joined(form.flags, {"-s", "160x128"});
    const Outcome small =
        Run(Joined(args, {form.shortName, Path(std::string("short") + form.extension)}),
            form.shortIn);
    const Outcome large =
        Run(Joined(args, {form.longName, Path(std::string("long") + form.extension)}),
            form.longIn);
    ASSERT_EQ(small.status, 0) << small.err;
    ASSERT_EQ(large.status, 0) << large.err;
    ASSERT_GT(small.peakKiB, 0);
    // Holding the input, or anything for every picture, would add tens of MiB.
    EXPECT_LT(large.peakKiB - small.peakKiB, 8 * 1024)
        << "peak resident set " << small.peakKiB << " KiB for 4 frames, " << large.peakKiB
        << " KiB for " << 4 * kRepeats;
  }
}

// ---- Frames read in bands ----------------------------------------------------------

// Raw and PPM frames are read and converted a band of rows at a time. A
// frame that keeps its size fills the padding past its last row and column
// from them: the planes must be those of the frame with its last column and
// row repeated by hand to the coded size and converted whole (cropped
// frames: those of their top-left coded pixels). Sizes whose last band is
// short, one smaller than a band, one without padding below, and a crop;
// the second frame of a file, and a picture number past the frames.
class BandedReads : public Workspace {};

TEST_F(BandedReads, KeptSizesRepeatTheLastRowAndColumnIntoThePadding) {
  const struct {
    int width, height;
    bool keepSize;
  } cases[] = {{100, 75, true}, {17, 17, true}, {8, 6, true},  {33, 40, true},
               {48, 34, true},  {64, 48, true}, {100, 75, false}};
  std::uint32_t noise = 77;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height
                                    << (c.keepSize ? " kept" : " cropped"));
    constexpr int kFrames = 2;
    const std::size_t frameBytes = static_cast<std::size_t>(c.width) * c.height * 3;
    Bytes rgb(frameBytes * kFrames);
    for (auto& v : rgb) {
      noise = noise * 1664525u + 1013904223u;
      v = static_cast<unsigned char>(noise >> 24);
    }
    Write(Path("frames.rgb"), rgb);
    Write(Path("a.ppm"), PpmOf(rgb, c.width, c.height, 0));
    Write(Path("b.ppm"), PpmOf(rgb, c.width, c.height, 1));
    const auto raw = reelcast::cli::OpenRawInput(Path("frames.rgb"), c.width, c.height);
    const auto ppm = reelcast::cli::OpenPpmInput({Path("a.ppm"), Path("b.ppm")});

    for (const int picture : {1, 2}) {  // picture 2 is frame 0 again
      const int frame = picture % kFrames;
      reelcast::test::Record record(c.width, c.height, reelcast::dsp::Default(), c.keepSize);
      const int codedW = record.coding.width, codedH = record.coding.height;
      // The reference: the coded size's pixels of the frame, the last
      // column and row repeated where the coded size reaches past them.
      Bytes padded(static_cast<std::size_t>(codedW) * codedH * 3);
      for (int y = 0; y < codedH; ++y) {
        for (int x = 0; x < codedW; ++x) {
          for (int k = 0; k < 3; ++k) {
            padded[(static_cast<std::size_t>(y) * codedW + x) * 3 + k] =
                rgb[frameBytes * frame +
                    (static_cast<std::size_t>(std::min(y, c.height - 1)) * c.width +
                     std::min(x, c.width - 1)) * 3 + k];
          }
        }
      }
      reelcast::test::Record expected(codedW, codedH);
      reelcast::FillSourcePlanes(expected.coding.Dsp(), &expected.frame,
                                   reelcast::InterleavedRgbImage(padded.data(), codedW, codedH),
                                   nullptr);

      for (reelcast::cli::InputMovie* movie : {raw.get(), ppm.get()}) {
        SCOPED_TRACE(movie == raw.get() ? "raw" : "PPM");
        SCOPED_TRACE(testing::Message() << "picture " << picture);
        reelcast::test::Record read(c.width, c.height, reelcast::dsp::Default(), c.keepSize);
        reelcast::FrameSourceOf(*movie, movie->frames(), c.width, c.height)
            ->Convert(&read.frame, picture, read.coding);
        for (int y = 0; y < codedH; ++y) {
          for (int x = 0; x < codedW; ++x) {
            ASSERT_EQ(read.frame.srcY[y][x], expected.frame.srcY[y][x]) << y << "," << x;
          }
        }
        for (int y = 0; y < codedH / 2; ++y) {
          for (int x = 0; x < codedW / 2; ++x) {
            ASSERT_EQ(read.frame.srcCb[y][x], expected.frame.srcCb[y][x]) << y << "," << x;
            ASSERT_EQ(read.frame.srcCr[y][x], expected.frame.srcCr[y][x]) << y << "," << x;
          }
        }
      }
    }
  }
}

class PpmHeaders : public Workspace {};

TEST_F(PpmHeaders, WhiteSpaceAndCommentsMayStandBetweenTheFields) {
  const struct {
    std::string header;
    int width, height;
  } cases[] = {
      {"P6\n3 2\n255\n", 3, 2},
      {"P6 3 2 255 ", 3, 2},
      {"P6\n# made by hand\n3\t2 # size\n#\n255\r", 3, 2},
      {"P6\n0017\n00002\n255\n", 17, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const std::string raster(static_cast<std::size_t>(c.width * c.height * 3), '\xab');
    Write(Path("h.ppm"), c.header + raster);
    const reelcast::cli::PpmHeader h = reelcast::cli::ReadPpmHeader(Path("h.ppm"));
    EXPECT_EQ(h.width, c.width);
    EXPECT_EQ(h.height, c.height);
    EXPECT_EQ(h.dataOffset, static_cast<long long>(c.header.size()));
  }
  for (const std::string bad : {"P6\n3 2\n255#comment\n", "P6\n3 x 2\n255\n", "P6\n-3 2\n255\n",
                                "P6\n3 2\n", "P6\n3 2\n0\n", "P63 2 255\n"}) {
    SCOPED_TRACE(bad);
    Write(Path("h.ppm"), bad + std::string(18, '\0'));
    EXPECT_THROW(reelcast::cli::ReadPpmHeader(Path("h.ppm")), reelcast::cli::InputError);
  }
}

}  // namespace
