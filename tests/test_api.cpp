// The public interface: its error codes against the identifiers the code
// raises, its two encoders against each other, its picture formats, and its
// refusals.
#include "include/reelcast/reelcast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/coding.h"
#include "core/framesource.h"
#include "library/colour_planes.h"
#include "library/encode.h"
#include "library/messages.h"
#include "library/output_file.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;

// Reads the whole file as raw bytes. A path that cannot be opened gives an empty vector and no
// error, so two missing files would compare equal; the size checks that tests make ahead of a
// comparison rule that out.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Every identifier a source of the library or a front end spells.
std::set<std::string> IdentifiersInSources() {
  std::set<std::string> found;
  // The quotes belong to the pattern, so an identifier counts when it is a string literal of its
  // own, made of letters after the colon. One mentioned inside a longer text is not matched. Group
  // 1 holds the name without its prefix.
  const std::regex identifier("\"reelcast:([A-Za-z]+)\"");
  for (const char* folder : {"bitstream", "dsp", "gateway", "motion", "picture", "stream",
                             "system_stream", "tools", "library"}) {
    // The iterator lists one folder without descending into its subfolders, and throws when the
    // folder does not exist. A renamed or removed source folder therefore has to be changed in the
    // list above as well.
    for (const auto& entry : fs::directory_iterator(fs::path(REELCAST_SOURCE_DIR) / folder)) {
      const Bytes text = ReadFile(entry.path().string());
      const std::string s(text.begin(), text.end());
      for (auto it = std::sregex_iterator(s.begin(), s.end(), identifier);
           it != std::sregex_iterator(); ++it) {
        // The spelling camelCase is left out, so it needs no error code. The set folds an
        // identifier spelled in several places into one entry.
        if ((*it)[1] != "camelCase") found.insert("reelcast:" + (*it)[1].str());
      }
    }
  }
  return found;
}

TEST(ErrorCodes, NameEveryIdentifierOneToOne) {
  // The sources are read when the test runs, not when it is built, so a test program moved to a
  // machine without them skips here.
  if (!fs::is_directory(REELCAST_SOURCE_DIR)) GTEST_SKIP() << "no sources at " REELCAST_SOURCE_DIR;
  // The codes are numbered from kInternal; past the last, IdentifierOf
  // gives the internal one again.
  std::set<std::string> named;
  // The loop has no count of its own and relies on the fallback to stop. Code 0 is the internal
  // error itself, hence the k > 0. A code in the middle without an identifier would also end the
  // loop, and the later ones would then show up below as having no code.
  for (int k = 0;; ++k) {
    const std::string id = reelcast::IdentifierOf(static_cast<reelcast::ErrorCode>(k));
    if (k > 0 && id == "reelcast:internal") break;
    EXPECT_TRUE(named.insert(id).second) << id << " names two codes";
  }
  const std::set<std::string> raised = IdentifiersInSources();
  // Compared in both directions: an identifier raised without a code fails here, and a code that
  // no source spells any more fails on the next line.
  for (const std::string& id : raised) EXPECT_EQ(named.count(id), 1u) << id << " has no code";
  for (const std::string& id : named) EXPECT_EQ(raised.count(id), 1u) << id << " is not raised";
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty directory of
// its own and may reuse plain names such as movie.m1v. Everything in the directory goes when the
// test ends, failed or not.
class Scratch : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory(dir_); }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (fs::path(dir_) / name).string(); }
  // Fixed when the fixture is built, so that SetUp, Path and TearDown all speak of the same
  // directory.
  const std::string dir_ = reelcast::test::ScratchName("rc_api_");
};

// A frame of packed RGB rows: a moving pattern.
std::vector<std::uint8_t> Rgb(int width, int height, int k) {
  std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
      // The remainder keeps v within 16..235, so v and 255 - v both fit a byte without wrapping.
      // For x = 2, y = 1, k = 3 the sum is 10 + 3 + 21 = 34, so red is 50, blue 205, and green 2 *
      // 1 + 3 = 5.
      const int v = (x * 5 + y * 3 + k * 7) % 220 + 16;
      p[0] = static_cast<std::uint8_t>(v);
      p[1] = static_cast<std::uint8_t>((x * y + k) % 256);
      p[2] = static_cast<std::uint8_t>(255 - v);
    }
  }
  return rgb;
}

// Draws all its frames in the constructor and afterwards hands out pointers into them. The same
// index therefore gives the same pixels however often and in whatever order it is asked for, which
// lets one movie feed two encoders. The movie has to outlive the frames taken from it.
class RgbMovie : public reelcast::MovieSource {
 public:
  RgbMovie(int width, int height, int frames) : width_(width), height_(height) {
    for (int k = 0; k < frames; ++k) frames_.push_back(Rgb(width, height, k));
  }
  reelcast::Frame FrameAt(int index) override {
    // at() throws for an index outside the movie, so an encoder that asked for a frame too many
    // would fail the test instead of reading stray memory.
    return reelcast::RgbFrame(frames_.at(static_cast<std::size_t>(index)).data(), width_,
                                height_);
  }

 private:
  int width_, height_;
  std::vector<std::vector<std::uint8_t>> frames_;
};

// For 1, 4, 7, ... frames the writer's pattern is the whole movie's, so the
// two encoders, given the same settings, write the same bytes.
TEST_F(Scratch, TheWriterWritesTheWholeMoviesStreamWhereTheirPatternsAgree) {
  // The counts are all 3n + 1. The movie encoder is told the count when it is made, while the
  // writer learns it at Close, so other counts can end in different picture patterns.
  for (const int frames : {1, 4, 7}) {
    for (const bool keepSize : {false, true}) {
      SCOPED_TRACE(std::to_string(frames) + (keepSize ? " kept" : " cropped"));
      reelcast::Settings settings;
      settings.keepSize = keepSize;
      settings.threads = 2;
      // Neither 50 nor 38 is a multiple of 16, so cropping gives 48 x 32 and keeping the size
      // gives a different stream; a multiple of 16 would make the two rounds of the loop alike.
      RgbMovie movie(50, 38, frames);
      reelcast::MovieEncoder encoder(settings, 50, 38, frames);
      int coded = 0;
      // The callback overwrites coded on each call, so the check below sees the last count
      // reported, which must be the whole movie.
      encoder.Encode(movie, Path("movie.m1v"), [&](int count) { coded = count; });
      EXPECT_EQ(coded, frames);
      reelcast::StreamWriter writer(Path("writer.m1v"), settings, 50, 38);
      for (int k = 0; k < frames; ++k) writer.Write(movie.FrameAt(k));
      // Close has to come before the file is read: a writer dropped without it leaves whatever was
      // at the path before.
      writer.Close();
      EXPECT_EQ(writer.Written(), frames);
      const Bytes whole = ReadFile(Path("movie.m1v"));
      ASSERT_GT(whole.size(), 12u);
      EXPECT_TRUE(whole == ReadFile(Path("writer.m1v")));
    }
  }
}

