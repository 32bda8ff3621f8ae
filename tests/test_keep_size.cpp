// Frames that keep their size: a writer codes them at the next multiples of
// 16 with their last column and row repeated into the padding, describes
// their own size in the sequence header, and two outside decoders give back
// exactly the frames, edges included. Frames whose sides are multiples of
// 16 are coded as they always were. The frames are measured against a
// conversion written out here from the colour formulas, not against the
// converter under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gateway/struct_movie.h"
#include "library/colour_planes.h"
#include "library/encode.h"
#include "library/messages.h"
#include "core/picture_record.h"
#include "stream/frame_writer.h"
#include "tests/required_tools.h"
#include "tests/stream_movies.h"

namespace reelcast {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

constexpr int kPictures = 7;  // two groups of pictures, B pictures in both

bool Mpeg2decAvailable() { return std::system("command -v mpeg2dec >/dev/null 2>&1") == 0; }

// A directory of its own for one test's files, removed afterwards.
class Scratch {
 public:
  Scratch() {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const fs::path dir = fs::temp_directory_path() / ("rc_keep_size_" + std::to_string(random()));
      std::error_code error;
      if (fs::create_directory(dir, error)) path_ = dir.string();
    }
  }
  ~Scratch() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A triangle wave through -amplitude..amplitude with the given period.
int Wave(int t, int period, int amplitude) {
  const int p = (t % period + period) % period, half = period / 2;
  const int rise = p < half ? p : period - p;
  return amplitude * (2 * rise - half) / half;
}

// Frame k as interleaved RGB24 rows: smooth colour ramps drifting by a
// pixel or two a picture, different in every row and column, the frame's
// edges included.
std::vector<std::uint8_t> RgbFrame(int k, int width, int height) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = static_cast<std::uint8_t>(128 + Wave(x + 2 * k, 90, 90));
      p[1] = static_cast<std::uint8_t>(128 + Wave(y + k + 20, 70, 80));
      p[2] = static_cast<std::uint8_t>(128 + Wave(x + y - k, 110, 70));
    }
  }
  return rgb;
}

// A picture as the front ends hand them over: RGB converted when asked.
class RgbPicture : public PictureInput {
 public:
  RgbPicture(std::vector<std::uint8_t> rgb, int width, int height)
      : rgb_(std::move(rgb)), width_(width), height_(height) {}
  void Convert(PictureRecord* frame, const Coding& coding) override {
    CheckFrameCovers(coding, width_, height_);
    FillSourcePlanes(coding.Dsp(), frame, InterleavedRgbImage(rgb_.data(), width_, height_),
                       nullptr);
  }

 private:
  std::vector<std::uint8_t> rgb_;
  int width_, height_;
};

// Planes of one picture at the frame size: luminance width x height, each
// chroma plane half that, rounded up (the chroma of an odd edge covers the
// last column or row alone).
struct Planes {
  int width = 0, height = 0;
  std::vector<std::uint8_t> y, cb, cr;
  int ChromaWidth() const { return (width + 1) / 2; }
  int ChromaHeight() const { return (height + 1) / 2; }
};

// The colour formulas written out: each result truncated toward zero,
// multiplication before division, in plain double.
struct Ycc {
  int y, cb, cr;
};
Ycc ReferenceColour(int r, int g, int b) {
  return {static_cast<int>(((0.299 * r + 0.587 * g) + 0.114 * b) * 219 / 255 + 16),
          static_cast<int>(((-0.1687 * r - 0.3313 * g) + 0.5 * b) * 224 / 255 + 128),
          static_cast<int>(((0.5 * r - 0.4187 * g) - 0.0813 * b) * 224 / 255 + 128)};
}

// The red, green and blue of a pixel.
using PixelFn = std::function<std::array<int, 3>(int x, int y)>;

