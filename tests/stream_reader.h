// A small MPEG-1 video syntax reader for the tests: walks a whole elementary
// stream (start codes, sequence, GOP, picture and slice headers, and the
// macroblock layer down to every coefficient code) and lists, per picture,
// each macroblock's address, type, reconstructed motion vectors and coded
// block pattern, and keeps every block's quantized levels. DecodePictures then
// turns those into pictures (dequantization, inverse transform, motion
// compensation) with an inverse transform of the caller's choice. The code
// tables are written here from the code bit strings, independently of the
// encoder's own tables.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace reelcast::test {

// A syntax error, with the bit position where it was found.
class StreamError : public std::runtime_error {
 public:
  // The message gives the position twice, so bit 37 reads as "at bit 37 (byte 4)"; the byte number
  // is the bit number divided by 8, rounded down.
  StreamError(const std::string& what, std::int64_t bit)
      : std::runtime_error(what + " at bit " + std::to_string(bit) + " (byte " +
                           std::to_string(bit / 8) + ")"),
        bit_(bit) {}
  std::int64_t Bit() const { return bit_; }

 private:
  std::int64_t bit_;
};

// Half-pixel units, positive down and right.
struct Vector {
  int y = 0;
  int x = 0;
  // Compares y and x member by member; != comes with it in C++20.
  bool operator==(const Vector&) const = default;
};

// Reader::Slice fills the address, increment, firstBit and bits; Reader::Macroblock fills the type
// flags, vectors, pattern and levels. Skipped macroblocks get an entry too, built in Slice without
// reading a bit.
struct ParsedMacroblock {
  int address = 0;
  // The sum of all address codes read for this macroblock, each escape adding 33. Two escapes
  // followed by the code for 5 give 71.
  int increment = 0;  // macroblock_address_increment as coded (0 for skipped ones)
  bool skipped = false;
  // Macroblock type flags. A skipped B macroblock takes the type and the
  // vectors of the macroblock before it; a skipped P macroblock has none.
  bool quant = false;
  bool forward = false;
  bool backward = false;
  bool intra = false;
  // False for intra macroblocks even though their six blocks are all coded; test pattern, not this
  // flag, to learn which blocks are present.
  bool patternCoded = false;  // macroblock_pattern flag
  // Carried over from the slice header or from an earlier macroblock unless this one has the quant
  // flag; skipped macroblocks record the scale in force at that point.
  int quantizerScale = 0;     // in force for the macroblock
  Vector forwardVector;       // reconstructed; (0, 0) when not used
  Vector backwardVector;
  // Block b has the bit 32 >> b: the four luminance blocks come first, then Cb and Cr. 60 (binary
  // 111100) means all luminance and no chrominance.
  int pattern = 0;  // coded block pattern; 63 for intra macroblocks
  // Quantized levels of the six blocks in zigzag order, zero for blocks not
  // coded; for intra blocks element 0 is the reconstructed DC level (the
  // predictor plus the coded difference).
  std::array<std::array<int, 64>, 6> levels{};
  // Position before the first address code, so stuffing and escapes lie inside the counted range.
  // Stays 0 for skipped macroblocks, as does bits.
  std::int64_t firstBit = 0;
  int bits = 0;  // header and blocks, escapes and stuffing included
};

// One entry per slice start code, appended after the last macroblock of the slice has been read.
struct ParsedSlice {
  int verticalPosition = 0;
  // The value from the slice header; macroblocks with the quant flag may change the scale later
  // without touching this field.
  int quantizerScale = 0;
  int firstAddress = -1;  // address of the first and the last coded macroblock
  int lastAddress = -1;
};

// Picture() fills the header fields, Slice() and the methods below it add macroblocks, levels and
// counters, and FinishPicture() sets bits last.
struct ParsedPicture {
  int temporalReference = 0;
  int codingType = 0;  // 1 I, 2 P, 3 B
  int vbvDelay = 0;
  bool fullPelForward = false;
  int forwardFCode = 0;
  bool fullPelBackward = false;
  // Nonzero for B pictures alone.
  int backwardFCode = 0;
  int gop = -1;  // index of the GOP header it follows
  std::vector<ParsedSlice> slices;
  std::vector<ParsedMacroblock> macroblocks;  // address order, skipped ones included
  int escapes = 0;                            // coefficient escapes
  int macroblockStuffing = 0;
  // The two limits start out crossed, so the first intra DC level replaces both. A picture without
  // intra blocks keeps min above max, which a caller must expect.
  int minDcLevel = 1 << 30;  // range of the reconstructed intra DC levels
  int maxDcLevel = -(1 << 30);
  std::int64_t firstBit = 0;  // the picture start code
  // Counts the padding and any zero stuffing bytes before the next start code, because the end is
  // taken where that start code begins.
  std::int64_t bits = 0;      // to the next non-slice start code
};

struct ParsedGop {
  bool dropFrame = false;
  int hours = 0, minutes = 0, seconds = 0, pictures = 0;
  bool closed = false;
  bool brokenLink = false;
  // Equals the number of pictures read before the header, so it is one past the end of the picture
  // list when no picture follows.
  int firstPicture = 0;  // index in coding order of the picture after it
};

// The result of ReadStream. It holds values and no references into the input, and its header
// fields come from the last sequence header read, since each new one overwrites them.
struct ParsedStream {
  int width = 0;
  int height = 0;
  int aspectRatio = 0;
  int pictureRate = 0;
  int bitRate = 0;
  int vbvBufferSize = 0;
  bool constrained = false;
  bool intraMatrixLoaded = false;
  bool nonIntraMatrixLoaded = false;
  int sequenceHeaders = 0;
  int stuffingBytes = 0;  // zero bytes in front of start codes
  int extensionOrUserData = 0;
  std::vector<ParsedGop> gops;
  std::vector<ParsedPicture> pictures;  // coding order
  std::int64_t bitsRead = 0;            // up to and including the sequence end code

  // Rounds up to whole macroblocks: a width of 352 gives 22, and 360 gives (360 + 15) / 16 = 23.
  // Slice addresses and decoded picture sizes both build on this rounding.
  int MacroblockWidth() const { return (width + 15) / 16; }
  int MacroblockHeight() const { return (height + 15) / 16; }
};

namespace reader_detail {

// Reads fields most significant bit first; reading beyond the end is an
// error.
class Bits {
 public:
  // Keeps a reference, not a copy, so the byte vector must outlive this object.
  explicit Bits(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}

  std::int64_t Position() const { return pos_; }
  std::int64_t Size() const { return static_cast<std::int64_t>(bytes_.size()) * 8; }
  bool AtByte() const { return pos_ % 8 == 0; }

  // Looks ahead without moving. Near the end of the data the missing bits come back as zeros
  // instead of an error, which lets the slice loop detect its end there.
  std::uint32_t Peek(int n) const {
    if (pos_ + n > Size()) return PeekPadded(n);
    return Get(pos_, n);
  }
  std::uint32_t Read(int n) {
    // Checked before anything moves, so the error names the start of the field that did not fit.
    if (pos_ + n > Size()) throw StreamError("stream ends inside a field", pos_);
    const std::uint32_t v = Get(pos_, n);
    pos_ += n;
    return v;
  }
  bool ReadFlag() { return Read(1) != 0; }
  void ExpectMarker() {
    // Read has already stepped past the bit, hence pos_ - 1 to report the marker itself.
    if (Read(1) != 1) throw StreamError("marker bit is 0", pos_ - 1);
  }
  // Zero bits up to the next byte boundary; a one bit there is an error.
  void AlignWithZeros() {
    // Runs at most seven times, and not at all when the position is already on a byte boundary.
    while (!AtByte()) {
      if (Read(1) != 0) throw StreamError("nonzero padding before byte boundary", pos_ - 1);
    }
  }