// Grey RGB frames and the planar frames of their Y, Cb and Cr code alike,
// on either encoder, strides wider than the rows included.
TEST_F(Scratch, PlanarFramesCodeAsTheRgbFramesTheyCameFrom) {
  // The odd height makes the last chroma row stand for a single row of luma, and the stride of 40
  // leaves 6 unused bytes after each row of 34, so code that mistook the stride for the width
  // would read shifted rows.
  const int width = 34, height = 21, frames = 4, stride = 40;
  // Grey levels whose chroma is 128 exactly, and their luma.
  std::vector<int> levels, lumas;
  for (int v = 0; v < 256; ++v) {
    int luma, cb, cr;
    reelcast::RgbToYCbCr(v, v, v, &luma, &cb, &cr);
    // The levels are found by running the library's own conversion rather than assumed, because
    // the planar frames below carry a constant chroma of 128. A level that rounded to 127 or 129
    // would make the two streams differ for a reason outside this test.
    if (cb == 128 && cr == 128) {
      levels.push_back(v);
      lumas.push_back(luma);
    }
  }
  // Enough levels for a varied picture. It also guards the remainder below, which would divide by
  // zero if no level had qualified.
  ASSERT_GE(levels.size(), 16u);
  std::vector<std::vector<std::uint8_t>> rgb, y, c;
  for (int k = 0; k < frames; ++k) {
    rgb.emplace_back(3 * static_cast<std::size_t>(width) * height);
    y.emplace_back(static_cast<std::size_t>(stride) * height);
    for (int r = 0; r < height; ++r) {
      for (int x = 0; x < width; ++x) {
        // One index picks the grey level for the RGB frame and the matching luma for the planar
        // one. With 16 levels, x = 3, r = 2, k = 1 gives 15 + 6 + 7 = 28, so entry 12.
        const std::size_t level = static_cast<std::size_t>(x * 5 + r * 3 + k * 7) % levels.size();
        std::uint8_t* p = &rgb[k][3 * (static_cast<std::size_t>(r) * width + x)];
        p[0] = p[1] = p[2] = static_cast<std::uint8_t>(levels[level]);
        // The luma rows are stride bytes apart, whereas the RGB rows above are packed at the
        // width.
        y[k][static_cast<std::size_t>(r) * stride + x] = static_cast<std::uint8_t>(lumas[level]);
      }
    }
  }
  // A single plane of 128 serves as Cb and Cr of every frame. It has a full-height allocation,
  // more than 4:2:0 chroma needs at this stride.
  c.assign(1, std::vector<std::uint8_t>(static_cast<std::size_t>(stride) * height, 128));
  for (const bool keepSize : {false, true}) {
    SCOPED_TRACE(keepSize ? "kept" : "cropped");
    reelcast::Settings settings;
    settings.keepSize = keepSize;
    reelcast::StreamWriter fromRgb(Path("rgb.m1v"), settings, width, height);
    reelcast::StreamWriter fromYuv(Path("yuv.m1v"), settings, width, height);
    // Both writers are open at once and take their frames in turn, so they must not share any
    // state that one could disturb in the other.
    for (int k = 0; k < frames; ++k) {
      fromRgb.Write(reelcast::RgbFrame(rgb[k].data(), width, height));
      reelcast::Frame planar;
      planar.format = reelcast::PixelFormat::kYuv420p;
      planar.width = width;
      planar.height = height;
      planar.planes[0] = y[k].data();
      planar.planes[1] = planar.planes[2] = c[0].data();
      planar.strides[0] = planar.strides[1] = planar.strides[2] = stride;
      fromYuv.Write(planar);
    }
    fromRgb.Close();
    fromYuv.Close();
    EXPECT_TRUE(ReadFile(Path("rgb.m1v")) == ReadFile(Path("yuv.m1v")));
  }
}

// A movie held as a host holds arrays: frames of height x width (x 3)
// column-major samples of one type, back to back, and for indexed frames
// a colormap.
struct HostMovie {
  HostMovie(reelcast::PixelFormat f, reelcast::SampleType s) : format(f), sample(s) {}
  reelcast::PixelFormat format;
  reelcast::SampleType sample;
  int indexOrigin = 0;
  std::size_t colormapRows = 0;
  int width = 37, height = 26, frames = 4;
  std::vector<std::uint8_t> bytes;  // every frame's samples
  std::vector<double> colormap;     // colormapRows x 3, column-major

  // Knows the three sample types that the cases use; any other would be taken for double. A case
  // with a new type needs a branch here and in Fill.
  std::size_t SampleBytes() const {
    return sample == reelcast::SampleType::kUint8    ? 1
           : sample == reelcast::SampleType::kSingle ? sizeof(float)
                                                     : sizeof(double);
  }
  // An indexed frame has one sample a pixel and a truecolour frame three. At 37 x 26 that is 962
  // bytes for 8-bit indices and 962 * 3 * 8 = 23088 for double RGB.
  std::size_t FrameBytes() const {
    return SampleBytes() * width * height * (format == reelcast::PixelFormat::kIndexed ? 1 : 3);
  }
  const void* FrameData(int k) const { return bytes.data() + FrameBytes() * k; }

