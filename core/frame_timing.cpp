#include "core/frame_timing.h"

#include <cmath>
#include <cstdlib>
#include <numeric>

namespace reelcast {

namespace {

constexpr double kRates[8] = {24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
constexpr std::int64_t kRateNumerators[8] = {24000, 24, 25, 30000, 30, 50, 60000, 60};
constexpr std::int64_t kRateDenominators[8] = {1001, 1, 1, 1001, 1, 1, 1001, 1};
constexpr int kTimeCodeRates[8] = {24, 24, 25, 30, 30, 50, 60, 60};
// 23.98 for 24000 / 1001 is 0.017% off, 24 is 0.1% off.
constexpr double kNtscTolerance = 2e-4;
// A rate within a millionth of the fraction taken for it is that rate
// (3.6 ms an hour, less than a tick of the system clock a minute).
constexpr double kSameRate = 1e-6;
constexpr std::int64_t kLargestDenominator = 10000;

struct Fraction {
  std::int64_t numerator;
  std::int64_t denominator;
};

// The fraction nearest x with a denominator up to kLargestDenominator (the
// last convergent of its continued fraction within that bound).
Fraction NearestFraction(double x) {
  std::int64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
  double rest = x;
  for (int step = 0; step < 40; ++step) {
    const double whole = std::floor(rest);
    const std::int64_t a = static_cast<std::int64_t>(whole);
    const std::int64_t h2 = a * h1 + h0;
    const std::int64_t k2 = a * k1 + k0;
    if (k2 > kLargestDenominator) break;
    h0 = h1, h1 = h2, k0 = k1, k1 = k2;
    const double fractional = rest - whole;
    if (fractional < 1e-12 || std::fabs(static_cast<double>(h1) / static_cast<double>(k1) - x) <= 1e-12 * x) break;
    rest = 1 / fractional;
  }
  if (k1 == 0) return {static_cast<std::int64_t>(std::llround(x)), 1};
  return {h1, k1};
}

FrameTiming Timing(int code, std::int64_t numerator, std::int64_t denominator) {
  const std::int64_t g = std::gcd(numerator, denominator);
  FrameTiming t;
  t.pictureRateCode = code;
  t.picturesNumerator = numerator / g;
  t.picturesDenominator = denominator / g;
  t.heldRate = kRates[code - 1] * static_cast<double>(t.picturesDenominator) /
               static_cast<double>(t.picturesNumerator);
  return t;
}

// How far the frames lie from their times at most with p / q pictures a
// frame (q in lowest terms), in seconds at `rate` pictures a second: half
// a picture when q is even, (q - 1) / 2q of one when it is odd.
double WorstOffset(std::int64_t q, double rate) {
  const double pictures = q % 2 == 0 ? 0.5 : static_cast<double>(q - 1) / (2.0 * static_cast<double>(q));
  return pictures / rate;
}

}  // namespace

PictureRate PictureRateOf(int code) {
  return {kRateNumerators[code - 1], kRateDenominators[code - 1]};
}

int TimeCodeRateOf(int code) { return kTimeCodeRates[code - 1]; }

std::int64_t FrameTiming::FirstPicture(std::int64_t frame) const {
  return (2 * frame * picturesNumerator + picturesDenominator) / (2 * picturesDenominator);
}

std::int64_t FrameTiming::FrameOf(std::int64_t picture) const {
  // The last k with FirstPicture(k) <= picture: 2kP + Q < 2Q(picture + 1).
  return (picturesDenominator * (2 * picture + 1) - 1) / (2 * picturesNumerator);
}

FrameTiming TimingForRate(double frameRate) {
  // A whole multiple: the lowest picture rate that is one.
  for (int code = 1; code <= 8; ++code) {
    const double m = std::round(kRates[code - 1] / frameRate);
    if (m < 1 || m > kMostPicturesPerFrame) continue;
    const double tolerance = kRateDenominators[code - 1] == 1 ? kSameRate : kNtscTolerance;
    if (std::fabs(frameRate * m - kRates[code - 1]) > tolerance * kRates[code - 1]) continue;
    return Timing(code, static_cast<std::int64_t>(m), 1);
  }
  if (frameRate > kHighestFrameRate) {
    FrameTiming t = Timing(8, 1, 1);
    t.approximated = true;
    return t;
  }
  if (kRates[0] / frameRate > kMostPicturesPerFrame) {
    // The longest time a frame: the lowest rate's most pictures.
    FrameTiming t = Timing(1, kMostPicturesPerFrame, 1);
    t.approximated = true;
    return t;
  }
  // Alternating counts: frameRate as a fraction a / b, so R / r =
  // (N * b) / (D * a); the rate that keeps the frames nearest their times
  // (ties: the simpler alternation, then the lower rate).
  const Fraction r = NearestFraction(frameRate);
  FrameTiming best;
  double bestOffset = 0;
  bool found = false;
  for (int code = 1; code <= 8; ++code) {
    if (kRates[code - 1] < frameRate) continue;
    std::int64_t p = kRateNumerators[code - 1] * r.denominator;
    std::int64_t q = kRateDenominators[code - 1] * r.numerator;
    const std::int64_t g = std::gcd(p, q);
    p /= g;
    q /= g;
    if (static_cast<double>(p) / static_cast<double>(q) > kMostPicturesPerFrame) continue;
    const double offset = WorstOffset(q, kRates[code - 1]);
    const bool better = !found || offset < bestOffset * (1 - 1e-9) ||
                        (offset <= bestOffset * (1 + 1e-9) && q < best.picturesDenominator);
    if (better) {
      best = Timing(code, p, q);
      bestOffset = offset;
      found = true;
    }
  }
  best.approximated = std::fabs(best.heldRate - frameRate) > kSameRate * frameRate;
  return best;
}

}  // namespace reelcast
