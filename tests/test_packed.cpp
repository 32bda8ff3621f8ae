// Packed movie matrices: the pieces of a frame column and where they lie in
// the doubles' bit patterns, the colour table built from the colormap
// argument and the inline colours, the pixels and their cropping, the
// refusals of columns that cannot be read, and streams identical to those
// of the same pictures given as a structure-array movie.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/failure.h"
#include "gateway/struct_movie.h"
#include "library/colour_planes.h"
#include "library/packed_movie.h"
#include "host_call.h"
#include "tests/coding_support.h"
#include "host_testing.h"
#include "mex.h"
#include "core/picture_record.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
using reelcast::PictureRecord;
using reelcast::PackedMatrix;
using reelcast_host::ArrayPtr;

// NaN fills elements that must not be read and stands for bad sizes and colours. It compares
// unequal to itself, which matters wherever whole matrices are compared.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kInfF = std::numeric_limits<float>::infinity();

// Colour components, 0 to 1 in the ordinary tests. They stay doubles so that the clamping test can
// also pass 1.5, -0.5, NaN and the infinities through Colormap unchanged.
struct Rgb {
  double r, g, b;
};

struct Ycc {
  int y, cb, cr;
};

// Gets expected values from the library's own conversion, so a test using it checks which colour
// was picked, not whether the conversion is right. The fixed kRedYcc and kGreenYcc check the
// numbers themselves.
Ycc Convert(int r, int g, int b) {
  Ycc p{};
  reelcast::RgbToYCbCr(r, g, b, &p.y, &p.cb, &p.cr);
  return p;
}

// ---- Building frame columns ------------------------------------------------

// The double whose pattern holds high in bits 63..32 and low in bits 31..0.
double FromWords(std::uint32_t high, std::uint32_t low) {
  // The high word must be widened before the shift, since shifting a 32-bit value by 32 is
  // undefined. Only the pattern counts: a high word of 0xffffffff makes the double a NaN, yet both
  // words can still be read back from its bits.
  return std::bit_cast<double>(static_cast<std::uint64_t>(high) << 32 | low);
}

// The double whose pattern holds bytes[0] in bits 63..56 down to bytes[7]
// in bits 7..0.
double FromBytes(const std::array<std::uint8_t, 8>& bytes) {
  std::uint64_t pattern = 0;
  // Each step moves the earlier bytes up by 8 bits, so the bytes 0, 1, ... 7 end as
  // 0x0001020304050607. Working on the integer value keeps the result the same on hosts of either
  // byte order.
  for (std::uint8_t b : bytes) pattern = pattern << 8 | b;
  return std::bit_cast<double>(pattern);
}

// The two overloads differ in meaning: an integer is converted modulo 2^32, so -1 becomes
// 0xffffffff, while a float keeps its bit pattern. A double argument would be ambiguous and would
// not compile, so floats must be narrowed first.
std::uint32_t Word(std::int32_t v) { return static_cast<std::uint32_t>(v); }
std::uint32_t Word(float v) { return std::bit_cast<std::uint32_t>(v); }

// One frame column. The counts are the raw words of element 3; the inline
// floats are given in position order; the pixels row by row.
struct Column {
  // Sizes are doubles, as in the matrix, so a test can store 16.5, NaN or an infinity in them.
  double width = 16;
  double height = 16;
  std::int32_t cmapEntries = 0;
  std::int32_t inlineEntries = 0;
  std::vector<float> floats;
  std::vector<std::uint8_t> pixels;  // width * height; missing bytes are 0

  // Counts the elements up to the last pixel byte, rounded up to whole doubles: 16 x 16 gives 388
  // + 32 = 420, and 48 x 32 gives 388 + 192 = 580. The size must be finite and not negative,
  // because converting NaN, an infinity or a negative value to size_t is undefined. Columns with
  // such sizes need an explicit row count in Build.
  std::size_t Elements() const {
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    return reelcast::kPackedPixelElement + (bytes + 7) / 8;
  }

  // The column's elements; rows 0 means exactly as many as it needs.
  std::vector<double> Build(std::size_t rows = 0) const {
    std::vector<double> e(rows == 0 ? Elements() : rows, 0.0);
    // Writes past the end are dropped, so a row count below what the column needs gives a
    // truncated column, even one that ends inside the header, for the tests of short columns.
    auto set = [&](std::size_t i, double v) {
      if (i < e.size()) e[i] = v;
    };
    set(0, width);
    set(1, height);
    set(2, kNaN);  // never read
    set(3, FromWords(Word(cmapEntries), Word(inlineEntries)));
    // Two floats share an element, the even position in the high word. A full table of 256 inline
    // colours has 768 floats and fills elements 4 to 387, ending just before the pixels.
    for (std::size_t f = 0; f < floats.size(); f += 2) {
      // An odd number of floats, such as the three of a single colour, leaves the last low word
      // without a value, so it is filled with 0.
      const float low = f + 1 < floats.size() ? floats[f + 1] : 0.0f;
      set(4 + f / 2, FromWords(Word(floats[f]), Word(low)));
    }
    // Eight pixels go into each element, the first in the most significant byte. Rows follow each
    // other without padding, so a row can start in the middle of an element. A last group of fewer
    // than eight, such as the 4 bytes left over from 100 x 75 = 7500, keeps zeros in its low
    // bytes.
    for (std::size_t q = 0; q < pixels.size(); q += 8) {
      std::array<std::uint8_t, 8> bytes{};
      for (std::size_t b = 0; b < 8 && q + b < pixels.size(); ++b) bytes[b] = pixels[q + b];
      set(reelcast::kPackedPixelElement + q / 8, FromBytes(bytes));
    }
    return e;
  }
};

// Inline floats of colours, three per colour, in 0..1.
std::vector<float> Floats(const std::vector<Rgb>& colours) {
  // Narrowing to single precision rounds the value. Sixteenths, 0 and 1 stay exact; other
  // fractions need a margin if the truncated 8-bit sample is to be predictable, as in the
  // truecolour stream test.
  std::vector<float> f;
  for (const Rgb& c : colours) {
    f.push_back(static_cast<float>(c.r));
    f.push_back(static_cast<float>(c.g));
    f.push_back(static_cast<float>(c.b));
  }
  return f;
}

// A colormap of rows x 3 values, column-major.
std::vector<double> Colormap(const std::vector<Rgb>& rows) {
  // With n rows, row j has its red at j, its green at j + n and its blue at j + 2n. Black and red
  // therefore give {0, 1, 0, 0, 0, 0}.
  std::vector<double> values(rows.size() * 3);
  for (std::size_t j = 0; j < rows.size(); ++j) {
    values[j] = rows[j].r;
    values[j + rows.size()] = rows[j].g;
    values[j + 2 * rows.size()] = rows[j].b;
  }
  return values;
}