  // Samples that reach every branch of the arithmetic: colour values past
  // both ends and NaN, indices below the first row and past the last.
  void Fill() {
    const std::size_t count = FrameBytes() / SampleBytes() * frames;
    bytes.resize(count * SampleBytes());
    const bool indexed = format == reelcast::PixelFormat::kIndexed;
    for (std::size_t i = 0; i < count; ++i) {
      // 37 and 101 have no common factor, so 101 samples in a row spread over the whole range, and
      // the slow i / 97 term keeps the pattern from repeating exactly.
      const double t = static_cast<double>((i * 37 + i / 97) % 101) / 100.0;  // 0..1
      double v;
      if (sample == reelcast::SampleType::kUint8) {
        // With 7 rows the remainder runs over 0..10. Counted from 0, indices 7 to 10 lie past the
        // last row; counted from 1, index 0 lies below the first row and 8 to 10 past the last.
        v = indexed ? static_cast<double>((i * 7 + i / 50) % (colormapRows + 4))
                    : static_cast<double>((i * 13 + i / 40) % 256);
        bytes[i] = static_cast<std::uint8_t>(v);
        continue;
      }
      // Colour values run from -0.1 to 1.1. Indices run from -0.5 to rows + 2.5, so with 9 rows
      // from -0.5 to 11.5, fractions included.
      v = indexed ? t * static_cast<double>(colormapRows + 3) - 0.5 : t * 1.2 - 0.1;
      // Samples 5, 216, 427 and so on become NaN, for colours and floating-point indices alike.
      // The 8-bit samples have left the loop body by now.
      if (i % 211 == 5) v = std::numeric_limits<double>::quiet_NaN();
      if (sample == reelcast::SampleType::kSingle) {
        const float f = static_cast<float>(v);
        // Copied byte by byte because the storage is a vector of bytes; writing through a float
        // pointer would break the language's aliasing rules.
        std::memcpy(&bytes[i * sizeof f], &f, sizeof f);
      } else {
        std::memcpy(&bytes[i * sizeof v], &v, sizeof v);
      }
    }
    colormap.resize(colormapRows * 3);
    for (std::size_t j = 0; j < colormap.size(); ++j) {
      // The numerators run over 0..22, so entries run from -0.05 to 1.05 and the colormap itself
      // has values to clip at both ends. Entry 1 is 29 % 23 = 6, so 6 / 20 - 0.05 = 0.25.
      colormap[j] = static_cast<double>((j * 29) % 23) / 20.0 - 0.05;
    }
  }
};

// The public frames of a host movie.
class PublicHostMovie final : public reelcast::MovieSource {
 public:
  // Keeps a reference and a plain pointer and owns neither: the movie and the colormap must stay
  // alive for as long as frames are asked for.
  PublicHostMovie(const HostMovie& movie, const reelcast::Colormap* colormap, bool anyThread)
      : movie_(movie), colormap_(colormap), anyThread_(anyThread) {}
  reelcast::Frame FrameAt(int index) override {
    reelcast::Frame frame = reelcast::ColumnMajorFrame(movie_.format, movie_.sample,
                                                       movie_.FrameData(index), movie_.width,
                                                       movie_.height, colormap_);
    // ColumnMajorFrame takes no index origin, so it is set on the finished frame. Without this
    // line the cases with indices from 1 would not reach the encoder as such.
    frame.indexOrigin = movie_.indexOrigin;
    return frame;
  }
  // True lets the encoder call FrameAt from its own threads. That works here because FrameAt
  // changes nothing in the object and builds a new Frame on each call.
  bool FramesOnAnyThread() const override { return anyThread_; }

 private:
  const HostMovie& movie_;
  const reelcast::Colormap* colormap_;
  bool anyThread_;
};

// The same frames through the colour arithmetic's own description, as the
// plug-ins handed host arrays to it before the public frames had their
// layouts.
class InternalHostMovie final : public reelcast::FrameSource {
 public:
  // The colour table is built once for the movie, with as many entries as the sample type and the
  // number of rows call for. A truecolour movie keeps the empty table, which Convert does not pass
  // on.
  explicit InternalHostMovie(const HostMovie& movie) : movie_(movie) {
    if (movie.format == reelcast::PixelFormat::kIndexed) {
      table_ = reelcast::BuildColourTable(
          movie.colormap.data(), movie.colormapRows,
          reelcast::ColourTableEntries(movie.sample, movie.colormapRows));
    }
  }
  void Convert(reelcast::PictureRecord* frame, int pictureNumber,
               const reelcast::Coding& coding) override {
    reelcast::FrameImage image;
    // The remainder maps picture numbers past the end back into the movie: with 4 frames, picture
    // 5 reads frame 1.
    image.samples = movie_.FrameData(pictureNumber % movie_.frames);
    image.type = movie_.sample;
    image.width = movie_.width;
    image.height = movie_.height;
    // Whatever is not planar RGB is treated as indexed here and read through the table, so this
    // class cannot stand in for grey frames.
    image.truecolour = movie_.format == reelcast::PixelFormat::kRgbPlanes;
    image.byteIndexOrigin =
        movie_.indexOrigin == 1 ? reelcast::IndexOrigin::kOne : reelcast::IndexOrigin::kZero;
    reelcast::FillSourcePlanes(coding.Dsp(), frame, image,
                                 image.truecolour ? nullptr : &table_);
  }

 private:
  const HostMovie& movie_;
  reelcast::ColourTable table_{0};
};

