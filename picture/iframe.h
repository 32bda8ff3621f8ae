// I pictures, and what every picture coder shares: the slice settings and
// the intra DC coding.
#pragma once

#include "bitstream/bitio.h"
#include "stream/frame.h"

namespace reelcast {

void SetBlocksPerSlice();
int BlocksPerSlice();

void GenIFrame(BitBuffer* out, Frame* frame);
void EncodeYDC(int dc, int* predictor, BitBuffer* out);
void EncodeCDC(int dc, int* predictor, BitBuffer* out);

// True for the last macroblock of the picture (by, bx in block units).
bool IsLastMacroblock(int by, int bx);

// The running DC predictors of a picture: luminance, Cb and Cr.
struct DcPredictors {
  int lum = 128;
  int cb = 128;
  int cr = 128;
  void Reset() { lum = cb = cr = 128; }
};

// Codes the macroblock at (by, bx) intra, as every picture type does: writes
// the intra macroblock header (codingType, addrIncr), then transforms,
// quantizes with qscale and writes its six blocks, their DC levels coded
// against dc. With reconstruct set, also decodes the macroblock into the
// frame's recY, recCb, recCr.
void CodeIntraMacroblock(BitBuffer* out, Frame* frame, int by, int bx, int codingType,
                         int addrIncr, int qscale, DcPredictors* dc, bool reconstruct);

}  // namespace reelcast
