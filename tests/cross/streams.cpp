// Encodes a fixed set of movies and options and prints one line per case:
// its name, the FNV-1a 64 hash of the stream and the stream's length. The
// set: a matrix of movies (indexed, truecolour and packed, of uint8 and
// double samples) and options through the host entry point; the stream
// tests' option matrix through the stream driver; the writer's bare and
// system streams over frame rates (slow ones, ones coded with repeats) and
// kept sizes, through the writer the host's writer object opens; and the
// command line's outputs (raw RGB24 and PPM files read and converted as
// reelcast-encode reads them, whole-movie, through the writer, and as read)
// through the library code the command line runs. Every host and every
// vector level must print the lines of tests/cross/stream_hashes.txt, the
// committed table; tests/cross/run.sh and ctest check that.
//
//   rc_cross_streams [--level portable|sse2|avx2] [--check TABLE] [DIRECTORY]
//
// --level encodes with that table of vector routines (default: the best
// this processor has); exit status 77 when the processor lacks it.
// --check compares every line with TABLE instead of printing it, and
// reports each case whose hash or length differs, or that is missing from
// the table or from the run; exit status 1 when any does. The streams are written to a new directory inside DIRECTORY
// (default $TMPDIR or /tmp, or the temporary folder on Windows), removed at the end. Every movie is computed
// with integer arithmetic and exact or correctly rounded divisions only, so
// the inputs are the same on every host. Exit status 1 when a call fails.
//
// When stream bytes change on purpose, `make hashes` writes the table anew.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/failure.h"
#include "dsp/dsp.h"
#include "host_error.h"
#include "host_testing.h"
#include "mex.h"
#include "library/encode.h"
#include "gateway/writer_input.h"
#include "library/writer_options.h"
#include "gateway/writer_table.h"
#include "core/picture_record.h"
#include "stream/encoder.h"
#include "tests/stream_movies.h"
#include "tools/frame_input.h"
#include "tools/writer_encode.h"

namespace {

using reelcast_host::ArrayPtr;

std::uint64_t Fnv1a64(const std::vector<unsigned char>& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char b : bytes) {
    h ^= b;
    h *= 0x100000001b3ULL;
  }
  return h;
}

// The textured scene of frame k: an index that moves by (2, 1) pixels per
// frame, with finer detail where it changes.
int SceneIndex(int x, int y, int k, int colours) {
  const int u = x + 2 * k + 64;
  const int v = y + k + 64;
  return (u / 3 + v / 2 + (u * v) % 61 / 16 + (u / 8 + v / 8) % 2 * 5) % colours;
}

// Colour c of a palette, each component in 0..255. White and greys are
// where evaluation in extended precision would give other samples.
void Palette(int c, int rgb[3]) {
  if (c % 8 == 0) {
    rgb[0] = rgb[1] = rgb[2] = c % 16 == 0 ? 255 : (c * 29) % 256;
    return;
  }
  rgb[0] = (c * 37 + 11) % 256;
  rgb[1] = (c * 101 + 60) % 256;
  rgb[2] = 255 - (c * 23) % 256;
}

ArrayPtr Colormap(int rows, int denominator) {
  ArrayPtr map(mxCreateDoubleMatrix(static_cast<mwSize>(rows), 3, mxREAL));
  double* values = mxGetPr(map.get());
  for (int j = 0; j < rows; ++j) {
    int rgb[3];
    Palette(j, rgb);
    for (int c = 0; c < 3; ++c) values[j + c * rows] = rgb[c] * 1.0 / denominator;
  }
  return map;
}

ArrayPtr StructMovie(int frames) {
  const char* names[] = {"cdata", "colormap"};
  return ArrayPtr(mxCreateStructMatrix(1, static_cast<mwSize>(frames), 2, names));
}

