// A synthetic movie for encoder tests: smooth texture that moves by a few
// pixels a picture, with a square moving against it, different for every
// seed. Pure arithmetic on the picture number, so any number of threads may
// convert its pictures at once.
#pragma once

#include <cstdint>

#include "core/coding.h"
#include "core/picture_record.h"
#include "core/framesource.h"

namespace reelcast::test {

class MovingSource final : public FrameSource {
 public:
  MovingSource(int width, int height, int frames, int seed)
      : width_(width), height_(height), frames_(frames), seed_(seed) {}

  void Convert(PictureRecord* frame, int pictureNumber, const Coding& coding) override {
    CheckFrameCovers(coding, width_, height_);
    const int n = pictureNumber % frames_;
    const int dx = 1 + seed_ % 3;
    const int dy = seed_ % 2;
    for (int y = 0; y < coding.height; ++y) {
      for (int x = 0; x < coding.width; ++x) {
        const bool square = y >= 8 + n && y < 24 + n && x >= 30 - 2 * n && x < 46 - 2 * n;
        const int u = square ? 3 * x + 2 * n : 2 * x + dx * n;
        const int v = square ? y : 2 * y + dy * n;
        frame->srcY[y][x] = static_cast<std::uint8_t>(16 + Smooth(u, v, square ? 2 : 1) * 7 / 8);
      }
    }
    for (int y = 0; y < coding.height / 2; ++y) {
      for (int x = 0; x < coding.width / 2; ++x) {
        frame->srcCb[y][x] = static_cast<std::uint8_t>(100 + Smooth(x + n, y, 3) / 4);
        frame->srcCr[y][x] = static_cast<std::uint8_t>(150 - Smooth(x, y + n, 4) / 4);
      }
    }
  }
  bool ConvertsConcurrently() const override { return true; }

 private:
  // Interpolated noise: neighbouring samples differ by little, as in
  // pictures.
  int Smooth(int x, int y, int kind) const {
    auto h = [&](int a, int b) {
      std::uint32_t v = static_cast<std::uint32_t>(a) * 0x9E3779B1u ^
                        static_cast<std::uint32_t>(b) * 0x85EBCA77u ^
                        static_cast<std::uint32_t>(seed_ * 8 + kind) * 0xC2B2AE3Du;
      v ^= v >> 15;
      v *= 0x2C1B3C6Du;
      v ^= v >> 13;
      return static_cast<int>(v % 256);
    };
    const int gx = x / 4, gy = y / 4, fx = x % 4, fy = y % 4;
    const int top = h(gx, gy) * (4 - fx) + h(gx + 1, gy) * fx;
    const int bottom = h(gx, gy + 1) * (4 - fx) + h(gx + 1, gy + 1) * fx;
    return (top * (4 - fy) + bottom * fy) / 16;
  }

  int width_, height_, frames_, seed_;
};

}  // namespace reelcast::test