 private:
  // Does no range check of its own; Peek, Read and PeekPadded make sure that the bits exist. n
  // must not exceed 32, or the leading bits are shifted out.
  std::uint32_t Get(std::int64_t at, int n) const {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++at) {
      // Bit 0 of a byte is its highest one: at = 10 selects byte 1 and shifts it right by 5.
      v = (v << 1) | ((bytes_[static_cast<std::size_t>(at / 8)] >> (7 - at % 8)) & 1u);
    }
    return v;
  }
  // Bits past the end read as zero for look-ahead only.
  std::uint32_t PeekPadded(int n) const {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      const std::int64_t at = pos_ + i;
      const std::uint32_t b = at < Size() ? Get(at, 1) : 0;
      v = (v << 1) | b;
    }
    return v;
  }

  const std::vector<unsigned char>& bytes_;
  std::int64_t pos_ = 0;
};

// A prefix code given as bit strings ("0011 01"; spaces are ignored).
template <typename T>
class Code {
 public:
  // Turns each string into a length and a number: "0011 01" becomes length 6, value 13. The name
  // pointer is stored as it is and must stay valid as long as the table; the callers here pass
  // string literals.
  Code(const char* name, std::initializer_list<std::pair<const char*, T>> entries) : name_(name) {
    for (const auto& [text, value] : entries) {
      std::uint32_t bits = 0;
      int length = 0;
      for (const char* c = text; *c != '\0'; ++c) {
        if (*c == ' ') continue;
        bits = (bits << 1) | (*c == '1' ? 1u : 0u);
        ++length;
      }
      // The length belongs in the key because the number alone is ambiguous: "01" and "001" are
      // both 1. emplace keeps the first of two identical strings, so a duplicate shows up as a
      // Size() smaller than the number of entries.
      codes_.emplace(std::make_pair(length, bits), value);
      if (length > maxLength_) maxLength_ = length;
    }
  }

  // Reads one bit at a time and stops at the first match, which is correct only for a prefix-free
  // table. An error reports where the code started, not where the match failed.
  T Decode(Bits& in) const {
    const std::int64_t start = in.Position();
    std::uint32_t bits = 0;
    for (int length = 1; length <= maxLength_; ++length) {
      // Leaving the loop here, rather than letting Read throw, makes a code cut off by the end of
      // the data an invalid code error that carries the table's name.
      if (in.Position() >= in.Size()) break;
      bits = (bits << 1) | in.Read(1);
      const auto it = codes_.find(std::make_pair(length, bits));
      if (it != codes_.end()) return it->second;
    }
    throw StreamError(std::string("invalid ") + name_ + " code", start);
  }

  // For checking the table itself: every pair of codes is prefix-free, and
  // the sum of 2^-length (1 for a complete code).
  bool PrefixFree() const {
    for (const auto& [a, va] : codes_) {
      for (const auto& [b, vb] : codes_) {
        // Skips a code against itself, and pairs whose first member is longer, because those are
        // seen again the other way round with the shorter one first.
        if (a == b || a.first > b.first) continue;
        // Drops the extra trailing bits of the longer code and compares the rest. "011" (3)
        // against "01" (1) gives 3 >> 1 = 1, so such a pair would make the table ambiguous.
        if ((b.second >> (b.first - a.first)) == a.second) return false;
      }
    }
    return true;
  }
  double Kraft() const {
    double sum = 0;
    for (const auto& entry : codes_) sum += 1.0 / static_cast<double>(1u << entry.first.first);
    return sum;
  }
  std::size_t Size() const { return codes_.size(); }
  std::vector<T> Values() const {
    std::vector<T> values;
    // The order is that of the map, by code length and then by code value, not the order in which
    // the table was written.
    for (const auto& entry : codes_) values.push_back(entry.second);
    return values;
  }

 private:
  const char* name_;
  std::map<std::pair<int, std::uint32_t>, T> codes_;
  int maxLength_ = 0;
};

// macroblock_address_increment; 34 stands for macroblock_stuffing and 35 for
// macroblock_escape.
inline constexpr int kStuffing = 34;
// Both values lie above 33, the largest real increment in the table, so the slice loop can tell
// them from increments by comparing the decoded value.
inline constexpr int kEscape = 35;

// Like the other table functions, this builds its table on the first call and returns the same
// object from then on.
inline const Code<int>& AddressIncrementCode() {
  static const Code<int> code("macroblock_address_increment", {{"1", 1},
                                                               {"011", 2},
                                                               {"010", 3},
                                                               {"0011", 4},
                                                               {"0010", 5},
                                                               {"0001 1", 6},
                                                               {"0001 0", 7},
                                                               {"0000 111", 8},
                                                               {"0000 110", 9},
                                                               {"0000 1011", 10},
                                                               {"0000 1010", 11},
                                                               {"0000 1001", 12},
                                                               {"0000 1000", 13},
                                                               {"0000 0111", 14},
                                                               {"0000 0110", 15},
                                                               {"0000 0101 11", 16},
                                                               {"0000 0101 10", 17},
                                                               {"0000 0101 01", 18},
                                                               {"0000 0101 00", 19},
                                                               {"0000 0100 11", 20},
                                                               {"0000 0100 10", 21},
                                                               {"0000 0100 011", 22},
                                                               {"0000 0100 010", 23},
                                                               {"0000 0100 001", 24},
                                                               {"0000 0100 000", 25},
                                                               {"0000 0011 111", 26},
                                                               {"0000 0011 110", 27},
                                                               {"0000 0011 101", 28},
                                                               {"0000 0011 100", 29},
                                                               {"0000 0011 011", 30},
                                                               {"0000 0011 010", 31},
                                                               {"0000 0011 001", 32},
                                                               {"0000 0011 000", 33},
                                                               {"0000 0001 111", kStuffing},
                                                               {"0000 0001 000", kEscape}});
  return code;
}

// Macroblock type flags packed as quant 16, forward 8, backward 4, pattern 2,
// intra 1.
enum : int { kQuant = 16, kForward = 8, kBackward = 4, kPattern = 2, kIntra = 1 };

inline const Code<int>& IMacroblockType() {
  static const Code<int> code("I macroblock_type", {{"1", kIntra}, {"01", kQuant | kIntra}});
  return code;
}

// A type with the pattern flag but without the forward flag, such as "01", is predicted with a
// zero vector and resets the vector predictor.
inline const Code<int>& PMacroblockType() {
  static const Code<int> code("P macroblock_type", {{"1", kForward | kPattern},
                                                    {"01", kPattern},
                                                    {"001", kForward},
                                                    {"0001 1", kIntra},
                                                    {"0001 0", kQuant | kForward | kPattern},
                                                    {"0000 1", kQuant | kPattern},
                                                    {"0000 01", kQuant | kIntra}});
  return code;
}

// Each type that is not intra carries the forward flag, the backward flag or both. DecodePictures
// depends on this: a predicted B block has at least one prediction to use.
inline const Code<int>& BMacroblockType() {
  static const Code<int> code("B macroblock_type",
                              {{"10", kForward | kBackward},
                               {"11", kForward | kBackward | kPattern},
                               {"010", kBackward},
                               {"011", kBackward | kPattern},
                               {"0010", kForward},
                               {"0011", kForward | kPattern},
                               {"0001 1", kIntra},
                               {"0001 0", kQuant | kForward | kBackward | kPattern},
                               {"0000 11", kQuant | kForward | kPattern},
                               {"0000 10", kQuant | kBackward | kPattern},
                               {"0000 01", kQuant | kIntra}});
  return code;
}

