// B pictures.
#pragma once

#include "bitstream/bitio.h"
#include "motion/block.h"
#include "stream/frame.h"

namespace reelcast {

// past and future are not const: half-pixel planes that are not ready are computed in them.
void GenBFrame(BitBuffer* out, Frame* frame, Frame* past, Frame* future);
// Only blocks whose pattern bit is set change.
void ComputeBDiffDCTs(Frame* frame, const Frame& past, const Frame& future, int by, int bx,
                      int mode, int fmy, int fmx, int bmy, int bmx, int pattern);
int DoBIntraCode(const Frame& frame, const Frame& past, const Frame& future, int by, int bx,
                 int mode, int fmy, int fmx, int bmy, int bmx);
// Returns 0 without predicting when a vector in use would read outside the picture.
int MotionSufficient(const LumBlock& current, const Frame& past, const Frame& future, int by,
                     int bx, int mode, int fmy, int fmx, int bmy, int bmx);

}  // namespace reelcast
