// Sequence, GOP, picture and slice headers, the temporal references, and
// the macroblock header with its code tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/failure.h"
#include "bitstream/headers.h"
#include "core/types.h"
#include "dsp/dsp.h"
#include "tests/support.h"

namespace reelcast {
namespace {

using test::BitsOf;
using test::BytesOf;
using Bytes = std::vector<unsigned char>;

// The low n bits of value as text, most significant first.
// A bit string written in groups: the spaces are dropped.
std::string B(const char* groups) {
  std::string s;
  for (const char* c = groups; *c != '\0'; ++c) {
    if (*c != ' ') s += *c;
  }
  return s;
}

// Walks from bit n - 1 down to bit 0, so higher bits are dropped and small values get leading
// zeros: Bin(5, 4) gives "0101". n must not exceed 32, because shifting a 32-bit value by 32 or
// more is undefined.
std::string Bin(std::uint32_t value, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; --i) s += ((value >> i) & 1u) ? '1' : '0';
  return s;
}

// Runs the writer through BitsOf and throws the bits away; what counts is that a Failure comes out
// and that its text matches exactly. An exception of another type is not caught here and ends the
// calling test as a failure.
void ExpectFailure(const std::function<void(BitBuffer*)>& write, const char* message) {
  try {
    BitsOf(write);
    // Reached only when the writer returned normally. The failure it records is non-fatal, so
    // loops that call this helper go on to their next case.
    ADD_FAILURE() << "no failure reported";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), message);
  }
}

// ---------------------------------------------------------------- headers

TEST(SequenceHeader, DriverCallFor320x240) {
  // After the start code, 320 and 240 are 0x140 and 0x0F0, which pack into 14 00 F0. The byte 15
  // holds ratio 1 and rate 5. FF FF E0 80 is 18 ones of bit rate, the marker 1, the 10-bit value
  // 16 and three zero bits.
  EXPECT_EQ(BytesOf([](BitBuffer* bb) {
              SequenceHeader header;
              header.width = 320;
              header.height = 240;
              WriteSequenceHeader(bb, header);
            }),
            (Bytes{0x00, 0x00, 0x01, 0xB3, 0x14, 0x00, 0xF0, 0x15, 0xFF, 0xFF, 0xE0, 0x80}));
}

// Each row gives the five inputs, then the field values expected in the stream. 1151999 / 400 is
// 2879.99 and becomes 2879; 4096 + 320 keeps its low 12 bits, 320. A bit rate of 0 is written as
// 0, while a negative one becomes 18 ones.
TEST(SequenceHeader, ExplicitFieldsAndDefaults) {
  const struct {
    int hsize, vsize, pratio, rate, bitRate;
    std::uint32_t wantH, wantV, wantRatio, wantRate, wantBitRate;
  } cases[] = {
      {352, 288, 12, 3, 1152000, 352, 288, 12, 3, 2880},
      {352, 288, 1, 5, 1151999, 352, 288, 1, 5, 2879},       // bit rate / 400 truncates
      {16, 16, -7, -2, -400, 16, 16, 1, 5, 0x3FFFF},         // negatives pick the defaults
      {4096 + 320, 4096 + 240, 1, 5, 0, 320, 240, 1, 5, 0},  // cut to 12 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hsize);
    const std::string bits = BitsOf([&](BitBuffer* bb) {
      WriteSequenceHeader(bb, {c.hsize, c.vsize, c.pratio, c.rate, c.bitRate});
    });
    EXPECT_EQ(bits, Bin(0x1B3, 32) + Bin(c.wantH, 12) + Bin(c.wantV, 12) + Bin(c.wantRatio, 4) +
                        Bin(c.wantRate, 4) + Bin(c.wantBitRate, 18) + "1" + Bin(16, 10) + "000");
  }
}

