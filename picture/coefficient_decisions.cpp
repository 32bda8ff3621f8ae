#include "picture/coefficient_decisions.h"

#include <cstdlib>

#include "bitstream/coefficients.h"
#include "dsp/dsp.h"

namespace reelcast {

namespace {

constexpr int kMaxLevel = 255;

std::int64_t Square(std::int64_t v) { return v * v; }

// The classic DC level: divisor 8, halves away from zero.
int DcLevel(int dc) { return dc >= 0 ? (dc + 4) / 8 : -((4 - dc) / 8); }

// The level magnitude of |c| = magnitude at zigzag position i by the rule's
// rounding offset, at most kMaxLevel.
int OffsetLevel(int magnitude, int i, int qscale, bool intra, const CoefficientRule& rule) {
  int level;
  if (intra) {
    // Steps of q / 8: floor(8 |c| / q + offset / 16).
    const int q = qscale * qtable[ZAG[i]];
    level = (128 * magnitude + q * rule.intraOffset) / (16 * q);
  } else {
    // Steps of 2 qscale: floor(|c| / (2 qscale) + offset / 16).
    const int numerator = 16 * magnitude + 2 * qscale * rule.interOffset;
    level = numerator > 0 ? numerator / (32 * qscale) : 0;
  }
  return level < kMaxLevel ? level : kMaxLevel;
}

// What the search keeps for one position: the energy of its coefficient
// (the error when it is dropped) and up to two nonzero levels to try.
struct Candidates {
  int position;
  int count;
  int level[2];             // signed
  std::int64_t error[2];    // squared error of each level once decoded
};

}  // namespace

CoefficientRule WriterCoefficientRule() { return CoefficientRule{8, 0, true}; }

int DecodedCoefficient(int level, int i, int qscale, bool intra) {
  return dsp::DecodedLevel(level, i, qscale, intra ? 1 : 0);
}

std::int64_t ZeroBlockDistortion(const Block& coefficients) {
  std::int64_t sum = 0;
  for (int k = 0; k < 64; ++k) sum += Square(coefficients.data()[k]);
  return sum;
}

BlockRd DecideCoefficients(const Block& coefficients, ZigBlock* levels, int qscale, bool intra,
                           double lambda, const CoefficientRule& rule) {
  const int start = intra ? 1 : 0;
  *levels = ZigBlock{};
  BlockRd result;
  if (intra) {
    const int dc = coefficients.data()[0];
    const int level = DcLevel(dc);
    (*levels)[0] = static_cast<std::int16_t>(level);
    result.distortion = Square(dc - DecodedCoefficient(level, 0, qscale, true));
  }

  // zeroEnergy[k]: the energy of positions start..k-1 (all dropped).
  std::int64_t zeroEnergy[65];
  Candidates candidates[64];
  int count = 0;
  zeroEnergy[start] = 0;
  for (int i = start; i < 64; ++i) {
    const int c = coefficients.data()[ZAG[i]];
    const int magnitude = std::abs(c);
    zeroEnergy[i + 1] = zeroEnergy[i] + Square(c);
    const int offsetLevel = OffsetLevel(magnitude, i, qscale, intra, rule);
    const int sign = c < 0 ? -1 : 1;
    auto errorOf = [&](int m) { return Square(c - DecodedCoefficient(sign * m, i, qscale, intra)); };
    if (!rule.byRate) {
      if (offsetLevel != 0) {
        candidates[count++] = {i, 1, {sign * offsetLevel, 0}, {errorOf(offsetLevel), 0}};
      }
      continue;
    }
    // The nearest level (by its decoded value) among the offset level and
    // its neighbours, and the one below it.
    int nearest = 0;
    std::int64_t nearestError = Square(c);
    for (int m = offsetLevel - 1; m <= offsetLevel + 1; ++m) {
      if (m < 1 || m > kMaxLevel) continue;
      const std::int64_t e = errorOf(m);
      if (e < nearestError) {
        nearest = m;
        nearestError = e;
      }
    }
    if (nearest == 0) continue;
    Candidates& k = candidates[count++];
    k.position = i;
    k.count = nearest > 1 ? 2 : 1;
    k.level[0] = sign * nearest;
    k.error[0] = nearestError;
    if (nearest > 1) {
      k.level[1] = sign * (nearest - 1);
      k.error[1] = errorOf(nearest - 1);
    }
  }
  const std::int64_t allDropped = zeroEnergy[64];

  if (!rule.byRate) {
    // Every offset level kept.
    int previous = start - 1;
    for (int n = 0; n < count; ++n) {
      const Candidates& k = candidates[n];
      (*levels)[k.position] = static_cast<std::int16_t>(k.level[0]);
      result.distortion += zeroEnergy[k.position] - zeroEnergy[previous + 1] + k.error[0];
      result.bits += RunLevelBits(k.position - previous - 1, std::abs(k.level[0]),
                                  !intra && n == 0);
      previous = k.position;
    }
    result.distortion += allDropped - zeroEnergy[previous + 1];
    if (intra || count > 0) result.bits += kEndOfBlockBits;
    return result;
  }

  // Shortest path over the candidates: cost[n] is the least cost of the
  // positions up to candidate n's with n's coefficient the last one coded
  // so far; the path's start (no coefficient yet) is node -1.
  double cost[64];
  int from[64];
  int choice[64];
  for (int n = 0; n < count; ++n) {
    const Candidates& k = candidates[n];
    double best = 0;
    int bestFrom = -1;
    int bestChoice = 0;
    bool found = false;
    for (int m = -1; m < n; ++m) {
      const int previous = m < 0 ? start - 1 : candidates[m].position;
      const double before = (m < 0 ? 0.0 : cost[m]) +
                            static_cast<double>(zeroEnergy[k.position] - zeroEnergy[previous + 1]);
      const int run = k.position - previous - 1;
      for (int j = 0; j < k.count; ++j) {
        const int bits = RunLevelBits(run, std::abs(k.level[j]), !intra && m < 0);
        const double total = before + static_cast<double>(k.error[j]) + lambda * bits;
        if (!found || total < best) {
          found = true;
          best = total;
          bestFrom = m;
          bestChoice = j;
        }
      }
    }
    cost[n] = best;
    from[n] = bestFrom;
    choice[n] = bestChoice;
  }
  // The end: after the last coded coefficient every other one is dropped
  // and the end of block follows; a non-intra block with none is not coded.
  int last = -1;
  double best = static_cast<double>(allDropped) + (intra ? lambda * kEndOfBlockBits : 0.0);
  for (int n = 0; n < count; ++n) {
    const double total = cost[n] +
                         static_cast<double>(allDropped - zeroEnergy[candidates[n].position + 1]) +
                         lambda * kEndOfBlockBits;
    if (total < best) {
      best = total;
      last = n;
    }
  }
  // Back along the path: levels, then distortion and bits counted exactly.
  int path[64];
  int length = 0;
  for (int n = last; n >= 0; n = from[n]) path[length++] = n;
  int previous = start - 1;
  for (int p = length - 1; p >= 0; --p) {
    const Candidates& k = candidates[path[p]];
    const int j = choice[path[p]];
    (*levels)[k.position] = static_cast<std::int16_t>(k.level[j]);
    result.distortion += zeroEnergy[k.position] - zeroEnergy[previous + 1] + k.error[j];
    result.bits += RunLevelBits(k.position - previous - 1, std::abs(k.level[j]),
                                !intra && p == length - 1);
    previous = k.position;
  }
  result.distortion += allDropped - zeroEnergy[previous + 1];
  if (intra || length > 0) result.bits += kEndOfBlockBits;
  return result;
}

}  // namespace reelcast
