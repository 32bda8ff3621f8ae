// The headers of the stream above the block layer: sequence, group of
// pictures, picture and slice, and the macroblock header with its code
// tables. Every header that a start code may follow ends byte-aligned.
#include "bitstream/headers.h"

#include <cstdint>

#include "core/failure.h"
#include "core/types.h"

namespace reelcast {

namespace {

constexpr std::uint32_t kSequenceHeaderCode = 0x000001B3;
constexpr std::uint32_t kSequenceEndCode = 0x000001B7;
constexpr std::uint32_t kGroupStartCode = 0x000001B8;
constexpr std::uint32_t kPictureStartCode = 0x00000100;
constexpr std::uint32_t kSliceBaseCode = 0x00000100;

struct Code {
  std::uint32_t value;
  int bits;
};

// macroblock_address_increment, by increment 1 to 33.
const Code mbAddrIncrTable[34] = {
    {0, 0},   {1, 1},   {3, 3},   {2, 3},   {3, 4},   {2, 4},   {3, 5},   {2, 5},   {7, 7},
    {6, 7},   {11, 8},  {10, 8},  {9, 8},   {8, 8},   {7, 8},   {6, 8},   {23, 10}, {22, 10},
    {21, 10}, {20, 10}, {19, 10}, {18, 10}, {35, 11}, {34, 11}, {33, 11}, {32, 11}, {31, 11},
    {30, 11}, {29, 11}, {28, 11}, {27, 11}, {26, 11}, {25, 11}, {24, 11}};

constexpr Code kMacroblockEscape = {8, 11};

// motion_*_code, by code + 16 for the codes -16 to 16.
const Code mbMotionVectorTable[33] = {
    {25, 11}, {27, 11}, {29, 11}, {31, 11}, {33, 11}, {35, 11}, {19, 10}, {21, 10}, {23, 10},
    {7, 8},   {9, 8},   {11, 8},  {7, 7},   {3, 5},   {3, 4},   {3, 3},   {1, 1},   {2, 3},
    {2, 4},   {2, 5},   {6, 7},   {10, 8},  {8, 8},   {6, 8},   {22, 10}, {20, 10}, {18, 10},
    {34, 11}, {32, 11}, {30, 11}, {28, 11}, {26, 11}, {24, 11}};

// coded_block_pattern, by pattern 1 to 63.
const Code mbPatTable[64] = {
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
const Code pMBTypeTable[32] = {
    {0, 0}, {3, 5}, {1, 2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},  // no quant
    {1, 3}, {0, 0}, {1, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
    {0, 0}, {1, 6}, {1, 5}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},  // quant
    {0, 0}, {0, 0}, {2, 5}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};

const Code bMBTypeTable[32] = {
    {0, 0}, {3, 5}, {0, 0}, {0, 0}, {2, 3}, {0, 0}, {3, 3}, {0, 0},  // no quant
    {2, 4}, {0, 0}, {3, 4}, {0, 0}, {2, 2}, {0, 0}, {3, 2}, {0, 0},
    {0, 0}, {1, 6}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {2, 6}, {0, 0},  // quant
    {0, 0}, {0, 0}, {3, 6}, {0, 0}, {0, 0}, {0, 0}, {2, 5}, {0, 0}};

void Put(BitBuffer* bb, Code code) { WriteBits(bb, code.value, code.bits); }

void GenMBAddrIncr(BitBuffer* bb, unsigned addr_incr) { Put(bb, mbAddrIncrTable[addr_incr]); }

void GenMBType(BitBuffer* bb, PictureType pict_code_type, int q_scale_flag, int forw_flag,
               int back_flag, int cbp_flag, int intra_flag) {
  switch (pict_code_type) {
    case PictureType::kI:
      if (forw_flag != 0 || back_flag != 0 || cbp_flag != 0 || intra_flag != 1) {
        FailInternal("MPEG Decoding error.");
      }
      if (q_scale_flag != 0) {
        WriteBits(bb, 0x1, 2);
      } else {
        WriteBits(bb, 0x1, 1);
      }
      break;
    case PictureType::kP:
    case PictureType::kB: {
      const int index = 16 * (q_scale_flag != 0) + 8 * (forw_flag != 0) + 4 * (back_flag != 0) +
                        2 * (cbp_flag != 0) + (intra_flag != 0);
      const Code code = pict_code_type == PictureType::kP ? pMBTypeTable[index] : bMBTypeTable[index];
      if (code.bits == 0) FailInternal("MPEG Decoding error.");
      Put(bb, code);
      break;
    }
  }
}

void GenMotionCode(BitBuffer* bb, int vector) {
  if (vector < -16 || vector > 16) FailInternal("Error in MPEG file.");
  Put(bb, mbMotionVectorTable[vector + 16]);
}

void GenBlockPattern(BitBuffer* bb, int mb_pattern) { Put(bb, mbPatTable[mb_pattern]); }

// One direction's motion codes, each nonzero code followed by its residual
// when the f code leaves room for one.
void GenMotion(BitBuffer* bb, int f_code, const MotionCodes& m) {
  const int residualBits = f_code - 1;
  const int f = 1 << residualBits;
  GenMotionCode(bb, m.codeX);
  if (f != 1 && m.codeX != 0) WriteBits(bb, static_cast<std::uint32_t>(m.residualX), residualBits);
  GenMotionCode(bb, m.codeY);
  if (f != 1 && m.codeY != 0) WriteBits(bb, static_cast<std::uint32_t>(m.residualY), residualBits);
}

int MotionCodeBits(int code) {
  if (code < -16 || code > 16) FailInternal("Error in MPEG file.");
  return mbMotionVectorTable[code + 16].bits;
}

}  // namespace

int MotionBits(int fCode, const MotionCodes& motion) {
  const int residualBits = fCode - 1;
  return MotionCodeBits(motion.codeX) + (motion.codeX != 0 ? residualBits : 0) +
         MotionCodeBits(motion.codeY) + (motion.codeY != 0 ? residualBits : 0);
}

int MacroblockHeaderBits(const MacroblockHeader& header) {
  unsigned addr_incr = header.addressIncrement;
  int bits = 0;
  while (addr_incr > 33) {
    bits += kMacroblockEscape.bits;
    addr_incr -= 33;
  }
  bits += mbAddrIncrTable[addr_incr].bits;
  if (header.pictureType == PictureType::kI) {
    if (header.forward || header.backward || header.pattern != 0 || !header.intra) {
      FailInternal("MPEG Decoding error.");
    }
    bits += header.quant ? 2 : 1;
  } else {
    const int index = 16 * header.quant + 8 * header.forward + 4 * header.backward +
                      2 * (header.pattern != 0) + header.intra;
    const Code code =
        header.pictureType == PictureType::kP ? pMBTypeTable[index] : bMBTypeTable[index];
    if (code.bits == 0) FailInternal("MPEG Decoding error.");
    bits += code.bits;
  }
  if (header.quant) bits += 5;
  if (header.forward) bits += MotionBits(header.forwardFCode, header.forwardMotion);
  if (header.backward) bits += MotionBits(header.backwardFCode, header.backwardMotion);
  if (header.pattern != 0) bits += mbPatTable[header.pattern].bits;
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
  WriteBits(bb, 0, 1);    // load_intra_quantizer_matrix: the default applies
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
  unsigned addr_incr = header.addressIncrement;
  while (addr_incr > 33) {
    Put(bb, kMacroblockEscape);
    addr_incr -= 33;
  }
  GenMBAddrIncr(bb, addr_incr);

  GenMBType(bb, header.pictureType, header.quant, header.forward, header.backward, header.pattern,
            header.intra);

  if (header.quant) WriteBits(bb, static_cast<std::uint32_t>(header.qscale), 5);

  if (header.forward) GenMotion(bb, header.forwardFCode, header.forwardMotion);
  if (header.backward) GenMotion(bb, header.backwardFCode, header.backwardMotion);

  if (header.pattern != 0) GenBlockPattern(bb, header.pattern);
}

}  // namespace reelcast