// Frames in the host's layout, every sample type, truecolour and indexed
// (8-bit indices from 0 and from 1, colormaps shorter and longer than 256
// rows), code to the bytes the colour arithmetic gives them directly: on
// the whole-movie encoder, read on the calling thread or on the encoder's
// own, and on the writer, which copies them (the colormap gone before the
// writer codes them).
TEST_F(Scratch, HostLayoutFramesCodeAsTheColourArithmeticReadsThem) {
  using reelcast::PixelFormat;
  using reelcast::SampleType;
  struct Case {
    PixelFormat format;
    SampleType sample;
    int indexOrigin;
    std::size_t colormapRows;
  };
  // Zero rows mean truecolour, for which no colormap is made. The index origin varies for 8-bit
  // indices alone, and the map of 300 rows has more rows than a byte can number.
  const Case cases[] = {
      {PixelFormat::kRgbPlanes, SampleType::kUint8, 0, 0},
      {PixelFormat::kRgbPlanes, SampleType::kSingle, 0, 0},
      {PixelFormat::kRgbPlanes, SampleType::kDouble, 0, 0},
      {PixelFormat::kIndexed, SampleType::kUint8, 0, 7},
      {PixelFormat::kIndexed, SampleType::kUint8, 1, 7},
      {PixelFormat::kIndexed, SampleType::kUint8, 1, 300},
      {PixelFormat::kIndexed, SampleType::kSingle, 0, 9},
      {PixelFormat::kIndexed, SampleType::kDouble, 0, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(c.format) << " sample "
                                    << static_cast<int>(c.sample) << " origin " << c.indexOrigin
                                    << " rows " << c.colormapRows);
    HostMovie movie{c.format, c.sample};
    movie.indexOrigin = c.indexOrigin;
    movie.colormapRows = c.colormapRows;
    // Has to follow the assignment of colormapRows, from which Fill takes both the range of the
    // indices and the size of the colormap.
    movie.Fill();
    reelcast::Settings settings;
    settings.threads = 3;
    reelcast::Settings reduced = settings;
    // The direct call is handed a search range already reduced for the picture, while the public
    // encoders below get the settings as they are. The byte comparison needs both sides to search
    // the same range.
    reduced.searchRange = reelcast::ReducedSearchRange(10, movie.width, movie.height);
    InternalHostMovie internal(movie);
    reelcast::EncodeMovieWith(internal, movie.frames, movie.width, movie.height, reduced,
                                Path("internal.m1v").c_str());
    // Read into memory at once, because the next case writes to the same file names.
    const Bytes expected = ReadFile(Path("internal.m1v"));
    ASSERT_GT(expected.size(), 12u);

    // Held on the heap so that the test can destroy it at a chosen moment. It stays null for
    // truecolour, whose frames then carry no colormap.
    auto colormap = movie.colormapRows > 0 ? std::make_unique<reelcast::Colormap>(
                                                 movie.colormap.data(), movie.colormapRows)
                                           : nullptr;
    // Which thread reads the frames must not show in the stream, so both answers are held against
    // the same expected bytes.
    for (const bool anyThread : {false, true}) {
      PublicHostMovie source(movie, colormap.get(), anyThread);
      reelcast::MovieEncoder encoder(settings, movie.width, movie.height, movie.frames);
      encoder.Encode(source, Path("public.m1v"));
      EXPECT_TRUE(ReadFile(Path("public.m1v")) == expected) << "any thread " << anyThread;
    }
    {
      // Four frames: the writer's pattern is the whole movie's.
      PublicHostMovie source(movie, colormap.get(), false);
      reelcast::StreamWriter writer(Path("writer.m1v"), settings, movie.width, movie.height);
      for (int k = 0; k < movie.frames; ++k) writer.Write(source.FrameAt(k));
      // Has to stay between the last Write and Close. Any earlier, source would still hand out the
      // dead pointer; any later, the test would no longer show that the writer keeps what it needs
      // of the colormap.
      colormap.reset();
      writer.Close();
    }
    EXPECT_TRUE(ReadFile(Path("writer.m1v")) == expected);
  }
}

// The error a call throws, as its identifier; "" when it succeeds. kind,
// when given, receives the error's kind.
template <typename F>
std::string IdentifierThrown(F&& call, reelcast::Error::Kind* kind = nullptr) {
  // Catches the library's own error type and nothing else, so another exception leaves this
  // function and GoogleTest reports it as a failure. When nothing is thrown, kind keeps the value
  // the caller gave it.
  try {
    call();
  } catch (const reelcast::Error& error) {
    // Checked for each error that passes through here: the identifier an error carries must be the
    // one its code maps to.
    EXPECT_STREQ(error.identifier(), reelcast::IdentifierOf(error.code()));
    if (kind != nullptr) *kind = error.kind();
    // The return value is a std::string, so the text is copied before the exception object goes
    // away.
    return error.identifier();
  }
  return "";
}

