// Movie frame conversion: colour arithmetic, colour tables, plane filling
// and the reading of structure-array movies from host arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "dsp/dsp.h"
#include "gateway/struct_movie.h"
#include "library/colour_planes.h"
#include "library/public_frames.h"
#include "tests/coding_support.h"
#include "host_testing.h"
#include "mex.h"
#include "core/picture_record.h"

namespace {

using reelcast::ColourTable;
using reelcast::PictureRecord;
using reelcast::FrameImage;
using reelcast::SampleType;
using reelcast_host::ArrayPtr;

// Checks how movie frames become a luminance plane and two half-size chroma planes, starting from
// the arithmetic for one colour and ending with whole movies held in host arrays. The plane tests
// put a FrameImage over a sample buffer, fill the planes of a Record and compare them with
// ExpectUniform or a loop over the samples. A FrameImage only points at its samples, so the buffer
// has to live until the fill is done. Scalar results from Convert serve as the reference for many
// later tests, which is why the first test pins them to literal numbers.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Ycc {
  int y, cb, cr;
};

Ycc Convert(int r, int g, int b) {
  Ycc p{};
  reelcast::RgbToYCbCr(r, g, b, &p.y, &p.cb, &p.cr);
  return p;
}

using reelcast::test::Record;

// Every luminance sample of the coded region equals y, and every chroma
// sample the sum of four quarter values of cb and cr.
void ExpectUniform(const PictureRecord& frame, Ycc p) {
  const int width = frame.srcY.Width();
  const int height = frame.srcY.Height();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) ASSERT_EQ(frame.srcY[y][x], p.y) << y << "," << x;
  }
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width / 2; ++x) {
      ASSERT_EQ(frame.srcCb[y][x], 4 * (p.cb / 4)) << y << "," << x;
      ASSERT_EQ(frame.srcCr[y][x], 4 * (p.cr / 4)) << y << "," << x;
    }
  }
}

// A colormap of rows x 3 values, column-major, from rows of r, g, b.
std::vector<double> Colormap(const std::vector<std::vector<double>>& rows) {
  std::vector<double> values(rows.size() * 3);
  for (std::size_t j = 0; j < rows.size(); ++j) {
    // The three colours lie one after another, each rows.size() long: with 3 rows, the green of
    // row 1 is at 1 + 1 * 3 = 4.
    for (std::size_t c = 0; c < 3; ++c) values[j + c * rows.size()] = rows[j][c];
  }
  return values;
}

TEST(ColourConversion, PrimariesAndWhite) {
  struct Case {
    int r, g, b, y, cb, cr;
  };
  const Case cases[] = {
      {0, 0, 0, 16, 128, 128},
      {255, 0, 0, 81, 90, 240},
      {0, 255, 0, 144, 53, 34},
      {0, 0, 255, 40, 240, 109},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
    const Ycc p = Convert(c.r, c.g, c.b);
    EXPECT_EQ(p.y, c.y);
    EXPECT_EQ(p.cb, c.cb);
    EXPECT_EQ(p.cr, c.cr);
  }
  // Plain double precision: white reaches 235.
  EXPECT_EQ(Convert(255, 255, 255).y, 235);
}

TEST(ColourConversion, UnitValuesScaleTo255WithClamping) {
  const struct {
    double v;
    int expected;
  } cases[] = {{0.0, 0},   {0.6, 153}, {0.5, 127},  {1.0, 255}, {1.5, 255},
               {-0.25, 0}, {kNaN, 0},  {kInf, 255}, {-kInf, 0}, {0.999, 254}};
  for (const auto& c : cases) {
    EXPECT_EQ(reelcast::ScaleUnitTo255(c.v), c.expected) << c.v;
  }
}

TEST(ColourTables, EntriesComeFromTheColormapRows) {
  const std::vector<double> map = Colormap({{0, 0, 0}, {1, 0, 0}, {1.7, -2, kNaN}});
  const ColourTable table = reelcast::BuildColourTable(map.data(), 3, 3);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table.y[0], 16);
  EXPECT_EQ(table.y[1], 81);
  EXPECT_EQ(table.cb[1], 90);
  EXPECT_EQ(table.cr[1], 240);
  // Values outside 0..1 are clamped and NaN is 0: the third row is red.
  EXPECT_EQ(table.y[2], 81);
  EXPECT_EQ(table.cb[2], 90);
  // A table never has more entries than the colormap has rows.
  EXPECT_EQ(reelcast::BuildColourTable(map.data(), 3, 256).size(), 3u);
}

TEST(ColourTables, EightBitIndicesNameOnlyTheFirst256Rows) {
  EXPECT_EQ(reelcast::ColourTableEntries(SampleType::kUint8, 300), 256u);
  EXPECT_EQ(reelcast::ColourTableEntries(SampleType::kUint8, 10), 10u);
  EXPECT_EQ(reelcast::ColourTableEntries(SampleType::kDouble, 300), 300u);
  EXPECT_EQ(reelcast::ColourTableEntries(SampleType::kSingle, 300), 300u);
}

TEST(PlaneFilling, PureRedTruecolourFrame) {
  Record record(32, 32);
  std::vector<std::uint8_t> samples(32 * 32 * 3, 0);
  std::fill(samples.begin(), samples.begin() + 32 * 32, 255);  // the red plane
  FrameImage image{samples.data(), SampleType::kUint8, 32, 32, true};
  reelcast::FillSourcePlanes(record.coding.Dsp(), &record.frame, image, nullptr);
  ExpectUniform(record.frame, Ycc{81, 90, 240});
  EXPECT_EQ(record.frame.srcCb[5][7], 88);
  EXPECT_EQ(record.frame.srcCr[5][7], 240);
}

