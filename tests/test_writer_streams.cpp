// The writer's frame rates and containers: how a rate is coded, the plan
// of frames with repeats, the repeats' bytes and what decoders make of
// them, the system stream's video equal to the bare stream, and the system
// streams through ffprobe, ffmpeg, libmpeg2 and GStreamer (each check
// skipped when its tool is missing, failed when the build requires the
// tools).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/frame_timing.h"
#include "stream/frame_writer.h"
#include "stream/picture_plan.h"
#include "tests/plot_movie.h"
#include "tests/required_tools.h"
#include "tests/run_tool.h"
#include "tests/stream_movies.h"
#include "tests/support.h"
#include "tests/system_stream/system_reader.h"

namespace reelcast {
namespace {

// --- How a rate is coded ---------------------------------------------------

TEST(FrameTiming, CodesEachRateDirectlyAsAMultipleOrByAlternatingCounts) {
  struct Case {
    double rate;
    int code;  // picture_rate
    std::int64_t numerator, denominator;  // pictures a frame
  };
  const Case cases[] = {
      // The eight rates, the NTSC ones also as usually written.
      {23.976, 1, 1, 1}, {23.98, 1, 1, 1}, {24000.0 / 1001, 1, 1, 1}, {24, 2, 1, 1}, {25, 3, 1, 1},
      {29.97, 4, 1, 1}, {30000.0 / 1001, 4, 1, 1}, {30, 5, 1, 1}, {50, 6, 1, 1}, {59.94, 7, 1, 1}, {60, 8, 1, 1},
      // Slower rates: the lowest of them that is a whole multiple.
      {10, 5, 3, 1}, {12, 2, 2, 1}, {5, 3, 5, 1}, {1, 2, 24, 1}, {15, 5, 2, 1}, {20, 8, 3, 1}, {12.5, 3, 2, 1},
      {11.988, 1, 2, 1}, {14.985, 4, 2, 1}, {8, 2, 3, 1}, {0.5, 2, 48, 1}, {7.5, 5, 4, 1},
      // No whole multiple: alternating counts at the rate that keeps the
      // frames nearest their times.
      {40, 8, 3, 2}, {45, 8, 4, 3}, {9, 8, 20, 3}, {11, 8, 60, 11}, {7, 8, 60, 7}, {13.3, 8, 600, 133},
      {10.0005, 8, 40000, 6667}, {23.9, 8, 600, 239}, {0.3, 2, 80, 1}, {0.7, 8, 600, 7},
  };
  for (const Case& c : cases) {
    const FrameTiming t = TimingForRate(c.rate);
    EXPECT_EQ(t.pictureRateCode, c.code) << c.rate;
    EXPECT_EQ(t.picturesNumerator, c.numerator) << c.rate;
    EXPECT_EQ(t.picturesDenominator, c.denominator) << c.rate;
    EXPECT_FALSE(t.approximated) << c.rate;
  }
  // Beyond what the stream can show: said.
  for (double rate : {61.0, 120.0, 1e-6}) {
    const FrameTiming t = TimingForRate(rate);
    EXPECT_TRUE(t.approximated) << rate;
    EXPECT_NEAR(t.heldRate, rate > 60 ? 60 : 24000.0 / 1001 / kMostPicturesPerFrame, 1e-9) << rate;
  }
}

// Frame k starts at picture round(k R / r): the average rate is exact and
// no frame is off its time by more than half a picture period.
TEST(FrameTiming, EveryFrameStartsWithinHalfAPictureOfItsTime) {
  for (double rate : {40.0, 45.0, 9.0, 11.0, 7.0, 13.3, 23.9, 0.3, 59.0, 1.0, 10.0, 0.5, 29.97, 24.5}) {
    const FrameTiming t = TimingForRate(rate);
    const double pictureRate = PictureRateOf(t.pictureRateCode).PerSecond();
    EXPECT_NEAR(t.heldRate, rate, rate * (rate == 29.97 ? 2e-4 : 1e-9)) << rate;
    std::int64_t previous = -1;
    for (std::int64_t k = 0; k < 5000; ++k) {
      const std::int64_t first = t.FirstPicture(k);
      ASSERT_GT(first, previous) << rate << " frame " << k;  // a picture at least
      previous = first;
      EXPECT_LE(std::fabs(first / pictureRate - k / t.heldRate), 0.5 / pictureRate + 1e-9) << rate << " frame " << k;
      // Every picture of the frame belongs to it.
      EXPECT_EQ(t.FrameOf(first), k) << rate;
      if (first > 0) {
        EXPECT_EQ(t.FrameOf(first - 1), k - 1) << rate;
      }
    }
  }
}

// --- The plan of frames with repeats ---------------------------------------

std::string Plan(PicturePlan plan) {
  std::string text;
  PlannedPicture p;
  while (plan.Next(&p)) {
    text += p.type == PictureType::kI ? 'I' : p.type == PictureType::kP ? 'P' : 'B';
    text += std::to_string(p.number);
    if (p.repeat) text += "r" + std::to_string(p.past);
    if (p.atBPosition) text += "q";
    if (p.lastReference) text += "$";
    text += " ";
  }
  return text;
}

TEST(PlanWithRepeats, EveryFrameIsAReferenceAndItsRepeatsCopyIt) {
  struct Case {
    int frames;
    int perFrame;
    bool asTheyCome;
    const char* plan;
  };
  const Case cases[] = {
      {1, 3, false, "I0 P2r0$ B1r0 "},
      {1, 3, true, "I0 P2r0$ B1r0 "},
      // The last repeat is the sequence's last reference.
      {2, 3, true, "I0 P3 B1r0 B2r0 P5r3$ B4r3 "},
      {2, 2, false, "I0 P2 B1r0 P3r2$ "},
      // Frames at the pattern's B positions are P pictures at the B scale,
      // but for the last frame.
      {4, 2, true, "I0 P2q B1r0 P4q B3r2 P6 B5r4 P7r6$ "},
      {5, 2, true, "I0 P2q B1r0 P4q B3r2 P6 B5r4 P8 B7r6 P9r8$ "},
      // Without repeats the plan is the plain one.
      {4, 1, true, "I0 P3$ B1 B2 "},
      // 3 pictures every 2 frames (40 a second at 60): 2, 1, 2, 1.
      {5, -2, true, "I0 P2q B1r0 P3q P5 B4r3 P6 P7r6$ "},
      {4, -2, false, "I0 P2q B1r0 P3q P5$ B4r3 "},
  };
  for (const Case& c : cases) {
    PlanTiming timing;
    // A negative count: 3 pictures every 2 frames.
    timing.frames.picturesNumerator = c.perFrame > 0 ? c.perFrame : 3;
    timing.frames.picturesDenominator = c.perFrame > 0 ? 1 : 2;
    const std::vector<PictureType> pattern = ParsePattern("IBBPBBPBBPBB");
    const std::string plan =
        c.asTheyCome ? Plan(PicturePlan(pattern, 6, [&](int k) { return k < c.frames; }, timing))
                     : Plan(PicturePlan(pattern, 6, c.frames, timing));
    EXPECT_EQ(plan, c.plan) << c.frames << " frames, " << c.perFrame << " pictures each";
  }
  // The last reference is marked without repeats too.
  EXPECT_EQ(Plan(PicturePlan(ParsePattern("IBBPBBPBBPBB"), 6, 4)), "I0 P3$ B1 B2 ");
}

// Temporal references of the second group on, pattern IBBPBBPBBPBB: by
// group they count from its first picture in display order (B10 is 0);
// otherwise, as reelcast writes, B pictures before the group's I picture
// count on from the group before.
TEST(PlanWithRepeats, TemporalReferencesCountFromEachGroupOrFromItsIPicture) {
  for (bool byGroup : {true, false}) {
    PlanTiming timing;
    timing.frames.temporalReferencesByGroup = byGroup;
    PicturePlan plan(ParsePattern("IBBPBBPBBPBB"), 6, 28, timing);
    std::string text;
    PlannedPicture p;
    while (plan.Next(&p)) {
      if (p.number < 10) continue;
      text += (p.type == PictureType::kI ? "I" : p.type == PictureType::kP ? "P" : "B") + std::to_string(p.number) +
              "=" + std::to_string(p.temporalReference) + " ";
    }
    EXPECT_EQ(text, byGroup ? "I12=2 B10=0 B11=1 P15=5 B13=3 B14=4 P18=8 B16=6 B17=7 P21=11 B19=9 B20=10 "
                              "I24=2 B22=0 B23=1 P27=5 B25=3 B26=4 "
                            : "I12=0 B10=10 B11=11 P15=3 B13=1 B14=2 P18=6 B16=4 B17=5 P21=9 B19=7 B20=8 "
                              "I24=0 B22=10 B23=11 P27=3 B25=1 B26=2 ")
        << byGroup;
  }
}

TEST(PlanWithRepeats, TimeCodesCountPicturesAtTheCodedRate) {
  struct Case {
    int rate;
    int frames;
    int perFrame;
    TimeCode last;  // of the last group of pictures header
  };
  const Case cases[] = {
      {30, 61, 1, {0, 0, 1, 28}},  // I60 after 58 pictures
      {25, 61, 1, {0, 0, 2, 8}},
      {60, 61, 1, {0, 0, 0, 58}},
      // 10 frames a second as 30: I36 (frame 12) after 34 pictures.
      {30, 13, 3, {0, 0, 1, 4}},
      {24, 1801, 1, {0, 1, 14, 22}},  // I1800 after 1798 pictures
  };
  for (const Case& c : cases) {
    PlanTiming timing;
    timing.frames.picturesNumerator = c.perFrame;
    timing.timeCodeRate = c.rate;
    PicturePlan plan(ParsePattern("IBBPBBPBBPBB"), 6, c.frames, timing);
    PlannedPicture p;
    TimeCode last{-1, -1, -1, -1};
    while (plan.Next(&p)) {
      if (p.gopHeader) last = p.gop.timeCode;
    }
    EXPECT_EQ(last.hours, c.last.hours) << c.rate << " " << c.frames;
    EXPECT_EQ(last.minutes, c.last.minutes) << c.rate << " " << c.frames;
    EXPECT_EQ(last.seconds, c.last.seconds) << c.rate << " " << c.frames;
    EXPECT_EQ(last.pictures, c.last.pictures) << c.rate << " " << c.frames;
  }
}

// --- Streams of the writer ---------------------------------------------------

// The writer's configuration: the two-B pattern, either reference kind.
Config WriterConfig(const char* reference) {
  test::Options o;
  o.pictures = 1;
  o.reference = reference;
  return test::MakeSettings(o);
}

struct Written {
  std::string path;
  std::vector<unsigned char> bytes;
};

class Scratch : public test::ScratchDir {
 public:
  Scratch() : ScratchDir("rc-writer-streams-") {}
};

std::vector<unsigned char> ReadAll(const std::string& path) { return test::ReadFileBytes(path); }

Written Write(const std::string& path, int frames, double rate, Container container,
              const char* reference, int width, int height, int threads = 1) {
  WriterSettings settings;
  settings.frameRate = rate;
  settings.container = container;
  {
    FrameWriter writer(WriterConfig(reference), width, height, FilePtr(std::fopen(path.c_str(), "wb")),
                       dsp::Default(), threads, settings);
    for (int k = 0; k < frames; ++k) writer.Write(std::make_unique<test::PlotPicture>(width, height, k));
    writer.Close();
  }
  return {path, ReadAll(path)};
}

// The units of a bare stream: offsets of every start code of a picture,
// sequence header, GOP header or end.
struct Unit {
  int code;
  std::size_t at;
};
std::vector<Unit> Units(const std::vector<unsigned char>& s) {
  std::vector<Unit> units;
  for (std::size_t i = 0; i + 3 < s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && (s[i + 3] == 0 || s[i + 3] >= 0xB3)) {
      units.push_back({s[i + 3], i});
    }
  }
  return units;
}

// The system stream's video payload, in order.
std::vector<unsigned char> VideoOf(const std::vector<unsigned char>& system) {
  const test::SystemStream s = test::SystemReader(std::vector<std::uint8_t>(system.begin(), system.end())).Read();
  std::vector<unsigned char> video;
  for (const test::SystemPacket& p : s.packets) {
    if (p.streamId == 0xE0) video.insert(video.end(), p.payload.begin(), p.payload.end());
  }
  return video;
}

// The temporal reference of the picture whose start code is at `at`.
int TemporalReferenceAt(const std::vector<unsigned char>& s, std::size_t at) {
  return s[at + 4] << 2 | s[at + 5] >> 6;
}

// The system stream holds the bare stream's pictures, with a copy of the
// sequence header before every group of pictures and temporal references
// counted from 0 at each group in display order.
TEST(WriterStreams, SystemStreamCarriesTheBareStreamAtTheCodedRate) {
  Scratch scratch;
  struct Case {
    double rate;
    int frames;
    const char* reference;
    int code;
  };
  const Case cases[] = {
      {30, 14, "DECODED", 5}, {10, 5, "ORIGINAL", 5}, {25, 4, "DECODED", 3}, {12, 7, "DECODED", 2},
      {7, 2, "ORIGINAL", 8},  {40, 9, "DECODED", 8},  {30, 40, "ORIGINAL", 5},
      // The first frame without a repeat, the second with one.
      {45, 9, "DECODED", 8},
  };
  for (const Case& c : cases) {
    const Written bare = Write(scratch.File("bare.m1v"), c.frames, c.rate, Container::kElementary, c.reference, 64, 48);
    ASSERT_GT(bare.bytes.size(), 12u);
    EXPECT_EQ(bare.bytes[7] & 0x0F, c.code) << c.rate;
    // Every frame's picture and its repeats.
    const std::vector<Unit> bareUnits = Units(bare.bytes);
    int pictures = 0;
    for (const Unit& unit : bareUnits) pictures += unit.code == 0 ? 1 : 0;
    const FrameTiming timing = TimingForRate(c.rate);
    EXPECT_EQ(pictures, timing.FirstPicture(c.frames)) << c.rate;
    for (int threads : {1, 3}) {
      const Written system =
          Write(scratch.File("system.mpg"), c.frames, c.rate, Container::kSystem, c.reference, 64, 48, threads);
      const std::vector<unsigned char> video = VideoOf(system.bytes);
      const std::vector<Unit> units = Units(video);
      ASSERT_GT(units.size(), 2u);
      ASSERT_EQ(units[0].code, 0xB3);
      const std::vector<unsigned char> header(video.begin(), video.begin() + static_cast<std::ptrdiff_t>(units[1].at));
      // The sequence header's bit rate and buffer size are filled in.
      const std::uint32_t fields = static_cast<std::uint32_t>(video[8]) << 24 | video[9] << 16 | video[10] << 8 | video[11];
      const std::uint32_t bitRate = fields >> 14;
      EXPECT_NE(bitRate, 0x3FFFFu) << c.rate;
      const double seconds = pictures / PictureRateOf(c.code).PerSecond();
      EXPECT_NEAR(bitRate * 400.0, bare.bytes.size() * 8 / seconds, 400 + bare.bytes.size() * 8 / seconds * 0.02) << c.rate;

      // Without the copies of the header and with the bare stream's
      // temporal references, the bare stream (but for the filled fields).
      std::vector<unsigned char> rest;
      std::vector<int> references;  // in coding order, by group
      std::vector<int> groupOf;
      std::vector<int> types;
      int groups = 0;
      for (std::size_t i = 0; i < units.size(); ++i) {
        const std::size_t end = i + 1 < units.size() ? units[i + 1].at : video.size();
        const auto from = video.begin() + static_cast<std::ptrdiff_t>(units[i].at);
        const auto to = video.begin() + static_cast<std::ptrdiff_t>(end);
        if (units[i].code == 0xB8) {
          ++groups;
          // A sequence header right before every group header.
          EXPECT_TRUE(i > 0 && units[i - 1].code == 0xB3) << c.rate << ": group " << groups;
        }
        if (units[i].code == 0xB3) {
          EXPECT_TRUE(std::vector<unsigned char>(from, to) == header) << c.rate;
          if (i > 0) continue;
        }
        const std::size_t at = rest.size();
        rest.insert(rest.end(), from, to);
        if (units[i].code == 0) {
          references.push_back(TemporalReferenceAt(rest, at));
          groupOf.push_back(groups);
          types.push_back(rest[at + 5] >> 3 & 7);
        }
      }
      ASSERT_EQ(rest.size(), bare.bytes.size()) << c.rate;
      std::vector<unsigned char> expected = bare.bytes;
      std::copy(header.begin() + 8, header.begin() + 12, expected.begin() + 8);
      std::size_t picture = 0;
      for (const Unit& unit : bareUnits) {
        if (unit.code != 0 || picture >= references.size()) continue;
        expected[unit.at + 4] = rest[unit.at + 4];
        expected[unit.at + 5] = static_cast<unsigned char>((rest[unit.at + 5] & 0xC0) | (expected[unit.at + 5] & 0x3F));
        ++picture;
      }
      EXPECT_TRUE(rest == expected) << c.rate << " fps, " << threads << " threads";

      // Each group's temporal references are 0 to its size - 1, and show
      // its pictures in the order the decoder shows them (a B picture at
      // once, a reference at the next reference).
      std::vector<std::pair<int, int>> shown;  // (group, temporal reference) in display order
      std::size_t waiting = references.size();
      for (std::size_t k = 0; k < references.size(); ++k) {
        if (types[k] == 3) {
          shown.emplace_back(groupOf[k], references[k]);
          continue;
        }
        if (waiting < references.size()) shown.emplace_back(groupOf[waiting], references[waiting]);
        waiting = k;
      }
      if (waiting < references.size()) shown.emplace_back(groupOf[waiting], references[waiting]);
      for (std::size_t k = 1; k < shown.size(); ++k) {
        if (shown[k].first == shown[k - 1].first) {
          EXPECT_EQ(shown[k].second, shown[k - 1].second + 1) << c.rate << ": picture " << k;
        } else {
          EXPECT_EQ(shown[k].second, 0) << c.rate << ": picture " << k;
        }
      }
      std::map<int, std::vector<int>> byGroup;
      for (std::size_t k = 0; k < references.size(); ++k) byGroup[groupOf[k]].push_back(references[k]);
      for (auto& [group, list] : byGroup) {
        std::sort(list.begin(), list.end());
        for (std::size_t k = 0; k < list.size(); ++k) {
          EXPECT_EQ(list[k], static_cast<int>(k)) << c.rate << ": group " << group;
        }
      }
    }
  }
}

TEST(WriterStreams, RepeatsAreAFewBytesAndCodeEveryMacroblockAsACopy) {
  Scratch scratch;
  // 64 x 48: 12 macroblocks; 560 x 416: 910 (address escapes).
  for (int width : {64, 560}) {
    const int height = width == 64 ? 48 : 420;
    const Written bare = Write(scratch.File("ten.m1v"), 4, 10, Container::kElementary, "DECODED", width, height);
    const std::vector<Unit> units = Units(bare.bytes);
    int picture = 0;
    for (std::size_t i = 0; i + 1 < units.size(); ++i) {
      if (units[i].code != 0) continue;
      const std::size_t size = units[i + 1].at - units[i].at;
      const int type = (bare.bytes[units[i].at + 5] >> 3) & 7;
      const int temporalReference = bare.bytes[units[i].at + 4] << 2 | bare.bytes[units[i].at + 5] >> 6;
      // Repeats: every temporal reference not a multiple of 3 (one group).
      if (temporalReference % 3 != 0) {
        // Headers, two macroblocks and the address escapes between them.
        const std::size_t macroblocks = static_cast<std::size_t>(width / 16) * (height / 16);
        EXPECT_LE(size, 18 + macroblocks * 11 / 33 / 8) << width << ": picture " << temporalReference;
        EXPECT_TRUE(type == 3 || (type == 2 && temporalReference == 11)) << temporalReference;
      } else {
        EXPECT_GT(size, 40u) << width << ": picture " << temporalReference;
      }
      ++picture;
    }
    EXPECT_EQ(picture, 12);
  }
}

// --- Through the players -----------------------------------------------------

using test::Have;
using test::Lines;
using test::Output;
using test::RunCommand;

using test::DecodedPictures;

struct PlayerCase {
  double rate;
  int frames;
  const char* reference;
};

class Players : public testing::TestWithParam<PlayerCase> {};

TEST_P(Players, TimeDecodeAndSeekEveryPicture) {
  RC_NEED_TOOL(Have("ffmpeg") && Have("ffprobe") && Have("mpeg2dec") && Have("gst-launch-1.0"),
               "ffmpeg, ffprobe, mpeg2dec or gst-launch-1.0");
  const PlayerCase c = GetParam();
  constexpr int kWidth = 64, kHeight = 48;
  Scratch scratch;
  const Written ps = Write(scratch.File("w.mpg"), c.frames, c.rate, Container::kSystem, c.reference, kWidth, kHeight);
  const Written es = Write(scratch.File("w.m1v"), c.frames, c.rate, Container::kElementary, c.reference, kWidth, kHeight);
  const FrameTiming timing = TimingForRate(c.rate);
  const double coded = PictureRateOf(timing.pictureRateCode).PerSecond();
  const int pictures = static_cast<int>(timing.FirstPicture(c.frames));
  const std::string name = "'" + ps.path + "'";

  const Output duration = RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " + name);
  ASSERT_TRUE(duration.ok);
  EXPECT_NEAR(std::atof(duration.text.c_str()), c.frames / c.rate, 1 / coded + 1e-6);
  // On the coded timing exactly, when the rate has no whole multiple.
  EXPECT_NEAR(std::atof(duration.text.c_str()), pictures / coded, 1 / coded + 1e-6);

  const Output errors = RunCommand("ffmpeg -nostdin -v error -xerror -i " + name + " -f null - 2>&1");
  EXPECT_TRUE(errors.ok);
  EXPECT_EQ(errors.text, "");

  // The times ffmpeg gives the pictures in display order: a picture period
  // apart, from the first (to a few 90 kHz ticks where the period is not
  // a whole number of them: ffmpeg counts on from the last stamp in whole
  // ticks).
  const Output times = RunCommand("ffprobe -v error -select_streams v -show_entries frame=best_effort_timestamp "
                           "-of csv=p=0 " + name);
  const std::vector<std::string> lines = Lines(times.text);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(pictures));
  const double first = std::atof(lines[0].c_str());
  for (std::size_t k = 0; k < lines.size(); ++k) {
    EXPECT_NEAR(std::atof(lines[k].c_str()) - first, k * 90000 / coded, 4) << "picture " << k;
  }

