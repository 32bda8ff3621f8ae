/*
 * Turns a frame rate into a picture rate code and a picture count per frame. One pass looks for a
 * whole multiple within tolerance; only if none fits does a second pass pick the closest ratio.
 * Code c sits at index c - 1 in both tables.
 */
#include "stream/frame_timing.h"

#include <cmath>
#include <initializer_list>

namespace reelcast {

namespace {

constexpr double kRates[8] = {24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
constexpr int kTimeCodeRates[8] = {24, 24, 25, 30, 30, 50, 60, 60};
// 23.98 for 24000 / 1001 is 0.017% off, 24 is 0.1% off.
constexpr double kTolerance = 2e-4;

}  // namespace

double PictureRateOf(int code) { return kRates[code - 1]; }
int TimeCodeRateOf(int code) { return kTimeCodeRates[code - 1]; }

FrameTiming TimingForRate(double frameRate) {
  // A whole multiple: the lowest picture rate that is one.
  FrameTiming best;
  double bestRate = 0;
  for (int code = 1; code <= 8; ++code) {
    const double multiple = kRates[code - 1] / frameRate;
    const double m = std::round(multiple);
    if (m < 1 || m > kMostPicturesPerFrame) continue;
    // For 12, code 1 rounds to m = 2 but 24 misses 23.976 by 0.1%, so code 2 wins.
    if (std::fabs(frameRate * m - kRates[code - 1]) > kTolerance * kRates[code - 1]) continue;
    if (bestRate == 0 || kRates[code - 1] < bestRate) {
      best = FrameTiming{code, static_cast<int>(m)};
      bestRate = kRates[code - 1];
    }
  }
  // bestRate doubles as the found flag, since best already holds usable defaults.
  if (bestRate != 0) return best;
  // The nearest time a frame, by ratio.
  double bestError = 0;
  for (int code = 1; code <= 8; ++code) {
    const double multiple = kRates[code - 1] / frameRate;
    for (double m : {std::floor(multiple), std::ceil(multiple)}) {
      // Rates above the picture rate floor to 0: 60 / 100 gives 0.6.
      if (m < 1) m = 1;
      if (m > kMostPicturesPerFrame) m = kMostPicturesPerFrame;
      const double ratio = m * frameRate / kRates[code - 1];  // time shown over time asked for
      // The logarithm weighs twice as long and half as long equally.
      const double error = std::fabs(std::log(ratio));
      // bestError starts at 0, so the first candidate needs the bestRate test to get in.
      if (bestRate == 0 || error < bestError ||
          (error == bestError && kRates[code - 1] < bestRate)) {
        best = FrameTiming{code, static_cast<int>(m)};
        bestRate = kRates[code - 1];
        bestError = error;
      }
    }
  }
  return best;
}

}  // namespace reelcast
