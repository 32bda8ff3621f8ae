// libFuzzer target: packed movie matrices of random shape and contents,
// with a random colormap argument and options vector, through the host
// entry point. Every call must either write a complete stream or be
// refused with a message and leave no file behind; the sanitizers catch
// any read past the arrays.
//
// The input is read as a plain byte sequence (fuzz/make_corpus.py writes
// seeds in this layout; bytes past the end read as 0):
//   width word, height word     one byte each (special values from 200 up)
//   columns                     one byte: 1 + b % 3
//   rows                        one byte of mode, one of amount
//   per column                  counts, inline colours, pixel bytes
//   colormap argument           rows, columns, class, value style, values
//   options argument            presence, count, shape, values
// Frames stay at most 67 x 67 pixels, movies at most 3 columns and the
// repeat count at most 3, so each run takes milliseconds. With the
// environment variable FUZZ_PACKED_VERBOSE set, each run prints its outcome.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "host_error.h"
#include "host_testing.h"
#include "mex.h"

namespace {

using reelcast_host::ArrayPtr;

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  unsigned Byte() { return pos_ < size_ ? data_[pos_++] : 0u; }
  unsigned U16() { return Byte() << 8 | Byte(); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(U16()) << 16 | U16(); }
  std::uint64_t U64() { return static_cast<std::uint64_t>(U32()) << 32 | U32(); }
  double RawDouble() { return std::bit_cast<double>(U64()); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A width or height word: 16..64 mostly, 8..67 in all, and words the
// gateway must refuse.
double SizeWord(Reader& in) {
  const unsigned b = in.Byte();
  if (b < 200) return 16 + b % 49;
  const double special[] = {kNaN, kInf, -kInf, 16.5, 7, 0, -5, 4096, 1e12, 1e300,
                            8,    15,   65.25, 67,   2147483648.0};
  const unsigned k = b - 200;
  if (k < std::size(special)) return special[k];
  return k % 2 == 0 ? in.RawDouble() : 8 + k % 60;
}

// The double whose pattern holds high in bits 63..32 and low in 31..0.
double FromWords(std::uint32_t high, std::uint32_t low) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(high) << 32 | low);
}

// A colour value by style: 0..1 in steps of 1/255, any bit pattern, or
// values around 0..1 that need clamping.
double ColourValue(Reader& in, unsigned style, bool single) {
  switch (style % 3) {
    case 0:
      return in.Byte() / 255.0;
    case 1:
      return single ? static_cast<double>(std::bit_cast<float>(in.U32())) : in.RawDouble();
    default:
      return (static_cast<int>(in.Byte()) - 64) / 128.0;
  }
}

void FillColumn(Reader& in, double* column, std::size_t rows) {
  // Counts: mostly within the limits, sometimes any pair of words.
  std::uint32_t cmap;
  std::uint32_t inl;
  int inlineEntries;
  if (in.Byte() < 220) {
    const unsigned c = in.U16() % 300;
    const unsigned room = 257 - (c < 256 ? c : 256);
    const unsigned i = in.U16() % room;
    cmap = c;
    inl = i;
    inlineEntries = static_cast<int>(i);
  } else {
    cmap = in.U32();
    inl = in.U32();
    inlineEntries = static_cast<std::int32_t>(inl);
  }
  if (rows > 3) column[3] = FromWords(cmap, inl);

  // Inline colours, as many as the counts name (at most the region).
  const unsigned style = in.Byte();
  const int floats = inlineEntries < 0 ? 0 : (inlineEntries > 256 ? 768 : 3 * inlineEntries);
  std::vector<std::uint32_t> words(768, 0);
  for (int f = 0; f < floats; ++f) {
    words[f] = std::bit_cast<std::uint32_t>(static_cast<float>(ColourValue(in, style, true)));
  }
  for (std::size_t e = 0; e < 384 && 4 + e < rows; ++e) {
    column[4 + e] = FromWords(words[2 * e], words[2 * e + 1]);
  }

  // Pixel bytes: one index, a repeated run of input bytes, or a ramp.
  if (rows <= 388) return;
  const unsigned mode = in.Byte() % 3;
  std::vector<std::uint8_t> run;
  unsigned value = in.Byte();
  if (mode == 1) {
    const unsigned length = 1 + in.Byte() % 64;
    for (unsigned k = 0; k < length; ++k) run.push_back(static_cast<std::uint8_t>(in.Byte()));
  }
  const std::size_t bytes = 8 * (rows - 388);
  std::vector<std::uint8_t> pixelBytes(bytes);
  for (std::size_t q = 0; q < bytes; ++q) {
    if (mode == 0) {
      pixelBytes[q] = static_cast<std::uint8_t>(value);
    } else if (mode == 1) {
      pixelBytes[q] = run[q % run.size()];
    } else {
      pixelBytes[q] = static_cast<std::uint8_t>(q % (value + 1));
    }
  }
  for (std::size_t e = 0; 388 + e < rows; ++e) {
    std::uint64_t pattern = 0;
    for (int b = 0; b < 8; ++b) pattern = pattern << 8 | pixelBytes[8 * e + b];
    column[388 + e] = std::bit_cast<double>(pattern);
  }
}