// The values use the bit order of ParsedMacroblock::pattern. There is no code for 0, so a
// macroblock without coded blocks has to say so through its type.
inline const Code<int>& CodedBlockPatternCode() {
  static const Code<int> code(
      "coded_block_pattern",
      {{"111", 60},         {"1101", 4},         {"1100", 8},         {"1011", 16},
       {"1010", 32},        {"1001 1", 12},      {"1001 0", 48},      {"1000 1", 20},
       {"1000 0", 40},      {"0111 1", 28},      {"0111 0", 44},      {"0110 1", 52},
       {"0110 0", 56},      {"0101 1", 1},       {"0101 0", 61},      {"0100 1", 2},
       {"0100 0", 62},      {"0011 11", 24},     {"0011 10", 36},     {"0011 01", 3},
       {"0011 00", 63},     {"0010 111", 5},     {"0010 110", 9},     {"0010 101", 17},
       {"0010 100", 33},    {"0010 011", 6},     {"0010 010", 10},    {"0010 001", 18},
       {"0010 000", 34},    {"0001 1111", 7},    {"0001 1110", 11},   {"0001 1101", 19},
       {"0001 1100", 35},   {"0001 1011", 13},   {"0001 1010", 49},   {"0001 1001", 21},
       {"0001 1000", 41},   {"0001 0111", 14},   {"0001 0110", 50},   {"0001 0101", 22},
       {"0001 0100", 42},   {"0001 0011", 15},   {"0001 0010", 51},   {"0001 0001", 23},
       {"0001 0000", 43},   {"0000 1111", 25},   {"0000 1110", 37},   {"0000 1101", 26},
       {"0000 1100", 38},   {"0000 1011", 29},   {"0000 1010", 45},   {"0000 1001", 53},
       {"0000 1000", 57},   {"0000 0111", 30},   {"0000 0110", 46},   {"0000 0101", 54},
       {"0000 0100", 58},   {"0000 0011 1", 31}, {"0000 0011 0", 47}, {"0000 0010 1", 55},
       {"0000 0010 0", 59}, {"0000 0001 1", 27}, {"0000 0001 0", 39}});
  return code;
}

// motion_code magnitudes; a sign bit follows every code but that of 0
// (0 for positive, 1 for negative).
inline const Code<int>& MotionMagnitudeCode() {
  // Holds magnitudes alone; MotionVector reads the sign and the residual bits that follow.
  static const Code<int> code("motion_code", {{"1", 0},
                                              {"01", 1},
                                              {"001", 2},
                                              {"0001", 3},
                                              {"0000 11", 4},
                                              {"0000 101", 5},
                                              {"0000 100", 6},
                                              {"0000 011", 7},
                                              {"0000 0101 1", 8},
                                              {"0000 0101 0", 9},
                                              {"0000 0100 1", 10},
                                              {"0000 0100 01", 11},
                                              {"0000 0100 00", 12},
                                              {"0000 0011 11", 13},
                                              {"0000 0011 10", 14},
                                              {"0000 0011 01", 15},
                                              {"0000 0011 00", 16}});
  return code;
}

// The decoded value is the number of bits of the DC difference that follow; 0 means that the
// difference is zero and no bits follow.
inline const Code<int>& LuminanceDcSizeCode() {
  static const Code<int> code("dct_dc_size_luminance", {{"100", 0},
                                                        {"00", 1},
                                                        {"01", 2},
                                                        {"101", 3},
                                                        {"110", 4},
                                                        {"1110", 5},
                                                        {"1111 0", 6},
                                                        {"1111 10", 7},
                                                        {"1111 110", 8}});
  return code;
}

// Serves both chrominance components. Block picks between this table and the luminance one by
// block index, and the same bits mean different sizes in the two: "00" is size 0 here and 1 there.
inline const Code<int>& ChrominanceDcSizeCode() {
  static const Code<int> code("dct_dc_size_chrominance", {{"00", 0},
                                                          {"01", 1},
                                                          {"10", 2},
                                                          {"110", 3},
                                                          {"1110", 4},
                                                          {"1111 0", 5},
                                                          {"1111 10", 6},
                                                          {"1111 110", 7},
                                                          {"1111 1110", 8}});
  return code;
}

struct RunLevel {
  // Otherwise the number of zero coefficients, in scan order, in front of this one.
  int run;    // -1: end of block; -2: escape
  int level;  // magnitude; a sign bit follows the code
};

// dct_coeff_next without sign bits: the codes of "11s" for run 0, level 1,
// end of block and escape included. dct_coeff_first differs only in its
// first bit: "1s" is run 0, level 1, and there is no end of block.
inline const Code<RunLevel>& CoefficientCode() {
  // "10" means end of block here, so a non-intra block must deal with a leading 1 bit itself
  // before its first lookup; Block does that.
  static const Code<RunLevel> code("dct_coeff", {{"10", {-1, 0}},
                                                 {"0000 01", {-2, 0}},
                                                 {"11", {0, 1}},
                                                 {"011", {1, 1}},
                                                 {"0100", {0, 2}},
                                                 {"0101", {2, 1}},
                                                 {"0010 1", {0, 3}},
                                                 {"0011 1", {3, 1}},
                                                 {"0011 0", {4, 1}},
                                                 {"0001 10", {1, 2}},
                                                 {"0001 11", {5, 1}},
                                                 {"0001 01", {6, 1}},
                                                 {"0001 00", {7, 1}},
                                                 {"0000 110", {0, 4}},
                                                 {"0000 100", {2, 2}},
                                                 {"0000 111", {8, 1}},
                                                 {"0000 101", {9, 1}},
                                                 {"0010 0110", {0, 5}},
                                                 {"0010 0001", {0, 6}},
                                                 {"0010 0101", {1, 3}},
                                                 {"0010 0100", {3, 2}},
                                                 {"0010 0111", {10, 1}},
                                                 {"0010 0011", {11, 1}},
                                                 {"0010 0010", {12, 1}},
                                                 {"0010 0000", {13, 1}},
                                                 {"0000 0010 10", {0, 7}},
                                                 {"0000 0011 00", {1, 4}},
                                                 {"0000 0010 11", {2, 3}},
                                                 {"0000 0011 11", {4, 2}},
                                                 {"0000 0010 01", {5, 2}},
                                                 {"0000 0011 10", {14, 1}},
                                                 {"0000 0011 01", {15, 1}},
                                                 {"0000 0010 00", {16, 1}},
                                                 {"0000 0001 1101", {0, 8}},
                                                 {"0000 0001 1000", {0, 9}},
                                                 {"0000 0001 0011", {0, 10}},
                                                 {"0000 0001 0000", {0, 11}},
                                                 {"0000 0001 1011", {1, 5}},
                                                 {"0000 0001 0100", {2, 4}},
                                                 {"0000 0001 1100", {3, 3}},
                                                 {"0000 0001 0010", {4, 3}},
                                                 {"0000 0001 1110", {6, 2}},
                                                 {"0000 0001 0101", {7, 2}},
                                                 {"0000 0001 0001", {8, 2}},
                                                 {"0000 0001 1111", {17, 1}},
                                                 {"0000 0001 1010", {18, 1}},
                                                 {"0000 0001 1001", {19, 1}},
                                                 {"0000 0001 0111", {20, 1}},
                                                 {"0000 0001 0110", {21, 1}},
                                                 {"0000 0000 1101 0", {0, 12}},
                                                 {"0000 0000 1100 1", {0, 13}},
                                                 {"0000 0000 1100 0", {0, 14}},
                                                 {"0000 0000 1011 1", {0, 15}},
                                                 {"0000 0000 1011 0", {1, 6}},
                                                 {"0000 0000 1010 1", {1, 7}},
                                                 {"0000 0000 1010 0", {2, 5}},
                                                 {"0000 0000 1001 1", {3, 4}},
                                                 {"0000 0000 1001 0", {5, 3}},
                                                 {"0000 0000 1000 1", {9, 2}},
                                                 {"0000 0000 1000 0", {10, 2}},
                                                 {"0000 0000 1111 1", {22, 1}},
                                                 {"0000 0000 1111 0", {23, 1}},
                                                 {"0000 0000 1110 1", {24, 1}},
                                                 {"0000 0000 1110 0", {25, 1}},
                                                 {"0000 0000 1101 1", {26, 1}},
                                                 {"0000 0000 0111 11", {0, 16}},
                                                 {"0000 0000 0111 10", {0, 17}},
                                                 {"0000 0000 0111 01", {0, 18}},
                                                 {"0000 0000 0111 00", {0, 19}},
                                                 {"0000 0000 0110 11", {0, 20}},
                                                 {"0000 0000 0110 10", {0, 21}},
                                                 {"0000 0000 0110 01", {0, 22}},
                                                 {"0000 0000 0110 00", {0, 23}},
                                                 {"0000 0000 0101 11", {0, 24}},
                                                 {"0000 0000 0101 10", {0, 25}},
                                                 {"0000 0000 0101 01", {0, 26}},
                                                 {"0000 0000 0101 00", {0, 27}},
                                                 {"0000 0000 0100 11", {0, 28}},
                                                 {"0000 0000 0100 10", {0, 29}},
                                                 {"0000 0000 0100 01", {0, 30}},
                                                 {"0000 0000 0100 00", {0, 31}},
                                                 {"0000 0000 0011 000", {0, 32}},
                                                 {"0000 0000 0010 111", {0, 33}},
                                                 {"0000 0000 0010 110", {0, 34}},
                                                 {"0000 0000 0010 101", {0, 35}},
                                                 {"0000 0000 0010 100", {0, 36}},
                                                 {"0000 0000 0010 011", {0, 37}},
                                                 {"0000 0000 0010 010", {0, 38}},
                                                 {"0000 0000 0010 001", {0, 39}},
                                                 {"0000 0000 0010 000", {0, 40}},
                                                 {"0000 0000 0011 111", {1, 8}},
                                                 {"0000 0000 0011 110", {1, 9}},
                                                 {"0000 0000 0011 101", {1, 10}},
                                                 {"0000 0000 0011 100", {1, 11}},
                                                 {"0000 0000 0011 011", {1, 12}},
                                                 {"0000 0000 0011 010", {1, 13}},
                                                 {"0000 0000 0011 001", {1, 14}},
                                                 {"0000 0000 0001 0011", {1, 15}},
                                                 {"0000 0000 0001 0010", {1, 16}},
                                                 {"0000 0000 0001 0001", {1, 17}},
                                                 {"0000 0000 0001 0000", {1, 18}},
                                                 {"0000 0000 0001 0100", {6, 3}},
                                                 {"0000 0000 0001 1010", {11, 2}},
                                                 {"0000 0000 0001 1001", {12, 2}},
                                                 {"0000 0000 0001 1000", {13, 2}},
                                                 {"0000 0000 0001 0111", {14, 2}},
                                                 {"0000 0000 0001 0110", {15, 2}},
                                                 {"0000 0000 0001 0101", {16, 2}},
                                                 {"0000 0000 0001 1111", {27, 1}},
                                                 {"0000 0000 0001 1110", {28, 1}},
                                                 {"0000 0000 0001 1101", {29, 1}},
                                                 {"0000 0000 0001 1100", {30, 1}},
                                                 {"0000 0000 0001 1011", {31, 1}}});
  return code;
}

