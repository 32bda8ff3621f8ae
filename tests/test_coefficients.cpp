// Quantization, zigzag order, dequantization and the run-level codes of the
// coefficients, with the integrity of the code tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "bitstream/vlc_tables.h"
#include "bitstream/coefficients.h"
#include "tests/support.h"

namespace reelcast {
namespace {

using test::BitsOf;

// A bit string written in groups: the spaces are dropped.
std::string B(const char* groups) {
  std::string s;
  for (const char* c = groups; *c != '\0'; ++c) {
    if (*c != ' ') s += *c;
  }
  return s;
}

// Writes the low n bits as digits, highest first, and keeps leading zeros, so the length of the
// string is the length of the code: Bin(3, 2) is "11" and Bin(1, 4) is "0001". An n of 0 gives an
// empty string.
std::string Bin(std::uint32_t value, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; --i) s += ((value >> i) & 1u) ? '1' : '0';
  return s;
}

// A block with the given values at natural positions, zero elsewhere.
Block NaturalBlock(std::initializer_list<std::pair<int, int>> values) {
  Block b{};
  // A position given twice keeps its last value, and values are narrowed to 16 bits without a
  // check.
  for (const auto& [p, v] : values) b.data()[p] = static_cast<std::int16_t>(v);
  return b;
}

ZigBlock Zig(std::initializer_list<std::pair<int, int>> values) {
  // The indexes here are in scan order, not natural order as in NaturalBlock: index 2 is natural
  // position 8, the start of the second row.
  ZigBlock z{};
  for (const auto& [i, v] : values) z[i] = static_cast<std::int16_t>(v);
  return z;
}

// The zigzag index of a natural position.
int ZigIndexOf(int natural) {
  // Inverts kZigzag by a linear search. The table holds each position once, as the scan test below
  // checks, so -1 comes back just for an argument outside 0 to 63.
  for (int i = 0; i < 64; ++i) {
    if (dsp::kZigzag[i] == natural) return i;
  }
  return -1;
}

// ------------------------------------------------------------------ tables

TEST(Tables, ZigzagScansTheAntidiagonalsAlternately) {
  std::vector<int> expected;
  // Row plus column is constant along a diagonal, from 0 at the top left to 7 + 7 = 14 at the
  // bottom right.
  for (int s = 0; s <= 14; ++s) {
    // Odd diagonals run down-left from the top row, even ones up-right.
    for (int k = 0; k <= s; ++k) {
      // Diagonal 1 gives row 0, column 1, then row 1, column 0: positions 1 and 8. Diagonal 2
      // starts from the bottom instead: 16, 9, 2.
      const int row = (s % 2 == 1) ? k : s - k;
      const int col = s - row;
      // From diagonal 8 on, k also runs through cells outside the 8x8 block; these are skipped
      // without changing the order of the rest.
      if (row < 8 && col < 8) expected.push_back(row * 8 + col);
    }
  }
  // Both sides must have 64 entries before the contents are compared; a wrong bound above stops
  // the test here.
  ASSERT_EQ(expected.size(), 64u);
  EXPECT_EQ(std::vector<int>(dsp::kZigzag, dsp::kZigzag + 64), expected);
}

TEST(Tables, DefaultIntraMatrix) {
  EXPECT_EQ(std::vector<int>(dsp::kIntraMatrix, dsp::kIntraMatrix + 8),
            (std::vector<int>{8, 16, 19, 22, 26, 27, 29, 34}));
  EXPECT_EQ(dsp::kIntraMatrix[63], 83);
  // The matrix is in natural order, so entry 8 opens the second row.
  EXPECT_EQ(dsp::kIntraMatrix[8], 16);
}

TEST(Tables, MaxLevelByRun) {
  // One more than the largest level with a code: 40 for run 0, 18 for run 1,
  // 5, 4, then 3 for runs 4 to 6, 2 for runs 7 to 16 and 1 up to run 31.
  const int expected[32] = {41, 19, 6, 5, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3,
                            3,  2,  2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  // The table holds an exclusive bound, which is why the loops over levels in these tests run from
  // 1 while level < kRunLevelMaxLevel[run].
  EXPECT_EQ(std::vector<int>(kRunLevelMaxLevel, kRunLevelMaxLevel + 32),
            std::vector<int>(expected, expected + 32));
}

// The run-level codes without their sign bit, with end of block and escape.
struct Code {
  std::string bits;
  // End of block and escape stand for no run and level of their own and carry -1 and 0.
  int run, level;
};

std::vector<Code> AllCodes() {
  // These two have no sign bit, so they go in whole, while the table's codes below lose their last
  // bit.
  std::vector<Code> codes{{"10", -1, 0}, {"000001", -1, 0}};
  for (int run = 0; run < 32; ++run) {
    for (int level = 1; level < kRunLevelMaxLevel[run]; ++level) {
      // The shift drops the sign's place and the length shrinks by one to match. Run 0, level 1 is
      // stored as 6 in 3 bits, binary 110, and becomes "11".
      codes.push_back({Bin(kRunLevelCodes[run][level] >> 1, kRunLevelLengths[run][level] - 1), run, level});
    }
  }
  return codes;
}

TEST(Tables, CodesCarryAZeroSignBitAndFitTheirLength) {
  int count = 0;
  for (int run = 0; run < 32; ++run) {
    // Level 0 has no code; its column is there so that a level can index the table directly.
    EXPECT_EQ(kRunLevelCodes[run][0], 0u);
    EXPECT_EQ(kRunLevelLengths[run][0], 0);
    for (int level = 1; level < kRunLevelMaxLevel[run]; ++level) {
      SCOPED_TRACE(testing::Message() << "run " << run << " level " << level);
      const unsigned value = kRunLevelCodes[run][level];
      const int bits = kRunLevelLengths[run][level];
      EXPECT_GE(bits, 3);
      EXPECT_LE(bits, 17);
      // The lowest bit is the place of the sign and is stored as 0 for a positive level. Setting
      // it gives the negative one: 110 is +1 at run 0 and 111 is -1.
      EXPECT_EQ(value & 1u, 0u);
      EXPECT_LT(value, 1u << bits);
      ++count;
    }
  }
  // The sum of the largest levels by run: 40 + 18 + 5 + 4, then 3 x 3 for runs 4 to 6, 10 x 2 for
  // runs 7 to 16 and 15 x 1 for runs 17 to 31.
  EXPECT_EQ(count, 111);
  EXPECT_EQ(kRunLevelCodes[0][1], 6u);
  EXPECT_EQ(kRunLevelLengths[0][1], 3);
  EXPECT_EQ(kRunLevelCodes[1][1], 6u);
  EXPECT_EQ(kRunLevelLengths[1][1], 4);
  EXPECT_EQ(kRunLevelCodes[0][2], 8u);
  EXPECT_EQ(kRunLevelLengths[0][2], 5);
}

TEST(Tables, CodesArePrefixFreeAndLeaveOnlyTwelveZerosUnused) {
  const auto codes = AllCodes();
  for (const auto& a : codes) {
    for (const auto& b : codes) {
      // Entries are told apart by address, not by content, so two entries with equal bits still
      // meet below and fail.
      if (&a == &b) continue;
      // Compares the first a.bits.size() digits of b with a. If b is the shorter one the strings
      // differ here, and the pair is tested again with the roles swapped.
      EXPECT_NE(b.bits.compare(0, a.bits.size(), a.bits), 0)
          << a.bits << " (run " << a.run << " level " << a.level << ") is a prefix of " << b.bits
          << " (run " << b.run << " level " << b.level << ")";
    }
  }
  // The codes fill the whole code space except what starts with twelve
  // zeros, which keeps coefficient data from imitating a start code.
  long sum = 0;
  // A code of n bits is the start of 2^(16 - n) of the 65536 strings of 16 bits: end of block
  // takes 16384 and escape 1024. Without its sign the longest code has 16 bits, so the shift does
  // not go negative.
  for (const auto& c : codes) sum += 1L << (16 - c.bits.size());
  // Twelve fixed zeros leave 4 free bits, hence the 16 strings that no code covers.
  EXPECT_EQ(sum, 65536L - 16);
}

TEST(Tables, CodeLengthsOfTheShortCodes) {
  // Codes of up to 9 bits with the sign: the short end of the table.
  const struct {
    int run, level, bits;
  } cases[] = {{0, 1, 3},  {1, 1, 4},  {0, 2, 5},   {2, 1, 5},   {0, 3, 6},  {3, 1, 6},  {4, 1, 6},
               {1, 2, 7},  {5, 1, 7},  {6, 1, 7},   {7, 1, 7},   {0, 4, 8},  {2, 2, 8},  {8, 1, 8},
               {9, 1, 8},  {0, 5, 9},  {0, 6, 9},   {1, 3, 9},   {3, 2, 9},  {10, 1, 9}, {11, 1, 9},
               {12, 1, 9}, {13, 1, 9}, {0, 40, 16}, {1, 18, 17}, {31, 1, 17}};
  for (const auto& c : cases) {
    EXPECT_EQ(kRunLevelLengths[c.run][c.level], c.bits) << "run " << c.run << " level " << c.level;
  }
}

// --------------------------------------------------------------- quantizer

TEST(Quantize, KnownValues) {
  // The intra DC is divided by 8 with halves rounded away from zero: 12 gives 2, -4 gives -1, -3
  // gives 0. Non-intra levels are cut toward zero instead: at scale 5 the step is 10, so 19 gives
  // 1 and 9 gives 0. The coefficient goes in at a natural position and its level is expected at
  // the zigzag index.
  const struct {
    int natural, coefficient, scale, intra, zigIndex, level;
  } cases[] = {
      {0, 12, 1, 1, 0, 2},      {0, -12, 1, 1, 0, -2},       {0, 11, 1, 1, 0, 1},
      {0, 2039, 31, 1, 0, 255}, {0, -4, 1, 1, 0, -1},        {0, -3, 1, 1, 0, 0},
      {1, -38, 1, 1, 1, -19},   {1, 38, 1, 1, 1, 19},        {1, 1, 1, 1, 1, 1},  // 8/16 rounds up
      {2, 19, 2, 1, 5, 4},                                                        // 8 x 19 / 38 = 4
      {0, 19, 5, 0, 0, 1},      {0, -19, 5, 0, 0, -1},       {0, 20, 5, 0, 0, 2},
      {0, 9, 5, 0, 0, 0},       {63, -2047, 1, 0, 63, -255},  // clamped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "coefficient " << c.coefficient << " at " << c.natural
                                    << " scale " << c.scale << " intra " << c.intra);
    const Block in = NaturalBlock({{c.natural, c.coefficient}});
    ZigBlock out;
    // Filled with a value that no case expects, so an index the quantizer leaves unwritten shows
    // up as an error.
    std::fill(std::begin(out.v), std::end(out.v), std::int16_t{77});
    const int nonzero = Quantize(dsp::Default(), &in, &out, c.scale, c.intra);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], i == c.zigIndex ? c.level : 0) << "index " << i;
    EXPECT_EQ(nonzero, c.level != 0 ? 1 : 0);
  }
}