// Frame k's pixels.
PixelFn FramePixels(int k, int width, int height) {
  auto rgb = std::make_shared<std::vector<std::uint8_t>>(RgbFrame(k, width, height));
  return [rgb, width](int x, int y) {
    const std::uint8_t* p = &(*rgb)[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 3];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
}

// The planes of a frame of width x height pixels as a frame with its last
// column and row repeated out to planeWidth x planeHeight gives them: each
// luminance sample its pixel's, each chroma sample the sum of its 2 x 2
// pixels' quarters, each quarter truncated.
Planes Reference(const PixelFn& pixel, int width, int height, int planeWidth, int planeHeight) {
  auto at = [&](int x, int y) {
    const std::array<int, 3> p = pixel(std::min(x, width - 1), std::min(y, height - 1));
    return ReferenceColour(p[0], p[1], p[2]);
  };
  Planes planes;
  planes.width = planeWidth;
  planes.height = planeHeight;
  for (int y = 0; y < planeHeight; ++y) {
    for (int x = 0; x < planeWidth; ++x) planes.y.push_back(static_cast<std::uint8_t>(at(x, y).y));
  }
  for (int cy = 0; cy < planes.ChromaHeight(); ++cy) {
    for (int cx = 0; cx < planes.ChromaWidth(); ++cx) {
      int cb = 0, cr = 0;
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          const Ycc c = at(2 * cx + dx, 2 * cy + dy);
          cb += c.cb / 4;
          cr += c.cr / 4;
        }
      }
      planes.cb.push_back(static_cast<std::uint8_t>(cb));
      planes.cr.push_back(static_cast<std::uint8_t>(cr));
    }
  }
  return planes;
}

// Frame k cut to its own size, as decoders should give it back.
Planes Reference(int k, int width, int height) {
  return Reference(FramePixels(k, width, height), width, height, width, height);
}

// How the frame reaches the converter: interleaved rows (the command
// line's), or the host's column planes of uint8 or double samples, or an
// 8-bit index into a colour table.
enum class Layout { kRows, kPlanes8, kPlanesDouble, kIndexed };

// The colour of entry j of the indexed frames' table, and their index at a
// pixel.
std::array<int, 3> EntryColour(int j) { return {(j * 53 + 7) % 256, (j * 29 + 100) % 256, 255 - (j * 71) % 256}; }
int IndexAt(int x, int y, int k) { return (x * 7 + y * 3 + k * 5 + (x / 5) * (y / 3)) % 200; }

