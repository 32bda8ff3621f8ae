// The writer's own coding mode at work on whole movies: an I picture where
// the scene cuts, and frames shown longer than a picture coded as well as
// their neighbours (decoded with ffmpeg, skipped when it is missing and
// failed when the build requires the tools).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/frame_timing.h"
#include "core/picture_record.h"
#include "core/quality_table.h"
#include "library/settings.h"
#include "library/writer_options.h"
#include "stream/frame_writer.h"
#include "stream/scene_cut.h"
#include "tests/plot_movie.h"
#include "tests/required_tools.h"
#include "tests/run_tool.h"
#include "tests/stream_reader.h"
#include "tests/support.h"

namespace reelcast {
namespace {

using test::Have;
using test::RunCommand;

// A second scene unlike the plot: diagonal bands of grey and colour that
// move two pixels a frame, over a dark background.
test::PlotFrame DrawBands(int width, int height, int k) {
  test::PlotFrame p{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height),
                    std::vector<std::uint8_t>(static_cast<std::size_t>(width / 2) * (height / 2)),
                    std::vector<std::uint8_t>(static_cast<std::size_t>(width / 2) * (height / 2))};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int band = ((x + y + 2 * k) / 12) % 4;
      p.y[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(30 + 45 * band);
    }
  }
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width / 2; ++x) {
      const std::size_t c = static_cast<std::size_t>(y) * (width / 2) + x;
      p.cb[c] = static_cast<std::uint8_t>(90 + (x * 2 + k) % 60);
      p.cr[c] = static_cast<std::uint8_t>(160 - (y * 2) % 50);
    }
  }
  return p;
}

// The same plot with noise of about +-12 levels on every luma sample, from
// a generator of its own (the same on every host).
test::PlotFrame DrawNoisyPlot(int width, int height, int k) {
  test::PlotFrame p = test::DrawPlot(width, height, k);
  std::uint32_t state = 12345u + static_cast<std::uint32_t>(k) * 7919u;
  for (std::uint8_t& v : p.y) {
    state = state * 1664525u + 1013904223u;
    const int noise = static_cast<int>((state >> 24) % 25) - 12;
    v = static_cast<std::uint8_t>(std::clamp(v + noise, 0, 255));
  }
  return p;
}

using Drawing = test::PlotFrame (*)(int width, int height, int k);

// Frame k of a movie drawn by draw as a writer's picture.
class DrawnPicture : public PictureInput {
 public:
  DrawnPicture(Drawing draw, int width, int height, int k) : draw_(draw), width_(width), height_(height), k_(k) {}
  void Convert(PictureRecord* frame, const Coding& coding) override {
    test::FillFrame(draw_(width_, height_, k_), frame, coding);
  }

 private:
  Drawing draw_;
  int width_, height_, k_;
};

LumaSketch SketchOf(const test::PlotFrame& p) {
  LumaSketch sketch;
  sketch.Make(p.width, p.height, [&](int x, int y) { return static_cast<int>(p.y[static_cast<std::size_t>(y) * p.width + x]); });
  return sketch;
}

TEST(SceneCut, TellsACutFromMotionAndNoise) {
  constexpr int kWidth = 320, kHeight = 240;
  struct Case {
    const char* name;
    Drawing before;
    int k0;
    Drawing after;
    int k1;
    bool cut;
  };
  const Case cases[] = {
      {"the plot's next frame", test::DrawPlot, 3, test::DrawPlot, 4, false},
      {"the plot ten frames on", test::DrawPlot, 3, test::DrawPlot, 13, false},
      {"moving bands", DrawBands, 3, DrawBands, 4, false},
      {"bands moved half a period", DrawBands, 0, DrawBands, 12, false},
      {"noise of another draw", DrawNoisyPlot, 3, DrawNoisyPlot, 4, false},
      {"plot to bands", test::DrawPlot, 3, DrawBands, 4, true},
      {"bands to plot", DrawBands, 3, test::DrawPlot, 4, true},
      {"noisy plot to bands", DrawNoisyPlot, 3, DrawBands, 4, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSceneCut(SketchOf(c.before(kWidth, kHeight, c.k0)), SketchOf(c.after(kWidth, kHeight, c.k1))), c.cut)
        << c.name;
  }
  // Nothing to compare: no cut.
  EXPECT_FALSE(IsSceneCut(LumaSketch(), SketchOf(DrawBands(kWidth, kHeight, 0))));
  EXPECT_FALSE(IsSceneCut(SketchOf(test::DrawPlot(kWidth, kHeight, 0)), LumaSketch()));
}