TEST(Quantize, IntraDcIgnoresTheScale) {
  // Natural position 8 is zigzag index 2, where the AC level is read below. The DC gives 1020 / 8
  // = 127.5, rounded to 128 at both scales.
  const Block in = NaturalBlock({{0, 1020}, {8, 100}});
  ZigBlock a, b;
  Quantize(dsp::Default(), &in, &a, 1, 1);
  Quantize(dsp::Default(), &in, &b, 31, 1);
  EXPECT_EQ(a[0], 128);
  EXPECT_EQ(b[0], 128);
  EXPECT_EQ(a[2], 50);  // 800 / 16
  EXPECT_EQ(b[2], 2);   // (800 + 248) / 496
}

// Levels beyond 255 cannot be carried by the stream: the quantizer hands on
// the level that is written, so the reconstruction matches the decoder's.
TEST(Quantize, LargeLevelsAreClampedForTheReconstruction) {
  const struct {
    int natural, coefficient, scale, intra, level;
  } cases[] = {
      {1, 2047, 1, 1, 255},                         // 8 x 2047 / 16 rounds to 1024
      {1, -2047, 1, 1, -255}, {9, 900, 1, 1, 255},  // 7200 / 16 = 450
      {0, 2047, 1, 0, 255},                         // 2047 / 2 = 1023
      {5, -1024, 2, 0, -255},                       // -1024 / 4 = -256
      {5, 1023, 2, 0, 255},                         // 255 itself is kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.coefficient << " at " << c.natural);
    const Block in = NaturalBlock({{c.natural, c.coefficient}});
    ZigBlock zig;
    Quantize(dsp::Default(), &in, &zig, c.scale, c.intra);
    const int i = ZigIndexOf(c.natural);
    EXPECT_EQ(zig[i], c.level);

    Block rebuilt, fromWritten;
    Dequantize(dsp::Default(), &zig, &rebuilt, c.scale, c.intra);
    // Built from the expected level, not from the quantizer's output, so the comparison below sets
    // the encoder's reconstruction against what a decoder gets from the stream.
    const ZigBlock written = Zig({{i, c.level}});
    Dequantize(dsp::Default(), &written, &fromWritten, c.scale, c.intra);
    EXPECT_EQ(rebuilt.data()[c.natural], fromWritten.data()[c.natural]);
  }
  // Level 255 at natural position 1 with scale 1: (2 x 255 x 16) >> 4 = 510,
  // made odd: 509 (the unclamped level 1024 would give 2047).
  const Block in = NaturalBlock({{1, 2047}});
  ZigBlock zig;
  Quantize(dsp::Default(), &in, &zig, 1, 1);
  Block rebuilt;
  Dequantize(dsp::Default(), &zig, &rebuilt, 1, 1);
  EXPECT_EQ(rebuilt.data()[1], 509);
}