// A matrix given is carried after its flag, in zigzag order: a matrix of a
// different value at each natural position shows a wrong order. The
// writer's own matrix is what its streams carry.
TEST(SequenceHeader, CarriesTheIntraMatrixInZigzagOrder) {
  int distinct[64];
  for (int k = 0; k < 64; ++k) distinct[k] = 8 + 3 * k;
  for (const int* matrix : {static_cast<const int*>(distinct), dsp::kWriterIntraMatrix.data()}) {
    SequenceHeader header;
    header.width = 320;
    header.height = 240;
    header.intraMatrix = matrix;
    std::string want = Bin(0x1B3, 32) + Bin(320, 12) + Bin(240, 12) + Bin(1, 4) + Bin(5, 4) +
                       Bin(0x3FFFF, 18) + "1" + Bin(16, 10) + "0" + "1";
    for (int i = 0; i < 64; ++i) want += Bin(static_cast<std::uint32_t>(matrix[dsp::kZigzag[i]]), 8);
    want += "0";
    while (want.size() % 8 != 0) want += "0";
    EXPECT_EQ(BitsOf([&](BitBuffer* bb) { WriteSequenceHeader(bb, header); }), want);
  }
}

TEST(SequenceHeader, EnderIsTheBareEndCode) {
  // No padding before the code: the last slice has already aligned the stream.
  EXPECT_EQ(BitsOf([](BitBuffer* bb) {
              WriteBits(bb, 1, 1);
              WriteSequenceEnd(bb);
            }),
            "1" + Bin(0x1B7, 32));
  EXPECT_EQ(BytesOf([](BitBuffer* bb) { WriteSequenceEnd(bb); }),
            (Bytes{0x00, 0x00, 0x01, 0xB7}));
}

TEST(GOPHeader, TimeCodeAndFlags) {
  // The time code is all zeros here, so the 1 in byte 08 is the marker between minutes and
  // seconds, and the 1 in byte 40 is the closed flag, the 26th bit after the start code.
  EXPECT_EQ(BytesOf([](BitBuffer* bb) {
              GopHeader header;
              header.closed = true;
              WriteGopHeader(bb, header);
            }),
            (Bytes{0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40}));
  // Set flags are written as 1; the header ends byte-aligned after 59 bits.
  EXPECT_EQ(BitsOf([](BitBuffer* bb) {
              // The first flag lands ahead of the hours and the other two after the picture count.
              // With 32 + 1 + 5 + 6 + 1 + 6 + 6 + 1 + 1 = 59 bits written, five zeros fill the
              // eighth byte.
              WriteGopHeader(bb, {{23, 59, 58, 29}, true, false, true});
            }),
            Bin(0x1B8, 32) + "1" + Bin(23, 5) + Bin(59, 6) + "1" + Bin(58, 6) + Bin(29, 6) + "0" +
                "1" + "00000");
}