// An indexed movie of uint8 indices from 0, or double indices from 1; the
// colormap values c / 255 fall on the boundaries of the 255 scaling.
// first: the number of the movie's first frame in the scene.
ArrayPtr IndexedMovie(int width, int height, int frames, int colours, bool doubleIndices, int first = 0) {
  ArrayPtr movie = StructMovie(frames);
  for (int k = first; k < first + frames; ++k) {
    mxArray* cdata = mxCreateNumericMatrix(static_cast<mwSize>(height), static_cast<mwSize>(width),
                                           doubleIndices ? mxDOUBLE_CLASS : mxUINT8_CLASS, mxREAL);
    for (int x = 0; x < width; ++x) {
      for (int y = 0; y < height; ++y) {
        const int index = SceneIndex(x, y, k, colours);
        const std::size_t i = static_cast<std::size_t>(x * height + y);
        if (doubleIndices) {
          mxGetPr(cdata)[i] = index + 1.5;
        } else {
          static_cast<std::uint8_t*>(mxGetData(cdata))[i] = static_cast<std::uint8_t>(index);
        }
      }
    }
    mxSetField(movie.get(), static_cast<mwIndex>(k - first), "cdata", cdata);
    mxSetField(movie.get(), static_cast<mwIndex>(k - first), "colormap", Colormap(colours, 255).release());
  }
  return movie;
}

// A truecolour movie: uint8 samples, or double samples in 0..1 (with a few
// outside, which are clamped) from the same palette.
ArrayPtr TruecolourMovie(int width, int height, int frames, bool doubleSamples, int first = 0) {
  ArrayPtr movie = StructMovie(frames);
  const std::size_t plane = static_cast<std::size_t>(width * height);
  for (int k = first; k < first + frames; ++k) {
    const mwSize dims[] = {static_cast<mwSize>(height), static_cast<mwSize>(width), 3};
    mxArray* cdata =
        mxCreateNumericArray(3, dims, doubleSamples ? mxDOUBLE_CLASS : mxUINT8_CLASS, mxREAL);
    for (int x = 0; x < width; ++x) {
      for (int y = 0; y < height; ++y) {
        int rgb[3];
        Palette(SceneIndex(x, y, k, 250) + (x * y + k) % 7, rgb);
        for (int c = 0; c < 3; ++c) {
          const std::size_t i = static_cast<std::size_t>(c) * plane + static_cast<std::size_t>(x * height + y);
          if (doubleSamples) {
            // 0.6 and the like: products that land next to a whole number.
            mxGetPr(cdata)[i] = (rgb[c] - 8) / 240.0;
          } else {
            static_cast<std::uint8_t*>(mxGetData(cdata))[i] = static_cast<std::uint8_t>(rgb[c]);
          }
        }
      }
    }
    mxSetField(movie.get(), static_cast<mwIndex>(k - first), "cdata", cdata);
  }
  return movie;
}

std::uint64_t FromWords(std::uint32_t high, std::uint32_t low) {
  return static_cast<std::uint64_t>(high) << 32 | low;
}

double AsDouble(std::uint64_t pattern) {
  double d;
  std::memcpy(&d, &pattern, sizeof d);
  return d;
}

std::uint32_t FloatWord(float f) {
  std::uint32_t w;
  std::memcpy(&w, &f, sizeof w);
  return w;
}

// A packed movie matrix: cmapEntries colours resampled from the colormap
// argument, then inlineEntries single-precision colours in the column.
ArrayPtr PackedMovie(int width, int height, int frames, int cmapEntries, int inlineEntries) {
  const std::size_t pixels = static_cast<std::size_t>(width * height);
  const std::size_t rows = 388 + (pixels + 7) / 8;
  ArrayPtr movie(mxCreateDoubleMatrix(rows, static_cast<mwSize>(frames), mxREAL));
  const int colours = cmapEntries + inlineEntries;
  for (int k = 0; k < frames; ++k) {
    double* column = mxGetPr(movie.get()) + static_cast<std::size_t>(k) * rows;
    column[0] = width;
    column[1] = height;
    column[3] = AsDouble(FromWords(static_cast<std::uint32_t>(cmapEntries),
                                   static_cast<std::uint32_t>(inlineEntries)));
    std::vector<float> floats;
    for (int e = 0; e < inlineEntries; ++e) {
      int rgb[3];
      Palette(e + 3 * k + 100, rgb);
      for (int c = 0; c < 3; ++c) floats.push_back(static_cast<float>(rgb[c] / 255.0));
    }
    floats.resize(floats.size() + floats.size() % 2, 0.0f);
    for (std::size_t f = 0; f < floats.size(); f += 2) {
      column[4 + f / 2] = AsDouble(FromWords(FloatWord(floats[f]), FloatWord(floats[f + 1])));
    }
    for (std::size_t e = 0; e < (pixels + 7) / 8; ++e) {
      std::uint64_t pattern = 0;
      for (std::size_t b = 0; b < 8; ++b) {
        const std::size_t q = 8 * e + b;
        const int x = static_cast<int>(q % static_cast<std::size_t>(width));
        const int y = static_cast<int>(q / static_cast<std::size_t>(width));
        const int index = q < pixels ? SceneIndex(x, y, k, colours + 2) : 0;  // 2 past the table
        pattern = pattern << 8 | static_cast<std::uint8_t>(index);
      }
      column[388 + e] = AsDouble(pattern);
    }
  }
  return movie;
}