TEST(PlaneFilling, IndexedFrameIsCroppedAndAddressedColumnMajor) {
  // 20 columns, 18 rows: coded as 16 x 16 from the top-left pixels.
  constexpr int kWidth = 20;
  constexpr int kHeight = 18;
  Record record(kWidth, kHeight);
  ASSERT_EQ(record.coding.width, 16);
  ASSERT_EQ(record.coding.height, 16);
  ASSERT_EQ(record.frame.srcY.Width(), 16);
  ASSERT_EQ(record.frame.srcCb.Height(), 8);

  std::vector<std::uint8_t> cdata(kWidth * kHeight, 0);
  cdata[5 * kHeight + 3] = 1;  // row 3, column 5
  // White in the rows and columns that cropping drops.
  for (int x = 0; x < kWidth; ++x) {
    for (int y = 0; y < kHeight; ++y) {
      if (x >= 16 || y >= 16) cdata[x * kHeight + y] = 1;
    }
  }
  const std::vector<double> map = Colormap({{0, 0, 0}, {1, 1, 1}});
  const ColourTable table = reelcast::BuildColourTable(map.data(), 2, 256);
  FrameImage image{cdata.data(), SampleType::kUint8, kWidth, kHeight, false};
  reelcast::FillSourcePlanes(record.coding.Dsp(), &record.frame, image, &table);

  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const int expected = (y == 3 && x == 5) ? table.y[1] : 16;
      ASSERT_EQ(record.frame.srcY[y][x], expected) << y << "," << x;
    }
  }
  EXPECT_EQ(table.y[1], 235);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const int expected = (y == 1 && x == 2) ? 3 * 32 + table.cb[1] / 4 : 128;
      ASSERT_EQ(record.frame.srcCb[y][x], expected) << y << "," << x;
    }
  }
}

TEST(PlaneFilling, ChromaIsTheSumOfTruncatedQuarters) {
  Record record(16, 16);
  std::vector<std::uint8_t> samples(16 * 16 * 3, 0);
  const std::size_t plane = 16 * 16;
  auto set = [&](int row, int column, int r, int g, int b) {
    const std::size_t i = static_cast<std::size_t>(column) * 16 + static_cast<std::size_t>(row);
    samples[i] = static_cast<std::uint8_t>(r);
    samples[plane + i] = static_cast<std::uint8_t>(g);
    samples[2 * plane + i] = static_cast<std::uint8_t>(b);
  };
  set(0, 0, 255, 0, 0);
  set(0, 1, 0, 255, 0);
  set(1, 0, 0, 0, 255);
  set(1, 1, 255, 255, 255);
  FrameImage image{samples.data(), SampleType::kUint8, 16, 16, true};
  reelcast::FillSourcePlanes(record.coding.Dsp(), &record.frame, image, nullptr);
  const Ycc red = Convert(255, 0, 0), green = Convert(0, 255, 0), blue = Convert(0, 0, 255),
            white = Convert(255, 255, 255);
  EXPECT_EQ(record.frame.srcCb[0][0], red.cb / 4 + green.cb / 4 + blue.cb / 4 + white.cb / 4);
  EXPECT_EQ(record.frame.srcCr[0][0], red.cr / 4 + green.cr / 4 + blue.cr / 4 + white.cr / 4);
  EXPECT_EQ(record.frame.srcY[0][1], green.y);  // row 0, column 1
  EXPECT_EQ(record.frame.srcY[1][0], blue.y);
  EXPECT_EQ(record.frame.srcCb[0][1], 128);  // the next block is black
}

TEST(PlaneFilling, EightBitIndexPastTheColormapTakesItsLastRow) {
  Record record(16, 16);
  std::vector<std::uint8_t> cdata(16 * 16, 7);
  const std::vector<double> map = Colormap({{0, 0, 0}, {1, 0, 0}});
  const ColourTable table = reelcast::BuildColourTable(map.data(), 2, 256);
  FrameImage image{cdata.data(), SampleType::kUint8, 16, 16, false};
  reelcast::FillSourcePlanes(record.coding.Dsp(), &record.frame, image, &table);
  ExpectUniform(record.frame, Convert(255, 0, 0));
}