// The picture type decides how many motion fields follow the 16 ones: none for I, one group of 4
// bits for P, two for B. The P row is 0000000011 010, the ones, 0 010, extra bit 0 and six bits of
// padding.
TEST(PictureHeader, LayoutByPictureType) {
  const struct {
    PictureType type;
    int tempRef, fCode;
    Bytes bytes;
  } cases[] = {
      {PictureType::kP, 3, 2, {0x00, 0x00, 0x01, 0x00, 0x00, 0xD7, 0xFF, 0xF9, 0x00}},
      // 0000000000 001 then sixteen ones, extra bit 0, 2 bits padding.
      {PictureType::kI, 0, 7, {0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8}},
      // 0000000101 011, vbv delay, then 0 011 0 011, extra bit 0, padding.
      {PictureType::kB, 5, 3, {0x00, 0x00, 0x01, 0x00, 0x01, 0x5F, 0xFF, 0xF9, 0x98}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    EXPECT_EQ(BytesOf([&](BitBuffer* bb) {
                WritePictureHeader(bb, {c.tempRef, c.type, false, c.fCode, false, c.fCode});
              }),
              c.bytes);
  }
}

TEST(PictureHeader, FlagsAndFieldWidths) {
  // Full-pel flags are written as 1 when set; the temporal reference is
  // cut to 10 bits, the f codes to 3.
  EXPECT_EQ(BitsOf([](BitBuffer* bb) {
              // 1024 + 9 keeps its low 10 bits, 9, and 8 + 1 keeps its low 3 bits, 1. Different f
              // codes for the two directions would expose a swap. The header is 70 bits long, so
              // two zeros complete the ninth byte.
              WritePictureHeader(bb, {1024 + 9, PictureType::kB, true, 8 + 1, true, 2});
            }),
            Bin(0x100, 32) + Bin(9, 10) + "011" + Bin(0xFFFF, 16) + "1" + "001" + "1" + "010" +
                "0" + "00");
}

TEST(SliceHeader, StartCodeScaleAndNoPadding) {
  EXPECT_EQ(BitsOf([](BitBuffer* bb) { WriteSliceHeader(bb, 1, 8); }),
            Bin(0x101, 32) + "01000" + "0");
  EXPECT_EQ(BitsOf([](BitBuffer* bb) { WriteSliceHeader(bb, 0xAF, 31); }),
            Bin(0x1AF, 32) + "11111" + "0");
  // The ender pads to the byte boundary.
  EXPECT_EQ(BitsOf([](BitBuffer* bb) {
              WriteSliceHeader(bb, 2, 5);
              WriteBits(bb, 0x7, 3);
              WriteSliceEnd(bb);
            }),
            Bin(0x102, 32) + "00101" + "0" + "111" + "0000000");
  EXPECT_EQ(BitsOf([](BitBuffer* bb) {
              WriteBits(bb, 0xAB, 8);
              WriteSliceEnd(bb);
            }),
            Bin(0xAB, 8));
}

// ------------------------------------------------------- macroblock header

// A macroblock header from the fields in the order the syntax has them.
MacroblockHeader HeaderOf(PictureType type, unsigned incr, int quant, int qscale, int forwFCode,
                          int backFCode, int hForwR, int vForwR, int hBackR, int vBackR, int forw,
                          int hForw, int vForw, int back, int hBack, int vBack, int pattern,
                          int intra) {
  // The parameters list the four residuals before the motion codes, while each motion field takes
  // code and residual in pairs, horizontal first. Nearly all parameters are plain ints, so swapped
  // arguments would still compile.
  MacroblockHeader h;
  h.pictureType = type;
  h.addressIncrement = incr;
  h.quant = quant != 0;
  h.qscale = qscale;
  h.forward = forw != 0;
  h.forwardFCode = forwFCode;
  h.forwardMotion = {hForw, hForwR, vForw, vForwR};
  h.backward = back != 0;
  h.backwardFCode = backFCode;
  h.backwardMotion = {hBack, hBackR, vBack, vBackR};
  h.pattern = pattern;
  h.intra = intra != 0;
  return h;
}

// Inputs for one macroblock header; a test sets just the fields it is about. With f codes of 1 no
// residual bits appear, and increment 1 costs a single bit. The defaults alone are not writable: a
// P macroblock with every flag off has no type code and fails.
struct MB {
  PictureType type = PictureType::kP;
  unsigned incr = 1;
  int quant = 0, qscale = 0;
  int forwFCode = 1, backFCode = 1;
  int hForwR = 0, vForwR = 0, hBackR = 0, vBackR = 0;
  int forw = 0, hForw = 0, vForw = 0;
  int back = 0, hBack = 0, vBack = 0;
  int pattern = 0, intra = 0;
};

std::string MBBits(const MB& m) {
  return BitsOf([&](BitBuffer* bb) {
    WriteMacroblockHeader(bb, HeaderOf(m.type, m.incr, m.quant, m.qscale, m.forwFCode, m.backFCode, m.hForwR,
                      m.vForwR, m.hBackR, m.vBackR, m.forw, m.hForw, m.vForw, m.back, m.hBack,
                      m.vBack, m.pattern, m.intra));
  });
}

// Codes read back through the header writer: an address increment before an
// I type code (1), a pattern after the P type code for pattern only (01), a
// motion code after the P type code for motion only (001) and before a zero
// vertical code (1).
std::string AddrIncrCode(unsigned incr) {
  MB m;
  m.type = PictureType::kI;
  m.incr = incr;
  m.intra = 1;
  const std::string bits = MBBits(m);
  return bits.substr(0, bits.size() - 1);
}

// Increment 0 writes no address bits, so the output starts with the type code 01 and the pattern
// follows. The pattern must be nonzero: with 0 the macroblock has no flag set and the writer
// fails.
std::string PatternCode(int pattern) {
  MB m;
  m.incr = 0;
  m.pattern = pattern;
  return MBBits(m).substr(2);
}

// The output is 001, the horizontal code, then 1 for the zero vertical code, hence three bits cut
// in front and four in total. Code 1 gives "0010101", from which "010" remains. The default f code
// 1 keeps residual bits out.
std::string MotionCode(int code) {
  MB m;
  m.incr = 0;
  m.forw = 1;
  m.hForw = code;
  const std::string bits = MBBits(m);
  return bits.substr(3, bits.size() - 4);
}

// Checks every ordered pair, so the order of the list does not matter. Two equal codes also make
// it return false, since each is a prefix of the other.
bool PrefixFree(const std::vector<std::string>& codes) {
  for (std::size_t i = 0; i < codes.size(); ++i) {
    for (std::size_t j = 0; j < codes.size(); ++j) {
      if (i != j && codes[j].compare(0, codes[i].size(), codes[i]) == 0) return false;
    }
  }
  return true;
}

// Kraft sum in units of 2^-16.
long KraftSum(const std::vector<std::string>& codes) {
  // A code of n bits claims 2^(16 - n) of the 65536 possible 16-bit strings: 3 bits claim 8192.
  // For a prefix-free set, whatever is missing from 65536 is the unused code space. Codes must not
  // be longer than 16 bits, or the shift count goes negative.
  long sum = 0;
  for (const auto& c : codes) sum += 1L << (16 - c.size());
  return sum;
}

TEST(MBTables, AddressIncrementCodes) {
  std::vector<std::string> codes;
  for (unsigned incr = 1; incr <= 33; ++incr) codes.push_back(AddrIncrCode(incr));
  const std::string escape = "00000001000";
  // The escape joins the list at index 33 so that the prefix and Kraft checks cover it too. The
  // length and order loops stop at the 33 increments before it.
  codes.push_back(escape);
  EXPECT_TRUE(PrefixFree(codes));
  // Code lengths of increments 1 to 33.
  const std::size_t lengths[33] = {1,  3,  3,  4,  4,  5,  5,  7,  7,  8,  8,
                                   8,  8,  8,  8,  10, 10, 10, 10, 10, 10, 11,
                                   11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11};
  for (int i = 0; i < 33; ++i) EXPECT_EQ(codes[i].size(), lengths[i]) << "increment " << i + 1;
  // Larger increments take numerically smaller codes (read as binary
  // fractions), down to 0000 0011 000 for 33.
  for (int i = 0; i + 1 < 33; ++i) {
    // Filling both codes with zeros to 11 digits makes the string comparison a numeric one. For
    // increments 1 and 2 it compares 10000000000 with 01100000000.
    EXPECT_GT(codes[i] + std::string(11 - codes[i].size(), '0'),
              codes[i + 1] + std::string(11 - codes[i + 1].size(), '0'))
        << "increment " << i + 1;
  }
  EXPECT_EQ(codes[0], "1");
  EXPECT_EQ(codes[1], "011");
  EXPECT_EQ(codes[7], "0000111");
  EXPECT_EQ(codes[15], "0000010111");
  EXPECT_EQ(codes[32], "00000011000");
  // Left unused: 0000 0000, 0000 0010 xxx, and 0000 0001 001 to 111 (the
  // last of them the stuffing code, which this encoder never writes).
  EXPECT_EQ(KraftSum(codes), 65536L - (1L << 8) - 8 * (1L << 5) - 7 * (1L << 5));
}

TEST(MBTables, MotionCodes) {
  std::vector<std::string> codes;
  std::map<int, std::string> byCode;
  for (int code = -16; code <= 16; ++code) {
    byCode[code] = MotionCode(code);
    codes.push_back(byCode[code]);
  }
  EXPECT_TRUE(PrefixFree(codes));
  EXPECT_EQ(byCode[0], "1");
  // Lengths of |code| 0 to 16; a code and its negative differ in the last
  // (sign) bit only, 0 for positive.
  const std::size_t lengths[17] = {1, 3, 4, 5, 7, 8, 8, 8, 10, 10, 10, 11, 11, 11, 11, 11, 11};
  // Starts at 1 because the zero code has no sign bit and no partner.
  for (int m = 1; m <= 16; ++m) {
    SCOPED_TRACE(m);
    const std::string& pos = byCode[m];
    const std::string& neg = byCode[-m];
    EXPECT_EQ(pos.size(), lengths[m]);
    // Fatal on purpose: the sign and stem comparisons below make sense only for codes of equal
    // length.
    ASSERT_EQ(neg.size(), pos.size());
    EXPECT_EQ(pos.back(), '0');
    EXPECT_EQ(neg.back(), '1');
    EXPECT_EQ(pos.substr(0, pos.size() - 1), neg.substr(0, neg.size() - 1));
    if (m > 1) {
      // Larger magnitudes take numerically smaller codes.
      const std::string& prev = byCode[m - 1];
      EXPECT_GT(prev + std::string(11 - prev.size(), '0'), pos + std::string(11 - pos.size(), '0'));
    }
  }
  EXPECT_EQ(byCode[1], "010");
  EXPECT_EQ(byCode[4], "0000110");
  EXPECT_EQ(byCode[7], "00000110");
  EXPECT_EQ(byCode[8], "0000010110");
  EXPECT_EQ(byCode[-16], "00000011001");
  // Unused: 0000 000 and 0000 0010.
  EXPECT_EQ(KraftSum(codes), 65536L - (1L << 9) - (1L << 8));
}

TEST(MBTables, CodedBlockPatternCodes) {
  std::vector<std::string> codes;
  std::map<std::size_t, int> countByLength;
  // Starts at 1, since pattern 0 means that no pattern code is written. Pattern p is therefore
  // stored at index p - 1, which the lookup of the known codes relies on.
  for (int pattern = 1; pattern <= 63; ++pattern) {
    codes.push_back(PatternCode(pattern));
    ++countByLength[codes.back().size()];
  }
  EXPECT_TRUE(PrefixFree(codes));
  EXPECT_EQ(countByLength,
            (std::map<std::size_t, int>{{3, 1}, {4, 4}, {5, 12}, {6, 4}, {7, 8}, {8, 28}, {9, 6}}));
  const struct {
    int pattern;
    const char* code;
  } known[] = {{60, "111"},      {4, "1101"},       {32, "1010"},     {1, "01011"},
               {62, "01000"},    {63, "001100"},    {3, "001101"},    {5, "0010111"},
               {34, "0010000"},  {7, "00011111"},   {43, "00010000"}, {57, "00001000"},
               {58, "00000100"}, {31, "000000111"}, {39, "000000010"}};
  for (const auto& k : known) EXPECT_EQ(codes[k.pattern - 1], k.code) << "pattern " << k.pattern;
  // All but 0000 0000 x are in use.
  EXPECT_EQ(KraftSum(codes), 65536L - 2 * (1L << 7));
}

TEST(MBType, PAndBPictureCombinations) {
  // The listed combinations of each table, by 16 quant + 8 forward +
  // 4 backward + 2 pattern + intra; every other combination fails.
  const std::map<int, std::string> pCodes = {
      {10, "1"}, {2, "01"}, {8, "001"}, {1, "00011"}, {26, "00010"}, {18, "00001"}, {17, "000001"}};
  const std::map<int, std::string> bCodes = {
      {12, "10"},   {14, "11"},    {4, "010"},     {6, "011"},     {8, "0010"},   {10, "0011"},
      {1, "00011"}, {30, "00010"}, {26, "000011"}, {22, "000010"}, {17, "000001"}};
  for (PictureType type : {PictureType::kP, PictureType::kB}) {
    const auto& table = type == PictureType::kP ? pCodes : bCodes;
    for (int index = 0; index < 32; ++index) {
      SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(type) << " index " << index);
      MB m;
      m.type = type;
      m.incr = 0;
      m.quant = (index >> 4) & 1;
      m.qscale = 0;
      m.forw = (index >> 3) & 1;
      m.back = (index >> 2) & 1;
      m.pattern = ((index >> 1) & 1) ? 60 : 0;  // pattern code 111
      m.intra = index & 1;
      const auto it = table.find(index);
      if (it == table.end()) {
        ExpectFailure(
            [&](BitBuffer* bb) {
              WriteMacroblockHeader(bb, HeaderOf(m.type, 0, m.quant, 0, 1, 1, 0, 0, 0, 0, m.forw, 0, 0, m.back,
                                0, 0, m.pattern, m.intra));
            },
            "Macroblock header: a macroblock type the picture type does not have.");
        continue;
      }
      std::string want = it->second;
      if (m.quant) want += "00000";
      if (m.forw) want += "11";
      if (m.back) want += "11";
      if (m.pattern) want += "111";
      EXPECT_EQ(MBBits(m), want);
    }
  }
}