// The converter under test on frame k in the given layout: the whole coded
// planes, padding included; pixel is set to the frame's pixels.
Planes Converted(int k, int width, int height, Layout layout, PixelFn* pixel) {
  Config config;
  config.keepSize = true;
  const Coding coding = MakeCoding(config, width, height);
  PictureRecord frame;
  AllocateSourcePlanes(coding, &frame);
  const std::size_t plane = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (layout == Layout::kRows) {
    *pixel = FramePixels(k, width, height);
    RgbPicture(RgbFrame(k, width, height), width, height).Convert(&frame, coding);
  } else if (layout == Layout::kIndexed) {
    *pixel = [k](int x, int y) { return EntryColour(IndexAt(x, y, k)); };
    std::vector<std::uint8_t> index(plane);
    for (int x = 0; x < width; ++x) {
      for (int y = 0; y < height; ++y) index[static_cast<std::size_t>(x) * height + y] = static_cast<std::uint8_t>(IndexAt(x, y, k));
    }
    // Colours c as (c + 0.5) / 255, which scale back to c.
    std::vector<double> colormap(200 * 3);
    for (int j = 0; j < 200; ++j) {
      for (int c = 0; c < 3; ++c) colormap[static_cast<std::size_t>(c) * 200 + j] = (EntryColour(j)[c] + 0.5) / 255;
    }
    const ColourTable table = BuildColourTable(colormap.data(), 200, 200);
    FrameImage image;
    image.samples = index.data();
    image.width = width;
    image.height = height;
    FillSourcePlanes(coding.Dsp(), &frame, image, &table);
  } else {
    *pixel = FramePixels(k, width, height);
    std::vector<std::uint8_t> bytes(3 * plane);
    std::vector<double> doubles(3 * plane);
    for (int x = 0; x < width; ++x) {
      for (int y = 0; y < height; ++y) {
        const std::array<int, 3> p = (*pixel)(x, y);
        for (int c = 0; c < 3; ++c) {
          const std::size_t i = static_cast<std::size_t>(c) * plane + static_cast<std::size_t>(x) * height + y;
          bytes[i] = static_cast<std::uint8_t>(p[c]);
          doubles[i] = (p[c] + 0.5) / 255;
        }
      }
    }
    FrameImage image;
    image.type = layout == Layout::kPlanes8 ? SampleType::kUint8 : SampleType::kDouble;
    image.samples = layout == Layout::kPlanes8 ? static_cast<const void*>(bytes.data()) : doubles.data();
    image.width = width;
    image.height = height;
    image.truecolour = true;
    FillSourcePlanes(coding.Dsp(), &frame, image, nullptr);
  }
  Planes p;
  p.width = coding.width;
  p.height = coding.height;
  for (int r = 0; r < p.height; ++r) p.y.insert(p.y.end(), frame.srcY[r], frame.srcY[r] + p.width);
  for (int r = 0; r < p.ChromaHeight(); ++r) {
    p.cb.insert(p.cb.end(), frame.srcCb[r], frame.srcCb[r] + p.ChromaWidth());
    p.cr.insert(p.cr.end(), frame.srcCr[r], frame.srcCr[r] + p.ChromaWidth());
  }
  return p;
}

// The writer's stream for kPictures frames of width x height, in the
// writer's pattern (two B pictures), at their size or cropped.
Bytes WriteStream(const std::string& path, int width, int height, bool keepSize, int threads) {
  test::Options o;
  o.pictures = 1;  // the writer's pattern
  o.width = width;
  o.height = height;
  Config config = test::MakeSettings(o);
  config.keepSize = keepSize;
  {
    FrameWriter writer(config, width, height, FilePtr(std::fopen(path.c_str(), "wb")),
                       dsp::Default(), threads);
    for (int k = 0; k < kPictures; ++k) {
      writer.Write(std::make_unique<RgbPicture>(RgbFrame(k, width, height), width, height));
    }
    writer.Close();
  }
  return ReadFile(path);
}

// horizontal_size and vertical_size of the stream's sequence header.
std::pair<int, int> HeaderSize(const Bytes& stream) {
  if (stream.size() < 7) return {-1, -1};
  return {stream[4] << 4 | stream[5] >> 4, (stream[5] & 15) << 8 | stream[6]};
}

// ffmpeg's pictures as raw 4:2:0 at the size it reads from the stream,
// which ffprobe reports as width,height.
std::vector<Planes> DecodeWithFfmpeg(const Scratch& dir, const std::string& stream,
                                     std::string* size) {
  const std::string raw = dir.File("ffmpeg.yuv"), probe = dir.File("probe.txt");
  const std::string decode = "ffmpeg -nostdin -v error -xerror -f mpegvideo -i '" + stream +
                             "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -y '" + raw + "'";
  const std::string ask = "ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                          "-of csv=p=0 '" + stream + "' >'" + probe + "'";
  if (std::system(decode.c_str()) != 0 || std::system(ask.c_str()) != 0) return {};
  const Bytes text = ReadFile(probe);
  size->assign(text.begin(), text.end());
  while (!size->empty() && std::isspace(static_cast<unsigned char>(size->back()))) size->pop_back();
  int width = 0, height = 0;
  if (std::sscanf(size->c_str(), "%d,%d", &width, &height) != 2) return {};
  const Bytes bytes = ReadFile(raw);
  std::vector<Planes> pictures;
  Planes shape;
  shape.width = width;
  shape.height = height;
  const std::size_t lum = static_cast<std::size_t>(width) * height;
  const std::size_t chroma = static_cast<std::size_t>(shape.ChromaWidth()) * shape.ChromaHeight();
  for (std::size_t at = 0; at + lum + 2 * chroma <= bytes.size(); at += lum + 2 * chroma) {
    Planes p = shape;
    const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(at);
    p.y.assign(from, from + static_cast<std::ptrdiff_t>(lum));
    p.cb.assign(from + static_cast<std::ptrdiff_t>(lum),
                from + static_cast<std::ptrdiff_t>(lum + chroma));
    p.cr.assign(from + static_cast<std::ptrdiff_t>(lum + chroma),
                from + static_cast<std::ptrdiff_t>(lum + 2 * chroma));
    pictures.push_back(std::move(p));
  }
  if (pictures.size() * (lum + 2 * chroma) != bytes.size()) return {};  // a partial picture
  return pictures;
}

