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

}  // namespace reelcast