// Grey k in sixteenths, exact in single and double precision, and its
// luminance.
Rgb Grey(int k) { return {k / 16.0, k / 16.0, k / 16.0}; }
// The integer division cuts the sample as truncating 255 * k / 16.0 would: k = 8 gives 127, not
// 128, and k = 16 gives 255.
int GreyY(int k) {
  const int v = 255 * k / 16;
  int y = 0, cb = 0, cr = 0;
  reelcast::RgbToYCbCr(v, v, v, &y, &cb, &cr);
  return y;
}

std::vector<Rgb> Greys(int count) {
  std::vector<Rgb> greys;
  for (int k = 0; k < count; ++k) greys.push_back(Grey(k));
  return greys;
}

// Pixels of a width x height frame, row by row, from index(x, y).
std::vector<std::uint8_t> Pixels(int width, int height, const std::function<int(int, int)>& index) {
  // The order is the one Column::pixels expects, x running fastest. The structure-array movies
  // further down store their samples with y running fastest instead.
  std::vector<std::uint8_t> p;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) p.push_back(static_cast<std::uint8_t>(index(x, y)));
  }
  return p;
}

// A movie of columns (each built to `rows` elements) and its colormap.
struct Movie {
  // All columns are built to one length, by default what the first column needs, because the
  // matrix is rectangular. The first column's size must therefore be usable by Elements and must
  // fit an int, while later columns may hold any size words.
  Movie(const std::vector<Column>& columns, std::vector<double> colormap, std::size_t rows = 0)
      : cm(std::move(colormap)) {
    for (const Column& c : columns) {
      const std::vector<double> e = c.Build(rows == 0 ? columns[0].Elements() : rows);
      m.insert(m.end(), e.begin(), e.end());
    }
    // The view refers to the storage of m and cm, so the Movie must outlive each use of the view,
    // and neither vector may be resized afterwards. Changing elements in place is fine and is seen
    // through the view.
    view.m = m.data();
    view.m_rows = static_cast<int>(m.size() / columns.size());
    view.m_cols = static_cast<int>(columns.size());
    view.cm = cm.data();
    view.cm_rows = static_cast<int>(cm.size() / 3);
    // An empty colormap becomes 0 x 0. Any other is taken as three columns, so its value count
    // must be a multiple of 3.
    view.cm_cols = cm.empty() ? 0 : 3;
    view.realWidth = static_cast<int>(columns[0].width);
    view.realHeight = static_cast<int>(columns[0].height);
  }
  std::vector<double> m;
  std::vector<double> cm;
  PackedMatrix view;
};

// Converts picture pictureNumber of a fresh sequence into a new record.
struct Converted {
  // The record takes the size from the movie's view, and the conversion fills its sample planes.
  // The accessors read only those planes, so the Movie may be a temporary that is gone once the
  // constructor returns.
  Converted(const Movie& movie, int pictureNumber = 0)
      : record(movie.view.realWidth, movie.view.realHeight) {
    record.frame.displayNumber = pictureNumber;
    reelcast::ConvertPackedFrame(record.coding, &record.frame, pictureNumber, movie.view);
  }
  // The row comes first, as in the planes. Cb and Cr take chroma coordinates, which are half the
  // luminance ones: Cb(4, 4) covers the pixels with x and y from 8 to 9.
  int Y(int y, int x) const { return record.frame.srcY[y][x]; }
  int Cb(int y, int x) const { return record.frame.srcCb[y][x]; }
  int Cr(int y, int x) const { return record.frame.srcCr[y][x]; }
  reelcast::test::Record record;
};

// Every luminance sample is p.y and every chroma sample the sum of four
// quarter values.
void ExpectUniform(const Converted& c, Ycc p) {
  // The loops run over the coding size, not the frame size, so cropped pixels are left out. An
  // ASSERT ends only this helper, not the test that called it.
  for (int y = 0; y < c.record.coding.height; ++y) {
    for (int x = 0; x < c.record.coding.width; ++x) ASSERT_EQ(c.Y(y, x), p.y) << y << "," << x;
  }
  for (int y = 0; y < c.record.coding.height / 2; ++y) {
    for (int x = 0; x < c.record.coding.width / 2; ++x) {
      // Each of the four pixels adds its value divided by 4 and cut to an integer, so the
      // remainder is lost before the sum. For red, Cb is 90 and the sample is 4 * 22 = 88.
      ASSERT_EQ(c.Cb(y, x), 4 * (p.cb / 4)) << y << "," << x;
      ASSERT_EQ(c.Cr(y, x), 4 * (p.cr / 4)) << y << "," << x;
    }
  }
}

// The floats are stored as given and need not match inlineEntries. Tests use this to leave decoy
// colours in the inline region, or to claim more entries than there are values.
Column Uniform(int cmapEntries, int inlineEntries, std::vector<float> floats, int index,
               int width = 16, int height = 16) {
  Column c;
  c.width = width;
  c.height = height;
  c.cmapEntries = cmapEntries;
  c.inlineEntries = inlineEntries;
  c.floats = std::move(floats);
  c.pixels.assign(static_cast<std::size_t>(width * height), static_cast<std::uint8_t>(index));
  return c;
}

const Rgb kBlack{0, 0, 0};
const Rgb kRed{1, 0, 0};
const Rgb kGreen{0, 1, 0};
const Rgb kBlue{0, 0, 1};
// Written as numbers, not computed with Convert, so a change in the library's conversion fails the
// tests that use them.
const Ycc kRedYcc{81, 90, 240};
const Ycc kGreenYcc{144, 53, 34};

// ---- Byte order and the counts -----------------------------------------------

TEST(PackedByteOrder, CountsLieWhereTheHostsByteOrderPutsThem) {
  // A little-endian host: inlineEntries is the word at byte offset 24 of
  // the column, cmapEntries the word at offset 28; a big-endian one the
  // reverse.
  double column[4] = {};
  const std::int32_t cmapEntries = 7;
  const std::int32_t inlineEntries = -3;
  // Byte access through unsigned char is allowed for any object, and offset 24 is the start of
  // element 3. Writing raw bytes keeps this test independent of FromWords, on which the other
  // tests of the counts rely.
  unsigned char* bytes = reinterpret_cast<unsigned char*>(column);
  const std::uint32_t one = 1;
  unsigned char first = 0;
  std::memcpy(&first, &one, 1);
  const bool little = first == 1;  // the host's byte order, from its own bytes
  std::memcpy(bytes + 24, little ? &inlineEntries : &cmapEntries, 4);
  std::memcpy(bytes + 28, little ? &cmapEntries : &inlineEntries, 4);
  const reelcast::PackedCounts counts = reelcast::ReadPackedCounts(column);
  EXPECT_EQ(counts.cmapEntries, 7);
  EXPECT_EQ(counts.inlineEntries, -3);
}

