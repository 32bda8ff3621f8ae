// The writer's choice of a block's levels by rate and distortion: the bits
// and errors it reports against what the writer writes and the decoder
// decodes, the search against every choice tried one by one, and the
// rounding offsets against the classic quantizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "bitstream/bitio.h"
#include "bitstream/coefficients.h"
#include "dsp/dsp.h"
#include "picture/coefficient_decisions.h"

namespace reelcast {
namespace {

const dsp::Table& Portable() { return *dsp::TableFor(dsp::Level::kPortable); }

// A block like a transform's output: large low frequencies, small high
// ones, most of them near zero.
Block RandomCoefficients(std::mt19937& random, bool intra, int spread) {
  Block b{};
  std::normal_distribution<double> normal(0.0, 1.0);
  for (int v = 0; v < 8; ++v) {
    for (int u = 0; u < 8; ++u) {
      const double scale = spread / (1.0 + 0.7 * (u + v));
      int c = static_cast<int>(normal(random) * scale);
      if (c > 2047) c = 2047;
      if (c < -2048) c = -2048;
      b[v][u] = static_cast<std::int16_t>(c);
    }
  }
  if (intra) b[0][0] = static_cast<std::int16_t>(std::uniform_int_distribution<int>(0, 2040)(random));
  return b;
}

// The bits the writer writes for the levels, and the squared error of the
// decoded block.
int WrittenBits(const ZigBlock& levels, bool intra) {
  std::unique_ptr<BitBuffer> bb = NewBitBuffer();
  if (intra) {
    WriteIntraCoefficients(Portable(), &levels, bb.get());
  } else {
    bool any = false;
    for (int i = 0; i < 64; ++i) any = any || levels[i] != 0;
    if (!any) return 0;
    WriteCoefficients(Portable(), &levels, bb.get());
  }
  return static_cast<int>(bb->totalBits);
}

std::int64_t DecodedError(const Block& coefficients, const ZigBlock& levels, int qscale,
                          bool intra) {
  Block decoded;
  Dequantize(Portable(), &levels, &decoded, qscale, intra ? 1 : 0);
  std::int64_t sum = 0;
  for (int k = 0; k < 64; ++k) {
    const std::int64_t d = coefficients.data()[k] - decoded.data()[k];
    sum += d * d;
  }
  return sum;
}

TEST(CoefficientDecisions, LevelsDecodeAsTheDequantizerDecodesThem) {
  for (int intra = 0; intra <= dsp::kWriterIntra; ++intra) {
    for (int qscale = 1; qscale <= 31; ++qscale) {
      for (int i = 0; i < 64; ++i) {
        for (int level = -255; level <= 255; level += 1) {
          ZigBlock levels{};
          levels[i] = static_cast<std::int16_t>(level);
          Block decoded;
          Dequantize(Portable(), &levels, &decoded, qscale, intra);
          ASSERT_EQ(DecodedCoefficient(level, i, qscale, intra), decoded.data()[dsp::kZigzag[i]])
              << "level " << level << " at " << i << " qscale " << qscale << " intra " << intra;
        }
      }
    }
  }
}

// What a choice reports is what the writer writes and the decoder decodes,
// for the search by rate and for offsets alone, at every scale and at
// lambdas from none to one that drops nearly everything.
TEST(CoefficientDecisions, ReportedBitsAndErrorAreTheWrittenAndDecodedOnes) {
  std::mt19937 random(23);
  const CoefficientRule rules[] = {{8, 0, false}, {6, -4, false}, {8, 0, true}, {5, -6, true}};
  const double lambdas[] = {0.0, 1.0, 30.0, 400.0, 1e6};
  for (int trial = 0; trial < 400; ++trial) {
    const bool intra = trial % 2 == 0;
    const int qscale = 1 + trial % 31;
    const Block coefficients = RandomCoefficients(random, intra, 20 + trial % 7 * 60);
    for (const CoefficientRule& rule : rules) {
      for (double lambda : lambdas) {
        ZigBlock levels;
        const BlockRd rd =
            DecideCoefficients(Portable(), coefficients, &levels, qscale, intra, lambda, rule);
        SCOPED_TRACE(testing::Message() << "trial " << trial << " lambda " << lambda
                                        << " offsets " << rule.intraOffset << "/"
                                        << rule.interOffset << " by rate " << rule.byRate);
        ASSERT_EQ(rd.bits, WrittenBits(levels, intra));
        ASSERT_EQ(rd.distortion, DecodedError(coefficients, levels, qscale, intra));
      }
    }
  }
}

// With the classic offsets and no search the levels are the classic
// quantizer's, bit for bit.
TEST(CoefficientDecisions, ClassicOffsetsGiveTheClassicLevels) {
  std::mt19937 random(5);
  for (int trial = 0; trial < 2000; ++trial) {
    const bool intra = trial % 2 == 0;
    const int qscale = 1 + trial % 31;
    const Block coefficients = RandomCoefficients(random, intra, 10 + trial % 13 * 40);
    ZigBlock chosen, classic;
    DecideCoefficients(Portable(), coefficients, &chosen, qscale, intra, 0.0,
                       CoefficientRule{8, 0, false});
    Quantize(Portable(), &coefficients, &classic, qscale, intra ? 1 : 0);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(chosen[i], classic[i]) << "trial " << trial << " at " << i;
  }
}

// Offsets below the nearest rounding quantize more coefficients to zero and
// never raise a level.
TEST(CoefficientDecisions, SmallerOffsetsOnlyLowerLevels) {
  std::mt19937 random(8);
  for (int trial = 0; trial < 1000; ++trial) {
    const bool intra = trial % 2 == 0;
    const int qscale = 1 + trial % 31;
    const Block coefficients = RandomCoefficients(random, intra, 30 + trial % 9 * 50);
    ZigBlock nearest, biased;
    DecideCoefficients(Portable(), coefficients, &nearest, qscale, intra, 0.0,
                       CoefficientRule{8, 0, false});
    DecideCoefficients(Portable(), coefficients, &biased, qscale, intra, 0.0,
                       CoefficientRule{6, -4, false});
    for (int i = 0; i < 64; ++i) {
      ASSERT_LE(std::abs(biased[i]), std::abs(nearest[i])) << "trial " << trial << " at " << i;
      if (biased[i] != 0) {
        ASSERT_EQ(biased[i] < 0, nearest[i] < 0);
      }
    }
  }
}

// The search's cost is the least of every choice it has: each coefficient
// at its nearest level, one below it, or dropped. Blocks with up to five
// nonzero coefficients are tried in every combination.
TEST(CoefficientDecisions, SearchFindsTheLeastCost) {
  std::mt19937 random(11);
  const double lambdas[] = {0.5, 8.0, 60.0, 300.0};
  for (int trial = 0; trial < 300; ++trial) {
    const bool intra = trial % 3 == 0;
    const int qscale = 1 + trial % 16;
    Block coefficients{};
    if (intra) coefficients[0][0] = 800;
    const int count = 1 + trial % 5;
    for (int n = 0; n < count; ++n) {
      const int natural = std::uniform_int_distribution<int>(intra ? 1 : 0, 63)(random);
      coefficients.data()[natural] = static_cast<std::int16_t>(
          std::uniform_int_distribution<int>(-12 * qscale, 12 * qscale)(random));
    }
    for (double lambda : lambdas) {
      SCOPED_TRACE(testing::Message() << "trial " << trial << " lambda " << lambda);
      ZigBlock levels;
      const BlockRd rd = DecideCoefficients(Portable(), coefficients, &levels, qscale, intra,
                                            lambda, CoefficientRule{8, 0, true});
      // The choices of every nonzero coefficient: nearest, one lower, zero.
      // Nearest by the decoded value, the smaller level on a tie.
      ZigBlock nearest{};
      if (intra) nearest[0] = 100;  // 800 / 8
      std::vector<int> positions;
      for (int i = intra ? 1 : 0; i < 64; ++i) {
        const int c = coefficients.data()[dsp::kZigzag[i]];
        std::int64_t bestError = std::int64_t{c} * c;
        for (int m = 1; m <= 255; ++m) {
          const std::int64_t d = c - DecodedCoefficient(c < 0 ? -m : m, i, qscale, intra);
          if (d * d < bestError) {
            bestError = d * d;
            nearest[i] = static_cast<std::int16_t>(c < 0 ? -m : m);
          }
        }
        if (nearest[i] != 0) positions.push_back(i);
      }
      double best = std::numeric_limits<double>::max();
      int combinations = 1;
      for (std::size_t k = 0; k < positions.size(); ++k) combinations *= 3;
      for (int combination = 0; combination < combinations; ++combination) {
        ZigBlock tried = nearest;
        int rest = combination;
        for (int i : positions) {
          const int step = rest % 3;
          rest /= 3;
          const int m = std::abs(nearest[i]);
          const int sign = nearest[i] < 0 ? -1 : 1;
          tried[i] = static_cast<std::int16_t>(step == 0 ? nearest[i]
                                               : step == 1 ? sign * (m - 1)
                                                           : 0);
        }
        const double cost =
            static_cast<double>(DecodedError(coefficients, tried, qscale, intra)) +
            lambda * WrittenBits(tried, intra);
        if (cost < best) best = cost;
      }
      const double found = static_cast<double>(rd.distortion) + lambda * rd.bits;
      EXPECT_NEAR(found, best, 1e-6 * best + 1e-9);
    }
  }
}

TEST(CoefficientDecisions, DroppingPaysAtALargeLambda) {
  std::mt19937 random(3);
  const Block coefficients = RandomCoefficients(random, false, 60);
  for (int intra = 0; intra < 2; ++intra) {
    ZigBlock levels;
    const BlockRd rd = DecideCoefficients(Portable(), coefficients, &levels, 4, intra != 0, 1e9,
                                          CoefficientRule{8, 0, true});
    for (int i = 1; i < 64; ++i) EXPECT_EQ(levels[i], 0) << i;
    // A non-intra block with nothing left is not coded; an intra block still
    // ends its AC levels.
    EXPECT_EQ(rd.bits, intra != 0 ? kEndOfBlockBits : 0);
    if (intra == 0) {
      EXPECT_EQ(levels[0], 0);
      EXPECT_EQ(rd.distortion, ZeroBlockDistortion(coefficients));
    }
  }
}

TEST(CoefficientDecisions, RunLevelBitsAreTheWrittenCodes) {
  // Every run and magnitude as the only code of a non-intra block, after a
  // first code, and as an intra block's AC level.
  for (int run = 0; run < 63; ++run) {
    for (int magnitude = 1; magnitude <= 255; ++magnitude) {
      for (int sign = -1; sign <= 1; sign += 2) {
        ZigBlock alone{};
        alone[run] = static_cast<std::int16_t>(sign * magnitude);
        ASSERT_EQ(WrittenBits(alone, false), RunLevelBits(run, magnitude, true) + kEndOfBlockBits)
            << run << " " << magnitude;
        ZigBlock second{};
        second[0] = 1;
        second[run + 1] = static_cast<std::int16_t>(sign * magnitude);
        ASSERT_EQ(WrittenBits(second, false),
                  RunLevelBits(0, 1, true) + RunLevelBits(run, magnitude, false) + kEndOfBlockBits);
        ZigBlock intra{};
        intra[run + 1] = static_cast<std::int16_t>(sign * magnitude);
        ASSERT_EQ(WrittenBits(intra, true), RunLevelBits(run, magnitude, false) + kEndOfBlockBits);
      }
    }
  }
}

// The trials' count of a block's bits is what the writer writes: blocks
// with a first +-1 at run 0 and later, escapes on either side of the
// tables' and the 8-bit escape's limits, the longest run, dense and sparse
// random blocks, none at all.
TEST(CoefficientDecisions, LevelBitsAreTheWrittenBits) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> levels;  // zigzag position, level
  };
  const std::vector<Case> cases = {
      {"none", {}},
      {"first +1 at run 0", {{0, 1}, {1, 1}}},
      {"first -1 after a run", {{5, -1}, {6, 2}}},
      {"first 2 at run 0", {{0, 2}}},
      {"escapes", {{1, 40}, {2, 41}, {3, -127}, {9, 128}, {10, -255}, {12, 255}}},
      {"longest runs", {{63, -3}}},
      {"a run past the tables", {{1, 1}, {40, 2}, {41, 19}, {42, 20}}},
  };
  std::mt19937 random(17);
  std::vector<ZigBlock> blocks;
  for (const Case& c : cases) {
    ZigBlock b{};
    for (auto [i, level] : c.levels) b[i] = static_cast<std::int16_t>(level);
    blocks.push_back(b);
  }
  for (int n = 0; n < 200; ++n) {
    ZigBlock b{};
    const int density = 1 + n % 8;  // one in 1..8 positions
    for (int i = 0; i < 64; ++i) {
      if (std::uniform_int_distribution<int>(0, density - 1)(random) == 0) {
        b[i] = static_cast<std::int16_t>(std::uniform_int_distribution<int>(-300, 300)(random) /
                                         (1 + n % 40));
      }
    }
    blocks.push_back(b);
  }
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    for (int intra = 0; intra < 2; ++intra) {
      ZigBlock b = blocks[k];
      for (int i = 0; i < 64; ++i) b[i] = static_cast<std::int16_t>(std::clamp<int>(b[i], -255, 255));
      SCOPED_TRACE(testing::Message() << (k < cases.size() ? cases[k].name : "random") << " " << k
                                      << " intra " << intra);
      ASSERT_EQ(LevelBits(Portable(), b, intra != 0), WrittenBits(b, intra != 0));
    }
  }
}

}  // namespace
}  // namespace reelcast