// One component of a motion vector from its motion code and residual, with
// the wrap-around into the range that f allows; prev is the predictor.
inline int ReconstructComponent(int code, int residual, int f, int* prev) {
  // The residual refines the step within one multiple of f. With f = 4, code = 3 and residual = 1
  // the complement is 4 - 1 - 1 = 2, so the step is 12 - 2 = 10.
  const int complement = (f == 1 || code == 0) ? 0 : f - 1 - residual;
  int little = code * f;
  int big = 0;
  if (little > 0) {
    little -= complement;
    // The same step modulo 32 * f: for 10 with f = 4 this is 10 - 128 = -118. The coded difference
    // stands for either of the two values, and the range check below chooses.
    big = little - 32 * f;
  } else if (little < 0) {
    little += complement;
    big = little + 32 * f;
  }
  int v = *prev + little;
  // Valid components span -16f to 16f - 1, which is 32f values. With f = 4, a predictor of 60 and
  // a step of 10, 70 exceeds 63, so the result is 60 - 118 = -58. The result also becomes the next
  // predictor.
  if (v > 16 * f - 1 || v < -16 * f) v = *prev + big;
  *prev = v;
  return v;
}

// Parses one stream in one call of Run. Run dispatches on start codes; Slice, Macroblock,
// MotionVector, Block and Coefficient then work downwards through the layers. They share the read
// position, the open picture and the predictors, so the order in which they read and reset those
// must follow the bitstream exactly.
class Reader {
 public:
  // The bytes are referenced, not copied, and must stay alive until Run returns.
  explicit Reader(const std::vector<unsigned char>& bytes) : in_(bytes) {}

  // Each pass handles one start code. Sequence, GOP and picture headers must come in that order
  // the first time, and the loop ends at the sequence end code or with an exception.
  ParsedStream Run() {
    bool ended = false;
    bool haveSequence = false;
    while (!ended) {
      const int code = NextStartCode();
      if (code < 0) throw StreamError("stream ends without a sequence end code", in_.Position());
      // For a slice the start code value is also its vertical position, counted from 1. The
      // continue bypasses FinishPicture, so the picture stays open for its next slice.
      if (code >= 0x01 && code <= 0xAF) {
        // Position is now just behind the 32-bit start code; subtracting 32 reports the code
        // itself.
        if (picture_ == nullptr) throw StreamError("slice outside a picture", in_.Position() - 32);
        Slice(code);
        continue;
      }
      // Every start code other than a slice closes the open picture. This must come before the
      // switch: it measures the picture up to the code just read, and Picture() may move the
      // vector that picture_ points into.
      FinishPicture();
      switch (code) {
        case 0xB3:
          Sequence();
          haveSequence = true;
          break;
        case 0xB8:
          if (!haveSequence)
            throw StreamError("GOP header before the sequence header", in_.Position());
          Gop();
          break;
        case 0x00:
          // A GOP header was accepted only after a sequence header, so this check also guarantees
          // that the picture size is known and not zero before a slice uses it.
          if (out_.gops.empty()) throw StreamError("picture before any GOP header", in_.Position());
          Picture();
          break;
        case 0xB5:
        case 0xB2:
          // The contents are passed over and only counted; the next pass of the loop reads the
          // start code at which the skip stops.
          ++out_.extensionOrUserData;
          SkipToStartCode();
          break;
        case 0xB7:
          ended = true;
          break;
        default:
          throw StreamError("unexpected start code " + std::to_string(code), in_.Position() - 32);
      }
    }
    out_.bitsRead = in_.Position();
    // The end code must be the last thing in the data, so even zero bytes after it are an error.
    if (in_.Position() != in_.Size()) {
      throw StreamError("data after the sequence end code", in_.Position());
    }
    return out_;
  }