TEST_F(Scratch, RefusalsCarryTheirCodes) {
  // One buffer of 32 * 32 * 3 = 3072 bytes serves several cases, also as indices; the 16 x 16
  // frame of 16-bit samples needs 512 of them.
  const std::vector<std::uint8_t> rgb = Rgb(32, 32, 0);
  // Two rows by three columns, column-major: the first row is 0, 0, 0 (black) and the second 1, 1,
  // 1 (white).
  static constexpr double kGreys[] = {0, 1, 0, 1, 0, 1};
  const double nanRepeat[] = {std::numeric_limits<double>::quiet_NaN()};
  reelcast::Settings wide;
  // Refused together with the 2048 x 2048 frames below, yet a later test opens a 50 x 38 writer
  // with the same 600. The range is judged against the frame size, not on its own.
  wide.searchRange = 600;
  reelcast::Settings settings;
  using Kind = reelcast::Error::Kind;
  // The calls are stored and run in the loop at the end, each inside IdentifierThrown, so one that
  // fails to throw does not keep the others from being checked. A case names its kind where it
  // differs from a caller's mistake.
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* identifier;
    Kind kind = Kind::kCaller;
  };
  // Each call is meant to break a single rule. A width of 15 is one short of the 16 that the case
  // with uint16 indices opens its writer with. Constructors are called for their exception, so the
  // objects are left unnamed.
  const Case cases[] = {
      {"too small", [&] { reelcast::MovieEncoder(settings, 15, 32, 1); }, "reelcast:movieTooSmall"},
      {"too large", [&] { reelcast::StreamWriter(Path("a.mpg"), settings, 4096, 32); },
       "reelcast:movieTooLarge"},
      {"no frames", [&] { reelcast::MovieEncoder(settings, 32, 32, 0); }, "reelcast:noFrames"},
      {"search range", [&] { reelcast::MovieEncoder(wide, 2048, 2048, 1); },
       "reelcast:searchRange"},
      {"repeat NaN", [&] { reelcast::SettingsFromOptions(nanRepeat, 1, 32, 32); },
       "reelcast:repeatNotFinite"},
      {"unknown name", [&] { reelcast::SetSetting(&settings, "Sharpness", 3.0); },
       "reelcast:writerUnknownSetting"},
      {"P search", [&] { reelcast::SetSetting(&settings, "psearch", "fast"); },
       "reelcast:writerPSearch"},
      {"P search number", [&] { reelcast::SetSetting(&settings, "PSearch", 1.0); },
       "reelcast:writerPSearch"},
      {"decisions", [&] { reelcast::SetSetting(&settings, "Decisions", "fast"); },
       "reelcast:writerDecisions"},
      {"quality above 100", [&] { reelcast::SetSetting(&settings, "Quality", 101.0); },
       "reelcast:writerQuality"},
      {"quality not whole", [&] { reelcast::SetSetting(&settings, "quality", 7.5); },
       "reelcast:writerQuality"},
      {"quality as text", [&] { reelcast::SetSetting(&settings, "Quality", "high"); },
       "reelcast:writerQuality"},
      {"no directory", [&] { reelcast::StreamWriter(Path("none/a.mpg"), settings, 32, 32); },
       "reelcast:openFailed", Kind::kOutput},
      {"picture size",
       [&] {
         // The writer opens without complaint, so the error comes from Write. It is abandoned as
         // the exception unwinds, without a Close.
         reelcast::StreamWriter writer(Path("b.mpg"), settings, 32, 32);
         writer.Write(reelcast::RgbFrame(rgb.data(), 32, 16));
       },
       "reelcast:frameSizesDiffer"},
      {"no planes",
       [&] {
         reelcast::StreamWriter writer(Path("d.mpg"), settings, 32, 32);
         writer.Write(reelcast::RgbFrame(nullptr, 32, 32));
       },
       "reelcast:frameLayout"},
      {"after close",
       [&] {
         reelcast::StreamWriter writer(Path("c.mpg"), settings, 32, 32);
         writer.Close();
         writer.Write(reelcast::RgbFrame(rgb.data(), 32, 32));
       },
       "reelcast:writeAfterClose"},
      {"rows of planes",
       [&] {
         // Planes of rows from the top, not the host's columns.
         reelcast::Frame frame = reelcast::ColumnMajorFrame(
             reelcast::PixelFormat::kRgbPlanes, reelcast::SampleType::kUint8, rgb.data(), 32, 32);
         // Swapping the two distances turns columns into rows. As the frame is square, the swapped
         // layout still covers the same bytes of the buffer, and the layout is all there is to
         // refuse.
         for (int k = 0; k < 3; ++k) std::swap(frame.strides[k], frame.steps[k]);
         reelcast::StreamWriter writer(Path("e.mpg"), settings, 32, 32);
         writer.Write(frame);
       },
       "reelcast:frameLayout"},
      {"indexed without colormap",
       [&] {
         reelcast::StreamWriter writer(Path("f.mpg"), settings, 32, 32);
         writer.Write(reelcast::ColumnMajorFrame(reelcast::PixelFormat::kIndexed,
                                                 reelcast::SampleType::kUint8, rgb.data(), 32, 32));
       },
       "reelcast:frameLayout"},
      {"uint16 indices",
       [&] {
         // The colormap is present and the size matches the writer's, which leaves the sample type
         // as the reason for the refusal.
         const reelcast::Colormap map(kGreys, 2);
         reelcast::StreamWriter writer(Path("g.mpg"), settings, 16, 16);
         writer.Write(reelcast::ColumnMajorFrame(reelcast::PixelFormat::kIndexed,
                                                 reelcast::SampleType::kUint16, rgb.data(), 16, 16,
                                                 &map));
       },
       "reelcast:frameLayout"},
      {"raised NaN", [] { reelcast::Raise(reelcast::ErrorCode::kValueNaN); }, "reelcast:valueNaN"},
      {"empty colormap", [&] { reelcast::Colormap(nullptr, 0); }, "reelcast:noColormap"},
      {"packed too short",
       [&] {
         const double column[] = {32, 32};
         reelcast::PackedMovie(column, 2, 1, nullptr, 0, 0);
       },
       "reelcast:packedColumnTooShort"},
      {"raised", [] { reelcast::Raise(reelcast::ErrorCode::kNoCdata); }, "reelcast:noCdata"},
      {"raised resource", [] { reelcast::Raise(reelcast::ErrorCode::kOutOfMemory); },
       "reelcast:outOfMemory", Kind::kResource},
      {"frame size", [] { reelcast::CheckFrameSize(8, 4096, true); }, "reelcast:movieTooLarge"},
  };
  // Raise gives the library's own message, detail after it.
  try {
    reelcast::Raise(reelcast::ErrorCode::kCdataPlanes, " (frame 2)");
  } catch (const reelcast::Error& error) {
    EXPECT_EQ(error.what(), std::string(reelcast::kCdataPlanes.message) + " (frame 2)");
  }
  for (const Case& c : cases) {
    // Starts at a kind that no case expects, so a call that throws nothing fails the check of the
    // kind as well as that of the identifier.
    Kind kind = Kind::kInternal;
    EXPECT_EQ(IdentifierThrown(c.call, &kind), c.identifier) << c.what;
    EXPECT_EQ(kind, c.kind) << c.what;
  }
  // A refused setting leaves the settings as they were.
  EXPECT_EQ(settings.psearch, reelcast::PSearch::kLogarithmic);
  EXPECT_EQ(settings.decisions, reelcast::Decisions::kClassic);
  // Names and values are matched without regard to case. This also shows that the same settings
  // object still takes a valid value after the refusals above.
  reelcast::SetSetting(&settings, "decisions", "Rd");
  EXPECT_EQ(settings.decisions, reelcast::Decisions::kRateDistortion);
}

