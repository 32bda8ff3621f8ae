#include "picture/coefficient_decisions.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>

#include "bitstream/coefficients.h"
#include "dsp/decoded_level.h"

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
    const int q = qscale * dsp::kIntraMatrix[dsp::kZigzag[i]];
    level = (128 * magnitude + q * rule.intraOffset) / (16 * q);
  } else {
    // Steps of 2 qscale: floor(|c| / (2 qscale) + offset / 16).
    const int numerator = 16 * magnitude + 2 * qscale * rule.interOffset;
    level = numerator > 0 ? numerator / (32 * qscale) : 0;
  }
  return level < kMaxLevel ? level : kMaxLevel;
}

// What the search keeps for one position: its gain, the error saved
// against leaving it out, for up to two nonzero levels to try.
struct Candidates {
  int position;
  int count;
  int level[2];          // signed
  std::int64_t gain[2];  // c^2 minus the squared error of the level decoded
};

// The smallest magnitude a nonzero level of either sign decodes to, at
// each natural position, of every scale, intra and not: a coefficient of
// at most half of it is no farther from zero than from any level, and the
// search leaves it out untried.
struct NonzeroBounds {
  alignas(16) std::int16_t smallest[2][32][64];  // [intra][qscale][natural position]
};

// The bits of run-level codes by run 0..63 and magnitude 1..kTabled, as
// RunLevelBits counts them (the first code of a non-intra block apart).
constexpr int kTabled = 40;
struct CodeBits {
  std::uint8_t bits[64][kTabled + 1];
};

const CodeBits& Bits() {
  static const CodeBits table = [] {
    CodeBits t{};
    for (int run = 0; run < 64; ++run) {
      for (int m = 1; m <= kTabled; ++m) {
        t.bits[run][m] = static_cast<std::uint8_t>(RunLevelBits(run, m, false));
      }
    }
    return t;
  }();
  return table;
}

// A level's bits: from the table but for the first code of a non-intra
// block and magnitudes past it.
int CodeBitsOf(const CodeBits& table, int run, int magnitude, bool firstOfNonIntra) {
  if (firstOfNonIntra || magnitude > kTabled) return RunLevelBits(run, magnitude, firstOfNonIntra);
  return table.bits[run][magnitude];
}

// How many of the candidates before one the search tries as the level
// coded before it: leaving out more than that many candidates between two
// kept levels is not tried (a tail left out, or all before the first kept
// level, are).
constexpr int kWindow = 8;

const NonzeroBounds& Bounds() {
  static const NonzeroBounds bounds = [] {
    NonzeroBounds b{};
    for (int intra = 0; intra < 2; ++intra) {
      for (int qscale = 1; qscale < 32; ++qscale) {
        for (int i = 0; i < 64; ++i) {
          const int up = std::abs(dsp::DecodedLevel(1, i, qscale, intra));
          const int down = std::abs(dsp::DecodedLevel(-1, i, qscale, intra));
          b.smallest[intra][qscale][dsp::kZigzag[i]] =
              static_cast<std::int16_t>(std::min(up, down));
        }
      }
    }
    return b;
  }();
  return bounds;
}

// The zigzag position of each natural one.
const std::array<std::uint8_t, 64>& ZigzagOf() {
  static const std::array<std::uint8_t, 64> table = [] {
    std::array<std::uint8_t, 64> t{};
    for (int i = 0; i < 64; ++i)
      t[static_cast<std::size_t>(dsp::kZigzag[i])] = static_cast<std::uint8_t>(i);
    return t;
  }();
  return table;
}

}  // namespace

CoefficientRule WriterCoefficientRule() { return CoefficientRule{8, 0, true}; }

int DecodedCoefficient(int level, int i, int qscale, bool intra) {
  return dsp::DecodedLevel(level, i, qscale, intra ? 1 : 0);
}

std::int64_t ZeroBlockDistortion(const Block& coefficients) {
  // At most 64 x 2048^2: 32 bits hold the sum (and the compiler forms it
  // with multiply-adds of pairs).
  std::int32_t sum = 0;
  for (int k = 0; k < 64; ++k) sum += std::int32_t{coefficients.data()[k]} * coefficients.data()[k];
  return sum;
}

