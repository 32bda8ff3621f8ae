// A movie like a plot captured from a figure: a white background, dark
// axes, grid lines, and a blue sine curve two pixels thick that moves by
// 0.1 rad a frame. Most of every frame stays the same; the curve moves
// everywhere. Made per frame from its number, so any thread may make any
// frame; the sine is a series of its own, without the maths library
// (whose PowerPC build qemu-ppc cannot run on some paths). Plain memory
// only: the benches on the public interface draw it too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace reelcast::test {

struct PlotFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> y, cb, cr;  // 4:2:0
};

// sin x by its series after reducing x to [-pi, pi].
inline double PlotSine(double x) {
  constexpr double kPi = 3.14159265358979323846;
  const long turns = static_cast<long>(x / (2 * kPi));
  x -= static_cast<double>(turns) * 2 * kPi;
  if (x > kPi) x -= 2 * kPi;
  if (x < -kPi) x += 2 * kPi;
  double term = x, sum = x;
  for (int n = 1; n < 12; ++n) {
    term *= -x * x / ((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

inline PlotFrame DrawPlot(int width, int height, int k) {
  PlotFrame p{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, 235),
              std::vector<std::uint8_t>(static_cast<std::size_t>(width / 2) * (height / 2), 128),
              std::vector<std::uint8_t>(static_cast<std::size_t>(width / 2) * (height / 2), 128)};
  const int left = width / 8, bottom = height - height / 10, top = height / 10;
  auto set = [&](int x, int yy, std::uint8_t luma, std::uint8_t b, std::uint8_t r) {
    if (x < 0 || yy < 0 || x >= width || yy >= height) return;
    p.y[static_cast<std::size_t>(yy) * width + x] = luma;
    const std::size_t c = static_cast<std::size_t>(yy / 2) * (width / 2) + x / 2;
    p.cb[c] = b;
    p.cr[c] = r;
  };
  for (int x = left; x < width - 8; x += width / 10) {
    for (int yy = top; yy < bottom; ++yy) set(x, yy, 215, 128, 128);  // grid
  }
  for (int x = left; x < width - 8; ++x) {
    set(x, bottom, 16, 128, 128);  // the axes
    set(x, bottom + 1, 16, 128, 128);
  }
  for (int yy = top; yy <= bottom; ++yy) {
    set(left, yy, 16, 128, 128);
    set(left + 1, yy, 16, 128, 128);
  }
  const double amplitude = (bottom - top) / 2.0 - 4;
  const double middle = (bottom + top) / 2.0;
  int previous = -1;
  for (int x = left + 2; x < width - 8; ++x) {
    const double phase = 4 * 3.14159265358979 * (x - left) / (width - left) + 0.1 * k;
    const int yy = static_cast<int>(middle - amplitude * PlotSine(phase) + 0.5);
    const int from = previous < 0 ? yy : std::min(previous, yy);
    const int to = previous < 0 ? yy : std::max(previous, yy);
    for (int v = from; v <= to + 1; ++v) {
      set(x, v, 41, 240, 110);  // blue
      set(x + 1, v, 41, 240, 110);
    }
    previous = yy;
  }
  return p;
}

// The mean squared error of a decoded luma plane (as many samples as p's)
// against p's.
inline double LumaSquaredError(const std::string& luma, const PlotFrame& p) {
  double squares = 0;
  for (std::size_t i = 0; i < luma.size() && i < p.y.size(); ++i) {
    const double d = static_cast<unsigned char>(luma[i]) - p.y[i];
    squares += d * d;
  }
  return luma.empty() ? 0 : squares / static_cast<double>(luma.size());
}

}  // namespace reelcast::test