struct Movie {
  Drawing first = test::DrawPlot;
  Drawing second = DrawBands;
  int cutAt = -1;  // the first frame of the second scene, or none
  int frames = 12;  // one pattern: no I picture but the first and the cut
  double rate = 30;
  int threads = 1;
};

// The bare stream the writer's own mode writes for movie at 160 x 112.
std::vector<unsigned char> Write(const std::string& path, const Movie& movie, bool sceneCuts = true) {
  constexpr int kWidth = 160, kHeight = 112;
  WriterSettings stream;
  stream.frameRate = movie.rate;
  stream.sceneCuts = sceneCuts;
  Settings settings = WriterDefaults();
  settings.container = Container::kElementary;
  {
    FrameWriter writer(MakeConfig(settings, 1), kWidth, kHeight, FilePtr(std::fopen(path.c_str(), "wb")),
                       dsp::Default(), movie.threads, stream);
    for (int k = 0; k < movie.frames; ++k) {
      const bool second = movie.cutAt >= 0 && k >= movie.cutAt;
      writer.Write(std::make_unique<DrawnPicture>(second ? movie.second : movie.first, kWidth, kHeight, k));
    }
    writer.Close();
  }
  return test::ReadFileBytes(path);
}

// The picture types in display order, as ffprobe sees them.
std::string DisplayTypes(const std::string& path) {
  const test::Output out =
      RunCommand("ffprobe -v error -show_entries frame=pict_type -of csv=p=0 '" + path + "'");
  std::string types;
  for (const std::string& line : test::Lines(out.text)) types += line.substr(0, 1);
  return types;
}

TEST(SceneCut, StartsAGroupWithAnIPictureAtTheCut) {
  test::ScratchDir scratch("rc-writer-quality-");
  struct Case {
    const char* name;
    Movie movie;
    int cutPicture;  // the picture the second scene starts at, or -1
  };
  const Case cases[] = {
      {"plot to bands at a B position", {test::DrawPlot, DrawBands, 7}, 7},
      {"plot to bands at a P position", {test::DrawPlot, DrawBands, 6}, 6},
      {"bands to the noisy plot", {DrawBands, DrawNoisyPlot, 5}, 5},
      {"at 10 frames a second: the cut frame's own picture", {test::DrawPlot, DrawBands, 4, 8, 10}, 12},
      {"the plot alone", {test::DrawPlot, DrawBands, -1}, -1},
      {"the noisy plot alone", {DrawNoisyPlot, DrawBands, -1}, -1},
  };
  for (const Case& c : cases) {
    const std::string path = scratch.File("cut.m1v");
    const std::vector<unsigned char> bytes = Write(path, c.movie);
    const test::ParsedStream parsed = test::ReadStream(bytes);
    // A group for the first scene and one for the second.
    EXPECT_EQ(parsed.gops.size(), c.cutPicture >= 0 ? 2u : 1u) << c.name;
    int intra = 0;
    for (const test::ParsedPicture& p : parsed.pictures) intra += p.codingType == 1;
    EXPECT_EQ(intra, c.cutPicture >= 0 ? 2 : 1) << c.name;
    // Each thread count cuts at the same frame.
    Movie threaded = c.movie;
    threaded.threads = 4;
    EXPECT_EQ(Write(scratch.File("threads.m1v"), threaded), bytes) << c.name;
    // Without the question the cut is coded as any other frame.
    if (c.cutPicture >= 0) {
      const test::ParsedStream plain = test::ReadStream(Write(scratch.File("plain.m1v"), c.movie, false));
      EXPECT_EQ(plain.gops.size(), 1u) << c.name;
    }
    RC_NEED_TOOL(Have("ffprobe"), "ffprobe");
    const std::string types = DisplayTypes(path);
    ASSERT_FALSE(types.empty()) << c.name;
    EXPECT_EQ(types[0], 'I') << c.name;
    for (std::size_t n = 1; n < types.size(); ++n) {
      EXPECT_EQ(types[n] == 'I', static_cast<int>(n) == c.cutPicture) << c.name << ": " << types;
    }
  }
}

// --- Intra macroblocks in B pictures ------------------------------------