TEST(Settings, BothParsersFillTheOneStruct) {
  // The first entry is the repeat count, the next three are codes for the two searches and the
  // reference, then come the search range 40, the scales 5, 6 and 7 for I, P and B pictures, and 3
  // threads.
  const double options[] = {2, 2, 0, 1, 40, 5, 6, 7, 3};
  const reelcast::Settings fromVector = reelcast::SettingsFromOptions(options, 9, 64, 48);
  reelcast::Settings fromNames;
  fromNames.repeatCount = 2;
  // Text and number settings go through separate loops because the pairs in one list must have the
  // same type. The mixed upper and lower case is part of the test.
  for (const auto& [name, text] : {std::pair{"PSearch", "EXHAUSTIVE"}, std::pair{"bsearch", "simple"},
                                   std::pair{"Reference", "Decoded"}}) {
    reelcast::SetSetting(&fromNames, name, text);
  }
  // SetSetting is not told a frame size and cannot reduce the range, so 24 is given outright,
  // where the options vector says 40 and has it reduced for 64 x 48 frames.
  for (const auto& [name, number] : {std::pair{"SearchRange", 24.0}, std::pair{"QScaleI", 5.0},
                                     std::pair{"QScaleP", 6.0}, std::pair{"QScaleB", 7.0},
                                     std::pair{"Threads", 3.0}}) {
    reelcast::SetSetting(&fromNames, name, number);
  }
  // The cast gives both pointers the same const type, without which the type of the braced list
  // could not be deduced.
  for (const reelcast::Settings* s : {&fromVector, static_cast<const reelcast::Settings*>(&fromNames)}) {
    EXPECT_EQ(s->repeatCount, 2);
    EXPECT_EQ(s->psearch, reelcast::PSearch::kExhaustive);
    EXPECT_EQ(s->bsearch, reelcast::BSearch::kSimple);
    EXPECT_EQ(s->reference, reelcast::ReferenceKind::kDecoded);
    EXPECT_EQ(s->searchRange, 24);  // 40 reduced to half the height
    EXPECT_EQ(s->qscaleI, 5);
    EXPECT_EQ(s->qscaleP, 6);
    EXPECT_EQ(s->qscaleB, 7);
    EXPECT_EQ(s->threads, 3);
  }
}

// An abandoned writer, or a failed encode, leaves an earlier file as it was.
// A writer opened before the frame size is known writes, from its first
// frame on, the bytes of one made for that size; a first frame its
// settings refuse leaves it waiting for another; and its states follow.
TEST_F(Scratch, AWriterOpenedBeforeItsSizeWritesTheSizedWritersStream) {
  for (const bool keepSize : {false, true}) {
    SCOPED_TRACE(keepSize ? "kept" : "cropped");
    reelcast::Settings settings;
    settings.keepSize = keepSize;
    settings.searchRange = 600;  // more than 2048-pixel frames can code
    const std::vector<std::uint8_t> large(3 * 2048 * 2048, 0);
    const std::vector<std::uint8_t> small = Rgb(16, 16, 0);
    RgbMovie movie(50, 38, 5);
    reelcast::StreamWriter sized(Path("sized.m1v"), settings, 50, 38);
    reelcast::StreamWriter later(Path("later.m1v"), settings, reelcast::StopCallback{});
    // The sizes read 0 until a first frame has been accepted, and with nothing to code yet the
    // coding counts as ended.
    EXPECT_EQ(later.Width(), 0);
    EXPECT_EQ(later.FileWidth(), 0);
    EXPECT_TRUE(later.CodingEnded());
    // The size is accepted or refused as a whole: after this error the width is still 0, and the
    // 50 x 38 frames that follow settle it. Had the refused frame fixed the size, each of them
    // would be turned away.
    EXPECT_EQ(IdentifierThrown([&] { later.Write(reelcast::RgbFrame(large.data(), 2048, 2048)); }),
              "reelcast:searchRange");
    EXPECT_EQ(later.Width(), 0);
    EXPECT_FALSE(later.Finished());
    // Five frames will do although 5 is not 3n + 1, because both streams come from writers and
    // follow the same pattern.
    for (int k = 0; k < 5; ++k) {
      sized.Write(movie.FrameAt(k));
      later.Write(movie.FrameAt(k));
    }
    EXPECT_EQ(later.Width(), 50);
    EXPECT_EQ(later.Height(), 38);
    // Cropping goes down to whole multiples of 16: 50 to 48 and 38 to 32. Width and Height go on
    // giving the size of the frames as written.
    EXPECT_EQ(later.FileWidth(), keepSize ? 50 : 48);
    EXPECT_EQ(later.FileHeight(), keepSize ? 38 : 32);
    // A 16 x 16 frame is refused because the size is now settled. The error must leave the stream
    // untouched, which the count of 5 and the byte comparison below confirm.
    EXPECT_EQ(IdentifierThrown([&] { later.Write(reelcast::RgbFrame(small.data(), 16, 16)); }),
              "reelcast:frameSizesDiffer");
    sized.Close();
    later.Close();
    EXPECT_TRUE(later.Closing());
    EXPECT_TRUE(later.Finished());
    EXPECT_EQ(later.Written(), 5);
    EXPECT_EQ(IdentifierThrown([&] { later.Write(movie.FrameAt(0)); }), "reelcast:writeAfterClose");
    const Bytes bytes = ReadFile(Path("sized.m1v"));
    ASSERT_GT(bytes.size(), 12u);
    EXPECT_TRUE(bytes == ReadFile(Path("later.m1v")));
  }
  // Without frames, Close refuses and leaves no file.
  reelcast::StreamWriter empty(Path("empty.m1v"), reelcast::Settings{}, reelcast::StopCallback{});
  // Close throws here, yet the writer still ends up finished, and nothing may appear at the path.
  EXPECT_EQ(IdentifierThrown([&] { empty.Close(); }), "reelcast:noFrames");
  EXPECT_TRUE(empty.Finished());
  EXPECT_FALSE(fs::exists(Path("empty.m1v")));
}

