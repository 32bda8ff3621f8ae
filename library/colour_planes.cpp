#include "library/colour_planes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/failure.h"
#include "dsp/dsp.h"
#include "core/coding.h"
#include "core/picture_record.h"

namespace reelcast {

namespace {

// The largest frame side the sequence header can describe.

struct YCbCr {
  int y;
  int cb;
  int cr;
};

YCbCr ToYCbCr(int r, int g, int b, ColourRounding rounding) {
  YCbCr p;
  if (rounding == ColourRounding::kNearest) {
    dsp::ConvertPixelRounded(r, g, b, &p.y, &p.cb, &p.cr);
  } else {
    RgbToYCbCr(r, g, b, &p.y, &p.cb, &p.cr);
  }
  return p;
}

// The weights of FilterChroma's rows, from the two rows a chroma sample
// covers outwards, over 4096 (each weighs the sum of two pixels): a cubic
// of the distance in chroma rows (the one of parameter -0.6, at 0.25,
// 0.75, 1.25 and 1.75), whose weights sum to 1.
constexpr int kChromaTaps[4] = {893, 246, -86, -29};
constexpr int kChromaShift = 12;

// Allocates the record's planes of every pixel's chroma, once.
void AllocatePixelChroma(PictureRecord* frame) {
  if (frame->pixelCb.Allocated()) return;
  Plane* planes[2] = {&frame->pixelCr, &frame->pixelCb};
  const int widths[2] = {frame->srcY.Width(), frame->srcY.Width()};
  const int heights[2] = {frame->srcY.Height(), frame->srcY.Height()};
  Plane::AllocateTogether(planes, widths, heights, 2);
}

// One chroma plane from the chroma of every pixel: each sample the average
// of the two columns it covers and a weighted sum of the eight rows about
// the two it covers (kChromaTaps), rows past the plane's edges its edge row
// again. Sharper than a 2 x 2 average across rows, and the filter that
// ffmpeg's own conversion to 4:2:0 uses, so the writer codes the colour
// that the comparisons of bench/quality.py measure against.
void FilterChroma(const Plane& pixels, Plane* out) {
  const int width = out->Width();
  const int rows = pixels.Height();
  const std::size_t w = static_cast<std::size_t>(width);
  // The column pairs' sums of the eight rows in use, row y (past the edges
  // too) in ring[(y + 8) % 8]: two new rows for each row of chroma.
  constexpr int kRing = 8;
  std::vector<std::int16_t> ring =
      AllocateOrFail([&] { return std::vector<std::int16_t>(kRing * w); });
  const auto slot = [&](int y) { return ring.data() + static_cast<std::size_t>((y + kRing) % kRing) * w; };
  const auto fill = [&](int y) {
    const std::uint8_t* in = pixels[std::clamp(y, 0, rows - 1)];
    std::int16_t* pair = slot(y);
    for (int x = 0; x < width; ++x) {
      pair[x] = static_cast<std::int16_t>(in[2 * x] + in[2 * x + 1]);
    }
  };
  for (int y = -3; y < 3; ++y) fill(y);
  constexpr std::int16_t t0 = kChromaTaps[0], t1 = kChromaTaps[1], t2 = kChromaTaps[2],
                         t3 = kChromaTaps[3];
  for (int r = 0; r < out->Height(); ++r) {
    fill(2 * r + 3);
    fill(2 * r + 4);
    const std::int16_t* above[4];
    const std::int16_t* below[4];
    for (int k = 0; k < 4; ++k) {
      above[k] = slot(2 * r - k);
      below[k] = slot(2 * r + 1 + k);
    }
    std::uint8_t* sample = (*out)[r];
    for (int x = 0; x < width; ++x) {
      // Sums of two pairs of rows stay below 1021: 16-bit products.
      const std::int16_t s0 = static_cast<std::int16_t>(above[0][x] + below[0][x]);
      const std::int16_t s1 = static_cast<std::int16_t>(above[1][x] + below[1][x]);
      const std::int16_t s2 = static_cast<std::int16_t>(above[2][x] + below[2][x]);
      const std::int16_t s3 = static_cast<std::int16_t>(above[3][x] + below[3][x]);
      const int sum = s0 * t0 + s1 * t1 + s2 * t2 + s3 * t3;
      const int value = (sum + (1 << (kChromaShift - 1))) >> kChromaShift;
      sample[x] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
    }
  }
}

// Both chroma planes of a record from its chroma of every pixel.
void FilterChroma(PictureRecord* frame) {
  FilterChroma(frame->pixelCb, &frame->srcCb);
  FilterChroma(frame->pixelCr, &frame->srcCr);
}

// The coded region in tiles of 16 x 16 pixels. Each tile's columns are
// converted first (column(x, y0, rows, lum, cbQuarter, crQuarter) gives
// the `rows` pixels of column x from row y0: y and a quarter, truncated, of
// cb and cr); then the tile's luminance is stored row by row and each 2 x 2
// block's chroma is the sum of its four quarters (at most 4 x 60, so no sum
// wraps). Only pixels of the image are converted: where the planes reach
// past its last column or row, that column's or row's pixel values are
// repeated, so the padding and the chroma that straddles the image's edge
// are what an image with its last column and row repeated would give.
//
// Rounded, the columns give whole cb and cr, kept for every pixel and
// filtered down to the chroma planes once the whole frame is converted
// (FilterChroma).
template <typename Column>
void VisitTiles(PictureRecord* frame, const FrameImage& image, ColourRounding rounding, Column column) {
  const bool average = rounding == ColourRounding::kNearest;
  constexpr int kTile = 16;
  const int width = frame->srcY.Width();
  const int height = frame->srcY.Height();
  const int lastColumn = image.width - 1;
  const int lastRow = image.height - 1;
  if (average) AllocatePixelChroma(frame);
  alignas(16) std::uint8_t lum[kTile][kTile];  // [column][row]
  alignas(16) std::uint8_t cb[kTile][kTile];
  alignas(16) std::uint8_t cr[kTile][kTile];
  for (int y0 = 0; y0 < height; y0 += kTile) {
    // The tile's rows that lie in the image (its last row alone when the
    // whole tile lies below it).
    const int first = std::min(y0, lastRow);
    const int rows = std::min(kTile, lastRow - first + 1);
    for (int x0 = 0; x0 < width; x0 += kTile) {
      for (int c = 0; c < kTile; ++c) {
        if (x0 + c > lastColumn && c > 0) {
          std::memcpy(lum[c], lum[c - 1], kTile);
          std::memcpy(cb[c], cb[c - 1], kTile);
          std::memcpy(cr[c], cr[c - 1], kTile);
          continue;
        }
        column(std::min(x0 + c, lastColumn), first, rows, lum[c], cb[c], cr[c]);
        for (int r = rows; r < kTile; ++r) {
          lum[c][r] = lum[c][rows - 1];
          cb[c][r] = cb[c][rows - 1];
          cr[c][r] = cr[c][rows - 1];
        }
      }
      for (int r = 0; r < kTile; ++r) {
        std::uint8_t* out = &frame->srcY[y0 + r][x0];
        for (int c = 0; c < kTile; ++c) out[c] = lum[c][r];
      }
      if (average) {
        for (int r = 0; r < kTile; ++r) {
          std::uint8_t* outCb = &frame->pixelCb[y0 + r][x0];
          std::uint8_t* outCr = &frame->pixelCr[y0 + r][x0];
          for (int c = 0; c < kTile; ++c) {
            outCb[c] = cb[c][r];
            outCr[c] = cr[c][r];
          }
        }
        continue;
      }
      for (int r = 0; r < kTile / 2; ++r) {
        std::uint8_t* outCb = &frame->srcCb[y0 / 2 + r][x0 / 2];
        std::uint8_t* outCr = &frame->srcCr[y0 / 2 + r][x0 / 2];
        for (int c = 0; c < kTile / 2; ++c) {
          const int sumCb = cb[2 * c][2 * r] + cb[2 * c][2 * r + 1] + cb[2 * c + 1][2 * r] +
                            cb[2 * c + 1][2 * r + 1];
          const int sumCr = cr[2 * c][2 * r] + cr[2 * c][2 * r + 1] + cr[2 * c + 1][2 * r] +
                            cr[2 * c + 1][2 * r + 1];
          outCb[c] = static_cast<std::uint8_t>(sumCb);
          outCr[c] = static_cast<std::uint8_t>(sumCr);
        }
      }
    }
  }
  if (average) FilterChroma(frame);
}

// VisitTiles for a function of one pixel, pixelOf(x, y).
// Rounded, pixelOf gives the rounded conversion, whose chroma is kept whole.
template <typename PixelOf>
void VisitPixels(PictureRecord* frame, const FrameImage& image, ColourRounding rounding, PixelOf pixelOf) {
  const int divisor = rounding == ColourRounding::kNearest ? 1 : 4;
  VisitTiles(frame, image, rounding,
             [&](int x, int y0, int rows, std::uint8_t* lum, std::uint8_t* cb, std::uint8_t* cr) {
               for (int i = 0; i < rows; ++i) {
                 const YCbCr p =
                     pixelOf(static_cast<std::size_t>(x), static_cast<std::size_t>(y0 + i));
                 lum[i] = static_cast<std::uint8_t>(p.y);
                 cb[i] = static_cast<std::uint8_t>(p.cb / divisor);
                 cr[i] = static_cast<std::uint8_t>(p.cr / divisor);
               }
             });
}

// Colour table entry of an 8-bit index; `first` (0 or 1) and anything
// below it name the first entry.
std::size_t EntryOf(std::uint8_t sample, std::size_t first, std::size_t entries) {
  const std::size_t t = sample > first ? sample - first : 0;
  return t < entries ? t : entries - 1;
}

// Colour table entry of a floating-point index (1 names the first entry).
std::size_t EntryOf(double sample, std::size_t entries) {
  if (!(sample >= 2.0)) return 0;  // below 2, and NaN
  if (sample >= static_cast<double>(entries)) return entries - 1;
  return static_cast<std::size_t>(sample) - 1;
}

// A logical sample: one byte, 0 false.
struct LogicalSample {
  std::uint8_t value;
};

int Sample255(float sample, ColourRounding rounding) {
  return ScaleUnitTo255(static_cast<double>(sample), rounding);
}
int Sample255(double sample, ColourRounding rounding) {
  return ScaleUnitTo255(sample, rounding);
}
int Sample255(std::uint16_t sample, ColourRounding) { return ScaleUint16To255(sample); }
int Sample255(LogicalSample sample, ColourRounding) { return sample.value != 0 ? 255 : 0; }

template <typename T>
void FillIndexed(PictureRecord* frame, const FrameImage& image, const ColourTable& table,
                 ColourRounding rounding) {
  const bool rounded = rounding == ColourRounding::kNearest;
  const std::vector<int>& tableY = rounded ? table.yRounded : table.y;
  const std::vector<int>& tableCb = rounded ? table.cbRounded : table.cb;
  const std::vector<int>& tableCr = rounded ? table.crRounded : table.cr;
  const T* samples = static_cast<const T*>(image.samples);
  const std::size_t height = static_cast<std::size_t>(image.height);
  const std::size_t entries = table.size();
  const std::size_t first = image.byteIndexOrigin == IndexOrigin::kOne ? 1 : 0;
  VisitPixels(frame, image, rounding, [&](std::size_t x, std::size_t y) {
    const T sample = samples[x * height + y];
    std::size_t t;
    if constexpr (std::is_same_v<T, std::uint8_t>) {
      t = EntryOf(sample, first, entries);
    } else {
      t = EntryOf(static_cast<double>(sample), entries);
    }
    return YCbCr{tableY[t], tableCb[t], tableCr[t]};
  });
}

// The samples from one colour plane to the next: none for a grey image,
// whose one plane is red, green and blue.
std::size_t PlaneOffset(const FrameImage& image) {
  return image.grey ? 0 : static_cast<std::size_t>(image.height) * static_cast<std::size_t>(image.width);
}

// 8-bit truecolour: whole column runs through the vector conversion.
void FillTruecolour8(const dsp::Table& dsp, PictureRecord* frame, const FrameImage& image,
                     ColourRounding rounding) {
  const std::uint8_t* red = static_cast<const std::uint8_t*>(image.samples);
  const std::size_t height = static_cast<std::size_t>(image.height);
  const std::size_t plane = PlaneOffset(image);
  const dsp::RgbToYccFn convert =
      rounding == ColourRounding::kNearest ? dsp.rgbToYccRounded : dsp.rgbToYcc;
  VisitTiles(frame, image, rounding,
             [&](int x, int y0, int rows, std::uint8_t* lum, std::uint8_t* cb, std::uint8_t* cr) {
               const std::uint8_t* r =
                   red + static_cast<std::size_t>(x) * height + static_cast<std::size_t>(y0);
               convert(r, r + plane, r + 2 * plane, rows, lum, cb, cr);
             });
}

// 8-bit interleaved rows, two rows at a time: luminance straight into the
// record, the chroma quarters of both rows summed in pairs. The image holds
// the rows from firstRow (even) on; the planes are filled from there for
// as many rows as the image has, or to their end when toEnd is set. Rows
// past the image's last are that row again, and each row's pixels past
// its last column repeat that pixel's values (as VisitTiles).
void FillInterleaved(const dsp::Table& dsp, PictureRecord* frame, const FrameImage& image, int firstRow,
                     bool toEnd, ColourRounding rounding) {
  const bool rounded = rounding == ColourRounding::kNearest;
  const std::uint8_t* rows = static_cast<const std::uint8_t*>(image.samples);
  const int width = frame->srcY.Width();
  const int height =
      toEnd ? frame->srcY.Height() : std::min(frame->srcY.Height(), firstRow + image.height);
  const int converted = std::min(width, image.width);
  const dsp::Rgb24ToYccFn convert = rounded ? dsp.rgb24ToYccRounded : dsp.rgb24ToYcc;
  const std::size_t w = static_cast<std::size_t>(width);
  if (rounded) AllocatePixelChroma(frame);
  std::vector<std::uint8_t> quarters =
      AllocateOrFail([&] { return std::vector<std::uint8_t>(rounded ? 0 : 4 * w); });
  std::uint8_t* cb[2] = {quarters.data(), quarters.data() + w};
  std::uint8_t* cr[2] = {quarters.data() + 2 * w, quarters.data() + 3 * w};
  for (int y = firstRow; y < height; y += 2) {
    for (int k = 0; k < 2; ++k) {
      if (rounded) {
        cb[k] = frame->pixelCb[y + k];
        cr[k] = frame->pixelCr[y + k];
      }
      const int source = std::min(y + k - firstRow, image.height - 1);
      const std::uint8_t* row = rows + static_cast<std::size_t>(source) * image.rowBytes;
      std::uint8_t* lum = frame->srcY[y + k];
      convert(row, converted, lum, cb[k], cr[k]);
      const std::size_t last = static_cast<std::size_t>(converted) - 1;
      std::memset(lum + converted, lum[last], w - last - 1);
      std::memset(cb[k] + converted, cb[k][last], w - last - 1);
      std::memset(cr[k] + converted, cr[k][last], w - last - 1);
    }
    if (!rounded) {
      dsp.sumQuarters(cb[0], cb[1], width / 2, frame->srcCb[y / 2]);
      dsp.sumQuarters(cr[0], cr[1], width / 2, frame->srcCr[y / 2]);
    }
  }
  if (rounded && height == frame->srcY.Height()) FilterChroma(frame);
}

template <typename T>
void FillTruecolour(PictureRecord* frame, const FrameImage& image, ColourRounding rounding) {
  const T* samples = static_cast<const T*>(image.samples);
  const std::size_t height = static_cast<std::size_t>(image.height);
  const std::size_t plane = PlaneOffset(image);
  VisitPixels(frame, image, rounding, [&](std::size_t x, std::size_t y) {
    const std::size_t i = x * height + y;
    return ToYCbCr(Sample255(samples[i], rounding), Sample255(samples[plane + i], rounding),
                   Sample255(samples[2 * plane + i], rounding), rounding);
  });
}

}  // namespace

void RgbToYCbCr(int r, int g, int b, int* y, int* cb, int* cr) {
  dsp::ConvertPixel(r, g, b, y, cb, cr);
}

int ScaleUnitTo255(double v, ColourRounding rounding) {
  if (!(v > 0.0)) return 0;  // below 0, and NaN
  if (v > 1.0) v = 1.0;
  return static_cast<int>(rounding == ColourRounding::kNearest ? 255 * v + 0.5 : 255 * v);
}

ColourTable BuildColourTable(const double* colormap, std::size_t rows, std::size_t entries) {
  if (entries > rows) entries = rows;
  ColourTable table = AllocateOrFail([&] { return ColourTable(entries); });
  for (std::size_t j = 0; j < entries; ++j) {
    const double* colour[3] = {&colormap[j], &colormap[j + rows], &colormap[j + 2 * rows]};
    int c[3];
    for (int k = 0; k < 3; ++k) c[k] = ScaleUnitTo255(*colour[k]);
    RgbToYCbCr(c[0], c[1], c[2], &table.y[j], &table.cb[j], &table.cr[j]);
    for (int k = 0; k < 3; ++k) c[k] = ScaleUnitTo255(*colour[k], ColourRounding::kNearest);
    dsp::ConvertPixelRounded(c[0], c[1], c[2], &table.yRounded[j], &table.cbRounded[j],
                             &table.crRounded[j]);
  }
  return table;
}

std::size_t ColourTableEntries(SampleType type, std::size_t colormapRows) {
  if (type == SampleType::kUint8 && colormapRows > kColourTableEntries) return kColourTableEntries;
  return colormapRows;
}

std::size_t BytesPerSample(SampleType type) {
  switch (type) {
    case SampleType::kUint8:
    case SampleType::kLogical:
      return 1;
    case SampleType::kUint16:
      return sizeof(std::uint16_t);
    case SampleType::kSingle:
      return sizeof(float);
    case SampleType::kDouble:
      return sizeof(double);
  }
  return 1;
}

std::size_t ImageBytes(const FrameImage& image) {
  const std::size_t sample = BytesPerSample(image.type);
  return static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) *
         (image.truecolour && !image.grey ? 3 : 1) * sample;
}

