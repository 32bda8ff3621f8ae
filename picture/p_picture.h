// P pictures, the half-pixel planes of a reference, and the differential
// coding of motion vectors shared with B pictures.
#pragma once

#include <cstdint>

#include "bitstream/bitio.h"
#include "motion/block.h"
#include "stream/cancel.h"
#include "stream/frame.h"

namespace reelcast {

// Codes frame as a P picture predicted from past, whose half-pixel planes
// are ready; under decoded references also reconstructs it.
// stop, when given, is asked before each macroblock.
void GenPFrame(const Coding& c, BitBuffer* out, Frame* frame, const Frame& past,
               const StopCheck* stop = nullptr);
// Fills the half-pixel planes of a reference from its refY, once, before
// any picture that predicts from it is coded.
void ComputeHalfPixelData(const Coding& c, Frame* frame);
// True when the zero vector is good enough; *zeroError receives its error.
int ZeroMotionSufficient(const Coding& c, const LumBlock& current, const Frame& past, int by, int bx,
                         std::int32_t* zeroError);
// True when the zero vector (of error zeroError) is to be kept over (my, mx).
int ZeroMotionBetter(const Coding& c, const LumBlock& current, const Frame& past, int by, int bx,
                     int my, int mx, std::int32_t zeroError);
int DoIntraCode(const Coding& c, const LumBlock& current, const Frame& past, int by, int bx, int my, int mx);
// The intra test itself, on a ready prediction; shared with B pictures.
int IntraBetter(const LumBlock& current, const LumBlock& prediction);

// Codes one vector component v (half-pixel units) against *predictor with
// the current fCode: gives the motion code and residual, and makes v the
// new predictor.
void ComputeMotionCode(const Coding& c, int v, int* predictor, int* code, int* residual);

}  // namespace reelcast