  // libmpeg2 and GStreamer decode every picture.
  const Output md5 = RunCommand("mpeg2dec -s -o md5 " + name + " 2>/dev/null");
  EXPECT_TRUE(md5.ok);
  EXPECT_EQ(Lines(md5.text).size(), static_cast<std::size_t>(pictures));
  const Output gst = RunCommand("gst-launch-1.0 -v filesrc location=" + name +
                         " ! mpegpsdemux ! mpegvideoparse ! avdec_mpeg2video ! fakesink silent=false 2>&1");
  EXPECT_TRUE(gst.ok) << gst.text;
  int buffers = 0;
  for (const std::string& line : Lines(gst.text)) {
    if (line.find("chain ") != std::string::npos && line.find("pts: ") != std::string::npos) ++buffers;
  }
  EXPECT_EQ(buffers, pictures);

  // The system stream decodes to the bare stream's pictures; each repeat
  // is exactly the frame it repeats.
  const std::vector<std::string> decoded = DecodedPictures(es.path, kWidth, kHeight);
  ASSERT_EQ(decoded.size(), static_cast<std::size_t>(pictures));
  EXPECT_TRUE(DecodedPictures(ps.path, kWidth, kHeight) == decoded);
  for (int k = 0; k < pictures; ++k) {
    const std::size_t own = static_cast<std::size_t>(timing.FirstPicture(timing.FrameOf(k)));
    EXPECT_TRUE(decoded[static_cast<std::size_t>(k)] == decoded[own]) << "picture " << k;
  }