BlockRd DecideCoefficients(const dsp::Table& dsp, const Block& coefficients, ZigBlock* levels,
                           int qscale, bool intra, double lambda, const CoefficientRule& rule) {
  const int start = intra ? 1 : 0;
  *levels = ZigBlock{};
  BlockRd result;
  const std::int16_t* c = coefficients.data();
  if (intra) {
    const int level = DcLevel(c[0]);
    (*levels)[0] = static_cast<std::int16_t>(level);
    result.distortion = Square(c[0] - DecodedCoefficient(level, 0, qscale, true));
  }
  // The error of every coefficient left out; each level kept takes its
  // gain off.
  std::int64_t energy = ZeroBlockDistortion(coefficients);
  if (intra) energy -= Square(c[0]);

  Candidates candidates[64];
  int count = 0;
  // The positions to try, in zigzag order: under the search by rate those
  // not nearest to zero, otherwise all.
  std::uint64_t positions = ~std::uint64_t{0} << start;
  if (rule.byRate) {
    const std::uint64_t natural =
        dsp.aboveBound(c, Bounds().smallest[intra ? 1 : 0][qscale]) & (~std::uint64_t{0} << start);
    const std::array<std::uint8_t, 64>& zigzagOf = ZigzagOf();
    positions = 0;
    for (std::uint64_t m = natural; m != 0; m &= m - 1) {
      positions |= std::uint64_t{1} << zigzagOf[static_cast<std::size_t>(std::countr_zero(m))];
    }
  }
  for (; positions != 0; positions &= positions - 1) {
    const int i = std::countr_zero(positions);
    const int value = c[dsp::kZigzag[i]];
    const int negative = value < 0 ? 1 : 0;
    const int magnitude = std::abs(value);
    const int sign = negative != 0 ? -1 : 1;
    const std::int64_t energyHere = Square(value);
    auto gainOf = [&](int m) {
      return energyHere - Square(value - DecodedCoefficient(sign * m, i, qscale, intra));
    };
    const int offsetLevel = OffsetLevel(magnitude, i, qscale, intra, rule);
    if (!rule.byRate) {
      if (offsetLevel != 0) {
        candidates[count++] = {i, 1, {sign * offsetLevel, 0}, {gainOf(offsetLevel), 0}};
      }
      continue;
    }
    // The nearest level (by its decoded value) among the offset level and
    // its neighbours, and the one below it.
    int nearest = 0;
    std::int64_t nearestGain = 0;
    for (int m = offsetLevel - 1; m <= offsetLevel + 1; ++m) {
      if (m < 1 || m > kMaxLevel) continue;
      const std::int64_t g = gainOf(m);
      if (g > nearestGain) {
        nearest = m;
        nearestGain = g;
      }
    }
    if (nearest == 0) continue;
    Candidates& k = candidates[count++];
    k.position = i;
    k.count = nearest > 1 ? 2 : 1;
    k.level[0] = sign * nearest;
    k.gain[0] = nearestGain;
    if (nearest > 1) {
      k.level[1] = sign * (nearest - 1);
      k.gain[1] = gainOf(nearest - 1);
    }
  }

  // The levels kept: every offset level, or the cheapest path by rate.
  int kept[64];
  int choice[64];
  int length = 0;
  if (!rule.byRate) {
    for (int n = 0; n < count; ++n) {
      kept[length] = n;
      choice[length++] = 0;
    }
  } else if (count > 0) {
    // cost[n]: the least cost (bits weighed, less the gains) of the
    // positions up to candidate n's with n's level the last one coded so
    // far; node -1 is the path's start, before any level.
    const CodeBits& codeBits = Bits();
    double cost[64];
    int from[64];
    int pick[64];
    for (int n = 0; n < count; ++n) {
      const Candidates& k = candidates[n];
      double best = 0;
      int bestFrom = -1;
      int bestPick = 0;
      bool found = false;
      // The start (m = -1), then the last kWindow candidates before n.
      const int first = n - kWindow > 0 ? n - kWindow : 0;
      for (int m = -1; m < n; m = m < 0 ? first : m + 1) {
        const int previous = m < 0 ? start - 1 : candidates[m].position;
        const double before = m < 0 ? 0.0 : cost[m];
        const int run = k.position - previous - 1;
        for (int j = 0; j < k.count; ++j) {
          const int bits = CodeBitsOf(codeBits, run, std::abs(k.level[j]), !intra && m < 0);
          const double total = before - static_cast<double>(k.gain[j]) + lambda * bits;
          if (!found || total < best) {
            found = true;
            best = total;
            bestFrom = m;
            bestPick = j;
          }
        }
      }
      cost[n] = best;
      from[n] = bestFrom;
      pick[n] = bestPick;
    }
    // The end: after the last level kept the end of block follows; a
    // non-intra block with none is not coded (no end of block either).
    int last = -1;
    double best = intra ? lambda * kEndOfBlockBits : 0.0;
    for (int n = 0; n < count; ++n) {
      const double total = cost[n] + lambda * kEndOfBlockBits;
      if (total < best) {
        best = total;
        last = n;
      }
    }
    for (int n = last; n >= 0; n = from[n]) ++length;
    int at = length;
    for (int n = last; n >= 0; n = from[n]) {
      --at;
      kept[at] = n;
      choice[at] = pick[n];
    }
  }

  // The levels, and their error and bits counted exactly.
  result.distortion += energy;
  int previous = start - 1;
  for (int p = 0; p < length; ++p) {
    const Candidates& k = candidates[kept[p]];
    const int j = choice[p];
    (*levels)[k.position] = static_cast<std::int16_t>(k.level[j]);
    result.distortion -= k.gain[j];
    result.bits += RunLevelBits(k.position - previous - 1, std::abs(k.level[j]), !intra && p == 0);
    previous = k.position;
  }
  if (intra || length > 0) result.bits += kEndOfBlockBits;
  return result;
}

}  // namespace reelcast
