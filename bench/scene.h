// A fixed synthetic movie for measuring the encoder: a smooth textured
// background that pans by a fraction of a pixel per picture, a textured
// square that moves against it, and a little noise on every picture. The
// same numbers always give the same pictures. Plain memory only: the
// benches on the public interface draw it too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace reelcast::bench {

inline std::uint32_t Hash(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  std::uint32_t h = a * 0x9E3779B1u ^ b * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

// A texture at twice the picture resolution, so that the pictures can move
// by half pixels: noise smoothed over a 7 x 7 box, stretched, plus broad
// patches.
class Texture {
 public:
  Texture(int width, int height, std::uint32_t seed) : width_(width), height_(height) {
    constexpr int kRadius = 3;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    std::vector<int> noise(count), rows(count);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        noise[Index(y, x)] = static_cast<int>(
            Hash(seed, static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(x)) % 256);
    // Separable box sums, wrapping around the edges.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        int sum = 0;
        for (int d = -kRadius; d <= kRadius; ++d) sum += noise[Index(y, (x + d + width) % width)];
        rows[Index(y, x)] = sum;
      }
    samples_.resize(count);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        int sum = 0;
        for (int d = -kRadius; d <= kRadius; ++d) sum += rows[Index((y + d + height) % height, x)];
        int v = sum / 49;                        // about 100..156
        v = 128 + (v - 128) * 3;                 // stretched contrast
        v += ((x / 64 + y / 48) % 5) * 12 - 24;  // broad patches
        samples_[Index(y, x)] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
  }
  int At(int y, int x) const {
    y %= height_;
    x %= width_;
    if (y < 0) y += height_;
    if (x < 0) x += width_;
    return samples_[Index(y, x)];
  }

 private:
  std::size_t Index(int y, int x) const { return static_cast<std::size_t>(y) * width_ + x; }
  int width_, height_;
  std::vector<std::uint8_t> samples_;
};

// One picture's planes, row after row.
struct ScenePicture {
  std::vector<std::uint8_t> y, cb, cr;
};

// Draws picture n of the scene at the given size (multiples of 16).
inline ScenePicture DrawScene(int w, int h, int n) {
  static const Texture background(1024, 1024, 1);
  static const Texture object(512, 512, 2);
  ScenePicture p;
  p.y.resize(static_cast<std::size_t>(w) * h);
  p.cb.resize(p.y.size() / 4);
  p.cr.resize(p.y.size() / 4);
  // The background pans 1.5 pixels down and 2.5 right per picture; the
  // square of side h/3 moves 3 left and 1 down against it.
  const int side = h / 3;
  const int oy = h / 4 + n;
  const int ox = w / 2 - 3 * n;
  std::uint32_t noise = Hash(static_cast<std::uint32_t>(n), 7, 11);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int v;
      if (y >= oy && y < oy + side && x >= ox && x < ox + side) {
        v = object.At(2 * (y - oy), 2 * (x - ox));
      } else {
        v = background.At(2 * y + 3 * n, 2 * x + 5 * n);
      }
      noise = noise * 1664525u + 1013904223u;
      v += static_cast<int>((noise >> 24) % 5) - 2;
      p.y[static_cast<std::size_t>(y) * w + x] =
          static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
  for (int y = 0; y < h / 2; ++y) {
    for (int x = 0; x < w / 2; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * (w / 2) + x;
      p.cb[i] = static_cast<std::uint8_t>(96 + background.At(4 * y + 3 * n + 7, 4 * x + 5 * n) / 4);
      p.cr[i] =
          static_cast<std::uint8_t>(160 - background.At(4 * y + 3 * n, 4 * x + 5 * n + 11) / 4);
    }
  }
  return p;
}

}  // namespace reelcast::bench