struct Movie {
  std::string name;
  ArrayPtr movie;
  ArrayPtr colormap;
};

constexpr int kMovieKinds = 6;

Movie MakeMovie(int kind, int frames) {
  ArrayPtr none(mxCreateDoubleMatrix(0, 0, mxREAL));
  switch (kind) {
    case 0:
      return {"indexed-48x32", IndexedMovie(48, 32, frames, 40, false), std::move(none)};
    case 1:
      return {"indexed-double-100x75", IndexedMovie(100, 75, frames, 256, true), std::move(none)};
    case 2:
      return {"truecolour-100x75", TruecolourMovie(100, 75, frames, false), std::move(none)};
    case 3:
      return {"truecolour-double-48x32", TruecolourMovie(48, 32, frames, true), std::move(none)};
    case 4:
      return {"packed-48x32", PackedMovie(48, 32, frames, 8, 20), Colormap(5, 255)};
    default:
      return {"packed-100x75", PackedMovie(100, 75, frames, 200, 56), Colormap(300, 256)};
  }
}

struct Options {
  std::string name;
  std::vector<double> values;
};

// Every P search with two B searches (and the exhaustive B search on a
// small range), both reference kinds, a few ranges and scales.
std::vector<Options> OptionMatrix() {
  const char* pNames[] = {"log", "subsample", "exhaustive"};
  const int pCodes[] = {0, 1, 2};
  const char* bNames[] = {"simple", "cross2"};
  const int bCodes[] = {0, 1};
  const double scales[][4] = {{10, 8, 10, 25}, {4, 2, 4, 12}, {7, 31, 31, 31}};
  std::vector<Options> all;
  int n = 0;
  for (int p = 0; p < 3; ++p) {
    for (int b = 0; b < 2; ++b) {
      for (int ref = 0; ref < 2; ++ref) {
        const double* s = scales[n++ % 3];
        const std::string name = std::string(pNames[p]) + "-" + bNames[b] + (ref ? "-decoded" : "-original") +
                                 "-r" + std::to_string(static_cast<int>(s[0])) + "-q" +
                                 std::to_string(static_cast<int>(s[1]));
        all.push_back({name, {1, double(pCodes[p]), double(bCodes[b]), double(ref), s[0], s[1], s[2], s[3]}});
      }
    }
  }
  all.push_back({"log-exhaustiveB-decoded-r2", {1, 0, 2, 1, 2}});
  all.push_back({"subsample-exhaustiveB-original-r3", {1, 1, 2, 0, 3, 6, 9, 20}});
  return all;
}

