// P pictures, the half-pixel planes of a reference, and the differential
// coding of motion vectors shared with B pictures.
#pragma once

#include "bitstream/bitio.h"
#include "motion/block.h"
#include "stream/frame.h"

namespace reelcast {

void GenPFrame(BitBuffer* out, Frame* frame, Frame* past);
void ComputeHalfPixelData(Frame* frame);
int ZeroMotionSufficient(const LumBlock& current, const Frame& past, int by, int bx);
int ZeroMotionBetter(const LumBlock& current, const Frame& past, int by, int bx, int my, int mx);
int DoIntraCode(const LumBlock& current, const Frame& past, int by, int bx, int my, int mx);
// The intra test itself, on a ready prediction; shared with B pictures.
int IntraBetter(const LumBlock& current, const LumBlock& prediction);

// Codes one vector component v (half-pixel units) against *predictor with
// the current fCode: gives the motion code and residual, and makes v the
// new predictor.
void ComputeMotionCode(int v, int* predictor, int* code, int* residual);

}  // namespace reelcast
