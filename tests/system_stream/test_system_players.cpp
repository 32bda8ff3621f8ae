// The encoder's streams as system streams, through the players' own
// demultiplexers: ffprobe's duration, ffmpeg's decoding and time stamps,
// libmpeg2's pictures, GStreamer's buffers, and ffmpeg's seeking. Each test
// is skipped when its tool is not installed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "elementary_stream.h"
#include "tests/required_tools.h"
#include "tests/run_tool.h"
#include "tests/system_stream/encoded_stream.h"

namespace reelcast::system_stream {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kTicks = 3000;  // one picture at 30 pictures per second

using test::Have;
using test::Lines;
using test::Output;
using test::RunCommand;

// Encoded and muxed once for every test: the encoder's three patterns,
// a second group from 13 pictures on, and both time stamp forms.
struct Streams {
  test::ScratchDir dir;
  std::map<std::string, std::string> files;  // "es-13", "ps-13" (every picture stamped), "intra-13"
};

Streams& Shared() {
  static Streams shared;
  static Streams* streams = [] {
    Streams* s = &shared;
    for (int n : {11, 13, 14, 25, 37}) {
      const std::string es = s->dir.File("es-" + std::to_string(n) + ".m1v");
      if (test::EncodeMovie(es, n, kWidth, kHeight).empty()) continue;
      s->files["es-" + std::to_string(n)] = es;
      for (bool every : {false, true}) {
        const std::string name = (every ? "ps-" : "intra-") + std::to_string(n);
        const std::string ps = s->dir.File(name + ".mpg");
        std::FILE* in = std::fopen(es.c_str(), "rb");
        std::FILE* out = std::fopen(ps.c_str(), "wb");
        if (in == nullptr || out == nullptr) continue;
        FileSink sink(out);
        MuxSettings settings;
        settings.stampEveryPicture = every;
        MuxElementaryStream(in, sink, settings);
        std::fclose(in);
        if (std::fclose(out) == 0) s->files[name] = ps;
      }
    }
    return s;
  }();
  return *streams;
}

class Players : public testing::TestWithParam<int> {
 protected:
  std::string File(const std::string& kind) {
    const std::string key = kind + "-" + std::to_string(GetParam());
    auto it = Shared().files.find(key);
    return it == Shared().files.end() ? std::string() : it->second;
  }
};

TEST_P(Players, FfprobeGivesTheDurationAndFfmpegTheTimeOfEveryPicture) {
  RC_NEED_TOOL(Have("ffprobe") && Have("ffmpeg"), "ffmpeg or ffprobe");
  const int n = GetParam();
  for (const char* kind : {"ps", "intra"}) {
    const std::string ps = File(kind);
    ASSERT_FALSE(ps.empty());
    const Output duration = RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + ps + "'");
    ASSERT_TRUE(duration.ok);
    // Within a picture (6 digits printed); stamps on I pictures only
    // leave ffmpeg without the times of P pictures that no B picture
    // follows.
    if (std::string(kind) == "ps" || n % 3 == 1) {
      EXPECT_NEAR(std::atof(duration.text.c_str()), n / 30.0, 1 / 30.0 + 1e-6) << kind;
    }

    const Output errors = RunCommand("ffmpeg -nostdin -v error -xerror -i '" + ps + "' -f null - 2>&1");
    EXPECT_TRUE(errors.ok) << kind;
    EXPECT_EQ(errors.text, "") << kind;

  }
  // The time stamp of each decoded picture, in display order, with every
  // picture stamped.
  const Output frames = RunCommand("ffprobe -v error -select_streams v -show_entries frame=pts -of csv=p=0 '" +
                                   File("ps") + "'");
  ASSERT_TRUE(frames.ok);
  const std::vector<std::string> lines = Lines(frames.text);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(n));
  for (std::size_t k = 0; k < lines.size(); ++k) {
    // Shown a picture after decoding when B pictures are reordered.
    const long long delay = n % 2 == 0 ? 0 : 1;
    EXPECT_EQ(std::atoll(lines[k].c_str()), static_cast<long long>(k + 1 + delay) * kTicks) << "picture " << k;
  }
}

TEST_P(Players, Libmpeg2DecodesEveryPictureAsFromTheBareStream) {
  RC_NEED_TOOL(Have("mpeg2dec"), "mpeg2dec");
  // One checksum line a picture; the system stream's are the bare stream's.
  const Output bare = RunCommand("mpeg2dec -o md5 '" + File("es") + "' 2>/dev/null");
  ASSERT_TRUE(bare.ok);
  ASSERT_EQ(Lines(bare.text).size(), static_cast<std::size_t>(GetParam()));
  for (const char* kind : {"ps", "intra"}) {
    const Output muxed = RunCommand("mpeg2dec -s -o md5 '" + File(kind) + "' 2>/dev/null");
    ASSERT_TRUE(muxed.ok);
    EXPECT_EQ(muxed.text, bare.text) << kind;
  }
}

