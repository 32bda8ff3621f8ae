// The headers of the stream above the block layer: sequence, group of
// pictures, picture and slice, and the macroblock header with its code
// tables. Every header that a start code may follow ends byte-aligned.
#include "bitstream/headers.h"

#include <cstdint>

#include "core/failure.h"
#include "core/types.h"
#include "dsp/dsp.h"

namespace reelcast {

namespace {

// Each header is a run of fixed-width or table-coded fields appended in stream order to one
// BitBuffer, which is the only state the functions share. The public writers expect the caller to
// go from the outer layer inward: sequence, group, picture, slice, then macroblocks, with the
// slice closed before another start code is written. Start codes are plain 32-bit writes that do
// not align themselves, so each relies on the padding done by the writer before it. Nothing here
// checks that order.
constexpr std::uint32_t kSequenceHeaderCode = 0x000001B3;
constexpr std::uint32_t kSequenceEndCode = 0x000001B7;
constexpr std::uint32_t kGroupStartCode = 0x000001B8;
constexpr std::uint32_t kPictureStartCode = 0x00000100;
// Equal to the picture start code on purpose: the slice's row, counted from 1, is added to it,
// giving 0x101 for the first row.
constexpr std::uint32_t kSliceBaseCode = 0x00000100;

// A variable-length code, right-aligned in value; bits supplies the leading zeros, so {3, 5} is
// written as 00011.
struct Code {
  std::uint32_t value;
  int bits;
};

// macroblock_address_increment, by increment 1 to 33.
const Code kAddressIncrementCodes[34] = {
    {0, 0},   {1, 1},   {3, 3},   {2, 3},   {3, 4},   {2, 4},   {3, 5},   {2, 5},   {7, 7},
    {6, 7},   {11, 8},  {10, 8},  {9, 8},   {8, 8},   {7, 8},   {6, 8},   {23, 10}, {22, 10},
    {21, 10}, {20, 10}, {19, 10}, {18, 10}, {35, 11}, {34, 11}, {33, 11}, {32, 11}, {31, 11},
    {30, 11}, {29, 11}, {28, 11}, {27, 11}, {26, 11}, {25, 11}, {24, 11}};

// Stands for 33 skipped-over addresses and is followed by another escape or a final increment
// code.
constexpr Code kMacroblockEscape = {8, 11};

// motion_*_code, by code + 16 for the codes -16 to 16.
const Code kMotionCodes[33] = {
    {25, 11}, {27, 11}, {29, 11}, {31, 11}, {33, 11}, {35, 11}, {19, 10}, {21, 10}, {23, 10},
    {7, 8},   {9, 8},   {11, 8},  {7, 7},   {3, 5},   {3, 4},   {3, 3},   {1, 1},   {2, 3},
    {2, 4},   {2, 5},   {6, 7},   {10, 8},  {8, 8},   {6, 8},   {22, 10}, {20, 10}, {18, 10},
    {34, 11}, {32, 11}, {30, 11}, {28, 11}, {26, 11}, {24, 11}};

// coded_block_pattern, by pattern 1 to 63.
const Code kPatternCodes[64] = {
    {0, 0},  {11, 5}, {9, 5},  {13, 6}, {13, 4}, {23, 7}, {19, 7}, {31, 8}, {12, 4}, {22, 7},
    {18, 7}, {30, 8}, {19, 5}, {27, 8}, {23, 8}, {19, 8}, {11, 4}, {21, 7}, {17, 7}, {29, 8},
    {17, 5}, {25, 8}, {21, 8}, {17, 8}, {15, 6}, {15, 8}, {13, 8}, {3, 9},  {15, 5}, {11, 8},
    {7, 8},  {7, 9},  {10, 4}, {20, 7}, {16, 7}, {28, 8}, {14, 6}, {14, 8}, {12, 8}, {2, 9},
    {16, 5}, {24, 8}, {20, 8}, {16, 8}, {14, 5}, {10, 8}, {6, 8},  {6, 9},  {18, 5}, {26, 8},
    {22, 8}, {18, 8}, {13, 5}, {9, 8},  {5, 8},  {5, 9},  {12, 5}, {8, 8},  {4, 8},  {4, 9},
    {7, 3},  {10, 5}, {8, 5},  {12, 6}};

// macroblock_type of P and B pictures, by 16 quant + 8 forward + 4 backward
// + 2 pattern + intra; a length of 0 marks a combination the picture type
// does not have.
const Code kPTypeCodes[32] = {
    {0, 0}, {3, 5}, {1, 2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},  // no quant
    {1, 3}, {0, 0}, {1, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
    {0, 0}, {1, 6}, {1, 5}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},  // quant
    {0, 0}, {0, 0}, {2, 5}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};

const Code kBTypeCodes[32] = {
    {0, 0}, {3, 5}, {0, 0}, {0, 0}, {2, 3}, {0, 0}, {3, 3}, {0, 0},  // no quant
    {2, 4}, {0, 0}, {3, 4}, {0, 0}, {2, 2}, {0, 0}, {3, 2}, {0, 0},
    {0, 0}, {1, 6}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {2, 6}, {0, 0},  // quant
    {0, 0}, {0, 0}, {3, 6}, {0, 0}, {0, 0}, {0, 0}, {2, 5}, {0, 0}};

void Put(BitBuffer* bb, Code code) { WriteBits(bb, code.value, code.bits); }

// macroblock_type: the code of the header's combination of quant, motion,
// pattern and intra; fails for a combination its picture type does not have.
Code MacroblockTypeCode(const MacroblockHeader& header) {
  switch (header.pictureType) {
    case PictureType::kI:
      if (header.forward || header.backward || header.pattern != 0 || !header.intra) {
        FailInternal("Macroblock header: an I macroblock with motion or a coded block pattern.");
      }
      return header.quant ? Code{0x1, 2} : Code{0x1, 1};
    case PictureType::kP:
    case PictureType::kB: {
      const int index = 16 * header.quant + 8 * header.forward + 4 * header.backward +
                        2 * (header.pattern != 0) + header.intra;
      const Code code =
          header.pictureType == PictureType::kP ? kPTypeCodes[index] : kBTypeCodes[index];
      if (code.bits == 0) {
        FailInternal("Macroblock header: a macroblock type the picture type does not have.");
      }
      return code;
    }
  }
  return {0, 0};  // no picture type of the stream: no macroblock type
}

// motion_*_code for the codes -16 to 16.
Code MotionCode(int code) {
  if (code < -16 || code > 16) FailInternal("Macroblock header: a motion code outside -16 to 16.");
  return kMotionCodes[code + 16];
}

// One direction's motion codes, each nonzero code followed by its residual
// when the f code leaves room for one.
void WriteMotion(BitBuffer* bb, int fCode, const MotionCodes& m) {
  const int residualBits = fCode - 1;
  const int f = 1 << residualBits;
  Put(bb, MotionCode(m.codeX));
  if (f != 1 && m.codeX != 0) WriteBits(bb, static_cast<std::uint32_t>(m.residualX), residualBits);
  Put(bb, MotionCode(m.codeY));
  if (f != 1 && m.codeY != 0) WriteBits(bb, static_cast<std::uint32_t>(m.residualY), residualBits);
}

int MotionCodeBits(int code) { return MotionCode(code).bits; }

}  // namespace

int MotionBits(int fCode, const MotionCodes& motion) {
  const int residualBits = fCode - 1;
  return MotionCodeBits(motion.codeX) + (motion.codeX != 0 ? residualBits : 0) +
         MotionCodeBits(motion.codeY) + (motion.codeY != 0 ? residualBits : 0);
}

int AddressIncrementBits(unsigned increment) {
  int bits = 0;
  while (increment > 33) {
    bits += kMacroblockEscape.bits;
    increment -= 33;
  }
  return bits + kAddressIncrementCodes[increment].bits;
}

int MacroblockHeaderBits(const MacroblockHeader& header) {
  int bits = AddressIncrementBits(header.addressIncrement);
  bits += MacroblockTypeCode(header).bits;
  if (header.quant) bits += 5;
  if (header.forward) bits += MotionBits(header.forwardFCode, header.forwardMotion);
  if (header.backward) bits += MotionBits(header.backwardFCode, header.backwardMotion);
  if (header.pattern != 0) bits += kPatternCodes[header.pattern].bits;
  return bits;
}

void WriteSequenceHeader(BitBuffer* bb, const SequenceHeader& header) {
  WriteBits(bb, kSequenceHeaderCode, 32);
  WriteBits(bb, static_cast<std::uint32_t>(header.width), 12);
  WriteBits(bb, static_cast<std::uint32_t>(header.height), 12);
  WriteBits(bb, static_cast<std::uint32_t>(header.aspectRatio < 0 ? 1 : header.aspectRatio), 4);
  WriteBits(bb, static_cast<std::uint32_t>(header.pictureRate < 0 ? 5 : header.pictureRate), 4);
  // A negative bit rate asks for the variable-rate value, all ones.
  WriteBits(bb,
            header.bitRate < 0 ? 0x3FFFFu : static_cast<std::uint32_t>(header.bitRate / 400),
            18);
  WriteBits(bb, 1, 1);    // marker_bit
  WriteBits(bb, 16, 10);  // vbv_buffer_size
  WriteBits(bb, 0, 1);    // constrained_parameters_flag
  // load_intra_quantizer_matrix, and the matrix in zigzag order.
  WriteBits(bb, header.intraMatrix != nullptr ? 1 : 0, 1);
  if (header.intraMatrix != nullptr) {
    for (int i = 0; i < 64; ++i) {
      WriteBits(bb, static_cast<std::uint32_t>(header.intraMatrix[dsp::kZigzag[i]]), 8);
    }
  }
  WriteBits(bb, 0, 1);    // load_non_intra_quantizer_matrix: the default applies
  AlignToByte(bb);
}

void WriteSequenceEnd(BitBuffer* bb) { WriteBits(bb, kSequenceEndCode, 32); }

void WriteGopHeader(BitBuffer* bb, const GopHeader& header) {
  WriteBits(bb, kGroupStartCode, 32);
  WriteBits(bb, header.dropFrame ? 1 : 0, 1);
  WriteBits(bb, static_cast<std::uint32_t>(header.timeCode.hours), 5);
  WriteBits(bb, static_cast<std::uint32_t>(header.timeCode.minutes), 6);
  WriteBits(bb, 1, 1);  // marker_bit
  WriteBits(bb, static_cast<std::uint32_t>(header.timeCode.seconds), 6);
  WriteBits(bb, static_cast<std::uint32_t>(header.timeCode.pictures), 6);
  WriteBits(bb, header.closed ? 1 : 0, 1);
  WriteBits(bb, header.brokenLink ? 1 : 0, 1);
  AlignToByte(bb);
}

void WritePictureHeader(BitBuffer* bb, const PictureHeader& header) {
  WriteBits(bb, kPictureStartCode, 32);
  WriteBits(bb, static_cast<std::uint32_t>(header.temporalReference), 10);
  WriteBits(bb, static_cast<std::uint32_t>(header.type), 3);
  WriteBits(bb, 0xFFFF, 16);  // vbv_delay: variable bit rate
  if (header.type == PictureType::kP || header.type == PictureType::kB) {
    WriteBits(bb, header.fullPelForward ? 1 : 0, 1);
    WriteBits(bb, static_cast<std::uint32_t>(header.forwardFCode), 3);
  }
  if (header.type == PictureType::kB) {
    WriteBits(bb, header.fullPelBackward ? 1 : 0, 1);
    WriteBits(bb, static_cast<std::uint32_t>(header.backwardFCode), 3);
  }
  WriteBits(bb, 0, 1);  // extra_bit_picture
  AlignToByte(bb);
}

void WriteSliceHeader(BitBuffer* bb, int verticalPos, int qscale) {
  WriteBits(bb, kSliceBaseCode + static_cast<std::uint32_t>(verticalPos), 32);
  WriteBits(bb, static_cast<std::uint32_t>(qscale), 5);
  WriteBits(bb, 0, 1);  // extra_bit_slice; the macroblocks follow unaligned
}

void WriteSliceEnd(BitBuffer* bb) { AlignToByte(bb); }

void WriteMacroblockHeader(BitBuffer* bb, const MacroblockHeader& header) {
  unsigned increment = header.addressIncrement;
  while (increment > 33) {
    Put(bb, kMacroblockEscape);
    increment -= 33;
  }
  Put(bb, kAddressIncrementCodes[increment]);

  Put(bb, MacroblockTypeCode(header));

  if (header.quant) WriteBits(bb, static_cast<std::uint32_t>(header.qscale), 5);

  if (header.forward) WriteMotion(bb, header.forwardFCode, header.forwardMotion);
  if (header.backward) WriteMotion(bb, header.backwardFCode, header.backwardMotion);

  if (header.pattern != 0) Put(bb, kPatternCodes[header.pattern]);
}

}  // namespace reelcast