TEST(Quantize, NonzeroFlag) {
  ZigBlock zig;
  const Block zero{};
  EXPECT_EQ(Quantize(dsp::Default(), &zero, &zig, 4, 1), 0);
  EXPECT_EQ(Quantize(dsp::Default(), &zero, &zig, 4, 0), 0);
  // Inside the dead zone of the non-intra quantizer.
  const Block small = NaturalBlock({{0, 7}, {10, -7}, {63, 7}});
  EXPECT_EQ(Quantize(dsp::Default(), &small, &zig, 4, 0), 0);
  // An intra block whose only nonzero level is the DC counts as nonzero.
  const Block dcOnly = NaturalBlock({{0, 8}, {63, 7}});
  // The DC gives 8 / 8 = 1. The 7 at the last position gives 56 / (83 x 4), which rounds to 0, so
  // the result rests on the DC alone.
  EXPECT_EQ(Quantize(dsp::Default(), &dcOnly, &zig, 4, 1), 1);
}

// ------------------------------------------------------------- dequantizer

TEST(Dequantize, KnownValues) {
  // Even AC and non-intra values are moved one toward zero to become odd, and the limits are -2048
  // and 2047. A non-intra level is doubled and moved one further from zero before scaling: level 1
  // at scale 2 gives 3 x 2 = 6, then 5, and level -1 gives -5. The intra shift rounds down, so 38
  // and -38 do not end as mirror images: 1 and -3.
  const struct {
    int zigIndex, level, scale, intra, natural, value;
  } cases[] = {
      {5, 1, 1, 1, 2, 1},                                      // 38 >> 4 = 2, made odd
      {5, -1, 1, 1, 2, -3},                                    // -38 >> 4 = -3
      {1, 1000, 31, 1, 1, 2047},                               // clamped
      {1, -1000, 31, 1, 1, -2048}, {0, 255, 1, 1, 0, 2040},    // DC: level x 8
      {0, 255, 31, 1, 0, 2040},    {0, -300, 1, 1, 0, -2400},  // the DC is not clamped
      {0, 1, 1, 0, 0, 3},          {0, 1, 2, 0, 0, 5},
      {0, 1, 3, 0, 0, 9},          {0, -1, 1, 0, 0, -3},
      {0, -1, 2, 0, 0, -5},        {63, 2, 4, 0, 63, 19},  // 5 x 4 = 20
      {63, 255, 31, 0, 63, 2047},  {63, -255, 31, 0, 63, -2048},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " at zig " << c.zigIndex << " scale "
                                    << c.scale << " intra " << c.intra);
    const ZigBlock in = Zig({{c.zigIndex, c.level}});
    Block out;
    // Every position must be overwritten, with 0 where there is no level; leftovers of -77 would
    // fail the loop below.
    std::fill(out.data(), out.data() + 64, std::int16_t{-77});
    Dequantize(dsp::Default(), &in, &out, c.scale, c.intra);
    for (int p = 0; p < 64; ++p) {
      EXPECT_EQ(out.data()[p], p == c.natural ? c.value : 0) << "position " << p;
    }
  }
}