// A B picture whose frame neither of its references holds (a frame of the
// bands between frames of the plot, no scene cut asked for) codes its
// macroblocks intra; the plot's own frame there codes them from the
// references. (A gate that tried intra only where the best prediction
// cost more than twice the macroblock's activity coded none of the bands
// intra.)
TEST(BIntra, WhatNeitherReferenceHoldsIsCodedIntra) {
  test::ScratchDir scratch("rc-writer-quality-");
  constexpr int kWidth = 160, kHeight = 112;
  struct Case {
    const char* name;
    Drawing atFrameOne;  // display frame 1: a B picture of the pattern
    double leastIntra, mostIntra;  // share of its macroblocks
  };
  const Case cases[] = {
      {"bands between plot frames", DrawBands, 0.9, 1.0},
      {"the plot's own frame", test::DrawPlot, 0.0, 0.1},
  };
  for (const Case& c : cases) {
    const std::string path = scratch.File("b-intra.m1v");
    {
      WriterSettings stream;
      stream.sceneCuts = false;
      Settings settings = WriterDefaults();
      settings.container = Container::kElementary;
      FrameWriter writer(MakeConfig(settings, 1), kWidth, kHeight, FilePtr(std::fopen(path.c_str(), "wb")),
                         dsp::Default(), 1, stream);
      for (int k = 0; k < 4; ++k) {
        writer.Write(std::make_unique<DrawnPicture>(k == 1 ? c.atFrameOne : test::DrawPlot, kWidth, kHeight, k));
      }
      writer.Close();
    }
    const test::ParsedStream parsed = test::ReadStream(test::ReadFileBytes(path));
    const test::ParsedPicture* b = nullptr;
    for (const test::ParsedPicture& p : parsed.pictures) {
      if (p.codingType == 3 && p.temporalReference == 1) b = &p;
    }
    ASSERT_NE(b, nullptr) << c.name;
    ASSERT_FALSE(b->macroblocks.empty()) << c.name;
    int intra = 0;
    for (const test::ParsedMacroblock& m : b->macroblocks) intra += m.intra && !m.skipped;
    const double share = static_cast<double>(intra) / static_cast<double>(b->macroblocks.size());
    EXPECT_GE(share, c.leastIntra) << c.name;
    EXPECT_LE(share, c.mostIntra) << c.name;
  }
}

// --- Slow rates ----------------------------------------------------------

// The plot at 320 x 240 written at rate by the writer's own mode at
// quality, and the luma PSNR of each frame's own picture (its repeats left
// out) against the plot drawn.
struct RateResult {
  std::size_t bytes = 0;
  std::size_t repeatBytes = 0;  // of the repeats, from each one's start code to the next
  std::vector<double> psnr;  // a frame each
  double movie = 0;          // of the mean squared error over the frames
};

RateResult WriteAtRate(const test::ScratchDir& scratch, double rate, int quality, int frames,
                       const QuantizerScales* scales = nullptr) {
  constexpr int kWidth = 320, kHeight = 240;
  const std::string path = scratch.File("rate.m1v");
  Settings settings = WriterDefaults();
  settings.container = Container::kElementary;
  settings.frameRate = rate;
  settings.quality = quality;
  if (scales != nullptr) {
    settings.qscaleI = scales->i;
    settings.qscaleP = scales->p;
    settings.qscaleB = scales->b;
  }
  {
    FrameWriter writer(MakeConfig(settings, 1), kWidth, kHeight, FilePtr(std::fopen(path.c_str(), "wb")),
                       dsp::Default(), 2, WriterStreamSettings(settings));
    for (int k = 0; k < frames; ++k) writer.Write(std::make_unique<test::PlotPicture>(kWidth, kHeight, k));
    writer.Close();
  }
  RateResult result;
  const std::vector<unsigned char> stream = test::ReadFileBytes(path);
  result.bytes = stream.size();
  // With repeats every B picture is one: a picture start code whose coding
  // type is 3.
  std::size_t repeatAt = 0;
  for (std::size_t i = 0; i + 5 < stream.size(); ++i) {
    if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) continue;
    const int code = stream[i + 3];
    if (repeatAt > 0 && (code == 0 || code >= 0xB3)) {
      result.repeatBytes += i - repeatAt;
      repeatAt = 0;
    }
    if (code == 0 && ((stream[i + 5] >> 3) & 7) == 3 && rate < 30) repeatAt = i;
  }
  const std::vector<std::string> pictures = test::DecodedPictures(path, kWidth, kHeight);
  const std::int64_t step = TimingForRate(rate).picturesNumerator;
  if (pictures.size() != static_cast<std::size_t>(frames * step)) return {};
  double total = 0;
  for (int k = 0; k < frames; ++k) {
    const test::PlotFrame source = test::DrawPlot(kWidth, kHeight, k);
    const double mse = test::LumaSquaredError(pictures[static_cast<std::size_t>(k * step)], source);
    total += mse;
    result.psnr.push_back(10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-10)));
  }
  result.movie = 10 * std::log10(255.0 * 255.0 / std::max(total / frames, 1e-10));
  return result;
}