// libmpeg2's pictures: it writes each picture at the coded size (luminance
// above, each chroma row's Cb and Cr side by side below) and reports the
// size the stream describes as "picture WxH"; the pictures are cut to that.
std::vector<Planes> DecodeWithLibmpeg2(const Scratch& dir, const std::string& stream,
                                       std::string* size) {
  const std::string log = dir.File("mpeg2dec.log");
  const std::string decode = "cd '" + dir.path() + "' && mpeg2dec -v -o pgm '" + stream +
                             "' >/dev/null 2>'" + log + "'";
  if (std::system(decode.c_str()) != 0) return {};
  const Bytes text = ReadFile(log);
  const std::string verbose(text.begin(), text.end());
  const std::size_t at = verbose.find(" picture ");
  int width = 0, height = 0;
  if (at == std::string::npos ||
      std::sscanf(verbose.c_str() + at, " picture %dx%d", &width, &height) != 2) {
    return {};
  }
  *size = std::to_string(width) + "," + std::to_string(height);
  std::vector<Planes> pictures;
  for (int n = 0;; ++n) {
    const Bytes pgm = ReadFile(dir.File(std::to_string(n) + ".pgm"));
    if (pgm.empty()) break;
    int codedWidth = 0, rows = 0, offset = 0;
    if (std::sscanf(reinterpret_cast<const char*>(pgm.data()), "P5\n%d %d\n255\n%n", &codedWidth,
                    &rows, &offset) != 2 ||
        offset == 0 || pgm.size() != static_cast<std::size_t>(offset) + codedWidth * rows) {
      return {};
    }
    const int codedHeight = rows * 2 / 3;
    const unsigned char* data = pgm.data() + offset;
    Planes p;
    p.width = std::min(width, codedWidth);
    p.height = std::min(height, codedHeight);
    for (int r = 0; r < p.height; ++r) {
      p.y.insert(p.y.end(), data + r * codedWidth, data + r * codedWidth + p.width);
    }
    const unsigned char* chroma = data + codedHeight * codedWidth;
    for (int r = 0; r < p.ChromaHeight(); ++r) {
      const unsigned char* row = chroma + r * codedWidth;
      p.cb.insert(p.cb.end(), row, row + p.ChromaWidth());
      p.cr.insert(p.cr.end(), row + codedWidth / 2, row + codedWidth / 2 + p.ChromaWidth());
    }
    pictures.push_back(std::move(p));
  }
  return pictures;
}

// How far a decoded plane is from the source: on average over the plane,
// on average over its last column and over its last row (next to the
// padding), and at worst.
struct Distance {
  double mean = 0, lastColumn = 0, lastRow = 0;
  int worst = 0;
};

Distance Measure(const std::vector<std::uint8_t>& source, const std::vector<std::uint8_t>& decoded,
                 int width, int height) {
  Distance d;
  long total = 0, column = 0, row = 0;
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const std::size_t i = static_cast<std::size_t>(r) * width + c;
      const int e = std::abs(source[i] - decoded[i]);
      total += e;
      if (c == width - 1) column += e;
      if (r == height - 1) row += e;
      d.worst = std::max(d.worst, e);
    }
  }
  d.mean = static_cast<double>(total) / (static_cast<double>(width) * height);
  d.lastColumn = static_cast<double>(column) / height;
  d.lastRow = static_cast<double>(row) / width;
  return d;
}