 private:
  // Finds the next start code at the current (byte-aligned) position, with
  // zero stuffing bytes allowed in front; -1 at the end of the data.
  int NextStartCode() {
    // A slice can end in the middle of a byte; the bits up to the boundary must be zero before a
    // start code can be looked for.
    in_.AlignWithZeros();
    if (in_.Position() >= in_.Size()) return -1;
    // Drops one zero byte at a time until the 24-bit prefix 00 00 01 is next. For 00 00 00 01 B3
    // the first look sees 0, one byte is dropped and counted as stuffing, and the second look
    // matches.
    while (in_.Position() + 32 <= in_.Size() && in_.Peek(24) != 1) {
      if (in_.Peek(8) != 0) throw StreamError("expected a start code", in_.Position());
      in_.Read(8);
      ++out_.stuffingBytes;
    }
    // The loop also stops when less than a whole start code is left, for example after trailing
    // zero bytes; that is an error, unlike data that ends cleanly, which returned -1 above.
    if (in_.Position() + 32 > in_.Size())
      throw StreamError("expected a start code", in_.Position());
    in_.Read(24);
    return static_cast<int>(in_.Read(8));
  }

  // Stops in front of the prefix without consuming it, so NextStartCode finds it. Byte steps are
  // enough because the caller is on a byte boundary right after a start code. If no prefix
  // follows, the error is left to NextStartCode.
  void SkipToStartCode() {
    while (in_.Position() + 24 <= in_.Size() && in_.Peek(24) != 1) in_.Read(8);
  }

  // May run more than once per stream; a repeated header overwrites the fields of the one before
  // and raises the counter.
  void Sequence() {
    ++out_.sequenceHeaders;
    out_.width = static_cast<int>(in_.Read(12));
    out_.height = static_cast<int>(in_.Read(12));
    out_.aspectRatio = static_cast<int>(in_.Read(4));
    out_.pictureRate = static_cast<int>(in_.Read(4));
    out_.bitRate = static_cast<int>(in_.Read(18));
    in_.ExpectMarker();
    out_.vbvBufferSize = static_cast<int>(in_.Read(10));
    out_.constrained = in_.ReadFlag();
    out_.intraMatrixLoaded = in_.ReadFlag();
    // The matrix values are checked and dropped, and the flag alone is kept. DecodePictures
    // refuses such a stream, because it dequantizes with the default matrices.
    if (out_.intraMatrixLoaded) SkipMatrix();
    out_.nonIntraMatrixLoaded = in_.ReadFlag();
    if (out_.nonIntraMatrixLoaded) SkipMatrix();
    // A zero width would later lead to a division by zero, where macroblock addresses are split
    // into row and column.
    if (out_.width == 0 || out_.height == 0) throw StreamError("zero picture size", in_.Position());
  }

  void SkipMatrix() {
    for (int i = 0; i < 64; ++i) {
      if (in_.Read(8) == 0) throw StreamError("quantizer matrix entry 0", in_.Position() - 8);
    }
  }

  void Gop() {
    ParsedGop g;
    g.dropFrame = in_.ReadFlag();
    g.hours = static_cast<int>(in_.Read(5));
    g.minutes = static_cast<int>(in_.Read(6));
    in_.ExpectMarker();
    g.seconds = static_cast<int>(in_.Read(6));
    g.pictures = static_cast<int>(in_.Read(6));
    g.closed = in_.ReadFlag();
    g.brokenLink = in_.ReadFlag();
    // Taken before any picture of this group is read, so the next picture to be appended gets this
    // index.
    g.firstPicture = static_cast<int>(out_.pictures.size());
    out_.gops.push_back(g);
  }

  void Picture() {
    ParsedPicture p;
    // Steps back over the start code that was just read, so the picture's bit count includes it.
    p.firstBit = in_.Position() - 32;
    // Cannot become -1 here, because Run refuses a picture before the first GOP header.
    p.gop = static_cast<int>(out_.gops.size()) - 1;
    p.temporalReference = static_cast<int>(in_.Read(10));
    p.codingType = static_cast<int>(in_.Read(3));
    // Refuses 0 and everything above 3. Macroblock relies on this when it takes any type other
    // than 1 and 2 as B.
    if (p.codingType < 1 || p.codingType > 3) {
      throw StreamError("picture coding type " + std::to_string(p.codingType), in_.Position() - 3);
    }
    p.vbvDelay = static_cast<int>(in_.Read(16));
    if (p.codingType == 2 || p.codingType == 3) {
      p.fullPelForward = in_.ReadFlag();
      p.forwardFCode = static_cast<int>(in_.Read(3));
      // MotionVector computes 1 << (fCode - 1), so a zero would give a negative shift count.
      if (p.forwardFCode == 0) throw StreamError("forward_f_code 0", in_.Position() - 3);
    }
    if (p.codingType == 3) {
      p.fullPelBackward = in_.ReadFlag();
      p.backwardFCode = static_cast<int>(in_.Read(3));
      if (p.backwardFCode == 0) throw StreamError("backward_f_code 0", in_.Position() - 3);
    }
    while (in_.ReadFlag()) in_.Read(8);  // extra_information_picture
    // The picture is stored first and filled in place through picture_. The pointer is valid until
    // the next push_back into the vector, and FinishPicture clears it before that can happen.
    out_.pictures.push_back(p);
    picture_ = &out_.pictures.back();
  }

  // Does nothing when no picture is open, so Run can call it for every start code that is not a
  // slice.
  void FinishPicture() {
    if (picture_ == nullptr) return;
    picture_->bits = in_.Position() - 32 - picture_->firstBit;
    if (picture_->slices.empty()) throw StreamError("picture without slices", in_.Position() - 32);
    // From here on a slice is an error until the next picture header opens a picture.
    picture_ = nullptr;
  }

  // Reads the slice header, then macroblocks until the bits that lead to the next start code. All
  // prediction state is reset at the start, so no slice depends on values left by the one before.
  void Slice(int verticalPosition) {
    ParsedPicture& p = *picture_;
    const int mbWidth = out_.MacroblockWidth();
    // Valid macroblock addresses are 0 to total - 1.
    const int total = mbWidth * out_.MacroblockHeight();
    if (verticalPosition > out_.MacroblockHeight()) {
      throw StreamError("slice below the picture", in_.Position() - 8);
    }
    ParsedSlice s;
    s.verticalPosition = verticalPosition;
    s.quantizerScale = static_cast<int>(in_.Read(5));
    if (s.quantizerScale == 0) throw StreamError("quantizer_scale 0", in_.Position() - 5);
    while (in_.ReadFlag()) in_.Read(8);  // extra_information_slice

    // One before the first macroblock of the row, so that an increment of 1 lands in column 0.
    // With 22 macroblocks per row, slice 3 starts from 43 and its first macroblock with increment
    // 1 is 44.
    int address = (verticalPosition - 1) * mbWidth - 1;
    // Compares against the last macroblock listed, skipped ones included. Slice 3 in the example
    // needs that address to be 43 or less, which keeps the list in ascending order without
    // duplicates.
    if (!p.macroblocks.empty() && p.macroblocks.back().address > address) {
      throw StreamError("slice overlaps the one before", in_.Position());
    }
    // Becomes the running scale; a macroblock with the quant flag replaces it for itself and the
    // macroblocks after it in the slice.
    quantizer_ = s.quantizerScale;
    forwardPrev_ = {0, 0};
    backwardPrev_ = {0, 0};
    // 128 is mid-grey as a DC level: dequantized it is 1024, which the inverse transform turns
    // into samples of 128.
    dcY_ = dcCb_ = dcCr_ = 128;
    bool first = true;
    ParsedMacroblock previous;  // for skipped B macroblocks
    // The loop goes on until 23 zero bits are ahead. No macroblock can begin like that, because
    // the address codes start with at most seven zeros. At the end of the data Peek supplies
    // zeros, so the loop stops there as well.
    do {
      ParsedMacroblock mb;
      mb.firstBit = in_.Position();
      int increment = 0;
      // Stuffing adds nothing and escapes add 33 each; the first ordinary code ends the sum.
      for (;;) {
        const int v = AddressIncrementCode().Decode(in_);
        if (v == kStuffing) {
          ++p.macroblockStuffing;
        } else if (v == kEscape) {
          increment += 33;
        } else {
          increment += v;
          break;
        }
      }
      mb.increment = increment;
      mb.address = address + increment;
      if (mb.address >= total)
        throw StreamError("macroblock address beyond the picture", mb.firstBit);
      // Skipped macroblocks between the previous one and this one.
      for (int a = address + 1; a < mb.address; ++a) {
        if (p.codingType == 1) throw StreamError("skipped macroblock in an I picture", mb.firstBit);
        ParsedMacroblock skipped;
        skipped.address = a;
        skipped.skipped = true;
        skipped.quantizerScale = quantizer_;
        if (p.codingType == 3) {
          // A skipped B macroblock repeats the prediction of the last coded macroblock in the same
          // slice. There is none at the start of a slice, and an intra one has no vectors to
          // repeat. previous is not changed by skipped ones, so a whole run copies the same
          // source.
          if (first || previous.intra) {
            throw StreamError("skipped B macroblock without a predicted one before it",
                              mb.firstBit);
          }
          skipped.forward = previous.forward;
          skipped.backward = previous.backward;
          skipped.forwardVector = previous.forwardVector;
          skipped.backwardVector = previous.backwardVector;
        } else {
          // Skipping in a P picture means zero motion, so the next vector is coded against (0, 0).
          // In a B picture both vector predictors survive the skip.
          forwardPrev_ = {0, 0};
        }
        // A skipped macroblock has no DC levels, so the chain of DC prediction starts again at
        // 128, as after any macroblock that is not intra.
        dcY_ = dcCb_ = dcCr_ = 128;
        p.macroblocks.push_back(skipped);
      }
      Macroblock(p, mb);
      if (first) s.firstAddress = mb.address;
      s.lastAddress = mb.address;
      // Set before the push_back, which copies mb; a later assignment would not reach the stored
      // entry.
      mb.bits = static_cast<int>(in_.Position() - mb.firstBit);
      p.macroblocks.push_back(mb);
      previous = mb;
      address = mb.address;
      first = false;
    } while (in_.Peek(23) != 0);
    p.slices.push_back(s);
  }