// The last two cases set the sign bit of the high word, so the counts must be read as signed
// 32-bit words. 0xffffffff in the high word also makes the element a NaN, which no numeric
// conversion could take apart.
TEST(PackedCounts, HighWordIsTheColormapCountLowWordTheInlineCount) {
  const struct {
    std::uint32_t high, low;
    int cmapEntries, inlineEntries;
  } cases[] = {{256, 0, 256, 0},
               {2, 1, 2, 1},
               {0, 256, 0, 256},
               {0xffffffffu, 5, -1, 5},
               {0x80000000u, 0x7fffffffu, INT_MIN, INT_MAX}};
  for (const auto& c : cases) {
    const double column[4] = {16, 16, 0, FromWords(c.high, c.low)};
    const reelcast::PackedCounts counts = reelcast::ReadPackedCounts(column);
    EXPECT_EQ(counts.cmapEntries, c.cmapEntries) << c.high << " " << c.low;
    EXPECT_EQ(counts.inlineEntries, c.inlineEntries) << c.high << " " << c.low;
  }
}

TEST(PackedCounts, Counts256And0TakeEveryEntryFromTheColormap) {
  // Row 255 of a 256-row colormap is red; the inline region holds green,
  // which must not be read.
  std::vector<Rgb> rows(256, kBlack);
  // With as many rows as entries, entry i is row i, so index 255 must reach the last row. A table
  // cut one entry short would show black, and a read of the inline region would show green.
  rows[255] = kRed;
  const Movie movie({Uniform(256, 0, Floats({kGreen}), 255)}, Colormap(rows));
  ExpectUniform(Converted(movie), kRedYcc);
}

TEST(PackedCounts, Counts2And1PutEntry2AtTheFirstThreeFloatPositions) {
  // Entry 2's red, green and blue lie at float positions 0, 1 and 2:
  // element 4 bits 63..32, element 4 bits 31..0, element 5 bits 63..32.
  // Position 3 (element 5 bits 31..0) is past the entry and not read.
  const struct {
    std::vector<float> floats;
    Ycc expected;
  } cases[] = {{{1, 0, 0, 1}, kRedYcc}, {{0, 1, 0, 1}, kGreenYcc}};
  for (const auto& c : cases) {
    const Movie movie({Uniform(2, 1, c.floats, 2)}, Colormap({kBlack, kBlack}));
    // Checks the helper before the library: the three values must really lie in elements 4 and 5
    // as described, or the colour check below would prove nothing about positions. The fourth
    // value is 1 in both cases, so taking it for one of the three components would change the
    // colour.
    EXPECT_EQ(movie.m[4], FromWords(Word(c.floats[0]), Word(c.floats[1])));
    EXPECT_EQ(movie.m[5], FromWords(Word(c.floats[2]), Word(c.floats[3])));
    ExpectUniform(Converted(movie), c.expected);
  }
}

// ---- The colour table ------------------------------------------------------