void ExpectClose(const Planes& source, const Planes& decoded, const std::string& where) {
  ASSERT_EQ(decoded.width, source.width) << where;
  ASSERT_EQ(decoded.height, source.height) << where;
  // The coding's loss at the writer's quantizer scales (8, 10, 25) stays
  // well inside these on this movie (luminance about 1.5 on average and 3
  // at the edges, chroma about 3.5 and 5); padding of zeros instead of the
  // edge, or chroma of an odd edge from the wrong pixels, goes past them.
  const struct {
    const char* name;
    const std::vector<std::uint8_t>& source;
    const std::vector<std::uint8_t>& decoded;
    int width, height;
    double mean, edge;
  } planes[] = {
      {"Y", source.y, decoded.y, source.width, source.height, 3.0, 4.0},
      {"Cb", source.cb, decoded.cb, source.ChromaWidth(), source.ChromaHeight(), 5.0, 6.0},
      {"Cr", source.cr, decoded.cr, source.ChromaWidth(), source.ChromaHeight(), 5.0, 6.0},
  };
  for (const auto& plane : planes) {
    ASSERT_EQ(plane.decoded.size(), plane.source.size()) << where << " " << plane.name;
    const Distance d = Measure(plane.source, plane.decoded, plane.width, plane.height);
    EXPECT_LE(d.mean, plane.mean) << where << " " << plane.name;
    EXPECT_LE(d.lastColumn, plane.edge) << where << " " << plane.name << " last column";
    EXPECT_LE(d.lastRow, plane.edge) << where << " " << plane.name << " last row";
    EXPECT_LE(d.worst, 40) << where << " " << plane.name;
  }
}

struct SizeCase {
  int width, height;
};

const SizeCase kSizes[] = {{560, 420}, {100, 75}, {33, 17}, {17, 17}, {48, 32}};

TEST(KeptSize, TheHeaderDescribesTheFrameAndMultiplesOf16AreCodedAsBefore) {
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    Scratch dir;
    const Bytes kept = WriteStream(dir.File("kept.m1v"), c.width, c.height, true, 1);
    EXPECT_EQ(HeaderSize(kept), std::make_pair(c.width, c.height));
    // The same stream on several threads.
    EXPECT_EQ(WriteStream(dir.File("threads.m1v"), c.width, c.height, true, 3), kept);
    if (c.width < 16 || c.height < 16) continue;
    const Bytes cropped = WriteStream(dir.File("cropped.m1v"), c.width, c.height, false, 1);
    EXPECT_EQ(HeaderSize(cropped), std::make_pair(CodedSide(c.width), CodedSide(c.height)));
    if (c.width % 16 == 0 && c.height % 16 == 0) {
      EXPECT_EQ(kept, cropped);
    } else {
      EXPECT_NE(kept, cropped);
    }
  }
}

TEST(KeptSize, TheWrittenOutColoursGiveTheKnownOnes) {
  const struct {
    int r, g, b;
    Ycc expected;
  } known[] = {
      {0, 0, 0, {16, 128, 128}},     {255, 255, 255, {235, 128, 128}}, {255, 0, 0, {81, 90, 240}},
      {0, 255, 0, {144, 53, 34}},   {0, 0, 255, {40, 240, 109}},
  };
  for (const auto& c : known) {
    const Ycc got = ReferenceColour(c.r, c.g, c.b);
    EXPECT_EQ(got.y, c.expected.y) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(got.cb, c.expected.cb) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(got.cr, c.expected.cr) << c.r << "," << c.g << "," << c.b;
  }
}