  // Seeking: ffmpeg 5.1 starts at the last stamped packet before the time
  // asked for and decodes from the next I picture on, so it lands on the
  // picture asked for or a later one, never after the next I picture (its
  // own -f mpeg files land no nearer). The first, one in the first group,
  // the second group's I picture and those about it; the last picture,
  // after every B picture in coding order, it does not reach.
  const Output types = RunCommand("ffprobe -v error -select_streams v -show_entries frame=pict_type -of csv=p=0 " + name);
  const std::vector<std::string> typeLines = Lines(types.text);
  ASSERT_EQ(typeLines.size(), static_cast<std::size_t>(pictures));
  for (int k : {0, 1, 5, 11, 12, 13, 35, 36, 37, pictures - 3, pictures - 2}) {
    if (k < 0 || k >= pictures - 1) continue;
    int nextI = k;
    while (nextI < pictures && typeLines[static_cast<std::size_t>(nextI)].rfind("I", 0) != 0) ++nextI;
    char at[32];
    std::snprintf(at, sizeof at, "%.6f", std::max(0.0, (k - 0.25) / coded));
    const std::vector<std::string> one = DecodedPictures(ps.path, kWidth, kHeight, at);
    if (nextI == pictures && one.empty()) continue;  // no I picture after it
    ASSERT_EQ(one.size(), 1u) << "picture " << k;
    bool landed = false;
    for (int j = k; j <= std::min(nextI, pictures - 1) && !landed; ++j) {
      landed = one[0] == decoded[static_cast<std::size_t>(j)];
    }
    EXPECT_TRUE(landed) << "picture " << k << ", next I picture " << nextI;
  }
}