// --------------------------------------------------------- coefficient codes

std::string IBits(const ZigBlock& z) {
  // The DC at index 0 is not part of these bits, so a block with nothing else gives just the end
  // of block.
  return BitsOf([&](BitBuffer* bb) { WriteIntraCoefficients(dsp::Default(), &z, bb); });
}
std::string PBits(const ZigBlock& z) {
  // Throws Failure when the block has no nonzero level; callers that expect bits must give it at
  // least one.
  return BitsOf([&](BitBuffer* bb) { WriteCoefficients(dsp::Default(), &z, bb); });
}

const std::string kEob = "10";
const std::string kEsc = "000001";

TEST(RunLevel, KnownValues) {
  // After the escape come 6 bits of run and the level: 8 bits in two's complement from -127 to
  // 127, otherwise 16. In the long form the first byte is 00000000 for a positive level and
  // 10000000 for a negative one, and the second is the level modulo 256: -200 gives 56, or
  // 00111000. A level of 300 is written as 255, and -300 as -255, whose second byte is 1.
  const struct {
    bool intra;
    ZigBlock block;
    std::string bits;
  } cases[] = {
      {true, Zig({{1, 5}, {4, -1}}), B("001001100 01011") + kEob},
      {true, Zig({{0, 100}}), kEob},  // the DC is not written here
      {false, Zig({{0, 1}}), "10" + kEob},
      {false, Zig({{0, -1}}), "11" + kEob},
      {false, Zig({{0, 1}, {1, 1}}), B("10 110") + kEob},
      {false, Zig({{0, -1}, {1, -1}}), B("11 111") + kEob},
      {false, Zig({{1, 1}}), "0110" + kEob},
      {false, Zig({{0, 2}}), "01000" + kEob},  // only +-1 has a first code
      {false, Zig({{0, 41}}), kEsc + B("000000 00101001") + kEob},
      {false, Zig({{0, 40}}), "0000000000100000" + kEob},
      {false, Zig({{0, -40}}), "0000000000100001" + kEob},
      {false, Zig({{0, 300}}), kEsc + B("000000 0000000011111111") + kEob},
      {true, Zig({{4, -200}}), kEsc + B("000011 1000000000111000") + kEob},
      {false, Zig({{62, -128}}), kEsc + B("111110 1000000010000000") + kEob},
      {false, Zig({{0, -41}}), kEsc + B("000000 11010111") + kEob},
      {false, Zig({{0, 127}}), kEsc + B("000000 01111111") + kEob},
      {false, Zig({{0, 128}}), kEsc + B("000000 0000000010000000") + kEob},
      {false, Zig({{0, -300}}), kEsc + B("000000 1000000000000001") + kEob},
      {false, Zig({{32, 1}}), kEsc + B("100000 00000001") + kEob},  // run 32: no table
      {false, Zig({{31, -1}}), "00000000000110111" + kEob},         // run 31, level 1
      {false, Zig({{63, 1}}), kEsc + B("111111 00000001") + kEob},
      {true, Zig({{18, 2}}), kEsc + B("010001 00000010") + kEob},  // run 17 has level 1 only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(c.intra ? IBits(c.block) : PBits(c.block), c.bits);
  }
}

