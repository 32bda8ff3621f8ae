// Movies packed into one double matrix, one column per frame: size words,
// colour-table counts, single-precision colour entries and pixel bytes held
// in the 64-bit patterns of the doubles. Nothing here touches the host API.
//
// Layout of a frame column (element numbers from 0; an element's pattern is
// its 64-bit IEEE representation, bit 63 the most significant):
//   0, 1     frame width and height in pixels (the first column's are used)
//   2        not read
//   3        cmapEntries in bits 63..32, inlineEntries in bits 31..0
//   4..387   inline colours: entry k is the floats red, green, blue at float
//            positions 3k..3k+2; position f lies in element 4 + f/2, bits
//            63..32 when f is even, bits 31..0 when odd
//   388..    pixel bytes row by row, eight per element, most significant
//            byte first; each byte indexes the frame's colour table
// The colour table holds cmapEntries entries resampled from the colormap
// argument, then the inlineEntries inline colours.
#pragma once

#include <cstdint>

#include "core/framesource.h"

namespace reelcast {

struct PictureRecord;

struct PackedMatrix {
  const double* m = nullptr;   // first element, column-major
  int m_rows = 0;              // elements per frame column
  int m_cols = 0;              // frames
  const double* cm = nullptr;  // colormap, column-major: red, green, blue columns
  int cm_rows = 0;
  int cm_cols = 0;
  int realWidth = 0;   // element 0 of the first column
  int realHeight = 0;  // element 1 of the first column
};

// Element numbers of a frame column.
inline constexpr int kPackedCountsElement = 3;
inline constexpr int kPackedInlineElement = 4;
inline constexpr int kPackedPixelElement = 388;
inline constexpr int kPackedMaxEntries = 256;

// The two signed 32-bit counts of element 3 as stored: cmapEntries from
// bits 63..32, inlineEntries from bits 31..0.
struct PackedCounts {
  int cmapEntries;
  int inlineEntries;
};
PackedCounts ReadPackedCounts(const double* column);

// Reads the frame size words of the first column (at least two elements).
// Refuses words that are NaN, infinite or not whole; whole values beyond
// the range of an int saturate, for the frame size check to refuse.
void ReadPackedSize(const double* firstColumn, int* width, int* height);

// Refuses, before anything is written, every column that cannot be read
// safely: too few rows for its header or pixels, counts below 0 or adding
// up past 256, no colours at all, or a colormap without a row of three
// columns where the column takes colours from it. realWidth and realHeight
// must be set.
void CheckPackedMovie(const PackedMatrix& movie);

// Fills the source planes of frame from column pictureNumber mod m_cols,
// which must pass CheckPackedMovie (it is checked again, cheaply). Colour
// values outside 0..1 are clamped and NaN is taken as 0; pixel indices past
// the colour table take its last entry.
void ConvertPackedFrame(const Coding& coding, PictureRecord* frame, int pictureNumber,
                       const PackedMatrix& movie);

// Serves the pictures of a checked packed movie: picture n is column
// n mod m_cols.
class PackedMovieSource final : public FrameSource {
 public:
  explicit PackedMovieSource(const PackedMatrix& movie) : movie_(movie) {}
  void Convert(PictureRecord* frame, int pictureNumber, const Coding& coding) override {
    ConvertPackedFrame(coding, frame, pictureNumber, movie_);
  }
  // Reads the matrix alone, which the host's thread took before.
  bool ConvertsConcurrently() const override { return true; }

 private:
  PackedMatrix movie_;
};

}  // namespace reelcast
