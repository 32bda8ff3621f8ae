// The headers of the stream above the block layer: sequence, group of
// pictures, picture and slice, and the macroblock header with its code
// tables. Every header that a start code may follow ends byte-aligned.
#include "bitstream/mheaders.h"

#include <cstdint>

#include "bitstream/failure.h"
#include "bitstream/types.h"
#include "gateway/settings.h"

namespace reelcast {

namespace {

// Display number of the I picture that began the latest group, and of the
// one that began the group before. They live as long as the plug-in stays
// loaded; a new call's first group header moves them on before any picture
// header reads them.
int gopStartFrame = 0;
int lastGOPStart = 0;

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

void Put(BitBuffer* bb, Code code) { Bitio_Write(bb, code.value, code.bits); }

void GenMBAddrIncr(BitBuffer* bb, unsigned addr_incr) { Put(bb, mbAddrIncrTable[addr_incr]); }

void GenMBType(BitBuffer* bb, int pict_code_type, int q_scale_flag, int forw_flag, int back_flag,
               int cbp_flag, int intra_flag) {
  switch (pict_code_type) {
    case kCodingTypeI:
      if (forw_flag != 0 || back_flag != 0 || cbp_flag != 0 || intra_flag != 1) {
        FailInternal("MPEG Decoding error.");
      }
      if (q_scale_flag != 0) {
        Bitio_Write(bb, 0x1, 2);
      } else {
        Bitio_Write(bb, 0x1, 1);
      }
      break;
    case kCodingTypeP:
    case kCodingTypeB: {
      const int index = 16 * (q_scale_flag != 0) + 8 * (forw_flag != 0) + 4 * (back_flag != 0) +
                        2 * (cbp_flag != 0) + (intra_flag != 0);
      const Code code = pict_code_type == kCodingTypeP ? pMBTypeTable[index] : bMBTypeTable[index];
      if (code.bits == 0) FailInternal("MPEG Decoding error.");
      Put(bb, code);
      break;
    }
    default:
      break;
  }
}

void GenMotionCode(BitBuffer* bb, int vector) {
  if (vector < -16 || vector > 16) FailInternal("Error in MPEG file.");
  Put(bb, mbMotionVectorTable[vector + 16]);
}

void GenBlockPattern(BitBuffer* bb, int mb_pattern) { Put(bb, mbPatTable[mb_pattern]); }

// One direction's motion codes, each nonzero code followed by its residual
// when the f code leaves room for one.
void GenMotion(BitBuffer* bb, int f_code, int m_horiz, int horiz_r, int m_vert, int vert_r) {
  const int residualBits = f_code - 1;
  const int f = 1 << residualBits;
  GenMotionCode(bb, m_horiz);
  if (f != 1 && m_horiz != 0) Bitio_Write(bb, static_cast<std::uint32_t>(horiz_r), residualBits);
  GenMotionCode(bb, m_vert);
  if (f != 1 && m_vert != 0) Bitio_Write(bb, static_cast<std::uint32_t>(vert_r), residualBits);
}

}  // namespace

void Mhead_GenSequenceHeader(BitBuffer* bb, int hsize, int vsize, int pratio, int pict_rate,
                             int bit_rate, int /*buf_size*/, int /*c_param_flag*/,
                             const unsigned char* /*iq_matrix*/,
                             const unsigned char* /*niq_matrix*/, const unsigned char* /*ext_data*/,
                             int /*ext_data_size*/, const unsigned char* /*user_data*/,
                             int /*user_data_size*/) {
  Bitio_Write(bb, kSequenceHeaderCode, 32);
  Bitio_Write(bb, static_cast<std::uint32_t>(hsize), 12);
  Bitio_Write(bb, static_cast<std::uint32_t>(vsize), 12);
  Bitio_Write(bb, static_cast<std::uint32_t>(pratio < 0 ? 1 : pratio), 4);
  Bitio_Write(bb, static_cast<std::uint32_t>(pict_rate < 0 ? 5 : pict_rate), 4);
  // A negative bit rate asks for the variable-rate value, all ones.
  Bitio_Write(bb, bit_rate < 0 ? 0x3FFFFu : static_cast<std::uint32_t>(bit_rate / 400), 18);
  Bitio_Write(bb, 1, 1);    // marker_bit
  Bitio_Write(bb, 16, 10);  // vbv_buffer_size
  Bitio_Write(bb, 0, 1);    // constrained_parameters_flag
  Bitio_Write(bb, 0, 1);    // load_intra_quantizer_matrix: the default applies
  Bitio_Write(bb, 0, 1);    // load_non_intra_quantizer_matrix: the default applies
  Bitio_BytePad(bb);
}

void Mhead_GenSequenceEnder(BitBuffer* bb) { Bitio_Write(bb, kSequenceEndCode, 32); }

void Mhead_GenGOPHeader(BitBuffer* bb, int drop_frame_flag, int tc_hrs, int tc_min, int tc_sec,
                        int tc_pict, int closed_gop, int broken_link,
                        const unsigned char* /*ext_data*/, int /*ext_data_size*/,
                        const unsigned char* /*user_data*/, int /*user_data_size*/) {
  Bitio_Write(bb, kGroupStartCode, 32);
  Bitio_Write(bb, drop_frame_flag != 0 ? 1 : 0, 1);
  Bitio_Write(bb, static_cast<std::uint32_t>(tc_hrs), 5);
  Bitio_Write(bb, static_cast<std::uint32_t>(tc_min), 6);
  Bitio_Write(bb, 1, 1);  // marker_bit
  Bitio_Write(bb, static_cast<std::uint32_t>(tc_sec), 6);
  Bitio_Write(bb, static_cast<std::uint32_t>(tc_pict), 6);
  Bitio_Write(bb, closed_gop != 0 ? 1 : 0, 1);
  Bitio_Write(bb, broken_link != 0 ? 1 : 0, 1);
  Bitio_BytePad(bb);
}

void SetGOPStartTime(int index) {
  lastGOPStart = gopStartFrame;
  gopStartFrame = index;
}

void Mhead_GenPictureHeader(BitBuffer* bb, int frameType, int frameNumber, int fCode) {
  // B pictures displayed before their group's I picture are coded after its
  // group header: they still count from the start of the group before.
  const int base = frameNumber >= gopStartFrame ? gopStartFrame : lastGOPStart;
  int temporalReference = (frameNumber - base) % 1024;
  if (temporalReference < 0) temporalReference += 1024;
  const int fullPel = Settings().pixelFullSearch;
  GenPictHead(bb, temporalReference, frameType, 0, fullPel, fCode, fullPel, fCode, nullptr, 0,
              nullptr, 0, nullptr, 0);
}

void GenPictHead(BitBuffer* bb, int temp_ref, int code_type, int /*vbv_delay*/,
                 int full_pel_forw_flag, int forw_f_code, int full_pel_back_flag, int back_f_code,
                 const unsigned char* /*extra_info*/, unsigned /*extra_info_size*/,
                 const unsigned char* /*ext_data*/, unsigned /*ext_data_size*/,
                 const unsigned char* /*user_data*/, unsigned /*user_data_size*/) {
  Bitio_Write(bb, kPictureStartCode, 32);
  Bitio_Write(bb, static_cast<std::uint32_t>(temp_ref), 10);
  Bitio_Write(bb, static_cast<std::uint32_t>(code_type), 3);
  Bitio_Write(bb, 0xFFFF, 16);  // vbv_delay: variable bit rate
  if (code_type == kCodingTypeP || code_type == kCodingTypeB) {
    Bitio_Write(bb, full_pel_forw_flag != 0 ? 1 : 0, 1);
    Bitio_Write(bb, static_cast<std::uint32_t>(forw_f_code), 3);
  }
  if (code_type == kCodingTypeB) {
    Bitio_Write(bb, full_pel_back_flag != 0 ? 1 : 0, 1);
    Bitio_Write(bb, static_cast<std::uint32_t>(back_f_code), 3);
  }
  Bitio_Write(bb, 0, 1);  // extra_bit_picture
  Bitio_BytePad(bb);
}

void Mhead_GenSliceHeader(BitBuffer* bb, int verticalPos, int qscale,
                          const unsigned char* /*extra_info*/, unsigned /*extra_info_size*/) {
  Bitio_Write(bb, kSliceBaseCode + static_cast<std::uint32_t>(verticalPos), 32);
  Bitio_Write(bb, static_cast<std::uint32_t>(qscale), 5);
  Bitio_Write(bb, 0, 1);  // extra_bit_slice; the macroblocks follow unaligned
}

void Mhead_GenSliceEnder(BitBuffer* bb) { Bitio_BytePad(bb); }

void Mhead_GenMBHeader(BitBuffer* bb, int pict_code_type, unsigned addr_incr, int q_scale_flag,
                       int q_scale, int forw_f_code, int back_f_code, int horiz_forw_r,
                       int vert_forw_r, int horiz_back_r, int vert_back_r, int motion_forw,
                       int m_horiz_forw, int m_vert_forw, int motion_back, int m_horiz_back,
                       int m_vert_back, int mb_pattern, int mb_intra) {
  while (addr_incr > 33) {
    Put(bb, kMacroblockEscape);
    addr_incr -= 33;
  }
  GenMBAddrIncr(bb, addr_incr);

  GenMBType(bb, pict_code_type, q_scale_flag, motion_forw, motion_back, mb_pattern, mb_intra);

  if (q_scale_flag != 0) Bitio_Write(bb, static_cast<std::uint32_t>(q_scale), 5);

  if (motion_forw != 0) {
    GenMotion(bb, forw_f_code, m_horiz_forw, horiz_forw_r, m_vert_forw, vert_forw_r);
  }
  if (motion_back != 0) {
    GenMotion(bb, back_f_code, m_horiz_back, horiz_back_r, m_vert_back, vert_back_r);
  }

  if (mb_pattern != 0) GenBlockPattern(bb, mb_pattern);
}

}  // namespace reelcast
