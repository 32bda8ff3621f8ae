// Movie frame conversion: RGB to YCbCr, colour tables for indexed frames,
// and the filling of a record's 4:2:0 source planes from a frame's samples.
//
// The arithmetic works on plain sample buffers and touches no host array,
// so other front ends can share it; the last section reads structure-array
// movies from the host and serves their pictures to the stream driver.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "dsp/dsp.h"
#include "mex.h"
#include "stream/framesource.h"

namespace reelcast {

struct Frame;

// Entries of the colour table of an 8-bit indexed frame: one per index.
inline constexpr std::size_t kColourTableEntries = 256;

// r, g, b in 0..255 to y in 16..235 and cb, cr in 16..240, in plain double
// precision, truncating toward zero.
void convertRGBtoYUV(int r, int g, int b, int* y, int* cb, int* cr);

// A colour value meant to lie in 0..1 as a sample in 0..255:
// trunc(255 * v), with v clamped into 0..1 first and NaN taken as 0.
int scale_unit_to_255(double v);

// Y, Cb and Cr of each entry.
struct ColourTable {
  explicit ColourTable(std::size_t entries = kColourTableEntries)
      : y(entries), cb(entries), cr(entries) {}
  std::size_t size() const { return y.size(); }
  std::vector<int> y;
  std::vector<int> cb;
  std::vector<int> cr;
};

// Converts the first `entries` rows (at most `rows`) of a colormap of `rows`
// rows and three columns, red, green and blue, column-major.
ColourTable build_colour_table(const double* colormap, std::size_t rows, std::size_t entries);

// How a frame's samples are stored.
enum class SampleType { kUint8, kSingle, kDouble };

// How many colormap rows an indexed frame can name: an 8-bit index names
// one of the first 256, a floating-point index any row.
std::size_t colour_table_entries(SampleType type, std::size_t colormapRows);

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
// three such planes, red, green and blue: 8-bit samples in 0..255 or
// floating-point samples in 0..1. Indices past the table name its last entry.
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
};

// An 8-bit truecolour image of width x height pixels held as interleaved
// rows from the top, three bytes a pixel, one row after another.
FrameImage interleaved_rgb_image(const void* rows, int width, int height);

// The bytes of an image's samples in the host's layout (column planes).
std::size_t image_bytes(const FrameImage& image);

// Fills srcY, srcCb and srcCr of frame (which exist) from the top-left
// pixels of image that the planes' coded size covers, with the vector
// routines of dsp. Where the planes reach past the image (a frame that
// keeps its size), they hold what an image with its last column and last
// row repeated would give, its chroma included. table (with at least one
// entry) is used for indexed frames only.
void fill_source_planes(const dsp::Table& dsp, Frame* frame, const FrameImage& image,
                        const ColourTable* table);

// The same for a band of an 8-bit truecolour frame in interleaved rows:
// image holds rows firstRow (even) to firstRow + image.height - 1 of the
// frame, and the planes' rows from firstRow on are filled, as many as the
// image has and the planes need; for the last band (last set) to the
// planes' end, rows past the frame's last repeating it. Bands of an even
// number of rows but the last, filled one after another, fill the planes
// exactly as the whole frame at once.
void fill_source_rows(const dsp::Table& dsp, Frame* frame, const FrameImage& image, int firstRow,
                      bool last);

// ---- Host arrays ---------------------------------------------------------

// Where the host's own movie frames count 8-bit indices from. Octave's
// frames hold them from 1 (its im2frame adds 1 to integer indices, and its
// MEX header defines HAVE_OCTAVE); MATLAB's frames, and our own host's,
// hold them from 0.
#if defined(HAVE_OCTAVE)
inline constexpr IndexOrigin kHostFrameIndexOrigin = IndexOrigin::kOne;
#else
inline constexpr IndexOrigin kHostFrameIndexOrigin = IndexOrigin::kZero;
#endif

// The values of a real, full numeric or logical host array as doubles: the
// array's own data for a double array, a converted copy otherwise.
class HostDoubles {
 public:
  // False, with nothing read, for any other array (complex, sparse,
  // character, cell, structure, function handle, object): its class is
  // checked before its data is asked for.
  bool Read(const mxArray* array);
  const double* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::vector<double> copy_;
  const double* data_ = nullptr;
  std::size_t size_ = 0;
};

// How a movie frame's cdata holds its samples; refuses (cdataClass) any
// but a real, full uint8, single or double array, its data untouched.
SampleType cdata_sample_type(const mxArray* cdata);

struct MovieSize {
  int width = 0;
  int height = 0;
};

// Checks every frame of a structure-array movie of `frames` elements and
// returns the frame size: refuses a movie that could not be converted,
// before anything is written.
// keepSize: as check_frame_size's.
MovieSize inspect_movie(const mxArray* movie, int frames, bool keepSize = false);

// One frame of a structure-array movie ready for conversion: its samples
// (in the host's array) and, for an indexed frame, its colour table.
struct PreparedFrame {
  FrameImage image;
  std::shared_ptr<const ColourTable> table;  // indexed frames only
};

// The frames of a structure-array movie that inspect_movie accepted, of
// realWidth x realHeight pixels, on the host's thread: frames that share a
// colormap share its table. 8-bit indexed frames count from `origin`.
std::vector<PreparedFrame> prepare_movie(const mxArray* movie, int frames, int realWidth,
                                         int realHeight, IndexOrigin origin);

// Serves the pictures of a structure-array movie that inspect_movie accepted:
// picture n is movie frame n mod frames. 8-bit indexed frames count their
// indices from `origin`.
class StructMovieSource final : public FrameSource {
 public:
  // Takes what it needs from the host's arrays here, on the host's thread:
  // each frame's samples and, for indexed frames, its colour table. The
  // pictures are then converted from that memory alone, on any thread.
  StructMovieSource(const mxArray* movie, int frames, int realWidth, int realHeight,
                    IndexOrigin origin = kHostFrameIndexOrigin);
  void Convert(Frame* frame, int pictureNumber, const Coding& coding) override {
    convert_frame(frame, pictureNumber, coding);
  }
  bool ConvertsConcurrently() const override { return true; }

 private:
  void convert_frame(Frame* frame, int pictureNumber, const Coding& coding) const;

  int realWidth_;
  int realHeight_;
  std::vector<PreparedFrame> frames_;
};

}  // namespace reelcast