INSTANTIATE_TEST_SUITE_P(
    RatesAndCounts, Players,
    testing::Values(PlayerCase{30, 13, "DECODED"}, PlayerCase{30, 14, "ORIGINAL"}, PlayerCase{30, 2, "DECODED"},
                    PlayerCase{10, 14, "DECODED"}, PlayerCase{10, 5, "ORIGINAL"}, PlayerCase{25, 15, "DECODED"},
                    PlayerCase{12, 7, "ORIGINAL"}, PlayerCase{23.976, 26, "DECODED"}, PlayerCase{7, 3, "ORIGINAL"},
                    PlayerCase{40, 27, "DECODED"}, PlayerCase{45, 20, "ORIGINAL"}, PlayerCase{9, 14, "DECODED"}),
    [](const testing::TestParamInfo<PlayerCase>& info) {
      std::string rate = std::to_string(info.param.rate);
      rate = rate.substr(0, rate.find_last_not_of('0') + 1);
      if (rate.back() == '.') rate.pop_back();
      for (char& ch : rate) {
        if (ch == '.') ch = '_';
      }
      return rate + "fps_" + std::to_string(info.param.frames) + "_" + info.param.reference;
    });

// A plot at 10 frames a second against the same frames at 30: every frame
// a reference, the B positions' at the B scale, and the repeats of a few
// bytes keep the file no larger than 5% more; both show the frames as
// well, and the slower file lasts three times as long.
TEST(WriterStreams, TenFramesASecondCostLittleMoreThanThirty) {
  Scratch scratch;
  constexpr int kWidth = 560, kHeight = 420, kFrames = 31;
  const Written thirty = Write(scratch.File("30.mpg"), kFrames, 30, Container::kSystem, "DECODED", kWidth, kHeight);
  const Written ten = Write(scratch.File("10.mpg"), kFrames, 10, Container::kSystem, "DECODED", kWidth, kHeight);
  EXPECT_LE(static_cast<double>(ten.bytes.size()), 1.05 * static_cast<double>(thirty.bytes.size()))
      << ten.bytes.size() << " against " << thirty.bytes.size();
  RC_NEED_TOOL(Have("ffprobe") && Have("ffmpeg"), "ffprobe or ffmpeg");
  const Output duration = RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + ten.path + "'");
  EXPECT_NEAR(std::atof(duration.text.c_str()), kFrames / 10.0, 1 / 30.0 + 1e-6);
  // Luminance of the frames against the source: as close at 10 as at 30
  // (the worst frame's mean squared error; 65 is about 30 dB PSNR).
  auto worstError = [&](const Written& w, int m) {
    const std::vector<std::string> pictures = DecodedPictures(w.path, kWidth, kHeight / 16 * 16);
    if (pictures.size() != static_cast<std::size_t>(kFrames * m)) return 1e9;
    double worst = 0;
    for (int k = 0; k < kFrames; ++k) {
      const test::PlotFrame source = test::DrawPlot(kWidth, kHeight, k);
      worst = std::max(worst, test::LumaSquaredError(pictures[static_cast<std::size_t>(k * m)], source));
    }
    return worst;
  };
  const double worstThirty = worstError(thirty, 1);
  const double worstTen = worstError(ten, 3);
  EXPECT_LT(worstThirty, 65);
  // Within 1 dB.
  EXPECT_LT(worstTen, 1.26 * worstThirty);
}

}  // namespace
}  // namespace reelcast
