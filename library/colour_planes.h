// Movie frame conversion: RGB to YCbCr, colour tables for indexed frames,
// and the filling of a record's 4:2:0 source planes from a frame's samples.
// The arithmetic works on plain sample buffers and touches no host array,
// so every front end shares it.
#pragma once

#include <cstddef>
#include <vector>

#include "dsp/dsp.h"
#include "include/reelcast/reelcast.h"

namespace reelcast {

struct PictureRecord;
struct Coding;

// How the colour arithmetic ends: truncated toward zero, as reelcast's
// fixed bytes have it, or rounded to the nearest level, as the writer's
// own coding (decisions by rate and distortion) has it. Truncation leaves
// luminance half a level low on average and chroma one to nearly four.
enum class ColourRounding { kTruncate, kNearest };

// The rounding of a coding: nearest under decisions by rate and distortion.
ColourRounding ColourRoundingOf(const Coding& coding);

// Entries of the colour table of an 8-bit indexed frame: one per index.
inline constexpr std::size_t kColourTableEntries = 256;

// r, g, b in 0..255 to y in 16..235 and cb, cr in 16..240, in plain double
// precision, truncating toward zero.
void RgbToYCbCr(int r, int g, int b, int* y, int* cb, int* cr);

// A colour value meant to lie in 0..1 as a sample in 0..255:
// trunc(255 * v) (or, rounded, trunc(255 * v + 1/2)), with v clamped into
// 0..1 first and NaN taken as 0.
int ScaleUnitTo255(double v, ColourRounding rounding = ColourRounding::kTruncate);

// Y, Cb and Cr of each entry, truncated, and rounded (from the colour
// scaled to 0..255 rounded as well).
struct ColourTable {
  explicit ColourTable(std::size_t entries = kColourTableEntries)
      : y(entries),
        cb(entries),
        cr(entries),
        yRounded(entries),
        cbRounded(entries),
        crRounded(entries) {}
  std::size_t size() const { return y.size(); }
  std::vector<int> y;
  std::vector<int> cb;
  std::vector<int> cr;
  std::vector<int> yRounded;
  std::vector<int> cbRounded;
  std::vector<int> crRounded;
};

// Converts the first `entries` rows (at most `rows`) of a colormap of `rows`
// rows and three columns, red, green and blue, column-major.
ColourTable BuildColourTable(const double* colormap, std::size_t rows, std::size_t entries);

// How a frame's samples are stored: SampleType of the public interface.
// The bytes of one sample.
std::size_t BytesPerSample(SampleType type);

// A 16-bit colour value or grey level as 0..255: x / 257 rounded to the
// nearest (no value lies halfway), so 257 * v gives v back and 65535 white.
inline int ScaleUint16To255(int v) { return (v + 128) / 257; }

// How many colormap rows an indexed frame can name: an 8-bit index names
// one of the first 256, a floating-point index any row.
std::size_t ColourTableEntries(SampleType type, std::size_t colormapRows);

// Which 8-bit index names the first colour table entry of an indexed frame.
// Smaller samples name the first entry too.
enum class IndexOrigin {
  kZero,  // 0 names the first entry, 1 the second
  kOne    // 1 names the first entry, 2 the second; 0 the first as well
};

// How a frame's samples are laid out.
enum class SampleLayout {
  kColumnPlanes,    // the host's: planes of `height` rows, column-major
  kInterleavedRows  // rows from the top, rowBytes apart, red, green, blue a pixel
};

// One movie frame's samples, column-major with `height` rows and `width`
// columns. Indexed frames hold one index per pixel: counted from
// byteIndexOrigin as 8-bit samples, from 1 as floating-point samples
// (truncated; below 1 names the first entry). Truecolour frames hold
// three such planes, red, green and blue: 8-bit samples in 0..255, 16-bit
// in 0..65535, floating-point samples in 0..1, logical 0 or not. Grey frames
// (grey set, truecolour not) hold one plane of levels as truecolour frames
// hold a colour value, converted as red, green and blue all that level.
// Indices past the table name its last entry.
// 8-bit truecolour frames may instead hold interleaved rows.
struct FrameImage {
  const void* samples = nullptr;
  SampleType type = SampleType::kUint8;
  int width = 0;
  int height = 0;
  bool truecolour = false;
  SampleLayout layout = SampleLayout::kColumnPlanes;
  std::size_t rowBytes = 0;  // interleaved rows only
  IndexOrigin byteIndexOrigin = IndexOrigin::kZero;  // 8-bit indexed frames only
  bool grey = false;  // one plane of grey levels
};

// An 8-bit truecolour image of width x height pixels held as interleaved
// rows from the top, three bytes a pixel, one row after another.
FrameImage InterleavedRgbImage(const void* rows, int width, int height);

// The bytes of an image's samples in the host's layout (column planes).
std::size_t ImageBytes(const FrameImage& image);

// Fills srcY, srcCb and srcCr of frame (which exist) from the top-left
// pixels of image that the planes' coded size covers, with the vector
// routines of dsp. Where the planes reach past the image (a frame that
// keeps its size), they hold what an image with its last column and last
// row repeated would give, its chroma included. table (with at least one
// entry) is used for indexed frames only. The colour arithmetic ends as
// rounding says.
void FillSourcePlanes(const dsp::Table& dsp, PictureRecord* frame, const FrameImage& image,
                        const ColourTable* table,
                        ColourRounding rounding = ColourRounding::kTruncate);
// The same with the coding's vector routines and rounding.
void FillSourcePlanes(const Coding& coding, PictureRecord* frame, const FrameImage& image,
                        const ColourTable* table);

// The same for a band of an 8-bit truecolour frame in interleaved rows:
// image holds rows firstRow (even) to firstRow + image.height - 1 of the
// frame, and the planes' rows from firstRow on are filled, as many as the
// image has and the planes need; for the last band (last set) to the
// planes' end, rows past the frame's last repeating it. Bands of an even
// number of rows but the last, filled one after another, fill the planes
// exactly as the whole frame at once.
void FillSourceRows(const dsp::Table& dsp, PictureRecord* frame, const FrameImage& image, int firstRow,
                      bool last, ColourRounding rounding = ColourRounding::kTruncate);
void FillSourceRows(const Coding& coding, PictureRecord* frame, const FrameImage& image, int firstRow,
                      bool last);

}  // namespace reelcast