TEST(RunLevel, LevelsBeyond255AreWrittenAs255) {
  for (const int sign : {1, -1}) {
    for (const int pos : {1, 7, 40}) {
      SCOPED_TRACE(testing::Message() << sign * 300 << " at " << pos);
      // The small level two places on shows that clamping leaves the codes after it as they were.
      // Position 40 makes a run beyond the tables.
      const ZigBlock big = Zig({{pos, sign * 300}, {pos + 2, 3}});
      const ZigBlock clamped = Zig({{pos, sign * 255}, {pos + 2, 3}});
      EXPECT_EQ(IBits(big), IBits(clamped));
      EXPECT_EQ(PBits(big), PBits(clamped));
      // Level 254 must give other bits, or the equalities above would also hold for a writer that
      // lost the level.
      EXPECT_NE(PBits(Zig({{pos, sign * 254}, {pos + 2, 3}})), PBits(clamped));
    }
  }
}

// An empty non-intra block is not coded: it costs nothing. An empty intra
// block costs its end of block.
TEST(RunLevel, EmptyBlocksCount) {
  const ZigBlock empty{};
  EXPECT_EQ(CoefficientBits(dsp::Default(), &empty), 0);
  EXPECT_EQ(IntraCoefficientBits(dsp::Default(), &empty), 2);
}