// A frame shown longer than a picture is coded as well as the frames next
// to it: the plot's consecutive frames lie within 1 dB of each other
// (luma PSNR of each frame's own picture) at 1, 10 and 30 frames a second,
// over a group and the next I picture, from a low Quality to a high one.
// (Above 90 the I pictures fall behind the P pictures that refine them:
// their DC step is 8 levels at any scale.)
TEST(SlowRates, ConsecutiveFramesWithinOneDecibel) {
  RC_NEED_TOOL(Have("ffmpeg"), "ffmpeg");
  test::ScratchDir scratch("rc-writer-quality-");
  constexpr int kFrames = 16;
  // reelcast's scales, whose B scale is 2.5 times the P scale, too.
  const QuantizerScales classic;
  for (const double rate : {1.0, 10.0, 30.0}) {
    for (const int quality : {40, 75, 90, -1}) {
      // At 30 the B pictures are B pictures, at the scale given.
      if (rate == 30 && quality < 0) continue;
      const RateResult r = WriteAtRate(scratch, rate, quality, kFrames, quality < 0 ? &classic : nullptr);
      ASSERT_EQ(r.psnr.size(), static_cast<std::size_t>(kFrames)) << rate << " fps, Quality " << quality;
      double worst = 0;
      for (std::size_t k = 1; k < r.psnr.size(); ++k) worst = std::max(worst, std::fabs(r.psnr[k] - r.psnr[k - 1]));
      EXPECT_LE(worst, 1.0) << rate << " fps, Quality " << quality << " (-1: scales 8, 10, 25): frames differ by "
                            << worst << " dB";
    }
  }
}

// log(bytes) at psnr on a curve of results sorted by PSNR, linear between
// its points.
double LogBytesAt(const std::vector<RateResult>& curve, double psnr) {
  for (std::size_t k = 1; k < curve.size(); ++k) {
    if (psnr > curve[k].movie && k + 1 < curve.size()) continue;
    const RateResult& a = curve[k - 1];
    const RateResult& b = curve[k];
    const double t = (psnr - a.movie) / (b.movie - a.movie);
    return std::log(static_cast<double>(a.bytes - a.repeatBytes)) * (1 - t) +
           std::log(static_cast<double>(b.bytes - b.repeatBytes)) * t;
  }
  return 0;
}

// The same frames at 10 frames a second take no more bytes than at 30 for
// the same PSNR, but for their repeats (two pictures of a few bytes after
// each frame, which no coding of the frames makes smaller): over the range
// of PSNR both reach from Quality 30 to 95, the files at 10 less their
// repeats are no larger on average (the mean difference of log bytes at
// equal PSNR, both curves linear between their points).
TEST(SlowRates, ASlowerRateIsNoLargerAtEqualPsnr) {
  RC_NEED_TOOL(Have("ffmpeg"), "ffmpeg");
  test::ScratchDir scratch("rc-writer-quality-");
  constexpr int kFrames = 16;
  std::vector<RateResult> curves[2];
  const double rates[2] = {10, 30};
  for (int r = 0; r < 2; ++r) {
    for (int quality = 30; quality <= 95; quality += 5) {
      curves[r].push_back(WriteAtRate(scratch, rates[r], quality, kFrames));
      ASSERT_FALSE(curves[r].back().psnr.empty()) << rates[r] << " fps, Quality " << quality;
      // Rising PSNR, as the table promises.
      if (curves[r].size() > 1) {
        ASSERT_GT(curves[r].back().movie, curves[r][curves[r].size() - 2].movie) << rates[r] << " fps, Quality " << quality;
      }
    }
  }
  const double low = std::max(curves[0].front().movie, curves[1].front().movie);
  const double high = std::min(curves[0].back().movie, curves[1].back().movie);
  ASSERT_LT(low, high);
  constexpr int kSamples = 100;
  double sum = 0;
  for (int k = 0; k <= kSamples; ++k) {
    const double psnr = low + (high - low) * k / kSamples;
    sum += LogBytesAt(curves[0], psnr) - LogBytesAt(curves[1], psnr);
  }
  const double change = std::exp(sum / (kSamples + 1)) - 1;
  // Two repeats a frame, each a picture that copies the frame.
  EXPECT_GT(curves[0].front().repeatBytes, 0u);
  EXPECT_EQ(curves[1].front().repeatBytes, 0u);
  EXPECT_LE(change, 0.0) << "at 10 fps " << 100 * change << "% more bytes than at 30 for the same PSNR, from "
                         << low << " to " << high << " dB";
}

}  // namespace
}  // namespace reelcast