TEST_P(Players, GstreamerDecodesEveryPicture) {
  RC_NEED_TOOL(Have("gst-launch-1.0"), "GStreamer (gst-launch-1.0)");
  for (const char* kind : {"ps", "intra"}) {
    const Output out = RunCommand("gst-launch-1.0 -v filesrc location='" + File(kind) +
                           "' ! mpegpsdemux ! mpegvideoparse ! avdec_mpeg2video ! fakesink silent=false 2>&1");
    ASSERT_TRUE(out.ok) << out.text;
    std::vector<double> times;
    for (const std::string& line : Lines(out.text)) {
      const std::size_t at = line.find("chain ");
      const std::size_t pts = line.find("pts: ", at);
      if (at == std::string::npos || pts == std::string::npos) continue;
      int h = 0, m = 0;
      double s = 0;
      std::sscanf(line.c_str() + pts + 5, "%d:%d:%lf", &h, &m, &s);
      times.push_back(h * 3600.0 + m * 60.0 + s);
    }
    ASSERT_EQ(times.size(), static_cast<std::size_t>(GetParam())) << kind;
    // With a stamp on every picture GStreamer times each one right; with
    // stamps on I pictures only, its parser counts on in coding order.
    if (std::string(kind) == "ps") {
      for (std::size_t k = 1; k < times.size(); ++k) EXPECT_NEAR(times[k] - times[k - 1], 1 / 30.0, 1e-6) << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, Players, testing::Values(11, 13, 14, 25, 37),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// Every MPEG-1 picture rate, the sequence header's rate code changed: ffmpeg
// reads each picture's time at that rate, and ffprobe the duration.
TEST(PictureRates, FfprobeTimesEveryRate) {
  RC_NEED_TOOL(Have("ffprobe"), "ffprobe");
  const double numerators[] = {24000, 24, 25, 30000, 30, 50, 60000, 60};
  const double denominators[] = {1001, 1, 1, 1001, 1, 1, 1001, 1};
  const std::vector<std::uint8_t> es = test::ReadBytes(Shared().files["es-13"]);
  ASSERT_GT(es.size(), 12u);
  for (int code = 1; code <= 8; ++code) {
    std::vector<std::uint8_t> coded = es;
    coded[7] = static_cast<std::uint8_t>((coded[7] & 0xF0) | code);
    const std::string in = Shared().dir.File("rate.m1v");
    const std::string ps = Shared().dir.File("rate.mpg");
    ASSERT_TRUE(test::WriteBytes(in, coded));
    std::FILE* input = std::fopen(in.c_str(), "rb");
    std::FILE* output = std::fopen(ps.c_str(), "wb");
    ASSERT_NE(input, nullptr);
    ASSERT_NE(output, nullptr);
    FileSink sink(output);
    MuxElementaryStream(input, sink);
    std::fclose(input);
    ASSERT_EQ(std::fclose(output), 0);
    const double rate = numerators[code - 1] / denominators[code - 1];
    // The pictures' time stamps, then the duration.
    const Output probe = RunCommand("ffprobe -v error -select_streams v -show_entries frame=pts:format=duration "
                                    "-of csv=p=0 '" + ps + "'");
    const std::vector<std::string> lines = Lines(probe.text);
    ASSERT_EQ(lines.size(), 14u) << "code " << code;
    for (std::size_t k = 0; k < 13; ++k) {
      // Shown a period after decoding, to the nearest tick (halves up).
      const double ticks = static_cast<double>(k + 2) * 90000.0 * denominators[code - 1] / numerators[code - 1];
      EXPECT_EQ(std::atoll(lines[k].c_str()), static_cast<long long>(std::floor(ticks + 0.5)))
          << "code " << code << ", picture " << k;
    }
    EXPECT_NEAR(std::atof(lines[13].c_str()), 13 / rate, 1 / rate + 1e-6) << "code " << code;
  }
}

// ffmpeg seeks to the last stamped packet before the target and decodes
// from there, so with stamps on I pictures only it lands on the very
// picture in a stream with B pictures.
TEST(Seeking, FfmpegLandsOnThePictureAskedFor) {
  RC_NEED_TOOL(Have("ffmpeg"), "ffmpeg");
  const std::string es = Shared().files["es-37"];
  const std::string ps = Shared().files["intra-37"];
  ASSERT_FALSE(es.empty());
  ASSERT_FALSE(ps.empty());
  const Output all =
      RunCommand("ffmpeg -nostdin -v error -i '" + es + "' -fps_mode passthrough -f rawvideo -pix_fmt gray -");
  const std::size_t size = static_cast<std::size_t>(kWidth * kHeight);
  ASSERT_EQ(all.text.size(), 37 * size);
  // A B picture, the I picture of the second group, a B picture shown
  // before it, a P picture and B pictures later on.
  for (int k : {5, 10, 12, 15, 22, 30, 36}) {
    char at[32];
    std::snprintf(at, sizeof at, "%.6f", (k - 0.25) / 30);
    const Output one = RunCommand("ffmpeg -nostdin -v error -ss " + std::string(at) + " -i '" + ps +
                           "' -frames:v 1 -f rawvideo -pix_fmt gray -");
    ASSERT_EQ(one.text.size(), size) << "picture " << k;
    EXPECT_TRUE(one.text == all.text.substr(static_cast<std::size_t>(k) * size, size)) << "picture " << k;
  }
}

}  // namespace
}  // namespace reelcast::system_stream