TEST(PackedColours, ColormapRowsAreResampledToTheEntries) {
  // Each table entry i shown by pixel column i of every row.
  const struct {
    const char* what;
    int rows;
    int entries;
    // The expected row is floor(i * rows / entries). With 3 rows and 8 entries, entry 5 takes 15 /
    // 8 = 1 and entry 6 takes 18 / 8 = 2; with 6 rows and 3 entries, entry 1 takes 6 / 3 = 2, so
    // rows 1, 3 and 5 are never used.
    std::vector<int> rowOfEntry;
  } cases[] = {
      {"4 rows to 8 entries", 4, 8, {0, 0, 1, 1, 2, 2, 3, 3}},
      {"as many rows as entries", 8, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"6 rows to 3 entries", 6, 3, {0, 2, 4}},
      {"3 rows to 8 entries", 3, 8, {0, 0, 0, 1, 1, 1, 2, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Column column = Uniform(c.entries, 0, {}, 0);
    column.pixels = Pixels(16, 16, [&](int x, int) { return x % c.entries; });
    const Converted converted(Movie({column}, Colormap(Greys(c.rows))));
    for (int x = 0; x < 16; ++x) {
      // All pixel rows are alike, so one row is enough, and the greys differ in luminance, so Y
      // alone tells which colormap row was picked.
      EXPECT_EQ(converted.Y(5, x), GreyY(c.rowOfEntry[x % c.entries])) << x;
    }
  }
}

TEST(PackedColours, BlackAndRedColormapWithEveryByte1) {
  const Movie movie({Uniform(2, 0, {}, 1)}, Colormap({kBlack, kRed}));
  const Converted converted(movie);
  ExpectUniform(converted, kRedYcc);
  EXPECT_EQ(converted.Y(3, 3), 81);
  // Here 88 and not red's own 90, because 90 / 4 is cut to 22 before the four quarters are added.
  // Cr keeps 240, which divides by 4 exactly.
  EXPECT_EQ(converted.Cb(3, 3), 88);
  EXPECT_EQ(converted.Cr(3, 3), 240);
}

TEST(PackedColours, InlineEntriesFollowTheColormapEntries) {
  // Entries 0 and 1 from the colormap, 2 and 3 inline.
  Column column = Uniform(2, 2, Floats({kGreen, kBlue}), 0);
  // Four bands of 4 pixels show entries 0 to 3, so the change from colormap to inline colours
  // falls at x = 8.
  column.pixels = Pixels(16, 16, [](int x, int) { return x / 4; });
  const Converted converted(Movie({column}, Colormap({kBlack, kRed})));
  const Ycc expected[] = {Convert(0, 0, 0), Convert(255, 0, 0), Convert(0, 255, 0), Convert(0, 0, 255)};
  for (int x = 0; x < 16; ++x) EXPECT_EQ(converted.Y(0, x), expected[x / 4].y) << x;
}

TEST(PackedColours, ValuesOutsideZeroToOneAreClampedAndNaNIsZero) {
  // After clamping, the first and third cases become (1, 0, 0) and the other two (0, 1, 0). The
  // value 1e-40f lies below the smallest normal float, and 255 times it still truncates to 0.
  const struct {
    const char* what;
    std::vector<double> colormap;
    std::vector<float> floats;
    int cmapEntries, inlineEntries;
    Ycc expected;
  } cases[] = {
      {"colormap row (1.5, NaN, -0.5)", Colormap({{1.5, kNaN, -0.5}}), {}, 1, 0, kRedYcc},
      {"colormap row (-inf, inf, NaN)", Colormap({{-kInf, kInf, kNaN}}), {}, 1, 0, kGreenYcc},
      {"inline (2, -1, NaN)", {}, {2.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}, 0, 1, kRedYcc},
      {"inline (-inf, inf, denormal)", {}, {-kInfF, kInfF, 1e-40f}, 0, 1, kGreenYcc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectUniform(Converted(Movie({Uniform(c.cmapEntries, c.inlineEntries, c.floats, 0)}, c.colormap)),
                  c.expected);
  }
}

TEST(PackedColours, IndicesPastTheTableTakeItsLastEntry) {
  // In the first case the inline region holds green although inlineEntries is 0. Index 2 is
  // exactly where an inline entry would start, so reading past the table would show green instead
  // of the red last entry.
  const struct {
    const char* what;
    int cmapEntries, inlineEntries, index;
    Ycc expected;
  } cases[] = {
      {"colormap entries only", 2, 0, 2, kRedYcc},
      {"index 255, inline last", 1, 1, 255, kGreenYcc},
      {"index 9 with three entries", 2, 1, 9, kGreenYcc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Column column = Uniform(c.cmapEntries, c.inlineEntries, Floats({kGreen}), c.index);
    ExpectUniform(Converted(Movie({column}, Colormap({kBlack, kRed}))), c.expected);
  }
}

TEST(PackedColours, AColormapCountAbove256IsTakenAs256) {
  // 300 entries asked from a 256-row colormap: 256 of them, row i each.
  std::vector<Rgb> rows(256, kBlack);
  // The cut to 256 must come before the resampling. With 300 entries, entry 255 would take row 255
  // * 256 / 300 = 217, which is black; with 256 it takes row 255, the red one.
  rows[255] = kRed;
  ExpectUniform(Converted(Movie({Uniform(300, 0, {}, 255)}, Colormap(rows))), kRedYcc);
}

// ---- Pixels ------------------------------------------------------------------

TEST(PackedPixels, Element388HoldsPixels0To7FromTheMostSignificantByte) {
  Movie movie({Uniform(0, 8, Floats(Greys(8)), 0)}, {});
  // Overwrites the first pixel element of the finished matrix, so the bytes do not come from the
  // packing loop in Column::Build. The view sees the change because it refers to the same storage.
  movie.m[reelcast::kPackedPixelElement] = FromBytes({0, 1, 2, 3, 4, 5, 6, 7});
  const Converted converted(movie);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(converted.Y(0, x), GreyY(x)) << x;
  // Pixel 8 lies in the next element, which still holds zeros, so the change of one element must
  // end after eight pixels.
  EXPECT_EQ(converted.Y(0, 8), GreyY(0));
}

TEST(PackedPixels, A20x18FrameIsCodedAs16x16FromTheTopLeftPixels) {
  // Pixel (x, y) of the coded region shows entry (x + 3y) mod 8; the 4
  // bytes past column 16 of each stored row and the last 2 rows show
  // entry 8, white, which must not appear.
  std::vector<Rgb> colours = Greys(8);
  // Entry 8 is 1.0 in each component, brighter than entries 0 to 7, so a cropped pixel that slips
  // into the picture changes its luminance.
  colours.push_back(Grey(16));
  Column column = Uniform(0, 9, Floats(colours), 0, 20, 18);
  // The stored row length is 20, so pixel (x, y) is byte 20y + x: row 1 starts at byte 20, in the
  // middle of the third pixel element. Stepping by the coded width of 16 would read the wrong
  // pixels from row 1 on.
  column.pixels = Pixels(20, 18, [](int x, int y) { return x < 16 && y < 16 ? (x + 3 * y) % 8 : 8; });
  const Converted converted(Movie({column}, {}));
  ASSERT_EQ(converted.record.coding.width, 16);
  ASSERT_EQ(converted.record.coding.height, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      ASSERT_EQ(converted.Y(y, x), GreyY((x + 3 * y) % 8)) << y << "," << x;
    }
  }
}

TEST(PackedPixels, ChromaSumsTheTruncatedQuartersOfEach2x2Block) {
  // Two colours in a checkerboard: each chroma sample is two quarters of
  // each.
  Column column = Uniform(0, 2, Floats({kRed, kGreen}), 0);
  column.pixels = Pixels(16, 16, [](int x, int y) { return (x + y) % 2; });
  const Converted converted(Movie({column}, {}));
  // Worked out, Cb is 2 * 22 + 2 * 13 = 70 and, below, Cr is 2 * 60 + 2 * 8 = 136. Averaging first
  // and cutting afterwards would give other sums, such as 2 * 90 / 4 + 2 * 53 / 4 = 71 for Cb.
  EXPECT_EQ(converted.Cb(4, 4), 2 * (kRedYcc.cb / 4) + 2 * (kGreenYcc.cb / 4));
  EXPECT_EQ(converted.Cr(7, 1), 2 * (kRedYcc.cr / 4) + 2 * (kGreenYcc.cr / 4));
}

TEST(PackedPixels, PicturesReadTheColumnsInTurn) {
  // Repeat count 3 with a 2-column movie: pictures 0 to 5 read columns
  // 0, 1, 0, 1, 0, 1.
  const Movie movie({Uniform(0, 1, Floats({kRed}), 0), Uniform(0, 1, Floats({kGreen}), 0)}, {});
  // The column is the picture number modulo the number of columns, so picture 2 starts again at
  // column 0. Each picture gets its own record, so no samples are left over from the one before.
  for (int picture = 0; picture < 6; ++picture) {
    reelcast::test::Record record(movie.view.realWidth, movie.view.realHeight);
    record.frame.displayNumber = picture;
    reelcast::ConvertPackedFrame(record.coding, &record.frame, picture, movie.view);
    EXPECT_EQ(record.frame.srcY[9][9], picture % 2 == 0 ? kRedYcc.y : kGreenYcc.y) << picture;
  }
}

TEST(PackedPixels, OnlyTheFirstColumnsSizeWordsAreRead) {
  Column second = Uniform(0, 1, Floats({kGreen}), 0);
  // The NaN is harmless to the helper, because Movie builds each column to the length the first
  // one needs and never calls Elements on this one. The converter has to take the size from the
  // view.
  second.width = kNaN;
  second.height = 3;
  const Movie movie({Uniform(0, 1, Floats({kRed}), 0), second}, {});
  reelcast::test::Record record(movie.view.realWidth, movie.view.realHeight);
  record.frame.displayNumber = 1;
  reelcast::ConvertPackedFrame(record.coding, &record.frame, 1, movie.view);
  EXPECT_EQ(record.frame.srcY[15][15], kGreenYcc.y);
}

TEST(PackedPixels, TheMatrixIsNotChanged) {
  Column column = Uniform(1, 3, Floats({kRed, kGreen, kBlue}), 2, 20, 18);
  column.pixels = Pixels(20, 18, [](int x, int y) { return (x * y) % 5; });
  Movie movie({column}, Colormap({kBlack}));
  const std::vector<double> before = movie.m;
  Converted converted(movie);
  // The bytes are compared, not the doubles, because element 2 of the column is NaN and would
  // differ from itself under ==. A byte comparison also notices a change from 0 to -0.
  EXPECT_EQ(std::memcmp(before.data(), movie.m.data(), before.size() * sizeof(double)), 0);
}

// ---- Size words and column checks ------------------------------------------

TEST(PackedSize, WholeWordsAreTheSizeOthersAreRefused) {
  const std::string refused = "Packed movie: the frame width and height must be whole numbers.";
  const struct {
    double width, height;
    int w, h;
    // The refused cases hold 0 for w and h, which are not compared, because the exception skips
    // those checks.
    const char* message;  // null when accepted
  } cases[] = {
      {48, 32, 48, 32, nullptr},
      {4095, 16, 4095, 16, nullptr},
      {1e12, 16, INT_MAX, 16, nullptr},  // for the frame size check to refuse
      {16.5, 16, 0, 0, refused.c_str()},
      {16, kNaN, 0, 0, refused.c_str()},
      {kInf, 16, 0, 0, refused.c_str()},
      {16, -kInf, 0, 0, refused.c_str()},
  };
  for (const auto& c : cases) {
    const double column[2] = {c.width, c.height};
    int w = 0;
    int h = 0;
    // Both kinds of mismatch are reported: an accepted size that should fail is caught after the
    // call, and a refusal of a good size is caught in the handler, where the ASSERT also keeps a
    // null message away from EXPECT_STREQ.
    try {
      reelcast::ReadPackedSize(column, &w, &h);
      EXPECT_EQ(c.message, nullptr) << c.width << "x" << c.height << " is accepted";
      EXPECT_EQ(w, c.w);
      EXPECT_EQ(h, c.h);
    } catch (const reelcast::Failure& failure) {
      ASSERT_NE(c.message, nullptr) << c.width << "x" << c.height << ": " << failure.what();
      EXPECT_STREQ(failure.what(), c.message);
    }
  }
}

// The first three columns have their full length, so their colour counts are what is wrong. The
// last needs 420 elements for its 16 x 16 pixels but is built to 400. In the second case the
// counts add up to 0, so the negative one has to be noticed by itself.
TEST(PackedChecks, TheConverterRefusesWhatTheCheckRefuses) {
  // A column the gateway's check refuses is refused by the converter too,
  // before it reads a pixel.
  const struct {
    const char* what;
    Column column;
    std::size_t rows;
  } cases[] = {
      {"no colours", Uniform(0, 0, {}, 0), 0},
      {"negative count", Uniform(-1, 1, {}, 0), 0},
      {"colormap entries without a colormap", Uniform(1, 0, {}, 0), 0},
      {"short column", Uniform(0, 1, {}, 0), 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Movie movie({c.column}, {}, c.rows);
    // The marker stays if nothing is thrown. Without the later check that the text is no longer
    // "(accepted)", two calls that both accept the column would count as agreeing.
    std::string checked = "(accepted)";
    std::string converted = "(accepted)";
    try {
      reelcast::CheckPackedMovie(movie.view);
    } catch (const reelcast::Failure& failure) {
      checked = failure.what();
    }
    try {
      reelcast::test::Record record(movie.view.realWidth, movie.view.realHeight);
      reelcast::ConvertPackedFrame(record.coding, &record.frame, 0, movie.view);
    } catch (const reelcast::Failure& failure) {
      converted = failure.what();
    }
    EXPECT_NE(checked, "(accepted)");
    EXPECT_EQ(converted, checked);
  }
}

TEST(PackedChecks, EveryColumnIsChecked) {
  const Column good = Uniform(0, 1, Floats({kRed}), 0);
  // The bad column takes each position in turn, so a check that stops after the first column, or
  // skips the last, fails here.
  for (int bad = 0; bad < 3; ++bad) {
    std::vector<Column> columns(3, good);
    columns[static_cast<std::size_t>(bad)].inlineEntries = -1;
    const Movie movie(columns, {});
    EXPECT_THROW(reelcast::CheckPackedMovie(movie.view), reelcast::Failure) << "column " << bad;
  }
  // The same movie without the bad count must pass, which shows that the refusals above come from
  // the count. The temporary Movie lives until the call returns, so its view stays valid.
  EXPECT_NO_THROW(reelcast::CheckPackedMovie(Movie({good, good, good}, {}).view));
}

// ---- Through the host entry point -------------------------------------------

ArrayPtr Text(const std::string& text) { return ArrayPtr(mxCreateString(text.c_str())); }

// Values are in column-major order. Surplus values are ignored and missing ones stay 0, as
// mxCreateDoubleMatrix creates its elements.
ArrayPtr Doubles(std::size_t rows, std::size_t columns, const std::vector<double>& values) {
  ArrayPtr a(mxCreateDoubleMatrix(rows, columns, mxREAL));
  for (std::size_t i = 0; i < values.size() && i < rows * columns; ++i) mxGetPr(a.get())[i] = values[i];
  return a;
}

ArrayPtr Row(const std::vector<double>& values) { return Doubles(1, values.size(), values); }
ArrayPtr Empty() { return ArrayPtr(mxCreateDoubleMatrix(0, 0, mxREAL)); }

// The packed matrix of columns, each built to rows elements (0: as many as
// the first column needs).
ArrayPtr Packed(const std::vector<Column>& columns, std::size_t rows = 0) {
  // The first column decides the length for all of them, as in Movie. Callers must pass rows
  // themselves when the first column's size is NaN, infinite or otherwise unfit for Elements.
  if (rows == 0) rows = columns[0].Elements();
  std::vector<double> values;
  for (const Column& c : columns) {
    const std::vector<double> e = c.Build(rows);
    values.insert(values.end(), e.begin(), e.end());
  }
  return Doubles(rows, columns.size(), values);
}

ArrayPtr Map(const std::vector<Rgb>& rows) { return Doubles(rows.size(), 3, Colormap(rows)); }

using reelcast::test::CallEntry;
using reelcast::test::FileContents;

class Workspace : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = reelcast::test::ScratchName("rcpacked");
    // create_directory returns false for a directory that is already there, so a test never starts
    // among old files. DirectoryEmpty depends on this.
    ASSERT_TRUE(fs::create_directory(dir_));
  }
  // Runs after a failed assertion too, so files written by a failing case are removed with the
  // directory.
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  bool DirectoryEmpty() const { return fs::is_empty(dir_); }
  std::string dir_;
};

// The arguments of one call, the file name added by the test.
struct Arguments {
  // The members own their arrays, and the call itself is given plain pointers, so an Arguments
  // object must live until the call has returned. The options go in fourth place, after the file
  // name.
  ArrayPtr movie;
  ArrayPtr colormap;
  ArrayPtr options;  // none when null
};

struct PackedRefusal {
  const char* what;
  // A function rather than ready arrays: the table below is set up before any test runs, and the
  // arrays are created only when their case is reached and freed at its end.
  std::function<Arguments()> args;
  const char* message;
};

// At the default size of 48 x 32 a column needs 580 elements, the number other cases give as an
// explicit length.
Column Red(int width = 48, int height = 32) { return Uniform(0, 1, Floats({kRed}), 0, width, height); }

Arguments Of(ArrayPtr movie, ArrayPtr colormap = Empty(), ArrayPtr options = nullptr) {
  return Arguments{std::move(movie), std::move(colormap), std::move(options)};
}

constexpr const char* kNotWhole = "Packed movie: the frame width and height must be whole numbers.";
constexpr const char* kShort = "Packed movie: the frame columns are shorter than their pixels need.";
constexpr const char* kCounts =
    "Packed movie: the colour counts of a frame must be at least 0 and add up to at most 256.";
constexpr const char* kNoColours = "Packed movie: a frame has no colours.";
constexpr const char* kNeedsColormap =
    "Packed movie: a frame takes colours from the colormap, which needs at least one row of three "
    "columns.";
constexpr const char* kTooSmall = "Movie is too small.";
constexpr const char* kTooLarge = "Movie frames must be at most 4095 pixels wide and high.";

// Only the size words change; the pixel bytes stay those of a 16 x 16 frame. The callers give a
// fixed number of rows, since Elements cannot handle some of these sizes.
Column WithSize(double width, double height) {
  Column c = Red(16, 16);
  c.width = width;
  c.height = height;
  return c;
}

// Only the count words change. The inline region still holds a single red colour, and further
// inline entries read as zeros, which is black.
Column WithCounts(std::int32_t cmapEntries, std::int32_t inlineEntries) {
  Column c = Red();
  c.cmapEntries = cmapEntries;
  c.inlineEntries = inlineEntries;
  return c;
}

// Some cases fix an order or a limit. Width minus infinity must be too small here, though
// ReadPackedSize by itself calls it not whole. 200 and 57 is one above 256, and 300 and 1 shows
// that a colormap count above 256 is tolerated only without inline entries. 1 and INT_MAX would
// overflow an int if simply added.
const PackedRefusal kPackedRefusals[] = {
    {"width 16.5", [] { return Of(Packed({WithSize(16.5, 16)}, 500)); }, kNotWhole},
    {"height NaN", [] { return Of(Packed({WithSize(48, kNaN)}, 500)); }, kNotWhole},
    {"width infinite", [] { return Of(Packed({WithSize(kInf, 16)}, 500)); }, kNotWhole},
    {"width minus infinity", [] { return Of(Packed({WithSize(-kInf, 16)}, 500)); }, kTooSmall},
    {"width 7", [] { return Of(Packed({WithSize(7, 16)}, 500)); }, kTooSmall},
    {"width 15", [] { return Of(Packed({WithSize(15, 16)}, 500)); }, kTooSmall},
    {"height 8", [] { return Of(Packed({WithSize(16, 8)}, 500)); }, kTooSmall},
    {"a matrix of one row", [] { return Of(Row({48, 32, 0, 0})); }, kTooSmall},
    {"width 4096", [] { return Of(Packed({WithSize(4096, 16)}, 500)); }, kTooLarge},
    {"width 1e12", [] { return Of(Packed({WithSize(1e12, 16)}, 500)); }, kTooLarge},
    {"a column one element short", [] { return Of(Packed({Red()}, Red().Elements() - 1)); }, kShort},
    {"a column shorter than its header", [] { return Of(Packed({Red()}, 3)); }, kShort},
    {"a column of only the header and colours", [] { return Of(Packed({Red()}, 388)); }, kShort},
    {"cmapEntries -1", [] { return Of(Packed({WithCounts(-1, 1)}), Map({kRed})); }, kCounts},
    {"inlineEntries -1", [] { return Of(Packed({WithCounts(1, -1)}), Map({kRed})); }, kCounts},
    {"cmapEntries INT_MIN", [] { return Of(Packed({WithCounts(INT_MIN, 1)}), Map({kRed})); }, kCounts},
    {"200 and 57 entries", [] { return Of(Packed({WithCounts(200, 57)}), Map({kRed})); }, kCounts},
    {"300 and 1 entries", [] { return Of(Packed({WithCounts(300, 1)}), Map({kRed})); }, kCounts},
    {"257 inline entries", [] { return Of(Packed({WithCounts(0, 257)})); }, kCounts},
    {"INT_MAX inline entries", [] { return Of(Packed({WithCounts(1, INT_MAX)}), Map({kRed})); }, kCounts},
    {"a bad count in the last column",
     [] { return Of(Packed({Red(), Red(), WithCounts(0, -5)}), Empty()); }, kCounts},
    {"no colours", [] { return Of(Packed({WithCounts(0, 0)})); }, kNoColours},
    {"colormap entries from an empty colormap", [] { return Of(Packed({WithCounts(2, 0)})); },
     kNeedsColormap},
    {"colormap entries from a 0 x 3 colormap",
     [] { return Of(Packed({WithCounts(1, 1)}), Doubles(0, 3, {})); }, kNeedsColormap},
    {"colormap entries from a two-column colormap",
     [] { return Of(Packed({WithCounts(1, 0)}), Doubles(4, 2, {1, 1, 1, 1, 1, 1, 1, 1})); },
     kNeedsColormap},
    {"colormap entries from a 3 x 1 colormap",
     [] { return Of(Packed({WithCounts(1, 0)}), Doubles(3, 1, {1, 0, 0})); }, kNeedsColormap},
    // The argument checks come first, in their order.
    {"a text colormap before the size words",
     [] { return Of(Packed({WithSize(16.5, 16)}, 500), Text("gray")); },
     "Second argument (colormap) must be a real numeric array."},
    {"an options matrix before the columns",
     [] { return Of(Packed({WithCounts(-1, 0)}), Empty(), Doubles(2, 2, {1, 1, 1, 1})); },
     "Fourth argument must be a vector"},
    // The columns are checked before the settings.
    {"a bad column before a bad search range",
     [] {
       // The larger size makes the column long enough for 1024 x 1024 pixels, so its missing
       // colours are its only fault. The settings are those of the next case, which shows that
       // they are refused once the column is good.
       Column c = WithCounts(0, 0);
       c.width = 1024;
       c.height = 1024;
       return Of(Packed({c}), Empty(), Row({1, 2, 1, 0, 512}));
     },
     kNoColours},
    {"a search range too large for the vector codes",
     [] {
       Column c = Red(1024, 1024);
       return Of(Packed({c}), Empty(), Row({1, 2, 1, 0, 512}));
     },
     "Error: invalid search range."},
};

class PackedRefusals : public Workspace {};

TEST_F(PackedRefusals, EachCallFailsWithItsMessageBeforeAnyFileIsWritten) {
  const ArrayPtr name = Text(Path("out.mpg"));
  for (const PackedRefusal& c : kPackedRefusals) {
    SCOPED_TRACE(c.what);
    const Arguments a = c.args();
    // Plain pointers into a and name, both of which outlive the call. A null options pointer
    // leaves the argument out altogether, so most cases are calls with three arguments.
    std::vector<const mxArray*> prhs = {a.movie.get(), a.colormap.get(), name.get()};
    if (a.options) prhs.push_back(a.options.get());
    EXPECT_EQ(CallEntry(prhs), c.message);
    // Checked after each case, so the first case to leave a file behind is named in the trace;
    // later ones then fail as well, because the directory is emptied only in TearDown.
    EXPECT_TRUE(DirectoryEmpty());
  }
}

TEST_F(PackedRefusals, AcceptedOddities) {
  // Columns that look odd but follow the format's limits.
  const struct {
    const char* what;
    std::function<Arguments()> args;
  } cases[] = {
      {"cmapEntries above 256 with no inline entries",
       [] { return Of(Packed({WithCounts(1000, 0)}), Map({kRed, kGreen})); }},
      {"256 entries, 255 of them inline",
       [] { return Of(Packed({WithCounts(1, 255)}), Map({kRed})); }},
      {"longer columns than needed", [] { return Of(Packed({Red(), Red()}, 2000)); }},
      {"a colormap of four columns", [] { return Of(Packed({WithCounts(1, 0)}), Doubles(1, 4, {1, 0, 0, 1})); }},
      {"a single-precision colormap",
       [] {
         // The data must be written through mxGetData as floats, because mxGetPr is for double
         // arrays. The other two values stay 0, which makes the row red.
         ArrayPtr map(mxCreateNumericMatrix(1, 3, mxSINGLE_CLASS, mxREAL));
         static_cast<float*>(mxGetData(map.get()))[0] = 1.0f;
         return Of(Packed({WithCounts(1, 0)}), std::move(map));
       }},
      {"the size words of later columns not whole",
       [] {
         // Neither value is whole, and in a first column they would be refused. Packed takes its
         // length from Red(), so they are never converted to a count.
         Column later = Red();
         later.width = kNaN;
         later.height = 0.5;
         return Of(Packed({Red(), later}));
       }},
      {"a size of 8 x 8 words in later columns", [] { return Of(Packed({Red(), WithSize(8, 8)}, 580)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Arguments a = c.args();
    const ArrayPtr name = Text(Path("ok.mpg"));
    EXPECT_EQ(CallEntry({a.movie.get(), a.colormap.get(), name.get()}), "");
    EXPECT_GT(FileContents(Path("ok.mpg")).size(), 12u);
    // Removing the file keeps a case that writes nothing from passing on the file of the case
    // before it.
    fs::remove(Path("ok.mpg"));
  }
}

// ---- The same pictures as a structure-array movie -------------------------------

// An indexed structure-array movie: frame k's pixel (x, y) is index(x, y, k),
// with the colormap colours.
ArrayPtr IndexedStructMovie(int width, int height, int frames, const std::vector<Rgb>& colours,
                            const std::function<int(int, int, int)>& index) {
  const char* names[] = {"cdata", "colormap"};
  ArrayPtr movie(mxCreateStructMatrix(1, static_cast<mwSize>(frames), 2, names));
  for (int k = 0; k < frames; ++k) {
    // The samples form a height x width matrix stored by columns, so pixel (x, y) is at x * height
    // + y. In a packed column the same pixel is at y * width + x.
    mxArray* cdata = mxCreateNumericMatrix(height, width, mxUINT8_CLASS, mxREAL);
    auto* samples = static_cast<std::uint8_t*>(mxGetData(cdata));
    for (int x = 0; x < width; ++x) {
      for (int y = 0; y < height; ++y) samples[x * height + y] = static_cast<std::uint8_t>(index(x, y, k));
    }
    mxSetField(movie.get(), static_cast<mwIndex>(k), "cdata", cdata);
    // The structure takes ownership of the arrays set in its fields, so release() must give up the
    // pointer or the array would be freed twice. For the same reason each frame gets a colormap
    // array of its own.
    mxSetField(movie.get(), static_cast<mwIndex>(k), "colormap", Map(colours).release());
  }
  return movie;
}

// A truecolour structure-array movie of the same pictures: each colour of
// the table as its samples.
ArrayPtr TruecolourStructMovie(int width, int height, int frames,
                               const std::vector<std::array<int, 3>>& colours,
                               const std::function<int(int, int, int)>& index) {
  const char* names[] = {"cdata", "colormap"};
  ArrayPtr movie(mxCreateStructMatrix(1, static_cast<mwSize>(frames), 2, names));
  // The three colour planes follow each other, each width * height samples long. In a 48 x 32
  // frame the green sample of pixel (1, 0) is at 1536 + 32 = 1568.
  const std::size_t plane = static_cast<std::size_t>(width * height);
  for (int k = 0; k < frames; ++k) {
    const mwSize dims[] = {static_cast<mwSize>(height), static_cast<mwSize>(width), 3};
    mxArray* cdata = mxCreateNumericArray(3, dims, mxUINT8_CLASS, mxREAL);
    auto* samples = static_cast<std::uint8_t*>(mxGetData(cdata));
    for (int x = 0; x < width; ++x) {
      for (int y = 0; y < height; ++y) {
        const std::array<int, 3>& c = colours[static_cast<std::size_t>(index(x, y, k))];
        for (std::size_t p = 0; p < 3; ++p) {
          samples[p * plane + static_cast<std::size_t>(x * height + y)] = static_cast<std::uint8_t>(c[p]);
        }
      }
    }
    // Only cdata is set; the colormap field stays without a value, since the samples are already
    // colours.
    mxSetField(movie.get(), static_cast<mwIndex>(k), "cdata", cdata);
  }
  return movie;
}

// Colours of a smooth scene, as 0..1 values and as 8-bit samples.
std::vector<Rgb> SceneColours(int count) {
  std::vector<Rgb> colours;
  for (int k = 0; k < count; ++k) {
    // Each component is a whole 8-bit value divided by 255. Colour 1 is 37, 3 and 254 * 11 % 256 =
    // 234, each over 255. The multipliers spread neighbouring entries apart, so a wrong index is
    // likely to change the picture.
    colours.push_back({(k * 37 % 256) / 255.0, (k * 3 % 256) / 255.0, ((255 - k) * 11 % 256) / 255.0});
  }
  return colours;
}

// A textured scene that moves by (dx, dy) pixels per frame.
std::function<int(int, int, int)> Scene(int colours, int dx, int dy) {
  // The sizes are captured by value because the function outlives this call. The result lies in 0
  // to colours - 1 only while u and v are not negative, so dx and dy must not be negative either.
  // With 16 colours and a motion of (2, 1), pixel (10, 4) of frame 2 has u = 14 and v = 6, and its
  // index is 4 + 3 + 5 = 12.
  return [=](int x, int y, int k) {
    const int u = x + dx * k;
    const int v = y + dy * k;
    return (u / 3 + v / 2 + (u * v) / 16) % colours;
  };
}

struct SameStreamCase {
  const char* what;
  int width, height, frames, colours;
  // Passed as a row vector in the fourth argument; an empty list means that the argument is left
  // out.
  std::vector<double> options;
};

class SameStream : public Workspace {
 protected:
  std::string Encode(const std::string& file, const mxArray* movie, const mxArray* colormap,
                     const std::vector<double>& options) {
    const ArrayPtr name = Text(Path(file));
    const ArrayPtr given = Row(options);
    std::vector<const mxArray*> prhs = {movie, colormap, name.get()};
    if (!options.empty()) prhs.push_back(given.get());
    const std::string message = CallEntry(prhs);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. The file is read either way.
    EXPECT_EQ(message, "");
    return FileContents(Path(file));
  }
};

// The cases vary the size, the number of colours and the settings. 100 x 75 is no multiple of 16
// either way, so both movie forms must crop to the same pixels; its 7500 pixels also end in a
// partly filled element.
const SameStreamCase kSameStreamCases[] = {
    {"one picture 48x32", 48, 32, 1, 16, {}},
    {"100x75 cropped, three pictures", 100, 75, 3, 200, {}},
    {"two colours, repeat 3 of 2 frames", 48, 32, 2, 2, {3}},
    {"256 colours, EXHAUSTIVE both, DECODED", 64, 48, 4, 256, {1, 2, 2, 1, 6}},
    {"SUBSAMPLE, SIMPLE, range 3, scales", 48, 48, 5, 40, {1, 1, 0, 0, 3, 4, 6, 12}},
    {"13 pictures, second GOP", 32, 32, 13, 64, {1, 0, 1, 1}},
};

TEST_F(SameStream, IndexedStructMovieAndPackedMatrixWithTheColormapArgument) {
  for (const SameStreamCase& c : kSameStreamCases) {
    SCOPED_TRACE(c.what);
    const std::vector<Rgb> colours = SceneColours(c.colours);
    const auto index = Scene(c.colours, 2, 1);
    const ArrayPtr structMovie = IndexedStructMovie(c.width, c.height, c.frames, colours, index);
    std::vector<Column> columns;
    for (int k = 0; k < c.frames; ++k) {
      // The colormap has as many rows as the column has entries, so entry i is row i and no
      // resampling takes place. The indices then mean the same colours as in the structure array.
      Column column = Uniform(c.colours, 0, {}, 0, c.width, c.height);
      column.pixels = Pixels(c.width, c.height, [&](int x, int y) { return index(x, y, k); });
      columns.push_back(column);
    }
    const ArrayPtr packed = Packed(columns);
    const ArrayPtr none = Empty();
    const ArrayPtr map = Map(colours);
    // The structure array carries its own colormap in each frame, so it gets an empty colormap
    // argument. The packed matrix has no inline colours here and depends on the argument.
    const std::string a = Encode("struct.mpg", structMovie.get(), none.get(), c.options);
    const std::string b = Encode("packed.mpg", packed.get(), map.get(), c.options);
    // Two empty files would be equal, so a stream of some length is required first. The comparison
    // below is made as a bool, so a mismatch prints the two sizes and not the binary streams.
    ASSERT_GT(a.size(), 12u);
    EXPECT_TRUE(a == b) << a.size() << " and " << b.size() << " bytes";
  }
}

TEST_F(SameStream, TruecolourStructMovieAndPackedMatrixWithInlineColours) {
  // A truecolour sample c is trunc(255 * f) for the single-precision
  // inline value f = (c + 0.5) / 255.
  for (const SameStreamCase& c : kSameStreamCases) {
    SCOPED_TRACE(c.what);
    // The packed form allows at most 256 entries, and the blue sample 255 - k would turn negative
    // beyond that.
    const int entries = std::min(c.colours, 256);
    std::vector<std::array<int, 3>> samples;
    std::vector<Rgb> inlineColours;
    for (int k = 0; k < entries; ++k) {
      const std::array<int, 3> s = {k * 37 % 256, (k * 101 + 7) % 256, 255 - k};
      samples.push_back(s);
      // The added 0.5 puts 255 * f in the middle between c and c + 1, so rounding to single
      // precision cannot push the truncated value to a neighbour. For c = 255 the value is 255.5 /
      // 255, slightly above 1, and clamping brings it back to 255.
      inlineColours.push_back({(s[0] + 0.5) / 255, (s[1] + 0.5) / 255, (s[2] + 0.5) / 255});
    }
    const auto index = Scene(entries, 1, 2);
    const ArrayPtr structMovie = TruecolourStructMovie(c.width, c.height, c.frames, samples, index);
    std::vector<Column> columns;
    for (int k = 0; k < c.frames; ++k) {
      // With 256 colours the 768 floats fill the whole inline region up to the first pixel
      // element, so this case also catches a colour region that is laid out too short.
      Column column = Uniform(0, entries, Floats(inlineColours), 0, c.width, c.height);
      column.pixels = Pixels(c.width, c.height, [&](int x, int y) { return index(x, y, k); });
      columns.push_back(column);
    }
    const ArrayPtr packed = Packed(columns);
    const ArrayPtr none = Empty();
    const std::string a = Encode("struct.mpg", structMovie.get(), none.get(), c.options);
    const std::string b = Encode("packed.mpg", packed.get(), none.get(), c.options);
    ASSERT_GT(a.size(), 12u);
    EXPECT_TRUE(a == b) << a.size() << " and " << b.size() << " bytes";
  }
}

}  // namespace