// The converter's planes, padding and the chroma across an odd edge
// included, are the written-out conversion of the frame with its last
// column and row repeated, in every layout a frame arrives in.
TEST(KeptSize, TheCodedPlanesRepeatTheLastColumnAndRowIntoThePadding) {
  const std::pair<Layout, const char*> layouts[] = {{Layout::kRows, "rows"},
                                                    {Layout::kPlanes8, "uint8 planes"},
                                                    {Layout::kPlanesDouble, "double planes"},
                                                    {Layout::kIndexed, "indexed"}};
  std::vector<SizeCase> sizes(std::begin(kSizes), std::end(kSizes));
  sizes.insert(sizes.end(), {{1, 1}, {6, 8}, {31, 2}});
  for (const SizeCase& c : sizes) {
    for (const auto& [layout, name] : layouts) {
      for (int k : {0, 5}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << name << " frame " << k);
        PixelFn pixel;
        const Planes got = Converted(k, c.width, c.height, layout, &pixel);
        ASSERT_EQ(got.width, PaddedSide(c.width));
        ASSERT_EQ(got.height, PaddedSide(c.height));
        const Planes want = Reference(pixel, c.width, c.height, got.width, got.height);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.cb, want.cb);
        EXPECT_EQ(got.cr, want.cr);
      }
    }
  }
}

TEST(KeptSize, DecodersGiveBackExactlyTheFrames) {
  RC_NEED_TOOL(test::DecoderAvailable(), "ffmpeg");
  RC_NEED_TOOL(Mpeg2decAvailable(), "mpeg2dec");
  for (const SizeCase& c : kSizes) {
    Scratch dir;
    const std::string stream = dir.File("kept.m1v");
    WriteStream(stream, c.width, c.height, true, 2);
    const std::string expectedSize = std::to_string(c.width) + "," + std::to_string(c.height);
    std::string ffmpegSize, libmpeg2Size;
    const std::vector<Planes> byFfmpeg = DecodeWithFfmpeg(dir, stream, &ffmpegSize);
    const std::vector<Planes> byLibmpeg2 = DecodeWithLibmpeg2(dir, stream, &libmpeg2Size);
    EXPECT_EQ(ffmpegSize, expectedSize);
    EXPECT_EQ(libmpeg2Size, expectedSize);
    ASSERT_EQ(byFfmpeg.size(), static_cast<std::size_t>(kPictures)) << expectedSize;
    ASSERT_EQ(byLibmpeg2.size(), static_cast<std::size_t>(kPictures)) << expectedSize;
    for (int k = 0; k < kPictures; ++k) {
      const Planes source = Reference(k, c.width, c.height);
      const std::string where = expectedSize + " picture " + std::to_string(k);
      ExpectClose(source, byFfmpeg[static_cast<std::size_t>(k)], where + " ffmpeg");
      ExpectClose(source, byLibmpeg2[static_cast<std::size_t>(k)], where + " libmpeg2");
    }
  }
}

TEST(KeptSize, SizesTheHeaderCannotDescribeOrThatLeaveNoPixelAreRefused) {
  const struct {
    std::size_t width, height;
    bool keepSize;
    const char* failure;  // empty: accepted
  } cases[] = {
      {17, 17, true, ""},
      {1, 1, true, ""},
      {4095, 4095, true, ""},
      {15, 40, false, kTooSmall.message},
      {0, 40, true, kTooSmall.message},
      {40, 0, true, kTooSmall.message},
      {4096, 40, true, kTooLarge.message},
      {40, 4096, true, kTooLarge.message},
      {4096, 40, false, kTooLarge.message},
  };
  for (const auto& c : cases) {
    std::string failure;
    try {
      FailUnlessCodableSize(c.width, c.height, c.keepSize);
    } catch (const Failure& f) {
      failure = f.what();
    }
    EXPECT_EQ(failure, c.failure) << c.width << "x" << c.height << (c.keepSize ? " kept" : "");
  }
}

}  // namespace
}  // namespace reelcast