ArrayPtr PackedMovie(Reader& in, double* widthWord, double* heightWord) {
  const double w = SizeWord(in);
  const double h = SizeWord(in);
  *widthWord = w;
  *heightWord = h;
  const std::size_t columns = 1 + in.Byte() % 3;
  const bool sane = w >= 1 && w <= 67 && h >= 1 && h <= 67;
  const std::size_t pixels = sane ? static_cast<std::size_t>(w) * static_cast<std::size_t>(h) : 0;
  const std::size_t need = 388 + (pixels + 7) / 8;
  const unsigned mode = in.Byte();
  const unsigned amount = in.Byte();
  std::size_t rows = need;
  if (mode >= 250) {
    rows = 1 + amount % 400;
  } else if (mode >= 230) {
    const std::size_t less = 1 + amount % 40;
    rows = need > less ? need - less : 1;
  } else if (mode >= 200) {
    rows = need + amount % 20;
  }
  ArrayPtr movie(mxCreateDoubleMatrix(rows, columns, mxREAL));
  double* data = mxGetPr(movie.get());
  for (std::size_t k = 0; k < columns; ++k) {
    double* column = data + k * rows;
    column[0] = k == 0 ? w : SizeWord(in);
    if (rows > 1) column[1] = k == 0 ? h : SizeWord(in);
    if (rows > 2) column[2] = in.RawDouble();
    FillColumn(in, column, rows);
  }
  return movie;
}

ArrayPtr Colormap(Reader& in) {
  const unsigned b = in.Byte();
  const std::size_t rows = b < 240 ? b % 20 : 250 + b % 51;
  const std::size_t columnChoices[] = {3, 3, 3, 3, 0, 1, 2, 4};
  const std::size_t columns = columnChoices[in.Byte() % 8];
  const unsigned kind = in.Byte() % 12;
  const unsigned style = in.Byte();
  ArrayPtr map;
  switch (kind) {
    case 6:
      map.reset(mxCreateNumericMatrix(rows, columns, mxSINGLE_CLASS, mxREAL));
      for (std::size_t i = 0; i < rows * columns; ++i) {
        static_cast<float*>(mxGetData(map.get()))[i] =
            static_cast<float>(ColourValue(in, style, true));
      }
      return map;
    case 7:
      map.reset(mxCreateNumericMatrix(rows, columns, mxUINT8_CLASS, mxREAL));
      for (std::size_t i = 0; i < rows * columns; ++i) {
        static_cast<std::uint8_t*>(mxGetData(map.get()))[i] = static_cast<std::uint8_t>(in.Byte() % 2);
      }
      return map;
    case 8:
      map.reset(mxCreateNumericMatrix(rows, columns, mxINT16_CLASS, mxREAL));
      return map;
    case 9:
      return ArrayPtr(mxCreateLogicalMatrix(rows, columns));
    case 10:
      return ArrayPtr(mxCreateString("gray"));
    case 11:
      return ArrayPtr(mxCreateDoubleMatrix(rows, columns, mxCOMPLEX));
    default:
      map.reset(mxCreateDoubleMatrix(rows, columns, mxREAL));
      for (std::size_t i = 0; i < rows * columns; ++i) {
        mxGetPr(map.get())[i] = ColourValue(in, style, false);
      }
      return map;
  }
}

// An option value for index i: mostly values that select something, now
// and then any bit pattern. The repeat count stays at most 3.
double OptionValue(Reader& in, std::size_t i) {
  const unsigned b = in.Byte();
  if (i == 0) return static_cast<double>(b % 5) - 1;
  if (b >= 240) {
    const double v = in.RawDouble();
    return std::isnan(v) || std::fabs(v) < 1e15 ? v : std::copysign(1e15, v);
  }
  switch (i) {
    case 1:
    case 2:
      return b % 4;
    case 3:
      return b % 3;
    case 4:
      return static_cast<double>(b % 12) - 3;
    default:
      return (b % 70) / 2.0 - 1;
  }
}

