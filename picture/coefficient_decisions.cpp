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

// floor(n / d) for 0 <= n < 2^20 and 1 <= d <= 2^16 by a product: with
// r = ceil(2^40 / d), n r / 2^40 exceeds n / d by less than n / 2^40 < 1 / d,
// too little to reach the next integer.
class Divider {
 public:
  explicit Divider(int d) : reciprocal_(((std::uint64_t{1} << 40) + d - 1) / d) {}
  int Divide(int n) const { return static_cast<int>((n * reciprocal_) >> 40); }

 private:
  std::uint64_t reciprocal_;
};

// The level magnitude of |c| = magnitude at zigzag position i by the rule's
// rounding offset, at most kMaxLevel; interStep divides by a non-intra
// block's step (32 qscale in sixteenths).
int OffsetLevel(int magnitude, int i, int qscale, int intra, const CoefficientRule& rule,
                const Divider& interStep) {
  int level;
  if (intra != 0) {
    // Steps of q / 8: floor(8 |c| / q + offset / 16).
    const int q = qscale * dsp::IntraMatrixOf(intra)[dsp::kZigzag[i]];
    level = (128 * magnitude + q * rule.intraOffset) / (16 * q);
  } else {
    // Steps of 2 qscale: floor(|c| / (2 qscale) + offset / 16).
    const int numerator = 16 * magnitude + 2 * qscale * rule.interOffset;
    level = numerator > 0 ? interStep.Divide(numerator) : 0;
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
  alignas(16) std::int16_t smallest[3][32][64];  // [intra][qscale][natural position]
};

// The bits of run-level codes by magnitude 1..kTabled and run 0..63, as
// RunLevelBits counts them (the first code of a non-intra block apart), and
// the fewest bits a code of each magnitude takes at any run (that first
// code included). Past kTabled every code is an escape, whatever its run.
constexpr int kTabled = 40;
struct CodeBits {
  std::uint8_t bits[kTabled + 1][64];
  std::uint8_t fewest[kTabled + 1];
};

const CodeBits& Bits() {
  static const CodeBits table = [] {
    CodeBits t{};
    for (int m = 1; m <= kTabled; ++m) {
      int fewest = RunLevelBits(0, m, true);
      for (int run = 0; run < 64; ++run) {
        const int bits = RunLevelBits(run, m, false);
        t.bits[m][run] = static_cast<std::uint8_t>(bits);
        fewest = std::min(fewest, bits);
      }
      t.fewest[m] = static_cast<std::uint8_t>(fewest);
    }
    return t;
  }();
  return table;
}

// One level a candidate may take in the search: its bits by run (a row of
// the table, or the escape's for every run), and its gain.
struct LevelOption {
  const std::uint8_t* bitsByRun = nullptr;  // null: escaped at every run
  int escapeBits = 0;
  int magnitude = 0;
  double gain = 0;
};

LevelOption OptionOf(const CodeBits& table, int level, std::int64_t gain) {
  const int magnitude = std::abs(level);
  if (magnitude > kTabled) {
    return {nullptr, RunLevelBits(0, magnitude, false), magnitude, static_cast<double>(gain)};
  }
  return {table.bits[magnitude], 0, magnitude, static_cast<double>(gain)};
}

int FewestBitsOf(const CodeBits& table, const LevelOption& option) {
  return option.bitsByRun == nullptr ? option.escapeBits : table.fewest[option.magnitude];
}

// A level's bits at run, from the table but for the first code of a
// non-intra block.
int CodeBitsOf(const CodeBits& table, int run, int magnitude, bool firstOfNonIntra) {
  if (firstOfNonIntra || magnitude > kTabled) return RunLevelBits(run, magnitude, firstOfNonIntra);
  return table.bits[magnitude][run];
}

// The option's bits at run, the first code of a non-intra block counted as
// such.
int BitsAt(const LevelOption& option, int run, bool firstOfNonIntra) {
  if (option.bitsByRun == nullptr) return option.escapeBits;
  if (firstOfNonIntra) return RunLevelBits(run, option.magnitude, true);
  return option.bitsByRun[run];
}

// How many of the candidates before one the search tries as the level
// coded before it: leaving out more than that many candidates between two
// kept levels is not tried (a tail left out, or all before the first kept
// level, are).
constexpr int kWindow = 8;

const NonzeroBounds& Bounds() {
  static const NonzeroBounds bounds = [] {
    NonzeroBounds b{};
    for (int intra = 0; intra <= dsp::kWriterIntra; ++intra) {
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

int DecodedCoefficient(int level, int i, int qscale, int intra) {
  return dsp::DecodedLevel(level, i, qscale, intra);
}

std::int64_t ZeroBlockDistortion(const Block& coefficients) {
  // At most 64 x 2048^2: 32 bits hold the sum (and the compiler forms it
  // with multiply-adds of pairs).
  std::int32_t sum = 0;
  for (int k = 0; k < 64; ++k) sum += std::int32_t{coefficients.data()[k]} * coefficients.data()[k];
  return sum;
}

namespace {

// The least cost of the positions up to candidate n's with n's level the
// last one coded so far (the bits weighed, less the gains), from the costs
// of the candidates before it: *from the one coded before (-1: none) and
// *pick which of n's levels. Of equal costs the earliest predecessor and
// then the first level win. A predecessor whose cost, less n's larger gain,
// plus n's fewest bits at any run already passes the best found is not
// tried: floating-point subtraction, product and sum are monotonic, so none
// of its totals could be smaller or equal.
template <bool kIntra>
double CheapestWay(const CodeBits& table, const Candidates* candidates, const double* cost, int n,
                   int start, double lambda, int* from, int* pick) {
  const Candidates& k = candidates[n];
  LevelOption option[2] = {OptionOf(table, k.level[0], k.gain[0]), {}};
  int fewest = FewestBitsOf(table, option[0]);
  double largestGain = option[0].gain;
  if (k.count > 1) {
    option[1] = OptionOf(table, k.level[1], k.gain[1]);
    fewest = std::min(fewest, FewestBitsOf(table, option[1]));
    largestGain = std::max(largestGain, option[1].gain);
  }
  const double fewestCost = lambda * fewest;
  double best = 0;
  int bestFrom = -1;
  int bestPick = 0;
  bool found = false;
  const auto weigh = [&](int m) {
    const int previous = m < 0 ? start - 1 : candidates[m].position;
    const double before = m < 0 ? 0.0 : cost[m];
    if (found && (before - largestGain) + fewestCost > best) return;
    const int run = k.position - previous - 1;
    for (int j = 0; j < k.count; ++j) {
      const int bits = BitsAt(option[j], run, !kIntra && m < 0);
      const double total = before - option[j].gain + lambda * bits;
      if (!found || total < best || (total == best && m < bestFrom)) {
        found = true;
        best = total;
        bestFrom = m;
        bestPick = j;
      }
    }
  };
  // The candidate just before n (most often the cheapest way, which
  // lets the others be passed over), then the start and the last kWindow
  // candidates before n, nearest first.
  const int first = n - kWindow > 0 ? n - kWindow : 0;
  if (n > 0) {
    weigh(n - 1);
    // The others all passed over at once where the least of their costs
    // (the start's is 0) is.
    double least = 0.0;
    for (int m = first; m <= n - 2; ++m) least = std::min(least, cost[m]);
    if ((least - largestGain) + fewestCost > best) {
      *from = bestFrom;
      *pick = bestPick;
      return best;
    }
  }
  weigh(-1);
  for (int m = n - 2; m >= first; --m) weigh(m);
  *from = bestFrom;
  *pick = bestPick;
  return best;
}

template <bool kIntra>
BlockRd Decide(const dsp::Table& dsp, const Block& coefficients, ZigBlock* levels, int qscale,
               int intraMatrix, double lambda, const CoefficientRule& rule) {
  const int intraFlag = kIntra ? intraMatrix : 0;
  const int start = kIntra ? 1 : 0;
  *levels = ZigBlock{};
  BlockRd result;
  const std::int16_t* c = coefficients.data();
  if (kIntra) {
    const int level = DcLevel(c[0]);
    (*levels)[0] = static_cast<std::int16_t>(level);
    result.distortion = Square(c[0] - dsp::DecodedLevel(level, 0, qscale, intraFlag));
  }
  // The error of every coefficient left out; each level kept takes its
  // gain off.
  std::int64_t energy = ZeroBlockDistortion(coefficients);
  if (kIntra) energy -= Square(c[0]);

  Candidates candidates[64];
  int count = 0;
  const Divider interStep(32 * qscale);
  const int evenScale = (qscale & 1) == 0 ? 1 : 0;
  const std::int32_t* zigzagMatrix = kIntra ? dsp::ZigzagMatrixOf(intraFlag) : nullptr;
  // The positions to try, in zigzag order: under the search by rate those
  // not nearest to zero, otherwise all.
  std::uint64_t positions = ~std::uint64_t{0} << start;
  if (rule.byRate) {
    const std::uint64_t natural =
        dsp.aboveBound(c, Bounds().smallest[intraFlag][qscale]) & (~std::uint64_t{0} << start);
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
    const int decodedLimit = negative != 0 ? 2048 : 2047;
    const int intraStep = kIntra ? 2 * qscale * zigzagMatrix[i] : 0;
    const int roundingOfSign = negative != 0 ? 15 : 0;
    auto gainOf = [&](int m) {
      if constexpr (kIntra) {
        // An intra AC level decodes to m times the position's step in
        // sixteenths, rounded down (up in magnitude for a negative level,
        // as the shift rounds it), odd values kept and even ones moved a
        // step toward zero, clamped.
        int decoded = (m * intraStep + roundingOfSign) >> 4;
        if ((decoded & 1) == 0) --decoded;
        return energyHere - Square(magnitude - std::min(decoded, decodedLimit));
      } else {
        // A non-intra level of either sign decodes to (2m + 1) qscale in
        // magnitude, made odd, clamped to what a coefficient holds.
        const int decoded = std::min((2 * m + 1) * qscale - evenScale, decodedLimit);
        return energyHere - Square(magnitude - decoded);
      }
    };
    const int offsetLevel = OffsetLevel(magnitude, i, qscale, intraFlag, rule, interStep);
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
    std::int64_t gains[3] = {0, 0, 0};  // of offsetLevel - 1 .. offsetLevel + 1
    for (int m = offsetLevel - 1; m <= offsetLevel + 1; ++m) {
      if (m < 1 || m > kMaxLevel) continue;
      const std::int64_t g = gainOf(m);
      gains[m - offsetLevel + 1] = g;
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
      const int below = nearest - 1;
      k.level[1] = sign * below;
      k.gain[1] = below >= offsetLevel - 1 ? gains[below - offsetLevel + 1] : gainOf(below);
    }
  }

  // The levels kept: every offset level, or the cheapest path by rate.
  const CodeBits& codeBits = Bits();
  int kept[64];
  int choice[64];
  int length = 0;
  if (!rule.byRate) {
    for (int n = 0; n < count; ++n) {
      kept[length] = n;
      choice[length++] = 0;
    }
  } else if (count > 0) {
    // cost[n]: the least cost of the positions up to candidate n's with n's
    // level the last one coded so far; the path's start is before any
    // level.
    double cost[64];
    int from[64];
    int pick[64];
    for (int n = 0; n < count; ++n) {
      cost[n] = CheapestWay<kIntra>(codeBits, candidates, cost, n, start, lambda, &from[n],
                                    &pick[n]);
    }
    // The end: after the last level kept the end of block follows; a
    // non-intra block with none is not coded (no end of block either).
    int last = -1;
    double best = kIntra ? lambda * kEndOfBlockBits : 0.0;
    for (int n = 0; n < count; ++n) {
      const double total = cost[n] + lambda * kEndOfBlockBits;
      if (total < best) {
        best = total;
        last = n;
      }
    }
    int path[64];  // last first
    for (int n = last; n >= 0; n = from[n]) path[length++] = n;
    for (int p = 0; p < length; ++p) {
      kept[p] = path[length - 1 - p];
      choice[p] = pick[kept[p]];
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
    result.bits += CodeBitsOf(codeBits, k.position - previous - 1, std::abs(k.level[j]),
                              !kIntra && p == 0);
    previous = k.position;
  }
  if (kIntra || length > 0) result.bits += kEndOfBlockBits;
  return result;
}

}  // namespace

int LevelBits(const dsp::Table& dsp, const ZigBlock& levels, bool intra) {
  const int start = intra ? 1 : 0;
  std::uint64_t nonzero = dsp.nonzero(levels.v) & (~std::uint64_t{0} << start);
  if (!intra && nonzero == 0) return 0;
  const CodeBits& table = Bits();
  int bits = kEndOfBlockBits;
  int previous = start - 1;
  if (!intra) {
    // The first code of a non-intra block, which has a shorter +-1.
    const int i = std::countr_zero(nonzero);
    nonzero &= nonzero - 1;
    bits += RunLevelBits(i, std::abs(levels.v[i]), true);
    previous = i;
  }
  for (; nonzero != 0; nonzero &= nonzero - 1) {
    const int i = std::countr_zero(nonzero);
    bits += CodeBitsOf(table, i - previous - 1, std::abs(levels.v[i]), false);
    previous = i;
  }
  return bits;
}

BlockRd DecideCoefficients(const dsp::Table& dsp, const Block& coefficients, ZigBlock* levels,
                           int qscale, int intraMatrix, double lambda, const CoefficientRule& rule) {
  return intraMatrix != 0
             ? Decide<true>(dsp, coefficients, levels, qscale, intraMatrix, lambda, rule)
             : Decide<false>(dsp, coefficients, levels, qscale, 0, lambda, rule);
}

}  // namespace reelcast