TEST(MBType, FlagsCountAsSetWhenNonzero) {
  MB m;
  m.type = PictureType::kB;
  m.forw = -4;
  m.back = 2;
  m.pattern = 63;
  // HeaderOf turns the -4 and the 2 into set flags, and the nonzero pattern is judged by the
  // writer, so this is index 14 of the B table, code 11. The four single ones are the zero motion
  // codes of both directions.
  EXPECT_EQ(MBBits(m), B("1 11 1 1 1 1 001100"));
}

TEST(MBType, IPictures) {
  MB m;
  m.type = PictureType::kI;
  m.intra = 1;
  EXPECT_EQ(MBBits(m), B("1 1"));
  m.quant = 1;
  m.qscale = 13;
  EXPECT_EQ(MBBits(m), B("1 01 01101"));

  const struct {
    int forw, back, pattern, intra;
  } bad[] = {{0, 0, 1, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 0}};
  for (const auto& b : bad) {
    SCOPED_TRACE(testing::Message() << b.forw << b.back << b.pattern << b.intra);
    ExpectFailure(
        [&](BitBuffer* bb) {
          WriteMacroblockHeader(bb, HeaderOf(PictureType::kI, 1, 0, 0, 1, 1, 0, 0, 0, 0, b.forw, 0, 0, b.back, 0, 0,
                            b.pattern, b.intra));
        },
        "Macroblock header: an I macroblock with motion or a coded block pattern.");
  }
}

