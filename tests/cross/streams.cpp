// Encodes a fixed matrix of movies and options through the host entry point
// and prints one line per case: its name, the FNV-1a 64 hash of the stream
// and the stream's length. Hosts of either byte order and word size must
// print the same lines; tests/cross/run.sh compares them.
//
//   rc_cross_streams [DIRECTORY]
//
// The streams are written to a new directory inside DIRECTORY (default
// $TMPDIR or /tmp), removed at the end. Every movie is computed with
// integer arithmetic and exact or correctly rounded divisions only, so the
// inputs are the same on every host. Exit status 1 when a call fails.
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host_error.h"
#include "host_testing.h"
#include "mex.h"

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
ArrayPtr IndexedMovie(int width, int height, int frames, int colours, bool doubleIndices) {
  ArrayPtr movie = StructMovie(frames);
  for (int k = 0; k < frames; ++k) {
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
    mxSetField(movie.get(), static_cast<mwIndex>(k), "cdata", cdata);
    mxSetField(movie.get(), static_cast<mwIndex>(k), "colormap", Colormap(colours, 255).release());
  }
  return movie;
}

// A truecolour movie: uint8 samples, or double samples in 0..1 (with a few
// outside, which are clamped) from the same palette.
ArrayPtr TruecolourMovie(int width, int height, int frames, bool doubleSamples) {
  ArrayPtr movie = StructMovie(frames);
  const std::size_t plane = static_cast<std::size_t>(width * height);
  for (int k = 0; k < frames; ++k) {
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
    mxSetField(movie.get(), static_cast<mwIndex>(k), "cdata", cdata);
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

// Encodes one case; prints its line, or its failure to standard error.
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
  std::printf("%-60s %016" PRIx64 " %zu\n", name.c_str(), Fnv1a64(bytes), bytes.size());
  return !bytes.empty();
}

}  // namespace

int main(int argc, char** argv) {
  const char* env = std::getenv("TMPDIR");
  std::string base = argc > 1 ? argv[1] : (env != nullptr && *env != '\0' ? env : "/tmp");
  std::string pattern = base + "/rc-cross-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    std::perror("rc_cross_streams: mkdtemp");
    return 1;
  }
  const std::string dir = buffer.data();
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
  rmdir(dir.c_str());
  return ok ? 0 : 1;
}
