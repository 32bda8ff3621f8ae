// P pictures, the half-pixel planes of a reference, and the differential
// coding of motion vectors shared with B pictures.
#pragma once

#include <cstdint>

#include "bitstream/bitio.h"
#include "motion/block.h"
#include "picture/picture_context.h"
#include "core/picture_record.h"

namespace reelcast {

// Codes context.picture as a P picture predicted from context.past, whose
// half-pixel planes are ready; under decoded references also reconstructs
// it. The stop check is asked before each macroblock.
void CodePPicture(const PictureContext& context);
// Fills the half-pixel planes of a reference from its refY, once, before
// any picture that predicts from it is coded.
void ComputeHalfPixelData(const Coding& c, PictureRecord* picture);
// The same for rows first to end - 1 of the half-pixel planes alone, which
// are allocated: row y reads rows y and y + 1 of refY (the last row only
// itself). Rows computed in any order and grouping give the same planes.
void ComputeHalfPixelRows(const Coding& c, PictureRecord* picture, int first, int end);
// True when the zero vector is good enough; *zeroError receives its error.
bool ZeroMotionSufficient(const Coding& c, const LumBlock& current, const PictureRecord& past, int by, int bx,
                          std::int32_t* zeroError);
// True when the zero vector (of error zeroError) is to be kept over (my, mx).
bool ZeroMotionBetter(const Coding& c, const LumBlock& current, const PictureRecord& past, int by, int bx,
                      int my, int mx, std::int32_t zeroError);
bool DoIntraCode(const Coding& c, const LumBlock& current, const PictureRecord& past, int by, int bx, int my, int mx);
// The intra test itself, on a ready prediction; shared with B pictures.
bool IntraBetter(const LumBlock& current, const LumBlock& prediction);

// Codes one vector component v (half-pixel units) against *predictor with
// the current fCode: gives the motion code and residual, and makes v the
// new predictor.
void ComputeMotionCode(const Coding& c, int v, int* predictor, int* code, int* residual);

}  // namespace reelcast