std::vector<unsigned char> ReadFile(const std::string& path) {
  std::vector<unsigned char> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  unsigned char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

// The lines of the cases, by name and in the order they ran; printed as
// they come unless they are checked against a table.
struct Results {
  bool print = true;
  std::vector<std::string> order;
  std::map<std::string, std::string> lines;  // name: "hash length"
};

Results results;

// Prints the line of a case and notes it.
bool Report(const std::string& name, const std::vector<unsigned char>& bytes) {
  char hash[32];
  std::snprintf(hash, sizeof hash, "%016" PRIx64, Fnv1a64(bytes));
  if (results.print) std::printf("%-60s %s %zu\n", name.c_str(), hash, bytes.size());
  results.order.push_back(name);
  results.lines[name] = std::string(hash) + " " + std::to_string(bytes.size());
  return !bytes.empty();
}

// Encodes one case through the host entry point; prints its line, or its
// failure to standard error.
bool Encode(const std::string& name, const std::string& file, const mxArray* movie, const mxArray* colormap,
            const std::vector<double>& options) {
  ArrayPtr fileName(mxCreateString(file.c_str()));
  ArrayPtr given(mxCreateDoubleMatrix(1, options.size(), mxREAL));
  for (std::size_t i = 0; i < options.size(); ++i) mxGetPr(given.get())[i] = options[i];
  const mxArray* prhs[] = {movie, colormap, fileName.get(), given.get()};
  mxArray* plhs[1] = {nullptr};
  try {
    mexFunction(0, plhs, options.empty() ? 3 : 4, prhs);
  } catch (const reelcast_host::HostError& error) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), error.what());
    return false;
  }
  const std::vector<unsigned char> bytes = ReadFile(file);
  std::remove(file.c_str());
  return Report(name, bytes);
}

// Encodes one case of the stream tests' matrix through the stream driver.
bool EncodeMatrixCase(const std::string& file, int pictures, const char* psearch, const char* bsearch,
                      const char* reference) {
  using namespace reelcast;
  const test::Options o = test::MatrixOptions(pictures, psearch, bsearch, reference);
  const std::string name = "matrix-mixed-" + std::to_string(pictures) + "f-" + psearch + "-" + bsearch + "-" +
                           reference;
  const std::vector<test::Yuv> movie = test::PicturesOf(o, test::Mixed());
  const Config config = test::MakeSettings(o);
  FilePtr out(std::fopen(file.c_str(), "wb"));
  if (out == nullptr) {
    std::fprintf(stderr, "%s: cannot open %s\n", name.c_str(), file.c_str());
    return false;
  }
  try {
    Encoder encoder(config, o.width, o.height);
    test::MovieSource source(movie);
    encoder.Encode(o.pictures, std::move(out), source);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), failure.what());
    return false;
  }
  const std::vector<unsigned char> bytes = ReadFile(file);
  std::remove(file.c_str());
  return Report(name, bytes);
}

// One stream of the writer: frames handed over as the host's writer object
// hands them, in two calls (the first frame, then the rest).
struct WriterCase {
  std::string name;
  double frameRate;
  reelcast::Container container;
  bool keepSize;
  int width, height, frames;
  bool indexed;
};

bool EncodeWriterCase(const WriterCase& c, const std::string& file) {
  reelcast::Settings options = reelcast::WriterDefaults();
  options.frameRate = c.frameRate;
  options.container = c.container;
  options.keepSize = c.keepSize;
  options.threads = 2;
  try {
    reelcast::OpenWriter writer(file.c_str(), options);
    for (const auto& [first, last] : {std::pair{0, 1}, std::pair{1, c.frames}}) {
      if (first == last) continue;
      const ArrayPtr part = c.indexed ? IndexedMovie(c.width, c.height, last - first, 40, false, first)
                                      : TruecolourMovie(c.width, c.height, last - first, false, first);
      writer.Write(reelcast::WriterFrames(part.get(), nullptr, writer.Width(), writer.Height(), writer.Written(),
                                          writer.KeepSize()),
                   {});
    }
    writer.Close({});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", c.name.c_str(), error.what());
    return false;
  }
  const std::vector<unsigned char> bytes = ReadFile(file);
  std::remove(file.c_str());
  return Report(c.name, bytes);
}

// A frame of the command line's inputs: three bytes a pixel, rows from the
// top, from the palette of the textured scene.
std::vector<unsigned char> RgbRows(int width, int height, int k) {
  std::vector<unsigned char> rows;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int rgb[3];
      Palette(SceneIndex(x, y, k, 250) + (x + 3 * y + k) % 5, rgb);
      for (int c = 0; c < 3; ++c) rows.push_back(static_cast<unsigned char>(rgb[c]));
    }
  }
  return rows;
}