  // Reads in bitstream order: type, quantizer scale, forward vector, backward vector, pattern,
  // blocks. Each flag of the type decides whether the matching field is present, so no step can be
  // moved.
  void Macroblock(ParsedPicture& p, ParsedMacroblock& mb) {
    const Code<int>& types = p.codingType == 1   ? IMacroblockType()
                             : p.codingType == 2 ? PMacroblockType()
                                                 : BMacroblockType();
    const int type = types.Decode(in_);
    mb.quant = (type & kQuant) != 0;
    mb.forward = (type & kForward) != 0;
    mb.backward = (type & kBackward) != 0;
    mb.patternCoded = (type & kPattern) != 0;
    mb.intra = (type & kIntra) != 0;
    if (mb.quant) {
      // Stored in the member, not just in mb, because the new scale also holds for later
      // macroblocks of the slice.
      quantizer_ = static_cast<int>(in_.Read(5));
      if (quantizer_ == 0) throw StreamError("quantizer_scale 0", in_.Position() - 5);
    }
    mb.quantizerScale = quantizer_;
    if (mb.forward) {
      mb.forwardVector = MotionVector(p.forwardFCode, p.fullPelForward, &forwardPrev_);
    } else if (p.codingType == 2) {
      forwardPrev_ = {0, 0};  // a P macroblock without forward motion has the zero vector
    }
    // When a B macroblock uses one direction only, the predictor of the other direction keeps its
    // value for a later macroblock.
    if (mb.backward)
      mb.backwardVector = MotionVector(p.backwardFCode, p.fullPelBackward, &backwardPrev_);
    // The two kinds of prediction break each other's chains: an intra macroblock clears the vector
    // predictors, and any other macroblock sets the DC predictors back to 128.
    if (mb.intra) {
      forwardPrev_ = {0, 0};
      backwardPrev_ = {0, 0};
    } else {
      dcY_ = dcCb_ = dcCr_ = 128;
    }
    // A macroblock that is neither intra nor pattern coded keeps pattern 0, so no block is read
    // and its levels stay zero.
    if (mb.patternCoded) {
      mb.pattern = CodedBlockPatternCode().Decode(in_);
    } else if (mb.intra) {
      mb.pattern = 63;
    }
    for (int b = 0; b < 6; ++b) {
      if ((mb.pattern & (32 >> b)) != 0)
        Block(p, b, mb.intra, &mb.levels[static_cast<std::size_t>(b)]);
    }
  }

  // Reads the horizontal, then the vertical component; the result is in
  // half-pixel units whatever the picture's precision.
  Vector MotionVector(int fCode, bool fullPel, Vector* prev) {
    // The scale of the vector steps, from 1 for code 1 to 64 for code 7.
    const int f = 1 << (fCode - 1);
    auto component = [&](int* predictor) {
      int code = MotionMagnitudeCode().Decode(in_);
      if (code != 0 && in_.ReadFlag()) code = -code;
      int residual = 0;
      // The residual has fCode - 1 bits, so it ranges from 0 to f - 1. It is absent when f is 1 or
      // the motion code is 0; reading it then would put the reader out of step with the stream.
      if (f != 1 && code != 0) residual = static_cast<int>(in_.Read(fCode - 1));
      return ReconstructComponent(code, residual, f, predictor);
    };
    Vector v;
    v.x = component(&prev->x);
    v.y = component(&prev->y);
    // Doubles the returned copy and leaves the predictors in full pixels: a component of 5 is
    // returned as 10 while 5 remains the base for the next difference.
    if (fullPel) {
      v.x *= 2;
      v.y *= 2;
    }
    return v;
  }

  // Fills levels in scan order. The caller passes an array of zeros, so only nonzero coefficients
  // and the intra DC level need to be written.
  void Block(ParsedPicture& p, int index, bool intra, std::array<int, 64>* levels) {
    int position = 0;  // coefficients read so far, DC included
    if (intra) {
      const int size =
          index < 4 ? LuminanceDcSizeCode().Decode(in_) : ChrominanceDcSizeCode().Decode(in_);
      int diff = 0;
      if (size > 0) {
        const int bits = static_cast<int>(in_.Read(size));
        // A leading 1 means a positive difference, a leading 0 a negative one. With size 3, the
        // bits 101 give 5 and the bits 010 give 2 - 8 + 1 = -5; magnitudes below 4 use a smaller
        // size.
        diff = (bits & (1 << (size - 1))) != 0 ? bits : bits - (1 << size) + 1;
      }
      // The four luminance blocks share one predictor and pass it on from block to block; Cb and
      // Cr each have their own.
      int* predictor = index < 4 ? &dcY_ : index == 4 ? &dcCb_ : &dcCr_;
      *predictor += diff;
      if (*predictor < p.minDcLevel) p.minDcLevel = *predictor;
      if (*predictor > p.maxDcLevel) p.maxDcLevel = *predictor;
      (*levels)[0] = *predictor;
      position = 1;
    } else {
      // dct_coeff_first: "1s" is run 0, level 1.
      const std::int64_t at = in_.Position();
      // With a leading 1 taken here, "10" reads as level 1 at run 0 with a positive sign and not
      // as end of block. Codes that begin with 0 mean the same in first place and go through the
      // table.
      if (in_.Peek(1) == 1) {
        in_.Read(1);
        (*levels)[0] = in_.ReadFlag() ? -1 : 1;
        position = 1;
      } else {
        position = Coefficient(p, position, at, levels);
        if (position < 0) throw StreamError("end of block as first coefficient", at);
      }
    }
    // Even a block that has filled all 64 places must still be closed by an end of block code; any
    // other code there raises the error about too many coefficients.
    for (;;) {
      const std::int64_t at = in_.Position();
      const int next = Coefficient(p, position, at, levels);
      if (next < 0) break;
      position = next;
    }
  }