TEST(MBType, OtherPictureTypesWriteNoType) {
  MB m;
  // A picture type value other than I, P or B gets its address increment and nothing more: no type
  // code, and no failure either.
  m.type = static_cast<PictureType>(4);
  m.intra = 1;
  EXPECT_EQ(MBBits(m), "1");
}

// Each escape stands for 33 and is written while the rest is above 33. So 66 is one escape and the
// code for 33, not two escapes, and 67 is two escapes and the code for 1. Increment 0 writes
// nothing.
TEST(MBHeader, AddressIncrementEscapes) {
  const struct {
    unsigned incr;
    std::string bits;
  } cases[] = {
      {0, ""},
      {1, "1"},
      {33, "00000011000"},
      {34, B("00000001000 1")},
      {66, B("00000001000 00000011000")},
      {67, B("00000001000 00000001000 1")},
      {35, B("00000001000 011")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.incr);
    MB m;
    m.type = PictureType::kI;
    m.incr = c.incr;
    m.intra = 1;
    EXPECT_EQ(MBBits(m), c.bits + "1");
  }
}

TEST(MBHeader, BitCostExamples) {
  MB i;
  i.type = PictureType::kI;
  i.intra = 1;
  EXPECT_EQ(MBBits(i).size(), 2u);

  MB p;
  p.forw = 1;
  p.pattern = 63;
  EXPECT_EQ(MBBits(p), B("1 1 1 1 001100"));

  MB pat;
  pat.pattern = 1;
  EXPECT_EQ(MBBits(pat), B("1 01 01011"));

  MB b;
  b.type = PictureType::kB;
  b.forw = 1;
  b.back = 1;
  EXPECT_EQ(MBBits(b), B("1 10 1 1 1 1"));
  // Adding a pattern changes the type code from 10 to 11 as well as appending the pattern's own
  // code, 1101.
  b.pattern = 4;
  EXPECT_EQ(MBBits(b), B("1 11 1 1 1 1 1101"));
}