// 8-bit indices count from 0 (MATLAB's frames, and images everywhere) or
// from 1 (Octave's frames); below the origin they name the first row, past
// the colormap its last.
TEST(PlaneFilling, EightBitIndicesCountFromTheirOrigin) {
  const std::vector<double> map = Colormap({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  const ColourTable table = reelcast::BuildColourTable(map.data(), 4, 4);
  using reelcast::IndexOrigin;
  const struct {
    IndexOrigin origin;
    std::uint8_t index;
    int row;
  } cases[] = {{IndexOrigin::kZero, 0, 0}, {IndexOrigin::kZero, 1, 1}, {IndexOrigin::kZero, 3, 3},
               {IndexOrigin::kZero, 4, 3}, {IndexOrigin::kZero, 255, 3}, {IndexOrigin::kOne, 0, 0},
               {IndexOrigin::kOne, 1, 0},  {IndexOrigin::kOne, 2, 1},    {IndexOrigin::kOne, 4, 3},
               {IndexOrigin::kOne, 5, 3},  {IndexOrigin::kOne, 255, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "origin " << static_cast<int>(c.origin) << ", index "
                                    << static_cast<int>(c.index));
    Record record(16, 16);
    std::vector<std::uint8_t> cdata(16 * 16, c.index);
    FrameImage image{cdata.data(), SampleType::kUint8, 16, 16, false};
    image.byteIndexOrigin = c.origin;
    reelcast::FillSourcePlanes(record.coding.Dsp(), &record.frame, image, &table);
    ExpectUniform(record.frame, Ycc{table.y[c.row], table.cb[c.row], table.cr[c.row]});
  }
  // From 1, index 256 does not exist: a 256-row colormap's last row is 255.
  std::vector<double> greys(256 * 3);
  for (std::size_t j = 0; j < greys.size(); ++j) greys[j] = static_cast<double>(j % 256) / 255;
  const ColourTable long_table = reelcast::BuildColourTable(greys.data(), 256, 256);
  Record record(16, 16);
  std::vector<std::uint8_t> cdata(16 * 16, 255);
  FrameImage image{cdata.data(), SampleType::kUint8, 16, 16, false};
  image.byteIndexOrigin = IndexOrigin::kOne;
  reelcast::FillSourcePlanes(record.coding.Dsp(), &record.frame, image, &long_table);
  ExpectUniform(record.frame, Ycc{long_table.y[254], long_table.cb[254], long_table.cr[254]});
  EXPECT_NE(long_table.y[254], long_table.y[255]);
}

// Floating-point indices count from 1; below 1 (and NaN) name the first
// row, past the colormap its last.
TEST(PlaneFilling, FloatingPointIndicesAreOneBased) {
  const std::vector<double> map = Colormap({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  const ColourTable table = reelcast::BuildColourTable(map.data(), 4, 4);
  const struct {
    double index;
    int row;
  } cases[] = {{1, 0},     {1.9, 0},  {2, 1},   {2.99, 1}, {3, 2},  {4, 3},    {4.5, 3},  {5, 3},
               {1e300, 3}, {kInf, 3}, {0.5, 0}, {0, 0},    {-3, 0}, {kNaN, 0}, {-kInf, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    const Ycc expected{table.y[c.row], table.cb[c.row], table.cr[c.row]};
    {
      Record record(16, 16);
      std::vector<double> cdata(16 * 16, c.index);
      FrameImage image{cdata.data(), SampleType::kDouble, 16, 16, false};
      reelcast::FillSourcePlanes(record.coding.Dsp(), &record.frame, image, &table);
      ExpectUniform(record.frame, expected);
    }
    {
      Record record(16, 16);
      std::vector<float> cdata(16 * 16, static_cast<float>(c.index));
      FrameImage image{cdata.data(), SampleType::kSingle, 16, 16, false};
      reelcast::FillSourcePlanes(record.coding.Dsp(), &record.frame, image, &table);
      ExpectUniform(record.frame, expected);
    }
  }
}

TEST(PlaneFilling, FloatingPointTruecolourIsScaledFromUnitValues) {
  const struct {
    double v;
    int sample;
  } cases[] = {{1.0, 255}, {0.6, 153}, {0.5, 127}, {2.0, 255}, {-1.0, 0}, {kNaN, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    const Ycc expected = Convert(c.sample, 0, 0);
    {
      Record record(16, 16);
      std::vector<double> samples(16 * 16 * 3, 0.0);
      std::fill(samples.begin(), samples.begin() + 16 * 16, c.v);
      FrameImage image{samples.data(), SampleType::kDouble, 16, 16, true};
      reelcast::FillSourcePlanes(record.coding.Dsp(), &record.frame, image, nullptr);
      ExpectUniform(record.frame, expected);
    }
    {
      Record record(16, 16);
      std::vector<float> samples(16 * 16 * 3, 0.0f);
      std::fill(samples.begin(), samples.begin() + 16 * 16, static_cast<float>(c.v));
      FrameImage image{samples.data(), SampleType::kSingle, 16, 16, true};
      reelcast::FillSourcePlanes(record.coding.Dsp(), &record.frame, image, nullptr);
      ExpectUniform(record.frame, expected);
    }
  }
}

// The vector routines of every level this build and processor have.
std::vector<const reelcast::dsp::Table*> LevelTables() {
  std::vector<const reelcast::dsp::Table*> tables;
  for (int level = 0; level < reelcast::dsp::kLevelCount; ++level) {
    const reelcast::dsp::Table* t = reelcast::dsp::TableFor(static_cast<reelcast::dsp::Level>(level));
    // TableFor gives null for a level that cannot be used here. Skipping it lets callers
    // dereference each entry, and means the number of passes depends on the machine.
    if (t != nullptr) tables.push_back(t);
  }
  return tables;
}

// A colour table of 256 random colours.
ColourTable RandomColourTable(std::mt19937& rng) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<double> map(256 * 3);
  for (auto& v : map) v = byte(rng) / 255.0;
  return reelcast::BuildColourTable(map.data(), 256, 256);
}

// Both ends of the colour arithmetic.
constexpr reelcast::ColourRounding kRoundings[] = {reelcast::ColourRounding::kTruncate,
                                                   reelcast::ColourRounding::kNearest};

// The rounded conversion's chroma sample (x, y) from the chroma of every
// pixel of a w x h region (full[row * w + column]): the average of its two
// columns, weighed across the eight rows about its two by the cubic of
// parameter -0.6 at their distance in chroma rows, halved (so the weights
// sum to 1), rows past the region's edges its edge row again; rounded and
// held within 0..255.
int CubicChroma(const std::vector<int>& full, int w, int h, int x, int y) {
  const auto cubic = [](double t) {
    const double a = -0.6;
    return t < 1 ? (a + 2) * t * t * t - (a + 3) * t * t + 1
                 : a * t * t * t - 5 * a * t * t + 8 * a * t - 4 * a;
  };
  double sum = 0;
  for (int k = 0; k < 4; ++k) {
    const double weight = cubic((k + 0.5) / 2) / 2;
    for (const int row : {2 * y - k, 2 * y + 1 + k}) {
      const int r = std::clamp(row, 0, h - 1);
      sum += weight * (full[static_cast<std::size_t>(r * w + 2 * x)] +
                       full[static_cast<std::size_t>(r * w + 2 * x + 1)]) / 2;
    }
  }
  return std::clamp(static_cast<int>(std::floor(sum + 0.5)), 0, 255);
}

// Whole frames of random samples against a pixel-by-pixel reference: the
// luminance of each pixel and, for each 2 x 2 block, the sum of its four
// truncated chroma quarters (rounded: CubicChroma of the pixels' rounded
// values, within one level: the filter's weights are whole 4096ths), from
// the top-left coded region only. Sizes that crop
// and that span several tiles, under every vector level; 8-bit truecolour
// both as the host's planes and as interleaved rows (padded).
TEST(PlaneFilling, RandomFramesMatchThePixelByPixelReference) {
  const struct {
    int width, height;
  } sizes[] = {{16, 16}, {100, 75}, {48, 32}, {33, 50}};
  std::mt19937 rng(77);
  std::uniform_int_distribution<int> byte(0, 255);
  const ColourTable table = RandomColourTable(rng);
  for (const reelcast::dsp::Table* levelTable : LevelTables()) {
    const int level = static_cast<int>(levelTable->level);
    for (const auto& size : sizes) {
      for (const int kind : {0, 1, 2}) {
        for (const reelcast::ColourRounding rounding : kRoundings) {
          const bool rounded = rounding == reelcast::ColourRounding::kNearest;
          const bool truecolour = kind != 1;
          const bool interleaved = kind == 2;
          SCOPED_TRACE(testing::Message()
                       << "level " << level << ", " << size.width << "x" << size.height
                       << (interleaved  ? " interleaved"
                           : truecolour ? " truecolour"
                                        : " indexed")
                       << (rounded ? ", rounded" : ""));
          const std::size_t plane = static_cast<std::size_t>(size.width) * size.height;
          std::vector<std::uint8_t> samples(truecolour ? 3 * plane : plane);
          for (auto& v : samples) v = static_cast<std::uint8_t>(byte(rng));
          Record record(size.width, size.height, *levelTable);
          FrameImage image{samples.data(), SampleType::kUint8, size.width, size.height, truecolour};
          const std::size_t rowBytes = 3 * static_cast<std::size_t>(size.width) + 5;
          std::vector<std::uint8_t> rows(rowBytes * static_cast<std::size_t>(size.height), 0xEE);
          if (interleaved) {
            for (int x = 0; x < size.width; ++x) {
              for (int y = 0; y < size.height; ++y) {
                const std::size_t i = static_cast<std::size_t>(x) * size.height + y;
                for (int c = 0; c < 3; ++c) rows[y * rowBytes + 3 * x + c] = samples[c * plane + i];
              }
            }
            image.samples = rows.data();
            image.layout = reelcast::SampleLayout::kInterleavedRows;
            image.rowBytes = rowBytes;
          }
          reelcast::FillSourcePlanes(record.coding.Dsp(), &record.frame, image,
                                       truecolour ? nullptr : &table, rounding);

          const int w = record.coding.width, h = record.coding.height;
          std::vector<int> cb(static_cast<std::size_t>(w / 2 * (h / 2)), 0), cr(cb);
          std::vector<int> pixelCb(static_cast<std::size_t>(w * h)), pixelCr(pixelCb);
          for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y) {
              const std::size_t i = static_cast<std::size_t>(x) * size.height + y;
              const std::uint8_t s = samples[i];
              Ycc p = rounded ? Ycc{table.yRounded[s], table.cbRounded[s], table.crRounded[s]}
                              : Ycc{table.y[s], table.cb[s], table.cr[s]};
              if (truecolour && rounded) {
                reelcast::dsp::ConvertPixelRounded(samples[i], samples[plane + i],
                                                   samples[2 * plane + i], &p.y, &p.cb, &p.cr);
              } else if (truecolour) {
                p = Convert(samples[i], samples[plane + i], samples[2 * plane + i]);
              }
              ASSERT_EQ(record.frame.srcY[y][x], p.y) << y << "," << x;
              cb[static_cast<std::size_t>(y / 2 * (w / 2) + x / 2)] += p.cb / 4;
              cr[static_cast<std::size_t>(y / 2 * (w / 2) + x / 2)] += p.cr / 4;
              pixelCb[static_cast<std::size_t>(y * w + x)] = p.cb;
              pixelCr[static_cast<std::size_t>(y * w + x)] = p.cr;
            }
          }
          for (int y = 0; y < h / 2; ++y) {
            for (int x = 0; x < w / 2; ++x) {
              const std::size_t k = static_cast<std::size_t>(y * (w / 2) + x);
              if (rounded) {
                ASSERT_NEAR(record.frame.srcCb[y][x], CubicChroma(pixelCb, w, h, x, y), 1)
                    << y << "," << x;
                ASSERT_NEAR(record.frame.srcCr[y][x], CubicChroma(pixelCr, w, h, x, y), 1)
                    << y << "," << x;
              } else {
                ASSERT_EQ(record.frame.srcCb[y][x], cb[k]);
                ASSERT_EQ(record.frame.srcCr[y][x], cr[k]);
              }
            }
          }
        }
      }
    }
  }
}

// A frame's samples in every layout FillSourcePlanes reads, made from
// sample(x, y, plane), an 8-bit value: 8-bit truecolour planes or
// interleaved rows (with bytes past each row that must not be read), 8-bit
// and floating-point indices, floating-point truecolour.
enum class Layout { kPlanes8, kRows8, kIndexed8, kIndexedDouble, kTruecolourFloat };

// Holds the samples together with the image that points at them; one of the three vectors is in
// use at a time. Moving the struct keeps the vector's buffer and so the pointer, but a copy's
// image would still point into the original.
struct Samples {
  std::vector<std::uint8_t> bytes;
  std::vector<double> doubles;
  std::vector<float> floats;
  FrameImage image;
};

template <typename SampleOf>
Samples MakeSamples(Layout layout, int width, int height, SampleOf sample) {
  Samples s;
  const bool truecolour = layout != Layout::kIndexed8 && layout != Layout::kIndexedDouble;
  const int planes = truecolour ? 3 : 1;
  const std::size_t plane = static_cast<std::size_t>(width) * height;
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(width) + 5;
  // The sample pointer stays null until the end of the function, when the vector for this layout
  // has its final size and will not reallocate.
  s.image = FrameImage{nullptr, SampleType::kUint8, width, height, truecolour};
  if (layout == Layout::kRows8) {
    s.bytes.assign(rowBytes * height, 0xEE);
    s.image.layout = reelcast::SampleLayout::kInterleavedRows;
    s.image.rowBytes = rowBytes;
  } else if (layout == Layout::kIndexedDouble) {
    s.doubles.resize(plane);
    s.image.type = SampleType::kDouble;
  } else if (layout == Layout::kTruecolourFloat) {
    s.floats.resize(3 * plane);
    s.image.type = SampleType::kSingle;
  } else {
    // Serves both remaining layouts: three planes for 8-bit truecolour, one for 8-bit indices.
    s.bytes.resize(planes * plane);
  }
  for (int c = 0; c < planes; ++c) {
    for (int x = 0; x < width; ++x) {
      for (int y = 0; y < height; ++y) {
        const std::uint8_t v = sample(x, y, c);
        const std::size_t i = c * plane + static_cast<std::size_t>(x) * height + y;
        if (layout == Layout::kRows8) {
          s.bytes[y * rowBytes + 3 * x + c] = v;
        } else if (layout == Layout::kIndexedDouble) {
          // Floating-point indices count from 1, so byte value 0 becomes 1.0 and 255 becomes
          // 256.0, the last row of a 256-row table. The same sample values therefore name the same
          // colours as in the 8-bit layout.
          s.doubles[i] = v + 1.0;  // counted from 1
        } else if (layout == Layout::kTruecolourFloat) {
          s.floats[i] = static_cast<float>(v / 255.0);
        } else {
          s.bytes[i] = v;
        }
      }
    }
  }
  // Picks the one vector that was filled, which works only if width and height are both above 0.
  s.image.samples = !s.bytes.empty()     ? static_cast<const void*>(s.bytes.data())
                    : !s.doubles.empty() ? static_cast<const void*>(s.doubles.data())
                                         : static_cast<const void*>(s.floats.data());
  return s;
}

// A frame that keeps its size fills the planes of the next multiples of 16
// exactly as the frame with its last column and row repeated to that size
// fills them when cropped: luminance and chroma of the padding, and the
// chroma that straddles an odd edge. Every layout and vector level; sizes
// below one macroblock, odd ones, one that spans several tiles, and a
// multiple of 16 (no padding).
TEST(PlaneFilling, AKeptSizeRepeatsTheLastColumnAndRowIntoThePadding) {
  const struct {
    int width, height;
  } sizes[] = {{17, 17}, {100, 75}, {1, 1}, {5, 30}, {31, 2}, {32, 48}};
  std::mt19937 rng(91);
  std::uniform_int_distribution<int> byte(0, 255);
  const ColourTable table = RandomColourTable(rng);
  for (const reelcast::dsp::Table* levelTable : LevelTables()) {
    const int level = static_cast<int>(levelTable->level);
    for (const auto& size : sizes) {
      for (const Layout layout : {Layout::kPlanes8, Layout::kRows8, Layout::kIndexed8,
                                  Layout::kIndexedDouble, Layout::kTruecolourFloat}) {
        for (const reelcast::ColourRounding rounding : kRoundings) {
          SCOPED_TRACE(testing::Message() << "level " << level << ", " << size.width << "x"
                                          << size.height << ", layout " << static_cast<int>(layout)
                                          << ", rounding " << static_cast<int>(rounding));
          const int w = size.width, h = size.height;
          const int paddedW = reelcast::PaddedSide(w), paddedH = reelcast::PaddedSide(h);
          std::vector<std::uint8_t> values(3 * static_cast<std::size_t>(w) * h);
          for (auto& v : values) v = static_cast<std::uint8_t>(byte(rng));
          const auto at = [&](int x, int y, int c) {
            return values[(static_cast<std::size_t>(c) * w + std::min(x, w - 1)) * h +
                          std::min(y, h - 1)];
          };
          const Samples kept = MakeSamples(layout, w, h, at);
          const Samples repeated = MakeSamples(layout, paddedW, paddedH, at);
          const ColourTable* colours = kept.image.truecolour ? nullptr : &table;

          Record keeping(w, h, *levelTable, true);
          ASSERT_EQ(keeping.coding.width, paddedW);
          ASSERT_EQ(keeping.coding.height, paddedH);
          ASSERT_EQ(keeping.coding.frameWidth, w);
          ASSERT_EQ(keeping.coding.frameHeight, h);
          reelcast::FillSourcePlanes(*levelTable, &keeping.frame, kept.image, colours, rounding);
          Record cropping(paddedW, paddedH, *levelTable);
          reelcast::FillSourcePlanes(*levelTable, &cropping.frame, repeated.image, colours,
                                       rounding);

          for (int y = 0; y < paddedH; ++y) {
            for (int x = 0; x < paddedW; ++x) {
              ASSERT_EQ(keeping.frame.srcY[y][x], cropping.frame.srcY[y][x]) << y << "," << x;
            }
          }
          for (int y = 0; y < paddedH / 2; ++y) {
            for (int x = 0; x < paddedW / 2; ++x) {
              ASSERT_EQ(keeping.frame.srcCb[y][x], cropping.frame.srcCb[y][x]) << y << "," << x;
              ASSERT_EQ(keeping.frame.srcCr[y][x], cropping.frame.srcCr[y][x]) << y << "," << x;
            }
          }
        }
      }
    }
  }
}

// A coding by rate and distortion fills its planes rounded, a classic one
// truncated; rounded, the same colours give the same planes in every
// layout: 8-bit samples k, floating-point samples k / 255 (which truncated
// may land a level below k) and indices into a colormap of k / 255.
TEST(PlaneFilling, ACodingByRateRoundsAndEveryLayoutAgrees) {
  constexpr int kWidth = 40, kHeight = 34;
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::uint8_t> values(3 * kWidth * kHeight);
  for (auto& v : values) v = static_cast<std::uint8_t>(byte(rng));
  // An indexed frame names one colour a pixel: index i is the colour of
  // pixel i (modulo 256) as the map's row.
  std::vector<double> map(256 * 3);
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c)
      map[c * 256 + i] = values[(c * kWidth * kHeight + i) % values.size()] / 255.0;
  }
  const ColourTable table = reelcast::BuildColourTable(map.data(), 256, 256);
  const auto truecolour = [&](int x, int y, int c) {
    return values[(static_cast<std::size_t>(c) * kWidth + x) * kHeight + y];
  };
  const auto indexed = [&](int x, int y, int) {
    return static_cast<std::uint8_t>((x * kHeight + y) % 256);
  };
  for (const reelcast::Decisions decisions :
       {reelcast::Decisions::kClassic, reelcast::Decisions::kRateDistortion}) {
    const bool byRate = decisions == reelcast::Decisions::kRateDistortion;
    // The coded region's samples, Y then Cb then Cr, of each layout.
    std::vector<std::vector<int>> truecolourPlanes, indexedPlanes;
    for (const Layout layout : {Layout::kPlanes8, Layout::kRows8, Layout::kTruecolourFloat,
                                Layout::kIndexed8, Layout::kIndexedDouble}) {
      SCOPED_TRACE(testing::Message()
                   << "layout " << static_cast<int>(layout) << ", by rate " << byRate);
      const bool isIndexed = layout == Layout::kIndexed8 || layout == Layout::kIndexedDouble;
      const Samples samples = isIndexed ? MakeSamples(layout, kWidth, kHeight, indexed)
                                        : MakeSamples(layout, kWidth, kHeight, truecolour);
      Record record(kWidth, kHeight);
      record.coding.config.decisions = decisions;
      reelcast::FillSourcePlanes(record.coding, &record.frame, samples.image,
                                   isIndexed ? &table : nullptr);
      Record expected(kWidth, kHeight);
      reelcast::FillSourcePlanes(
          expected.coding.Dsp(), &expected.frame, samples.image, isIndexed ? &table : nullptr,
          byRate ? reelcast::ColourRounding::kNearest : reelcast::ColourRounding::kTruncate);
      for (int y = 0; y < kHeight / 16 * 16; ++y) {
        for (int x = 0; x < kWidth / 16 * 16; ++x) {
          ASSERT_EQ(record.frame.srcY[y][x], expected.frame.srcY[y][x]) << y << "," << x;
        }
      }
      std::vector<int> planes;
      for (int y = 0; y < kHeight / 16 * 16; ++y) {
        for (int x = 0; x < kWidth / 16 * 16; ++x) planes.push_back(record.frame.srcY[y][x]);
      }
      for (const reelcast::Plane* chroma : {&record.frame.srcCb, &record.frame.srcCr}) {
        for (int y = 0; y < kHeight / 32 * 16; ++y) {
          for (int x = 0; x < kWidth / 32 * 16; ++x) planes.push_back((*chroma)[y][x]);
        }
      }
      if (byRate) (isIndexed ? indexedPlanes : truecolourPlanes).push_back(planes);
    }
    for (const auto* layouts : {&truecolourPlanes, &indexedPlanes}) {
      for (const std::vector<int>& planes : *layouts) EXPECT_EQ(planes, layouts->front());
    }
  }
}

// Interleaved rows filled in bands, as the command-line encoder reads them,
// give the planes of the whole frame at once: bands of every even height,
// the last one short, over a size that crops (100x75 codes 96x64) and one
// that keeps its size (coded 112x80, the last band's last row repeated
// into the padding). A band that wrote a row of another band, a chroma row
// from the wrong pair of rows, or padding from the wrong row shows up as a
// differing sample.
TEST(PlaneFilling, BandsOfInterleavedRowsFillThePlanesOfTheWholeFrame) {
  constexpr int kWidth = 100, kHeight = 75;
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> byte(0, 255);
  const std::size_t rowBytes = 3 * kWidth;
  std::vector<std::uint8_t> rows(rowBytes * kHeight);
  for (auto& v : rows) v = static_cast<std::uint8_t>(byte(rng));
  for (const bool keepSize : {false, true}) {
    for (const reelcast::ColourRounding rounding : kRoundings) {
      Record expected(kWidth, kHeight, reelcast::dsp::Default(), keepSize);
      reelcast::FillSourcePlanes(expected.coding.Dsp(), &expected.frame,
                                   reelcast::InterleavedRgbImage(rows.data(), kWidth, kHeight),
                                   nullptr, rounding);
      for (const int band : {2, 6, 16, 64, 100}) {
        SCOPED_TRACE(testing::Message()
                     << (keepSize ? "kept size" : "cropped") << ", bands of " << band
                     << " rows, rounding " << static_cast<int>(rounding));
        Record record(kWidth, kHeight, reelcast::dsp::Default(), keepSize);
        const int frameRows = std::min(record.coding.height, kHeight);
        for (int first = 0; first < frameRows; first += band) {
          const int count = std::min(band, frameRows - first);
          reelcast::FillSourceRows(
              record.coding.Dsp(), &record.frame,
              reelcast::InterleavedRgbImage(rows.data() + rowBytes * first, kWidth, count), first,
              first + count == frameRows, rounding);
        }
        for (int y = 0; y < record.coding.height; ++y) {
          for (int x = 0; x < record.coding.width; ++x) {
            ASSERT_EQ(record.frame.srcY[y][x], expected.frame.srcY[y][x]) << y << "," << x;
          }
        }
        for (int y = 0; y < record.coding.height / 2; ++y) {
          for (int x = 0; x < record.coding.width / 2; ++x) {
            ASSERT_EQ(record.frame.srcCb[y][x], expected.frame.srcCb[y][x]) << y << "," << x;
            ASSERT_EQ(record.frame.srcCr[y][x], expected.frame.srcCr[y][x]) << y << "," << x;
          }
        }
      }
    }
  }
}

// ---- Host arrays ----------------------------------------------------------

template <typename T>
ArrayPtr Numeric(mxClassID classId, std::vector<T> values) {
  // The values are copied as raw bytes, so T must have the element size of classId; otherwise the
  // copy would run past the array or leave part of it unset.
  ArrayPtr a(mxCreateNumericMatrix(1, values.size(), classId, mxREAL));
  std::memcpy(mxGetData(a.get()), values.data(), values.size() * sizeof(T));
  return a;
}

TEST(HostValues, RealNumericClassesAreReadAsDoubles) {
  struct Case {
    const char* name;
    ArrayPtr array;
    std::vector<double> expected;
  };
  // The integers are chosen to be exact as doubles, so equality is the right test: 1ULL << 53 is
  // 9007199254740992 and -(1LL << 40) is -1099511627776. The signed classes include negative
  // values, which would come out large and positive if read as unsigned.
  std::vector<Case> cases;
  cases.push_back({"double", Numeric<double>(mxDOUBLE_CLASS, {0.25, -3}), {0.25, -3}});
  cases.push_back({"single", Numeric<float>(mxSINGLE_CLASS, {0.5f, 7}), {0.5, 7}});
  cases.push_back({"int8", Numeric<std::int8_t>(mxINT8_CLASS, {-128, 5}), {-128, 5}});
  cases.push_back({"uint8", Numeric<std::uint8_t>(mxUINT8_CLASS, {255, 1}), {255, 1}});
  cases.push_back({"int16", Numeric<std::int16_t>(mxINT16_CLASS, {-3, 7}), {-3, 7}});
  cases.push_back({"uint16", Numeric<std::uint16_t>(mxUINT16_CLASS, {65535}), {65535}});
  cases.push_back({"int32", Numeric<std::int32_t>(mxINT32_CLASS, {-2000000000}), {-2000000000}});
  cases.push_back({"uint32", Numeric<std::uint32_t>(mxUINT32_CLASS, {4000000000u}), {4e9}});
  cases.push_back(
      {"int64", Numeric<std::int64_t>(mxINT64_CLASS, {-(1LL << 40)}), {-1099511627776.0}});
  cases.push_back(
      {"uint64", Numeric<std::uint64_t>(mxUINT64_CLASS, {1ULL << 53}), {9007199254740992.0}});
  cases.push_back({"logical", Numeric<std::uint8_t>(mxLOGICAL_CLASS, {1, 0}), {1, 0}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reelcast::HostDoubles values;
    ASSERT_TRUE(values.Read(c.array.get()));
    ASSERT_EQ(values.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(values.data()[i], c.expected[i]);
  }
  // A double array is read in place.
  reelcast::HostDoubles values;
  // cases[0] is the double array. Equal pointers show that nothing was copied, so the array has to
  // outlive the HostDoubles that reads it.
  ASSERT_TRUE(values.Read(cases[0].array.get()));
  EXPECT_EQ(values.data(), mxGetPr(cases[0].array.get()));
}

TEST(HostValues, OtherArraysAreRefused) {
  std::vector<ArrayPtr> refused;
  refused.emplace_back(mxCreateDoubleMatrix(1, 2, mxCOMPLEX));
  refused.emplace_back(mxCreateNumericMatrix(1, 2, mxINT16_CLASS, mxCOMPLEX));
  refused.emplace_back(mxCreateDoubleMatrix(2, 2, mxREAL));
  reelcast_host::SetSparse(refused.back().get(), true);
  refused.emplace_back(mxCreateString("12"));
  refused.emplace_back(mxCreateCellMatrix(1, 1));
  refused.emplace_back(mxCreateStructMatrix(1, 1, 0, nullptr));
  // Their data would abort the host (a HostPanic here): the class is
  // checked first.
  refused.emplace_back(reelcast_host::CreateFunctionHandle());
  refused.emplace_back(reelcast_host::CreateObject());
  for (const ArrayPtr& a : refused) {
    SCOPED_TRACE(static_cast<int>(mxGetClassID(a.get())));
    reelcast::HostDoubles values;
    EXPECT_FALSE(values.Read(a.get()));
    EXPECT_EQ(values.size(), 0u);
  }
}

// A structure-array movie built on the host.
class HostMovie {
 public:
  explicit HostMovie(std::size_t frames) {
    const char* names[] = {"cdata", "colormap"};
    movie_.reset(mxCreateStructMatrix(1, frames, 2, names));
  }
  // An indexed uint8 frame, every pixel `index`, with the given colormap.
  void Indexed(std::size_t element, int width, int height, std::uint8_t index,
               const std::vector<std::vector<double>>& rows) {
    // Height comes first because host matrices are rows by columns, which gives the column-major
    // pixel order the conversion reads.
    mxArray* cdata = mxCreateNumericMatrix(height, width, mxUINT8_CLASS, mxREAL);
    std::memset(mxGetData(cdata), index, static_cast<std::size_t>(width * height));
    mxSetField(movie_.get(), element, "cdata", cdata);
    mxArray* map = mxCreateDoubleMatrix(rows.size(), 3, mxREAL);
    const std::vector<double> values = Colormap(rows);
    std::memcpy(mxGetPr(map), values.data(), values.size() * sizeof(double));
    mxSetField(movie_.get(), element, "colormap", map);
  }
  const mxArray* get() const { return movie_.get(); }
  mxArray* get() { return movie_.get(); }

 private:
  ArrayPtr movie_;
};

TEST(MovieSource, PicturesCycleThroughTheMovieFrames) {
  HostMovie movie(3);
  const std::vector<std::vector<double>> greys = {{0, 0, 0}, {0.2, 0.2, 0.2}, {0.4, 0.4, 0.4}};
  for (std::size_t e = 0; e < 3; ++e) movie.Indexed(e, 16, 16, static_cast<std::uint8_t>(e), greys);
  const reelcast::MovieSize size = reelcast::InspectMovie(movie.get(), 3);
  EXPECT_EQ(size.width, 16);
  EXPECT_EQ(size.height, 16);
  // Our host keeps MATLAB's frames: 8-bit indices from 0.
  static_assert(reelcast::kHostFrameIndexOrigin == 0);
  reelcast::StructMovieSource source(movie.get(), 3, 16, 16);
  // Octave's frames count from 1: frame e (index e) shows row e - 1, and
  // frame 0 the first row too.
  reelcast::StructMovieSource octave(movie.get(), 3, 16, 16, 1);
  for (int picture = 0; picture < 6; ++picture) {
    SCOPED_TRACE(picture);
    Record record(16, 16);
    record.frame.displayNumber = picture;
    reelcast::FillFromFrame(source.FrameAt(picture), &record.frame, record.coding);
    const int level = reelcast::ScaleUnitTo255(greys[picture % 3][0]);
    ExpectUniform(record.frame, Convert(level, level, level));
    reelcast::FillFromFrame(octave.FrameAt(picture), &record.frame, record.coding);
    const int row = picture % 3 > 0 ? picture % 3 - 1 : 0;
    const int octaveLevel = reelcast::ScaleUnitTo255(greys[row][0]);
    ExpectUniform(record.frame, Convert(octaveLevel, octaveLevel, octaveLevel));
  }
}

TEST(MovieSource, EightBitFramesUseTheFirst256RowsOfALongerColormap) {
  std::vector<std::vector<double>> rows(300, std::vector<double>{0, 0, 0});
  rows[255] = {1, 0, 0};
  for (std::size_t j = 256; j < 300; ++j) rows[j] = {0, 1, 0};
  HostMovie movie(1);
  movie.Indexed(0, 16, 16, 255, rows);
  reelcast::StructMovieSource source(movie.get(), 1, 16, 16);
  Record record(16, 16);
  reelcast::FillFromFrame(source.FrameAt(0), &record.frame, record.coding);
  ExpectUniform(record.frame, Convert(255, 0, 0));
}

TEST(MovieSource, ColormapsOfOtherClassesAndDoubleTruecolourFrames) {
  HostMovie movie(2);
  // Frame 0: indexed, with a single-precision colormap naming red.
  mxArray* cdata = mxCreateNumericMatrix(16, 16, mxUINT8_CLASS, mxREAL);
  mxSetField(movie.get(), 0, "cdata", cdata);
  mxArray* map = mxCreateNumericMatrix(1, 3, mxSINGLE_CLASS, mxREAL);
  static_cast<float*>(mxGetData(map))[0] = 1.0f;
  mxSetField(movie.get(), 0, "colormap", map);
  // Frame 1: double truecolour, pure blue at 0.6.
  const mwSize dims[] = {16, 16, 3};
  mxArray* rgb = mxCreateNumericArray(3, dims, mxDOUBLE_CLASS, mxREAL);
  for (std::size_t i = 0; i < 256; ++i) mxGetPr(rgb)[512 + i] = 0.6;
  mxSetField(movie.get(), 1, "cdata", rgb);

  reelcast::InspectMovie(movie.get(), 2);
  reelcast::StructMovieSource source(movie.get(), 2, 16, 16);
  Record first(16, 16);
  reelcast::FillFromFrame(source.FrameAt(0), &first.frame, first.coding);
  ExpectUniform(first.frame, Convert(255, 0, 0));
  Record second(16, 16);
  second.frame.displayNumber = 1;
  reelcast::FillFromFrame(source.FrameAt(1), &second.frame, second.coding);
  ExpectUniform(second.frame, Convert(0, 0, 153));
}

}  // namespace