ArrayPtr Options(Reader& in) {
  std::vector<double> values(in.Byte() % 10);
  const unsigned shape = in.Byte() % 8;
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = OptionValue(in, i);
  // The exhaustive B search costs the fourth power of the range: keep it
  // small, the default of 10 included, so that every run stays short.
  const bool exhaustiveB = values.size() > 2 && values[2] >= 2 && values[2] < 3;
  const double widest = exhaustiveB ? 3 : 8;
  if (exhaustiveB && values.size() < 5) values.resize(5, 1.0);
  if (values.size() > 4 && !(values[4] <= widest)) values[4] = widest;

  std::size_t rows = 1;
  std::size_t columns = values.size();
  if (shape == 6) {
    rows = values.size();
    columns = 1;
  } else if (shape == 7 && values.size() >= 4) {
    rows = 2;
    columns = values.size() / 2;
  }
  ArrayPtr options(mxCreateDoubleMatrix(rows, columns, mxREAL));
  for (std::size_t i = 0; i < rows * columns; ++i) mxGetPr(options.get())[i] = values[i];
  return options;
}

// A directory of our own for the output, removed at exit.
struct Scratch {
  Scratch() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/reelcast-fuzz-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) std::abort();
    dir = buffer.data();
    file = dir + "/out.mpg";
  }
  ~Scratch() {
    std::remove(file.c_str());
    rmdir(dir.c_str());
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* entry = readdir(d)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(d);
    }
    return names;
  }
  std::string dir;
  std::string file;
};

Scratch& Output() {
  static Scratch scratch;
  return scratch;
}

[[noreturn]] void Fault(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz_packed: %s: %s\n", what, detail.c_str());
  std::abort();
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  Scratch& out = Output();
  double widthWord = 0;
  double heightWord = 0;
  ArrayPtr movie = PackedMovie(in, &widthWord, &heightWord);
  ArrayPtr colormap = Colormap(in);
  ArrayPtr name(mxCreateString(out.file.c_str()));
  const bool withOptions = in.Byte() % 4 != 0;
  ArrayPtr options = withOptions ? Options(in) : ArrayPtr();

  const mxArray* prhs[] = {movie.get(), colormap.get(), name.get(), options.get()};
  mxArray* plhs[1] = {nullptr};
  std::string message;
  bool refused = false;
  try {
    mexFunction(0, plhs, withOptions ? 4 : 3, prhs);
  } catch (const reelcast_host::HostError& error) {
    refused = true;
    message = error.what();
  }

  static const bool verbose = std::getenv("FUZZ_PACKED_VERBOSE") != nullptr;
  if (verbose) std::fprintf(stderr, "%s\n", refused ? message.c_str() : "(stream written)");

  const std::vector<std::string> entries = out.Entries();
  if (refused) {
    if (message.empty() || message.rfind("Internal error", 0) == 0) Fault("unexpected failure", message);
    if (!entries.empty()) Fault("a refused call left a file", entries[0] + " after: " + message);
    return 0;
  }
  if (entries.size() != 1 || entries[0] != "out.mpg") Fault("no stream written", out.dir);
  // A whole stream: sequence header of the cropped size first, sequence
  // end code last.
  const std::string stream = Contents(out.file);
  std::remove(out.file.c_str());
  if (stream.size() < 12 || stream.compare(0, 4, std::string("\0\0\1\xb3", 4)) != 0 ||
      stream.compare(stream.size() - 4, 4, std::string("\0\0\1\xb7", 4)) != 0) {
    Fault("not a complete stream", std::to_string(stream.size()) + " bytes");
  }
  const auto byte = [&](int i) { return static_cast<unsigned>(static_cast<unsigned char>(stream[i])); };
  const unsigned width = byte(4) << 4 | byte(5) >> 4;
  const unsigned height = (byte(5) & 0xf) << 8 | byte(6);
  if (!(widthWord >= 16 && widthWord <= 4095 && heightWord >= 16 && heightWord <= 4095) ||
      width != static_cast<unsigned>(widthWord) / 16 * 16 ||
      height != static_cast<unsigned>(heightWord) / 16 * 16) {
    Fault("stream of the wrong size", std::to_string(width) + "x" + std::to_string(height));
  }
  return 0;
}