// The counted bits of a header are the bits written for it, for every type
// each picture type has, with and without motion, residuals, patterns and
// address escapes.
TEST(MBHeader, CountedBitsAreTheWrittenBits) {
  std::mt19937 rng(23);
  int headers = 0;
  for (PictureType type : {PictureType::kI, PictureType::kP, PictureType::kB}) {
    for (int flags = 0; flags < 32; ++flags) {
      MB m;
      m.type = type;
      m.quant = (flags >> 4) & 1;
      m.forw = (flags >> 3) & 1;
      m.back = (flags >> 2) & 1;
      m.intra = flags & 1;
      const bool pattern = (flags >> 1) & 1;
      for (int trial = 0; trial < 40; ++trial) {
        m.incr = trial == 0 ? 1 : 1 + static_cast<unsigned>(rng() % 80);
        m.qscale = 1 + static_cast<int>(rng() % 31);
        m.forwFCode = 1 + static_cast<int>(rng() % 7);
        m.backFCode = 1 + static_cast<int>(rng() % 7);
        const auto code = [&] { return static_cast<int>(rng() % 33) - 16; };
        const auto residual = [&](int f) { return static_cast<int>(rng() % (1u << (f - 1))); };
        m.hForw = code();
        m.vForw = trial % 3 == 0 ? 0 : code();
        m.hBack = code();
        m.vBack = code();
        m.hForwR = residual(m.forwFCode);
        m.vForwR = residual(m.forwFCode);
        m.hBackR = residual(m.backFCode);
        m.vBackR = residual(m.backFCode);
        m.pattern = pattern ? 1 + static_cast<int>(rng() % 63) : 0;
        const MacroblockHeader header =
            HeaderOf(m.type, m.incr, m.quant, m.qscale, m.forwFCode, m.backFCode, m.hForwR,
                     m.vForwR, m.hBackR, m.vBackR, m.forw, m.hForw, m.vForw, m.back, m.hBack,
                     m.vBack, m.pattern, m.intra);
        std::string written;
        try {
          written = MBBits(m);
        } catch (const Failure&) {
          // A type the picture type does not have is refused by both.
          EXPECT_THROW(MacroblockHeaderBits(header), Failure);
          break;
        }
        ++headers;
        ASSERT_EQ(MacroblockHeaderBits(header), static_cast<int>(written.size()))
            << "type " << static_cast<int>(type) << " flags " << flags << " trial " << trial;
        // The increment's own bits: what the header takes beyond the same
        // header at increment 1, whose code is one bit.
        MB next = m;
        next.incr = 1;
        EXPECT_EQ(AddressIncrementBits(m.incr), static_cast<int>(written.size() - MBBits(next).size()) + 1)
            << "increment " << m.incr;
      }
    }
  }
  // Every type of each picture type was met: I 2, P 7, B 11.
  EXPECT_EQ(headers, 40 * (2 + 7 + 11));
}

