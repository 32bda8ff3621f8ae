// The headers of the stream layers: sequence, group of pictures, picture
// and slice, and the macroblock header with its code tables. Every header
// that a start code may follow ends byte-aligned.
#pragma once

#include "bitstream/bitio.h"
#include "core/types.h"

namespace reelcast {

struct SequenceHeader {
  int width = 0;          // horizontal_size, 12 bits
  int height = 0;         // vertical_size, 12 bits
  int aspectRatio = 1;    // pel_aspect_ratio code; 1: square pixels
  int pictureRate = 5;    // picture_rate code; 5: 30 pictures a second
  int bitRate = -1;       // bits a second; negative: variable rate
  // The intra quantizer matrix, natural order, carried in the header; null:
  // none carried, the default applies.
  const int* intraMatrix = nullptr;
};
void WriteSequenceHeader(BitBuffer* bb, const SequenceHeader& header);
void WriteSequenceEnd(BitBuffer* bb);

// A time code of 30 pictures a second.
struct TimeCode {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int pictures = 0;
};

struct GopHeader {
  TimeCode timeCode;
  bool dropFrame = false;
  bool closed = false;
  bool brokenLink = false;
};
void WriteGopHeader(BitBuffer* bb, const GopHeader& header);

struct PictureHeader {
  int temporalReference = 0;  // 0..1023
  PictureType type = PictureType::kI;
  bool fullPelForward = false;
  int forwardFCode = 1;       // P and B pictures
  bool fullPelBackward = false;
  int backwardFCode = 1;      // B pictures
};
void WritePictureHeader(BitBuffer* bb, const PictureHeader& header);

// A slice header at slice_vertical_position verticalPos (1 for the first
// row); the macroblocks follow unaligned.
void WriteSliceHeader(BitBuffer* bb, int verticalPos, int qscale);
// Pads the slice's last byte.
void WriteSliceEnd(BitBuffer* bb);

// One direction's motion codes (motion_horizontal/vertical_code, -16..16)
// and their residuals.
struct MotionCodes {
  int codeX = 0;
  int residualX = 0;
  int codeY = 0;
  int residualY = 0;
};

struct MacroblockHeader {
  PictureType pictureType = PictureType::kI;
  unsigned addressIncrement = 1;  // escapes are written for more than 33
  bool quant = false;
  int qscale = 0;                 // written when quant is set
  bool forward = false;
  int forwardFCode = 1;
  MotionCodes forwardMotion;
  bool backward = false;
  int backwardFCode = 1;
  MotionCodes backwardMotion;
  int pattern = 0;                // coded_block_pattern, 0..63
  bool intra = false;
};
// Fails (an internal check: the coders make neither) for a macroblock type
// the picture type does not have and for a motion code out of range.
void WriteMacroblockHeader(BitBuffer* bb, const MacroblockHeader& header);
// The bits WriteMacroblockHeader writes for header, counted from the same
// codes (address escapes, type, quantizer scale, both directions' motion
// codes and residuals, pattern).
int MacroblockHeaderBits(const MacroblockHeader& header);
// The bits of a macroblock address increment (1 or more), escapes included.
int AddressIncrementBits(unsigned increment);
// The bits of one direction's motion codes and residuals with fCode.
int MotionBits(int fCode, const MotionCodes& motion);

}  // namespace reelcast