  // One dct_coeff_next; returns the count of coefficients read after it, or
  // -1 at the end of the block.
  int Coefficient(ParsedPicture& p, int position, std::int64_t at, std::array<int, 64>* levels) {
    const RunLevel rl = CoefficientCode().Decode(in_);
    if (rl.run == -1) return -1;
    int run = rl.run;
    int level = rl.level;
    // An escape carries a 6-bit run and a level in 8 or 16 bits with its sign included, so no
    // separate sign bit follows it.
    if (rl.run == -2) {
      ++p.escapes;
      run = static_cast<int>(in_.Read(6));
      const int first = static_cast<int>(in_.Read(8));
      // A first byte of 0 announces a positive level in the second byte, as 0 then 200 for 200.
      // Levels 1 to 127 must use the short form and are refused here.
      if (first == 0) {
        level = static_cast<int>(in_.Read(8));
        if (level < 128) throw StreamError("16-bit escape level below 128", at);
      } else if (first == 128) {
        // A first byte of 128 announces a negative level: 128 then 56 gives 56 - 256 = -200. The
        // accepted range is -255 to -128, as the short form covers -127 to -1.
        level = static_cast<int>(in_.Read(8)) - 256;
        if (level > -128 || level < -255) throw StreamError("16-bit escape level above -128", at);
      } else {
        level = first < 128 ? first : first - 256;
      }
    } else if (in_.ReadFlag()) {
      level = -level;
    }
    // Steps over the run of zeros and the coefficient itself. With 1 coefficient read and a run of
    // 2 the count becomes 4 and the level goes to index 3.
    position += run + 1;
    // Must come before the store, which would otherwise write past the 64 elements.
    if (position > 64) throw StreamError("more than 64 coefficients in a block", at);
    (*levels)[static_cast<std::size_t>(position - 1)] = level;
    return position;
  }

  Bits in_;
  ParsedStream out_;
  // Points into out_.pictures while a picture is open, and is null between pictures.
  ParsedPicture* picture_ = nullptr;
  // The scale in force; set by each slice header and changed by macroblocks with the quant flag.
  int quantizer_ = 0;
  Vector forwardPrev_, backwardPrev_;  // predictors in the picture's own units
  // In units of DC levels, before the multiplication by 8 that Dequantize applies.
  int dcY_ = 128, dcCb_ = 128, dcCr_ = 128;
};

}  // namespace reader_detail

// Reads a whole video elementary stream; throws StreamError on the first
// syntax error, on missing or trailing data after the sequence end code.
inline ParsedStream ReadStream(const std::vector<unsigned char>& bytes) {
  // The result does not refer to the input, so the bytes may be dropped afterwards.
  return reader_detail::Reader(bytes).Run();
}

// ---------------------------------------------------------------------------
// Sample decoding

struct DecodedPicture {
  int codingType = 0;
  // Luminance size rounded up to whole macroblocks, so it can exceed the size in the sequence
  // header. The chrominance planes are half as wide and half as high.
  int width = 0, height = 0;
  std::vector<std::uint8_t> y, cb, cr;  // rows one after another
};

// Coefficients F[v][u] (row-major, dequantized) to samples, in place.
using InverseTransform = std::function<void(std::array<int, 64>& block)>;

// The inverse DCT of the standard in double precision, rounded to the
// nearest integer.
inline void ExactInverseTransform(std::array<int, 64>& block) {
  // Computed once, on the first call, and shared by all later ones.
  static const std::array<double, 64> basis = [] {
    std::array<double, 64> b{};  // b[n * 8 + k] = n(k) / 2 cos((2n + 1) k pi / 16)
    for (int n = 0; n < 8; ++n) {
      for (int k = 0; k < 8; ++k) {
        b[static_cast<std::size_t>(n * 8 + k)] =
            (k == 0 ? std::sqrt(0.5) : 1.0) / 2 *
            std::cos((2 * n + 1) * k * 3.14159265358979323846 / 16);
      }
    }
    return b;
  }();
  // The transform is separable: one pass over rows and one over columns replace a sum over 64
  // terms per sample. The intermediate values stay in double precision, so rounding happens once,
  // at the end.
  std::array<double, 64> rows{};  // after the horizontal pass: rows[v][x]
  for (int v = 0; v < 8; ++v) {
    for (int x = 0; x < 8; ++x) {
      double sum = 0;
      for (int u = 0; u < 8; ++u)
        sum +=
            basis[static_cast<std::size_t>(x * 8 + u)] * block[static_cast<std::size_t>(v * 8 + u)];
      rows[static_cast<std::size_t>(v * 8 + x)] = sum;
    }
  }
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      double sum = 0;
      for (int v = 0; v < 8; ++v)
        sum +=
            basis[static_cast<std::size_t>(y * 8 + v)] * rows[static_cast<std::size_t>(v * 8 + x)];
      // Halves round upwards: 2.5 becomes 3 and -2.5 becomes -2. The result is not limited to 0 to
      // 255, because a residual may be negative; DecodePictures clamps after adding the
      // prediction.
      block[static_cast<std::size_t>(y * 8 + x)] = static_cast<int>(std::floor(sum + 0.5));
    }
  }
}

namespace reader_detail {

// Integer division alone would round negative values towards zero: -17 / 16 is -1, while this
// gives -((17 + 15) / 16) = -2.
inline int FloorDiv16(int v) { return v >= 0 ? v / 16 : -((-v + 15) / 16); }

// Natural (row-major) position of the i-th coefficient in scan order.
inline constexpr int kScan[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                  35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                  58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The default intra quantizer matrix, row-major.
inline constexpr int kIntraMatrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// Dequantizes one block of levels in scan order into natural order. The
// standard's intra reconstruction divides with truncation toward zero;
// roundDown divides with rounding toward minus infinity instead.
inline std::array<int, 64> Dequantize(const std::array<int, 64>& levels, bool intra, int scale,
                                      bool roundDown = false) {
  std::array<int, 64> out{};
  for (int i = 0; i < 64; ++i) {
    const int level = levels[static_cast<std::size_t>(i)];
    // Levels are indexed by scan position, the matrix and the output by natural position. Scan
    // index 2 maps to 8, which is row 1, column 0.
    const int n = kScan[i];
    int value = 0;
    // The intra DC level has a fixed step of 8. Neither the scale nor the matrix applies to it,
    // and it also bypasses the odd-value adjustment and the clamp.
    if (intra && i == 0) {
      value = level * 8;
    } else if (level != 0) {
      const int sign = level > 0 ? 1 : -1;
      // Integer division truncates toward zero, as the standard's does.
      if (intra) {
        // For level 3, scale 8 and a matrix entry of 16 the product is 768, which gives 48 and,
        // after the adjustment below, 47.
        const int product = 2 * level * scale * kIntraMatrix[n];
        // The two roundings differ for negative products. Level -1, scale 1 and entry 19 give -38:
        // truncation yields -2, later adjusted to -1, while rounding down yields -3, which is
        // already odd.
        value = roundDown ? FloorDiv16(product) : product / 16;
      } else {
        // The 16 in the product is the flat non-intra matrix. The added sign moves the value half
        // a step away from zero: level 1 at scale 8 gives 3 * 8 = 24, adjusted to 23.
        value = ((2 * level + sign) * scale * 16) / 16;
      }
      // Subtracting the sign works in both directions: 24 becomes 23 and -24 becomes -23. Zero
      // levels do not come here and stay exactly 0.
      if ((value & 1) == 0) value -= sign;  // toward zero: odd values only
      value = std::clamp(value, -2048, 2047);
    }
    out[static_cast<std::size_t>(n)] = value;
  }
  return out;
}

// A view of one sample plane with its size. It does not own the samples, so the picture behind it
// must stay in place while the view is used.
struct PlaneView {
  std::vector<std::uint8_t>* samples;
  int width, height;
  int At(int row, int col) const {
    // Throws instead of repeating edge samples, so a vector that leads outside the picture fails
    // the decoding rather than giving a plausible picture.
    if (row < 0 || col < 0 || row >= height || col >= width) {
      throw std::runtime_error("prediction reads outside the reference picture");
    }
    return (*samples)[static_cast<std::size_t>(row) * width + col];
  }
};

// An 8 x 8 (or 16 x 16) prediction at (row, col) displaced by a vector in
// half-sample units of that plane.
inline void Predict(const PlaneView& ref, int row, int col, int size, int vy, int vx, int* out) {
  // The shift rounds down for negative vectors too, which keeps the half-sample flag consistent:
  // -3 splits into -2 whole samples plus one half, that is -1.5.
  const int iy = vy >> 1, ix = vx >> 1;  // floor, the half sample below
  const int hy = vy & 1, hx = vx & 1;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const int r = row + y + iy, c = col + x + ix;
      int v;
      // The four cases are kept apart so that the extra row or column is read only when it is
      // needed. A whole-sample vector that ends exactly at the picture edge would otherwise throw
      // in At.
      if (hy == 0 && hx == 0) {
        v = ref.At(r, c);
      } else if (hy == 0) {
        // Halves round up: 3 and 4 give 8 / 2 = 4. The four-sample case adds 2 before dividing by
        // 4 for the same reason.
        v = (ref.At(r, c) + ref.At(r, c + 1) + 1) / 2;
      } else if (hx == 0) {
        v = (ref.At(r, c) + ref.At(r + 1, c) + 1) / 2;
      } else {
        v = (ref.At(r, c) + ref.At(r, c + 1) + ref.At(r + 1, c) + ref.At(r + 1, c + 1) + 2) / 4;
      }
      out[y * size + x] = v;
    }
  }
}

}  // namespace reader_detail