// A residual takes f code - 1 bits and directly follows its own motion code, horizontal before
// vertical. In the last row 7 is cut to its low two bits, 11. Each row runs once forward in a P
// picture and once backward in a B picture, and must give the same motion bits after the type
// code.
TEST(MBHeader, MotionResiduals) {
  const struct {
    int fCode, h, hR, v, vR;
    std::string motion;
  } cases[] = {
      // f code 1: never a residual.
      {1, 1, 1, -1, 1, B("010 011")},
      // f code 2: one bit after each nonzero code, none after a zero code.
      {2, 1, 1, 0, 1, B("010 1 1")},
      {2, 0, 1, -2, 0, B("1 0011 0")},
      // f code 3: two bits, the residual cut to them.
      {3, 3, 7, 16, 2, B("00010 11 00000011000 10")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.motion);
    MB fwd;
    fwd.forw = 1;
    fwd.forwFCode = c.fCode;
    fwd.backFCode = 7;  // not read without backward motion
    fwd.hForw = c.h;
    fwd.hForwR = c.hR;
    fwd.vForw = c.v;
    fwd.vForwR = c.vR;
    EXPECT_EQ(MBBits(fwd), B("1 001") + c.motion);

    MB bwd;
    bwd.type = PictureType::kB;
    bwd.back = 1;
    bwd.backFCode = c.fCode;
    bwd.forwFCode = 7;  // not read without forward motion
    bwd.hBack = c.h;
    bwd.hBackR = c.hR;
    bwd.vBack = c.v;
    bwd.vBackR = c.vR;
    EXPECT_EQ(MBBits(bwd), B("1 010") + c.motion);
  }
}