FrameImage InterleavedRgbImage(const void* rows, int width, int height) {
  FrameImage image;
  image.samples = rows;
  image.type = SampleType::kUint8;
  image.width = width;
  image.height = height;
  image.truecolour = true;
  image.layout = SampleLayout::kInterleavedRows;
  image.rowBytes = static_cast<std::size_t>(width) * 3;
  return image;
}

ColourRounding ColourRoundingOf(const Coding& coding) {
  return coding.config.decisions == Decisions::kRateDistortion ? ColourRounding::kNearest
                                                               : ColourRounding::kTruncate;
}

void FillSourcePlanes(const dsp::Table& dsp, PictureRecord* frame, const FrameImage& image,
                        const ColourTable* table, ColourRounding rounding) {
  if (image.truecolour || image.grey) {
    switch (image.type) {
      case SampleType::kUint8:
        if (image.layout == SampleLayout::kInterleavedRows) {
          return FillInterleaved(dsp, frame, image, 0, true, rounding);
        }
        return FillTruecolour8(dsp, frame, image, rounding);
      case SampleType::kSingle:
        return FillTruecolour<float>(frame, image, rounding);
      case SampleType::kDouble:
        return FillTruecolour<double>(frame, image, rounding);
      case SampleType::kUint16:
        return FillTruecolour<std::uint16_t>(frame, image, rounding);
      case SampleType::kLogical:
        return FillTruecolour<LogicalSample>(frame, image, rounding);
    }
    return;
  }
  switch (image.type) {
    case SampleType::kUint8:
      return FillIndexed<std::uint8_t>(frame, image, *table, rounding);
    case SampleType::kSingle:
      return FillIndexed<float>(frame, image, *table, rounding);
    case SampleType::kDouble:
      return FillIndexed<double>(frame, image, *table, rounding);
    case SampleType::kUint16:
    case SampleType::kLogical:
      break;  // refused by the frames' checks
  }
}

void FillSourcePlanes(const Coding& coding, PictureRecord* frame, const FrameImage& image,
                        const ColourTable* table) {
  FillSourcePlanes(coding.Dsp(), frame, image, table, ColourRoundingOf(coding));
}

void FillSourceRows(const dsp::Table& dsp, PictureRecord* frame, const FrameImage& image, int firstRow,
                      bool last, ColourRounding rounding) {
  FillInterleaved(dsp, frame, image, firstRow, last, rounding);
}

void FillSourceRows(const Coding& coding, PictureRecord* frame, const FrameImage& image, int firstRow,
                      bool last) {
  FillSourceRows(coding.Dsp(), frame, image, firstRow, last, ColourRoundingOf(coding));
}

}  // namespace reelcast