TEST(RunLevel, EmptyNonIntraBlockFails) {
  const ZigBlock empty{};
  try {
    PBits(empty);
    // Reached just when PBits returns normally; without it a writer that accepts the empty block
    // would pass unnoticed.
    ADD_FAILURE() << "no failure reported";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "Coefficients: a non-intra block coded with no nonzero level.");
  }
  // An intra block with the same levels is valid, since its end of block can stand alone.
  EXPECT_EQ(IBits(empty), kEob);
}

// A reader of the coefficient syntax, from the tables: parses the bits of
// one block back into levels (clamped the way the stream carries them).
class BlockReader {
 public:
  explicit BlockReader(std::string bits) : bits_(std::move(bits)) {}

  ZigBlock Read(bool intra) {
    ZigBlock z{};
    // The next index to fill. An intra block starts at 1 because its DC is not among these bits,
    // and z[0] stays 0.
    int pos = intra ? 1 : 0;
    bool first = !intra;
    while (true) {
      // Must be tried before the end of block, as "10" means both. In "1010" the first pair is +1
      // at index 0 and the second ends the block; with the order reversed this would read as
      // empty.
      if (first && Peek("1")) {
        // The first coefficient of a non-intra block: 1s is run 0, level 1.
        Take(1);
        z[pos++] = static_cast<std::int16_t>(Take(1) ? -1 : 1);
      } else if (Peek("10")) {
        Take(2);
        break;
      } else if (Peek("000001")) {
        Take(6);
        pos += static_cast<int>(Take(6));
        int level = static_cast<int>(Take(8));
        // A first byte of 0 announces a positive level above 127 in the next byte: 0 then 128 is
        // 128.
        if (level == 0) {
          level = static_cast<int>(Take(8));
        } else if (level == 128) {
          // The long negative form: a first byte of 128, then 56, gives 56 - 256 = -200.
          level = static_cast<int>(Take(8)) - 256;
        } else if (level > 128) {
          // The short negative form is two's complement in one byte: 11010111 is 215, and 215 -
          // 256 = -41.
          level -= 256;
        }
        z[pos++] = static_cast<std::int16_t>(level);
      } else {
        bool found = false;
        // No code is a prefix of another, so at most one entry matches and the order of the search
        // does not affect the result.
        for (int run = 0; run < 32 && !found; ++run) {
          for (int level = 1; level < kRunLevelMaxLevel[run] && !found; ++level) {
            const std::string code = Bin(kRunLevelCodes[run][level] >> 1, kRunLevelLengths[run][level] - 1);
            if (Peek(code)) {
              Take(static_cast<int>(code.size()));
              pos += run;
              // The code was matched without its sign, which is the next bit: 1 for negative.
              z[pos++] = static_cast<std::int16_t>(Take(1) ? -level : level);
              found = true;
            }
          }
        }
        // Input that starts with twelve zeros or breaks off inside a code ends here; leaving the
        // loop keeps it from spinning on the same bit.
        if (!found) {
          ADD_FAILURE() << "no code at bit " << at_;
          break;
        }
      }
      // The short first code holds for one coefficient. From the second on, "10" is the end of
      // block and +1 at run 0 takes "110".
      first = false;
      if (pos > 64) {
        ADD_FAILURE() << "past the end of the block";
        break;
      }
    }
    return z;
  }
  // Checked after Read, this shows that the writer put nothing behind the end of block.
  bool AtEnd() const { return at_ == bits_.size(); }