// The defaults give the exact transform and the truncating dequantization; a caller overrides them
// to imitate a decoder that computes differently.
struct DecodeOptions {
  // Must hold a callable; it is called once for each coded block and replaces the coefficients
  // with residual samples in the same array.
  InverseTransform inverse = ExactInverseTransform;
  bool intraRoundsDown = false;  // see Dequantize
};

// Decodes every picture of a read stream, in coding order.
inline std::vector<DecodedPicture> DecodePictures(const ParsedStream& stream,
                                                  const DecodeOptions& options = {}) {
  using namespace reader_detail;
  // The reader noted that matrices were loaded but did not keep their values, so such a stream
  // cannot be dequantized here.
  if (stream.intraMatrixLoaded || stream.nonIntraMatrixLoaded) {
    throw std::runtime_error("only the default quantizer matrices are decoded");
  }
  std::vector<DecodedPicture> out;
  const int w = stream.MacroblockWidth() * 16, h = stream.MacroblockHeight() * 16;
  int past = -1, future = -1;  // indices into out of the two latest reference pictures
  for (const ParsedPicture& p : stream.pictures) {
    DecodedPicture d;
    d.codingType = p.codingType;
    d.width = w;
    d.height = h;
    d.y.assign(static_cast<std::size_t>(w) * h, 0);
    d.cb.assign(static_cast<std::size_t>(w) * h / 4, 0);
    d.cr.assign(static_cast<std::size_t>(w) * h / 4, 0);
    // P pictures predict from the latest reference; B pictures from the
    // two latest.
    const int forwardRef = p.codingType == 3 ? past : future;
    // future is the reference decoded last. A P picture predicts forward from it, while a B
    // picture uses it as the backward reference and past as the forward one.
    const int backwardRef = future;
    // A B picture needs both references even if its macroblocks use just one direction. Without
    // this check an index of -1 would reach the picture vector.
    if ((p.codingType == 2 && forwardRef < 0) || (p.codingType == 3 && (past < 0 || future < 0))) {
      throw std::runtime_error("picture without its reference pictures");
    }
    // The list contains skipped macroblocks too, and these copy their prediction through the same
    // code. Addresses that no slice covered, such as those after the last coded macroblock, keep
    // the initial 0 samples.
    for (const ParsedMacroblock& mb : p.macroblocks) {
      const int mbRow = mb.address / stream.MacroblockWidth(),
                mbCol = mb.address % stream.MacroblockWidth();
      for (int b = 0; b < 6; ++b) {
        const bool chroma = b >= 4;
        std::vector<std::uint8_t>& plane = b < 4 ? d.y : b == 4 ? d.cb : d.cr;
        const int pw = chroma ? w / 2 : w, ph = chroma ? h / 2 : h;
        // Luminance blocks 0 to 3 form a 2 by 2 square: block 3 starts 8 rows down and 8 columns
        // to the right. Each chrominance plane has one block per macroblock.
        const int row = chroma ? mbRow * 8 : mbRow * 16 + (b / 2) * 8;
        const int col = chroma ? mbCol * 8 : mbCol * 16 + (b % 2) * 8;
        int prediction[64] = {};
        if (!mb.intra) {
          // Chrominance vectors are the luminance ones halved toward zero.
          auto chromaOf = [chroma](int v) { return chroma ? v / 2 : v; };
          // Takes the reference from out, which does not hold the current picture yet, so a
          // picture cannot predict from itself and the reference stays in place while it is read.
          auto predictFrom = [&](int index, const Vector& v, int* into) {
            DecodedPicture& r = out[static_cast<std::size_t>(index)];
            PlaneView view{b < 4 ? &r.y : b == 4 ? &r.cb : &r.cr, pw, ph};
            Predict(view, row, col, 8, chromaOf(v.y), chromaOf(v.x), into);
          };
          const bool forward = p.codingType == 2 || mb.forward;  // P: zero vector without motion
          const bool backward = p.codingType == 3 && mb.backward;
          // Left uninitialized on purpose of speed or not, each array is valid only if its
          // direction was predicted, so the selection below must test the same flags.
          int f[64], k[64];
          if (forward) predictFrom(forwardRef, mb.forwardVector, f);
          if (backward) predictFrom(backwardRef, mb.backwardVector, k);
          for (int i = 0; i < 64; ++i) {
            // Two predictions are averaged with halves rounded up. The last case reads k alone and
            // is reached only for B macroblocks, which have a backward vector when they have no
            // forward one.
            prediction[i] = forward && backward ? (f[i] + k[i] + 1) / 2 : forward ? f[i] : k[i];
          }
        }
        // Stays zero for a block that is not coded, so the prediction passes through unchanged.
        std::array<int, 64> residual{};
        if ((mb.pattern & (32 >> b)) != 0) {
          residual = Dequantize(mb.levels[static_cast<std::size_t>(b)], mb.intra, mb.quantizerScale,
                                options.intraRoundsDown);
          options.inverse(residual);
        }
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 8; ++x) {
            // For intra blocks the prediction is zero and the transformed values are the samples
            // themselves. The clamp comes after the sum, because a residual on its own may be
            // negative.
            const int v = prediction[y * 8 + x] + residual[static_cast<std::size_t>(y * 8 + x)];
            plane[static_cast<std::size_t>(row + y) * pw + col + x] =
                static_cast<std::uint8_t>(std::clamp(v, 0, 255));
          }
        }
      }
    }
    out.push_back(std::move(d));
    // B pictures do not become references. For coding order I P B B P, both B pictures use
    // pictures 0 and 1, and the last P predicts from picture 1; after it, past is 1 and future is
    // 4.
    if (p.codingType != 3) {
      past = future;
      future = static_cast<int>(out.size()) - 1;
    }
  }
  return out;
}

}  // namespace reelcast::test