// The plug-ins' output file names: home, the default extension where the
// last part has no dot, devices as named, and names too long to make.
TEST(OutputFileName, FollowsThePlugInsRules) {
  const char* home = std::getenv("HOME");
  struct Case {
    std::string given, made;
  };
  // A dot in a directory name does not count as an extension, so a.b/clip still gets one. The
  // longest name that passes has 1019 characters, 1023 with the extension added.
  const Case cases[] = {
      {"clip", "clip.mpg"},
      {"a.b/clip", "a.b/clip.mpg"},
      {"clip.m1v", "clip.m1v"},
      {"/dev/null", "/dev/null"},
      {std::string(1019, 'a'), std::string(1019, 'a') + ".mpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(reelcast::OutputFileName(c.given), c.made) << c.given;
  // Without a usable HOME there is nothing to compare with, so the check of the tilde is left out.
  if (home != nullptr && *home != '\0') {
    EXPECT_EQ(reelcast::OutputFileName("~/clip"), std::string(home) + "/clip.mpg");
  }
  // One character more than the longest name above: with the extension it would come to 1024.
  EXPECT_EQ(IdentifierThrown([] { reelcast::OutputFileName(std::string(1020, 'a')); }),
            "reelcast:fileNameTooLong");
  // Here the name brings its own extension and is too long as given, so the limit also holds where
  // nothing is added.
  EXPECT_EQ(IdentifierThrown([] { reelcast::OutputFileName(std::string(1024, 'a') + ".mpg"); }),
            "reelcast:fileNameTooLong");
  // The explicit length of 3 is needed: built from the literal alone, the string would end at the
  // zero byte and be just "a".
  EXPECT_EQ(IdentifierThrown([] { reelcast::OutputFileName(std::string("a\0b", 3)); }),
            "reelcast:fileNameHasNul");
}

TEST_F(Scratch, AnEarlierFileStaysUntilAStreamIsComplete) {
  const std::string path = Path("kept.mpg");
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // writer opens the same path.
  std::ofstream(path) << "earlier";
  const std::vector<std::uint8_t> rgb = Rgb(32, 32, 0);
  {
    // The block ends the writer's life after a frame but without Close, which is what abandons the
    // stream. This has to happen before the file is looked at below.
    reelcast::StreamWriter writer(path, reelcast::Settings{}, 32, 32);
    writer.Write(reelcast::RgbFrame(rgb.data(), 32, 32));
  }
  RgbMovie movie(32, 32, 3);
  reelcast::MovieEncoder encoder(reelcast::Settings{}, 32, 32, 3);
  reelcast::Error::Kind kind = reelcast::Error::Kind::kInternal;
  // The stop callback answers true the first time it is asked, so the encode breaks off and must
  // report an interruption, not an output error.
  EXPECT_EQ(IdentifierThrown([&] { encoder.Encode(movie, path, {}, [] { return true; }); }, &kind),
            "reelcast:interrupted");
  EXPECT_EQ(kind, reelcast::Error::Kind::kInterrupted);
  const Bytes earlier = ReadFile(path);
  EXPECT_EQ(std::string(earlier.begin(), earlier.end()), "earlier");
  // Exactly one entry may remain in the directory: neither the abandoned writer nor the
  // interrupted encode may leave a partial file beside the earlier one.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()), {}), 1);
}

// A grey frame codes as the truecolour frame of red, green and blue all its
// level, for every sample type, on both encoders (truncated and rounded
// colour arithmetic); 16-bit levels as their 8-bit x / 257 rounded, logical
// ones as black and white.
class GreyMovie final : public reelcast::MovieSource {
 public:
  // Holds the frame descriptions, not the samples. Their planes point into the caller's buffers,
  // which must outlive the movie. The test uses it for the truecolour frames too.
  GreyMovie(std::vector<reelcast::Frame> frames) : frames_(std::move(frames)) {}
  reelcast::Frame FrameAt(int index) override { return frames_.at(static_cast<std::size_t>(index)); }

 private:
  std::vector<reelcast::Frame> frames_;
};

TEST_F(Scratch, GreyFramesCodeAsTheirTruecolourFrames) {
  using reelcast::PixelFormat;
  using reelcast::SampleType;
  constexpr int kWidth = 40, kHeight = 24, kFrames = 4;
  constexpr std::size_t kPlane = static_cast<std::size_t>(kWidth) * kHeight;
  // The level of pixel i of frame k, 0..1, some of it outside (clipped).
  auto level = [](std::size_t i, int k) {
    // Runs from -0.05 to about 1.06, so some pixels are clipped at either end. Pixel 10 of frame 1
    // gives 70 + 13 = 83, and 83 / 270 - 0.05 is about 0.257.
    return static_cast<double>((i * 7 + static_cast<std::size_t>(k) * 13) % 300) / 270.0 - 0.05;
  };
  struct Case {
    const char* what;
    SampleType greySample;
    SampleType rgbSample;  // the truecolour frame it must code as
  };
  const Case cases[] = {
      {"uint8", SampleType::kUint8, SampleType::kUint8},
      {"double", SampleType::kDouble, SampleType::kDouble},
      {"single", SampleType::kSingle, SampleType::kSingle},
      {"uint16 as uint8 x / 257 rounded", SampleType::kUint16, SampleType::kUint8},
      {"uint16", SampleType::kUint16, SampleType::kUint16},
      {"logical as uint8 0 and 255", SampleType::kLogical, SampleType::kUint8},
  };
  for (const Case& c : cases) {
    // Each frame's grey samples and its truecolour samples, column-major.
    std::vector<std::vector<unsigned char>> grey(kFrames), rgb(kFrames);
    for (int k = 0; k < kFrames; ++k) {
      // The type of value decides both the size written and the offset, so the casts at the calls
      // below matter: an uncast double would land at 8 times the index.
      auto put = [](std::vector<unsigned char>* to, std::size_t index, auto value) {
        std::memcpy(to->data() + index * sizeof(value), &value, sizeof(value));
      };
      // Sized for doubles, the widest samples here; narrower types fill the front of the buffer
      // and leave the rest unused.
      grey[k].resize(kPlane * 8);
      rgb[k].resize(3 * kPlane * 8);
      for (std::size_t i = 0; i < kPlane; ++i) {
        const double v = level(i, k);
        const double unit = std::min(1.0, std::max(0.0, v));
        // The exclusive or changes the lowest two bits at most, so the 16-bit levels are not just
        // smooth steps, and the result still fits 16 bits: 65535 with 2 becomes 65533.
        const auto u16 = static_cast<std::uint16_t>(std::lround(65535.0 * unit) ^ (i % 3));
        const bool on = v > 0.5;
        const auto u8 = static_cast<std::uint8_t>(std::lround(255.0 * unit));
        for (int plane = 0; plane < 4; ++plane) {
          // plane 0: the grey frame; 1..3 red, green and blue.
          std::vector<unsigned char>* to = plane == 0 ? &grey[k] : &rgb[k];
          // The colour planes lie back to back, 960 samples each, so pixel 5 of green is at 960 +
          // 5 = 965. All three get the same value.
          const std::size_t at = plane == 0 ? i : (plane - 1) * kPlane + i;
          const SampleType type = plane == 0 ? c.greySample : c.rgbSample;
          switch (type) {
            case SampleType::kDouble: put(to, at, v); break;
            case SampleType::kSingle: put(to, at, static_cast<float>(v)); break;
            case SampleType::kUint16: put(to, at, u16); break;
            // True samples take the values 1 to 5, since any nonzero byte must count as white and
            // not just 1.
            case SampleType::kLogical: put(to, at, static_cast<std::uint8_t>(on ? 1 + i % 5 : 0)); break;
            case SampleType::kUint8:
              // The 8-bit twin is derived from the grey sample itself. For 16 bits, adding 128
              // rounds the division: 128 gives 256 / 257 = 0, 129 gives 257 / 257 = 1, and 65535
              // gives 255.
              put(to, at,
                  static_cast<std::uint8_t>(c.greySample == SampleType::kUint16 ? (u16 + 128) / 257
                                            : c.greySample == SampleType::kLogical ? (on ? 255 : 0)
                                                                                   : u8));
              break;
          }
        }
      }
    }
    // Built once all samples are in place, since the frames point into grey and rgb, which must
    // not be resized from here on.
    std::vector<reelcast::Frame> greyFrames, rgbFrames;
    for (int k = 0; k < kFrames; ++k) {
      greyFrames.push_back(reelcast::ColumnMajorFrame(PixelFormat::kGrayscale, c.greySample,
                                                      grey[k].data(), kWidth, kHeight));
      rgbFrames.push_back(reelcast::ColumnMajorFrame(PixelFormat::kRgbPlanes, c.rgbSample,
                                                     rgb[k].data(), kWidth, kHeight));
    }
    for (const bool writer : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (writer ? ", writer (rounded)" : ", movie (truncated)"));
      Bytes streams[2];
      // The grey and truecolour streams are compared within one encoder. The movie's and the
      // writer's streams are not held against each other, as their colour arithmetic rounds
      // differently.
      for (int kind = 0; kind < 2; ++kind) {
        GreyMovie movie(kind == 0 ? greyFrames : rgbFrames);
        const std::string path = Path(kind == 0 ? "grey.m1v" : "rgb.m1v");
        if (writer) {
          reelcast::Settings settings = reelcast::WriterDefaults();
          settings.container = reelcast::Container::kElementary;
          reelcast::StreamWriter stream(path, settings, kWidth, kHeight);
          for (int k = 0; k < kFrames; ++k) stream.Write(movie.FrameAt(k));
          stream.Close();
        } else {
          reelcast::MovieEncoder encoder(reelcast::Settings{}, kWidth, kHeight, kFrames);
          encoder.Encode(movie, path);
        }
        streams[kind] = ReadFile(path);
      }
      ASSERT_GT(streams[0].size(), 12u);
      EXPECT_TRUE(streams[0] == streams[1]);
    }
  }
}

// ValuesOf: NaN and values outside 0..1 of floating-point colour values and
// grey levels, found wherever they lie; other frames are inside.
TEST(FrameValues, FindNaNAndValuesOutsideTheUnitRange) {
  using reelcast::FrameValues;
  using reelcast::PixelFormat;
  using reelcast::SampleType;
  constexpr int kWidth = 16, kHeight = 16;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    PixelFormat format;
    double value;  // written at `at`, the rest 0.5
    std::size_t at;
    FrameValues expected;
  };
  // The last sample of the third plane: 3 * 256 - 1 = 767. A scan that stopped after the first
  // plane would miss it.
  const std::size_t last = 3 * kWidth * kHeight - 1;
  // Position 255 is the last grey pixel and 256 the first sample of green. The offending values
  // stay outside the range when narrowed to float, so one expectation serves both sample types.
  // NaN among indices is not a colour value and does not count.
  const Case cases[] = {
      {"grey inside, 0 and 1", PixelFormat::kGrayscale, 1.0, 0, FrameValues::kInside},
      {"grey above 1", PixelFormat::kGrayscale, 1.0001, 255, FrameValues::kClipped},
      {"grey below 0", PixelFormat::kGrayscale, -1e-9, 0, FrameValues::kClipped},
      {"grey NaN", PixelFormat::kGrayscale, nan, 100, FrameValues::kNaN},
      {"rgb NaN in blue's last", PixelFormat::kRgbPlanes, nan, last, FrameValues::kNaN},
      {"rgb 255", PixelFormat::kRgbPlanes, 255.0, kWidth * kHeight, FrameValues::kClipped},
      {"indexed (indices)", PixelFormat::kIndexed, nan, 3, FrameValues::kInside},
  };
  for (const Case& c : cases) {
    // Large enough for three planes; a grey or indexed frame uses the first 256 samples, and 0.5
    // keeps the remaining samples inside the range.
    std::vector<double> doubles(3 * kWidth * kHeight, 0.5);
    doubles[c.at] = c.value;
    std::vector<float> singles(doubles.begin(), doubles.end());
    const double greys[] = {0, 1, 0, 1, 0, 1};
    const reelcast::Colormap map(greys, 2);
    EXPECT_EQ(reelcast::ValuesOf(reelcast::ColumnMajorFrame(c.format, SampleType::kDouble,
                                                            doubles.data(), kWidth, kHeight, &map)),
              c.expected)
        << c.what << ", double";
    EXPECT_EQ(reelcast::ValuesOf(reelcast::ColumnMajorFrame(c.format, SampleType::kSingle,
                                                            singles.data(), kWidth, kHeight, &map)),
              c.expected)
        << c.what << ", single";
  }
  // Integer samples are always inside.
  const std::vector<std::uint16_t> words(kWidth * kHeight, 65535);
  // The largest 16-bit value is full scale for an integer grey level, though it would lie far
  // outside 0..1 if the number were taken as it stands.
  EXPECT_EQ(reelcast::ValuesOf(reelcast::ColumnMajorFrame(
                PixelFormat::kGrayscale, SampleType::kUint16, words.data(), kWidth, kHeight)),
            FrameValues::kInside);
}

}  // namespace