 private:
  // Looks without consuming. With fewer bits left than the code has, the comparison fails instead
  // of reading on.
  bool Peek(const std::string& code) const { return bits_.compare(at_, code.size(), code) == 0; }
  std::uint32_t Take(int n) {
    std::uint32_t v = 0;
    // Highest bit first, as Bin writes them. at() throws std::out_of_range when the string ends
    // too early.
    for (int i = 0; i < n; ++i) v = (v << 1) | (bits_.at(at_++) == '1' ? 1u : 0u);
    return v;
  }
  std::string bits_;
  // The next unread bit; Take alone moves it.
  std::size_t at_ = 0;
};

TEST(RunLevel, RandomBlocksReadBack) {
  // A fixed seed, and a generator whose sequence the C++ standard defines, so a failing trial
  // number can be reproduced.
  std::mt19937 rng(2024);
  for (int trial = 0; trial < 3000; ++trial) {
    const bool intra = trial % 2 == 0;
    ZigBlock z{};
    // The chance out of 64 that an index gets a level, drawn once for each block: sparse blocks
    // have long runs that need the escape, denser ones use the short codes.
    const int density = 1 + static_cast<int>(rng() % 20);
    for (int i = intra ? 1 : 0; i < 64; ++i) {
      if (static_cast<int>(rng() % 64) >= density) continue;
      const int kind = static_cast<int>(rng() % 4);
      // Four ranges, each aimed at a form of code: 1 to 3 for the short ones, 1 to 45 around the
      // end of the table at 40, 100 to 159 across the switch from 8 to 16 bits at 128, and 1 to
      // 400 to pass the clamp at 255.
      int level = kind == 0   ? 1 + static_cast<int>(rng() % 3)
                  : kind == 1 ? 1 + static_cast<int>(rng() % 45)
                  : kind == 2 ? 100 + static_cast<int>(rng() % 60)
                              : 1 + static_cast<int>(rng() % 400);
      if (rng() % 2) level = -level;
      z[i] = static_cast<std::int16_t>(level);
    }
    // Adds +-1 at index 0 to about half of the blocks that have nothing there, so the special
    // first code is met often.
    if (!intra && z[0] == 0 && rng() % 2) z[0] = static_cast<std::int16_t>(rng() % 2 ? 1 : -1);
    if (!intra) z[63] = 1;  // never empty
    const std::string bits = intra ? IBits(z) : PBits(z);
    // The counted bits are the written ones.
    EXPECT_EQ(intra ? IntraCoefficientBits(dsp::Default(), &z) : CoefficientBits(dsp::Default(), &z),
              static_cast<int>(bits.size()))
        << "trial " << trial;
    BlockReader reader(bits);
    const ZigBlock back = reader.Read(intra);
    EXPECT_TRUE(reader.AtEnd()) << "trial " << trial;
    for (int i = intra ? 1 : 0; i < 64; ++i) {
      // The stream carries at most 255 in magnitude, so a drawn 400 has to come back as 255.
      const int want = std::max(-255, std::min(255, static_cast<int>(z[i])));
      ASSERT_EQ(back[i], want) << "trial " << trial << " index " << i;
    }
  }
}

}  // namespace
}  // namespace reelcast
