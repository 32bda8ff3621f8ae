#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/failure.h"
#include "library/colour_planes.h"
#include "library/messages.h"
#include "library/packed_movie.h"
#include "core/picture_record.h"

namespace reelcast {

namespace {

// The pieces of the format are defined on the 64-bit pattern of each double,
// so reading them from the pattern gives the same values on either byte
// order; the host's matrix is only read.
std::uint64_t Pattern(double value) { return std::bit_cast<std::uint64_t>(value); }

std::int32_t HighWord(double value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(Pattern(value) >> 32));
}
std::int32_t LowWord(double value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(Pattern(value)));
}

// Float position f of the inline colour region.
float InlineFloat(const double* column, int f) {
  const std::uint64_t pattern = Pattern(column[kPackedInlineElement + f / 2]);
  const std::uint32_t bits = static_cast<std::uint32_t>(f % 2 == 0 ? pattern >> 32 : pattern);
  return std::bit_cast<float>(bits);
}

// Pixel byte q: byte q mod 8, counted from the most significant, of element
// 388 + q/8.
unsigned PixelByte(const double* column, std::uint64_t q) {
  const std::uint64_t pattern = Pattern(column[kPackedPixelElement + q / 8]);
  return static_cast<unsigned>((pattern >> (56 - 8 * (q % 8))) & 0xff);
}

// Elements a column needs: the header, the inline region and every pixel
// byte of the frame.
std::int64_t ElementsNeeded(const PackedMatrix& movie) {
  const std::int64_t pixels = static_cast<std::int64_t>(movie.realWidth) * movie.realHeight;
  return kPackedPixelElement + (pixels + 7) / 8;
}

const double* Column(const PackedMatrix& movie, int index) {
  return movie.m + static_cast<std::ptrdiff_t>(index) * movie.m_rows;
}

// The counts of a column whose length was checked, refused when the column
// cannot be converted; cmapEntries is used up to 256.
PackedCounts CheckedCounts(const PackedMatrix& movie, const double* column) {
  PackedCounts counts = ReadPackedCounts(column);
  if (counts.cmapEntries < 0 || counts.inlineEntries < 0) Fail(kBadCounts);
  counts.cmapEntries = std::min(counts.cmapEntries, kPackedMaxEntries);
  if (counts.inlineEntries > kPackedMaxEntries - counts.cmapEntries) Fail(kBadCounts);
  if (counts.cmapEntries == 0 && counts.inlineEntries == 0) Fail(kNoColours);
  if (counts.cmapEntries > 0 && (movie.cm == nullptr || movie.cm_rows < 1 || movie.cm_cols < 3)) {
    Fail(kNeedsColormap);
  }
  return counts;
}

}  // namespace

PackedCounts ReadPackedCounts(const double* column) {
  const double counts = column[kPackedCountsElement];
  return PackedCounts{HighWord(counts), LowWord(counts)};
}

void ReadPackedSize(const double* firstColumn, int* width, int* height) {
  int* const sizes[] = {width, height};
  for (int i = 0; i < 2; ++i) {
    const double v = firstColumn[i];
    if (!std::isfinite(v) || v != std::trunc(v)) Fail(kSizeNotWhole);
    *sizes[i] = v >= static_cast<double>(INT_MAX) ? INT_MAX
                : v <= static_cast<double>(INT_MIN) ? INT_MIN
                                                    : static_cast<int>(v);
  }
}

void CheckPackedMovie(const PackedMatrix& movie) {
  if (movie.realWidth < 0 || movie.realHeight < 0 || movie.m_rows < ElementsNeeded(movie)) {
    Fail(kColumnTooShort);
  }
  for (int k = 0; k < movie.m_cols; ++k) CheckedCounts(movie, Column(movie, k));
}

void ConvertPackedFrame(const Coding& coding, PictureRecord* frame, int pictureNumber,
                       const PackedMatrix& movie) {
  if (movie.realWidth < 0 || movie.realHeight < 0 || movie.m_rows < ElementsNeeded(movie)) {
    Fail(kColumnTooShort);
  }
  const double* column = Column(movie, pictureNumber % movie.m_cols);

  CheckFrameCovers(coding, movie.realWidth, movie.realHeight);

  const PackedCounts counts = CheckedCounts(movie, column);
  const int entries = counts.cmapEntries + counts.inlineEntries;

  int red[kPackedMaxEntries];
  int green[kPackedMaxEntries];
  int blue[kPackedMaxEntries];
  // Colormap entries, resampled from the colormap's rows: with as many rows
  // as entries, entry i takes row i.
  if (counts.cmapEntries > 0) {
    const double s = static_cast<double>(movie.cm_rows) / counts.cmapEntries;
    for (int i = 0; i < counts.cmapEntries; ++i) {
      const int j = std::min(static_cast<int>(s * i), movie.cm_rows - 1);
      const std::ptrdiff_t rows = movie.cm_rows;
      red[i] = ScaleUnitTo255(movie.cm[j]);
      green[i] = ScaleUnitTo255(movie.cm[j + rows]);
      blue[i] = ScaleUnitTo255(movie.cm[j + 2 * rows]);
    }
  }
  // Inline entries, three floats each.
  for (int k = 0; k < counts.inlineEntries; ++k) {
    const int t = counts.cmapEntries + k;
    red[t] = ScaleUnitTo255(InlineFloat(column, 3 * k));
    green[t] = ScaleUnitTo255(InlineFloat(column, 3 * k + 1));
    blue[t] = ScaleUnitTo255(InlineFloat(column, 3 * k + 2));
  }
  int lumOf[kPackedMaxEntries];
  int cbOf[kPackedMaxEntries];
  int crOf[kPackedMaxEntries];
  for (int t = 0; t < entries; ++t) {
    RgbToYCbCr(red[t], green[t], blue[t], &lumOf[t], &cbOf[t], &crOf[t]);
  }
  // Indices past the table take its last entry.
  for (int t = entries; t < kPackedMaxEntries; ++t) {
    lumOf[t] = lumOf[entries - 1];
    cbOf[t] = cbOf[entries - 1];
    crOf[t] = crOf[entries - 1];
  }

  const int width = frame->srcY.Width();
  const int height = frame->srcY.Height();
  for (int y = 0; y < height / 2; ++y) {
    std::memset(frame->srcCr[y], 0, static_cast<std::size_t>(width / 2));
    std::memset(frame->srcCb[y], 0, static_cast<std::size_t>(width / 2));
  }
  // Pixels row by row; the bytes past the coded width of each row and the
  // rows past the coded height are not read.
  for (int y = 0; y < height; ++y) {
    std::uint8_t* lum = frame->srcY[y];
    std::uint8_t* cb = frame->srcCb[y / 2];
    std::uint8_t* cr = frame->srcCr[y / 2];
    const std::uint64_t rowStart = static_cast<std::uint64_t>(y) * static_cast<unsigned>(movie.realWidth);
    for (int x = 0; x < width; ++x) {
      const unsigned t = PixelByte(column, rowStart + static_cast<unsigned>(x));
      lum[x] = static_cast<std::uint8_t>(lumOf[t]);
      cb[x / 2] = static_cast<std::uint8_t>(cb[x / 2] + cbOf[t] / 4);
      cr[x / 2] = static_cast<std::uint8_t>(cr[x / 2] + crOf[t] / 4);
    }
  }
}

}  // namespace reelcast
