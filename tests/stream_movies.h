// Movies for whole-stream tests, given as YCbCr pictures to the stream
// driver, and the option matrix of the stream tests: shared by the stream
// tests and by the stream hashes of tests/cross/. Every picture is made
// with integer arithmetic only, so it is the same on every host.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "library/settings.h"
#include "core/picture_record.h"
#include "core/framesource.h"
#include "core/coding.h"
#include "tests/named_settings.h"

namespace reelcast::test {

struct Yuv {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> y, cb, cr;

  Yuv() = default;
  Yuv(int w, int h)
      : width(w),
        height(h),
        y(static_cast<std::size_t>(w) * h),
        cb(static_cast<std::size_t>(w) * h / 4),
        cr(static_cast<std::size_t>(w) * h / 4) {}
  std::uint8_t& Y(int row, int col) { return y[static_cast<std::size_t>(row) * width + col]; }
  std::uint8_t& Cb(int row, int col) { return cb[static_cast<std::size_t>(row) * width / 2 + col]; }
  std::uint8_t& Cr(int row, int col) { return cr[static_cast<std::size_t>(row) * width / 2 + col]; }
};

// Picture k of a movie of the given size.
using Movie = std::function<Yuv(int k, int width, int height)>;

inline std::uint32_t Hash(std::uint32_t seed, int a, int b) {
  std::uint32_t h = seed * 0x9E3779B1u ^ static_cast<std::uint32_t>(a) * 0x85EBCA77u ^
                    static_cast<std::uint32_t>(b) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

inline int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// A smooth texture on a grid of half pixels: random knots every 4 rows and
// every 8 half-pixel columns, joined bilinearly, values from low to high.
// u is the column in half-pixel units and may be negative.
inline int Knotted(std::uint32_t seed, int low, int high, int row, int u) {
  const int j = FloorDiv(row, 4), i = FloorDiv(u, 8);
  const int fy = row - 4 * j, fx = u - 8 * i;
  auto knot = [&](int jj, int ii) {
    return low + static_cast<int>(Hash(seed, jj, ii) % static_cast<std::uint32_t>(high - low + 1));
  };
  const int top = knot(j, i) * (8 - fx) + knot(j, i + 1) * fx;
  const int bottom = knot(j + 1, i) * (8 - fx) + knot(j + 1, i + 1) * fx;
  return (top * (4 - fy) + bottom * fy + 16) / 32;
}

// Content moving right by `halfPels` half pixels per picture. Every sample
// is the average of the two half-pixel texture samples it covers, so the
// content of picture k + 1 is that of picture k moved by exactly halfPels / 2
// pixels.
inline Movie Panning(int halfPels) {
  return [halfPels](int k, int width, int height) {
    Yuv p(width, height);
    const int shift = halfPels * k;
    for (int r = 0; r < height; ++r) {
      for (int c = 0; c < width; ++c) {
        const int u = 2 * c - shift;
        p.Y(r, c) = static_cast<std::uint8_t>(
            (Knotted(1, 40, 216, r, u) + Knotted(1, 40, 216, r, u + 1) + 1) / 2);
      }
    }
    // A chrominance sample covers four half-pixel columns of the luminance.
    for (int r = 0; r < height / 2; ++r) {
      for (int c = 0; c < width / 2; ++c) {
        const int u = 4 * c + 1 - shift;
        p.Cb(r, c) = static_cast<std::uint8_t>(
            (Knotted(2, 96, 160, 2 * r, u) + Knotted(2, 96, 160, 2 * r, u + 1) + 1) / 2);
        p.Cr(r, c) = static_cast<std::uint8_t>(
            (Knotted(3, 100, 170, 2 * r, u) + Knotted(3, 100, 170, 2 * r, u + 1) + 1) / 2);
      }
    }
    return p;
  };
}

// Content that takes every kind of macroblock: a still, smooth background
// (skipped macroblocks, long runs of them), a textured square moving 1.5
// pixels right and 1 down per picture (predicted ones), a patch of fresh
// noise in every picture (intra ones) and a fine checkerboard in the first
// picture only (large levels and long runs: coefficient escapes).
inline Movie Mixed() {
  return [](int k, int width, int height) {
    Yuv p(width, height);
    for (int r = 0; r < height; ++r) {
      for (int c = 0; c < width; ++c) {
        int v = 60 + (r + c) / 4;
        const int sr = r - (8 + k), su = 2 * c - (20 + 3 * k);
        if (sr >= 0 && sr < 40 && su >= 0 && su < 80) {
          v = (Knotted(7, 30, 225, sr, su) + Knotted(7, 30, 225, sr, su + 1) + 1) / 2;
        }
        if (r >= 8 && r < 40 && c >= width - 40 && c < width - 8) {
          v = 20 + static_cast<int>(Hash(100 + k, r, c) % 216);
        }
        if (k == 0 && r >= 48 && r < 64 && c < 32) v = ((r + c) % 2) * 255;
        p.Y(r, c) = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
      }
    }
    for (int r = 0; r < height / 2; ++r) {
      for (int c = 0; c < width / 2; ++c) {
        p.Cb(r, c) = static_cast<std::uint8_t>(128 + (c - r) / 8);
        p.Cr(r, c) = static_cast<std::uint8_t>(120 + Hash(k / 4, r / 4, c / 4) % 24);
      }
    }
    return p;
  };
}

struct Options : NamedSettings {
  int pictures = 13;
  int width = 96;
  int height = 64;
};

// The frame pattern the gateway picks for n pictures.
inline const char* PatternFor(int n) {
  if ((n - 1) % 3 == 0) return "IBBPBBPBBPBB";
  if (n % 2 == 1) return "IBPBPBPBPBPB";
  return "IPPPPPPPPPPP";
}

// The configuration the gateway makes of the options, names taken as the
// writer takes them.
inline Config MakeSettings(const Options& o) { return ConfigOf(o, o.pictures); }

class MovieSource : public FrameSource {
 public:
  MovieSource(const std::vector<Yuv>& pictures) : pictures_(pictures) {}
  void Convert(PictureRecord* frame, int k, const Coding& coding) override {
    const Yuv& p = pictures_.at(static_cast<std::size_t>(k));
    CheckFrameCovers(coding, p.width, p.height);
    for (int r = 0; r < coding.height; ++r) {
      std::copy_n(&p.y[static_cast<std::size_t>(r) * p.width], coding.width, frame->srcY[r]);
    }
    for (int r = 0; r < coding.height / 2; ++r) {
      std::copy_n(&p.cb[static_cast<std::size_t>(r) * p.width / 2], coding.width / 2,
                  frame->srcCb[r]);
      std::copy_n(&p.cr[static_cast<std::size_t>(r) * p.width / 2], coding.width / 2,
                  frame->srcCr[r]);
    }
  }
  bool ConvertsConcurrently() const override { return true; }

 private:
  const std::vector<Yuv>& pictures_;
};

// The option matrix of the stream tests: every frame pattern, one and two
// groups of pictures, every P and B search and both reference kinds, on the
// mixed movie at 180 x 150 (cropped to 176 x 144).
inline constexpr int kMatrixPictures[] = {1, 2, 3, 7, 13, 14, 29};
inline constexpr const char* kMatrixPSearches[] = {"SUBSAMPLE", "EXHAUSTIVE", "LOGARITHMIC"};
inline constexpr const char* kMatrixBSearches[] = {"SIMPLE", "EXHAUSTIVE", "CROSS2"};
inline constexpr const char* kMatrixReferences[] = {"ORIGINAL", "DECODED"};

inline Options MatrixOptions(int pictures, const char* psearch, const char* bsearch,
                             const char* reference) {
  Options o;
  o.pictures = pictures;
  o.width = 180;  // cropped to 176 x 144: 11 macroblocks a row, 99 a picture
  o.height = 150;
  o.psearch = psearch;
  o.bsearch = bsearch;
  o.reference = reference;
  o.rangePixels = 4;  // keeps the exhaustive B search quick
  return o;
}

// The pictures of a movie at the size of the options.
inline std::vector<Yuv> PicturesOf(const Options& o, const Movie& movie) {
  std::vector<Yuv> pictures;
  for (int k = 0; k < o.pictures; ++k) pictures.push_back(movie(k, o.width, o.height));
  return pictures;
}

}  // namespace reelcast::test