TEST(MBHeader, ForwardThenBackwardEachWithItsFCode) {
  MB m;
  m.type = PictureType::kB;
  m.forw = 1;
  m.forwFCode = 2;
  m.hForw = 1;
  m.hForwR = 0;
  m.vForw = 2;
  m.vForwR = 1;
  m.back = 1;
  m.backFCode = 3;
  m.hBack = -1;
  m.hBackR = 2;
  m.vBack = 0;
  m.vBackR = 3;
  m.pattern = 8;
  // After increment 1 and type 11, forward is 010 with residual 0, then 0010 with residual 1.
  // Backward is 011 with the two-bit residual 10, then 1 for the zero code, whose residual 3 is
  // dropped. Pattern 8 is 1100.
  EXPECT_EQ(MBBits(m), B("1 11 010 0 0010 1 011 10 1 1100"));
}

TEST(MBHeader, QuantizerScaleFollowsTheType) {
  MB m;
  m.quant = 1;
  m.qscale = 32 + 9;  // cut to 5 bits
  m.pattern = 2;
  // The two equal groups are different fields: the first 01001 is the scale, 41 cut to 9, and the
  // second is the code of pattern 2. Type 00001 is quantizer plus pattern in a P picture.
  EXPECT_EQ(MBBits(m), B("1 00001 01001 01001"));
}

TEST(MBHeader, MotionCodesOutsideTheTableFail) {
  const struct {
    int forw, back, hForw, vForw, hBack, vBack;
  } cases[] = {{1, 0, 17, 0, 0, 0},
               {1, 0, 0, -17, 0, 0},
               {0, 1, 0, 0, -17, 0},
               {0, 1, 0, 0, 0, 100},
               {1, 1, 0, 0, 16, -17}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.hForw << " " << c.vForw << " " << c.hBack << " " << c.vBack);
    ExpectFailure(
        [&](BitBuffer* bb) {
          WriteMacroblockHeader(bb, HeaderOf(PictureType::kB, 1, 0, 0, 1, 1, 0, 0, 0, 0, c.forw, c.hForw, c.vForw,
                            c.back, c.hBack, c.vBack, 0, 0));
        },
        "Macroblock header: a motion code outside -16 to 16.");
  }
  // Codes of a direction that is not coded are not looked at.
  MB m;
  m.type = PictureType::kB;
  m.forw = 1;
  m.hBack = 99;
  EXPECT_EQ(MBBits(m), B("1 0010 1 1"));
}

}  // namespace
}  // namespace reelcast