bool WriteInputFile(const std::string& path, const std::string& header, const std::vector<unsigned char>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
  ok &= std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// How the command line codes its input.
enum class CliPath {
  kWholeMovie,  // the default: the whole-movie encode, as reelcast
  kWriter,      // --container, --frame-rate or --keep-size: the writer, in the whole movie's pattern
  kAsRead,      // --stream: raw frames coded as they are read
};

struct CliCase {
  std::string name;
  bool ppm;
  int width, height, frames;
  CliPath path;
  reelcast::Settings settings;  // the container, the frame rate, the kept size
  std::vector<double> options;
};

// Writes the case's input into dir (a raw file, or one PPM file a frame),
// then encodes it as reelcast-encode would.
bool EncodeCliCase(const CliCase& c, const std::string& dir, const std::string& file) {
  std::vector<std::string> inputs;
  if (c.ppm) {
    for (int k = 0; k < c.frames; ++k) {
      inputs.push_back(dir + "/frame" + std::to_string(k) + ".ppm");
      const std::string header = "P6\n# frame " + std::to_string(k) + "\n" + std::to_string(c.width) + " " +
                                 std::to_string(c.height) + "\n255\n";
      if (!WriteInputFile(inputs.back(), header, RgbRows(c.width, c.height, k))) return false;
    }
  } else {
    std::vector<unsigned char> all;
    for (int k = 0; k < c.frames; ++k) {
      const std::vector<unsigned char> rows = RgbRows(c.width, c.height, k);
      all.insert(all.end(), rows.begin(), rows.end());
    }
    inputs.push_back(dir + "/frames.rgb");
    if (!WriteInputFile(inputs.back(), "", all)) return false;
  }
  reelcast::cli::WriterJob job;
  job.options = c.options.empty() ? nullptr : c.options.data();
  job.optionCount = static_cast<int>(c.options.size());
  job.threads = 2;
  job.settings = c.settings;
  job.output = file;
  try {
    if (c.path == CliPath::kAsRead) {
      reelcast::cli::RawFrameReader reader(inputs.front(), c.width, c.height);
      reelcast::cli::WriteAsRead(reader, job);
    } else {
      const std::unique_ptr<reelcast::cli::InputMovie> movie =
          c.ppm ? reelcast::cli::OpenPpmInput(inputs) : reelcast::cli::OpenRawInput(inputs.front(), c.width, c.height);
      if (c.path == CliPath::kWriter) {
        reelcast::cli::WriteMovie(*movie, movie->frames(), movie->frames(), job);
      } else {
        reelcast::Settings settings = reelcast::SettingsFromOptions(
            job.options, c.options.size(), movie->width(), movie->height());
        settings.threads = job.threads;
        reelcast::MovieEncoder(settings, movie->width(), movie->height(), movie->frames())
            .Encode(*movie, file, {}, {}, nullptr);
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", c.name.c_str(), error.what());
    return false;
  }
  for (const std::string& input : inputs) std::remove(input.c_str());
  const std::vector<unsigned char> bytes = ReadFile(file);
  std::remove(file.c_str());
  return Report(c.name, bytes);
}

// Compares the lines of the run with the table: every difference on
// standard error. True when they agree.
bool MatchesTable(const Results& run, const std::string& tablePath) {
  std::ifstream in(tablePath);
  if (!in) {
    std::fprintf(stderr, "rc_cross_streams: cannot read %s\n", tablePath.c_str());
    return false;
  }
  std::map<std::string, std::string> table;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, hash, length;
    fields >> name >> hash >> length;
    table[name] = hash + " " + length;
  }
  int differences = 0;
  for (const std::string& name : run.order) {
    const auto it = table.find(name);
    const std::string& got = run.lines.at(name);
    if (it == table.end()) {
      std::fprintf(stderr, "not in the table: %s %s\n", name.c_str(), got.c_str());
      ++differences;
    } else if (it->second != got) {
      std::fprintf(stderr, "changed: %s %s, the table has %s\n", name.c_str(), got.c_str(),
                   it->second.c_str());
      ++differences;
    }
  }
  for (const auto& [name, line] : table) {
    if (run.lines.count(name) == 0) {
      std::fprintf(stderr, "not encoded: %s (the table has %s)\n", name.c_str(), line.c_str());
      ++differences;
    }
  }
  if (differences == 0) {
    std::printf("rc_cross_streams: %zu streams, every one as %s has it\n", run.order.size(),
                tablePath.c_str());
  } else {
    std::fprintf(stderr, "rc_cross_streams: %d of %zu cases differ from %s (after a change of the stream bytes "
                 "on purpose, `make hashes` writes the table anew)\n",
                 differences, run.order.size(), tablePath.c_str());
  }
  return differences == 0;
}

int Usage() {
  std::fprintf(stderr, "usage: rc_cross_streams [--level portable|sse2|avx2] [--check TABLE] [DIRECTORY]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using reelcast::dsp::Level;
  std::string level, table, where;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--level" || arg == "--check") && i + 1 < argc) {
      (arg == "--level" ? level : table) = argv[++i];
    } else if (arg.empty() || arg[0] == '-' || !where.empty()) {
      return Usage();
    } else {
      where = arg;
    }
  }
  if (!level.empty()) {
    const std::optional<Level> wanted = reelcast::dsp::LevelNamed(level);
    if (!wanted) return Usage();
    if (reelcast::dsp::TableFor(*wanted) == nullptr) {
      std::printf("rc_cross_streams: this build or processor has no %s table\n", level.c_str());
      return 77;
    }
    // Picked through the environment before anything is encoded, as a user
    // would: the whole run uses this table.
#if defined(_WIN32)
    _putenv_s(reelcast::dsp::kLevelVariable, level.c_str());
#else
    setenv(reelcast::dsp::kLevelVariable, level.c_str(), 1);
#endif
    if (reelcast::dsp::Default().level != *wanted) {
      std::fprintf(stderr, "rc_cross_streams: %s did not pick the %s table\n",
                   reelcast::dsp::kLevelVariable, level.c_str());
      return 1;
    }
  }
  results.print = table.empty();
  // temp_directory_path: $TMPDIR or /tmp on POSIX hosts, the user's
  // temporary folder on Windows.
  const std::string base = !where.empty() ? where : std::filesystem::temp_directory_path().string();
  // A new directory of its own.
  std::string dir;
  std::random_device random;
  for (int attempt = 0; attempt < 100 && dir.empty(); ++attempt) {
    const std::string candidate = base + "/rc-cross-" + std::to_string(random());
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) dir = candidate;
  }
  if (dir.empty()) {
    std::fprintf(stderr, "rc_cross_streams: cannot make a directory in %s\n", base.c_str());
    return 1;
  }
  const std::string file = dir + "/case.mpg";
  bool ok = true;

  // Every option set on every movie, the movie's length running over 1 to
  // 13 frames (every frame pattern, a second GOP from 13 on) as the option
  // sets go by.
  const std::vector<Options> options = OptionMatrix();
  for (int kind = 0; kind < kMovieKinds; ++kind) {
    for (std::size_t o = 0; o < options.size(); ++o) {
      const int frames = 1 + static_cast<int>((5 * static_cast<std::size_t>(kind) + 3 * o) % 13);
      const Movie m = MakeMovie(kind, frames);
      ok &= Encode(m.name + "-" + std::to_string(frames) + "f-" + options[o].name, file, m.movie.get(),
                   m.colormap.get(), options[o].values);
    }
    const Movie m = MakeMovie(kind, 4);
    ok &= Encode(m.name + "-4f-defaults", file, m.movie.get(), m.colormap.get(), {});
  }
  // Every picture count once, and repeat counts.
  for (int frames = 1; frames <= 13; ++frames) {
    const ArrayPtr movie = IndexedMovie(32, 32, frames, 16, false);
    const ArrayPtr none(mxCreateDoubleMatrix(0, 0, mxREAL));
    ok &= Encode("pictures-" + std::to_string(frames), file, movie.get(), none.get(), {1, 2, 1, 1, 4});
  }
  {
    const ArrayPtr movie = PackedMovie(48, 32, 2, 0, 9);
    const ArrayPtr none(mxCreateDoubleMatrix(0, 0, mxREAL));
    ok &= Encode("packed-repeat-3", file, movie.get(), none.get(), {3, 1, 0, 1});
    const ArrayPtr indexed = IndexedMovie(48, 32, 3, 9, false);
    ok &= Encode("indexed-repeat-2", file, indexed.get(), none.get(), {2});
  }
  // The stream tests' option matrix.
  for (int pictures : reelcast::test::kMatrixPictures) {
    for (const char* psearch : reelcast::test::kMatrixPSearches) {
      for (const char* bsearch : reelcast::test::kMatrixBSearches) {
        for (const char* reference : reelcast::test::kMatrixReferences) {
          ok &= EncodeMatrixCase(file, pictures, psearch, bsearch, reference);
        }
      }
    }
  }
  // The writer: system streams at several rates (23.976, 25, 30; 12 and
  // 10 coded with repeats; 7, slow), bare streams, and kept sizes (odd
  // sides) beside a cropped one.
  using reelcast::Container;
  const WriterCase writerCases[] = {
      {"writer-system-30fps-48x32-7f", 30, Container::kSystem, true, 48, 32, 7, false},
      {"writer-system-25fps-48x32-5f-indexed", 25, Container::kSystem, true, 48, 32, 5, true},
      {"writer-system-23.976fps-48x32-4f", 24000.0 / 1001, Container::kSystem, true, 48, 32, 4, false},
      {"writer-system-12fps-48x32-3f", 12, Container::kSystem, true, 48, 32, 3, false},
      {"writer-system-10fps-48x32-4f", 10, Container::kSystem, true, 48, 32, 4, true},
      {"writer-system-7fps-48x32-2f", 7, Container::kSystem, true, 48, 32, 2, false},
      {"writer-video-30fps-48x32-6f", 30, Container::kElementary, true, 48, 32, 6, false},
      {"writer-video-12fps-48x32-3f", 12, Container::kElementary, true, 48, 32, 3, true},
      {"writer-system-30fps-33x17-kept-4f", 30, Container::kSystem, true, 33, 17, 4, false},
      {"writer-video-30fps-33x17-kept-3f-indexed", 30, Container::kElementary, true, 33, 17, 3, true},
      {"writer-video-25fps-100x75-kept-3f", 25, Container::kElementary, true, 100, 75, 3, false},
      {"writer-video-25fps-100x75-cropped-3f", 25, Container::kElementary, false, 100, 75, 3, false},
  };
  for (const WriterCase& c : writerCases) ok &= EncodeWriterCase(c, file);

  // The command line: raw and PPM input on each of its three paths.
  const reelcast::Settings bare;
  reelcast::Settings system;
  system.container = Container::kSystem;
  reelcast::Settings kept;
  kept.keepSize = true;
  reelcast::Settings keptSystemSlow = system;
  keptSystemSlow.keepSize = true;
  keptSystemSlow.frameRate = 10;
  const CliCase cliCases[] = {
      {"cli-raw-48x32-5f", false, 48, 32, 5, CliPath::kWholeMovie, bare, {}},
      {"cli-raw-48x32-5f-options", false, 48, 32, 5, CliPath::kWholeMovie, bare, {1, 1, 2, 1, 8}},
      {"cli-raw-48x32-5f-system", false, 48, 32, 5, CliPath::kWriter, system, {}},
      {"cli-raw-48x32-5f-stream-system", false, 48, 32, 5, CliPath::kAsRead, system, {}},
      {"cli-raw-33x17-4f-kept", false, 33, 17, 4, CliPath::kWriter, kept, {}},
      {"cli-raw-33x17-4f-stream-kept", false, 33, 17, 4, CliPath::kAsRead, kept, {}},
      {"cli-ppm-48x32-3f", true, 48, 32, 3, CliPath::kWholeMovie, bare, {}},
      {"cli-ppm-100x75-3f-kept-system-10fps", true, 100, 75, 3, CliPath::kWriter, keptSystemSlow, {}},
  };
  for (const CliCase& c : cliCases) ok &= EncodeCliCase(c, dir, file);

  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  if (!table.empty()) ok &= MatchesTable(results, table);
  return ok ? 0 : 1;
}
