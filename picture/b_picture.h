// B pictures.
#pragma once

#include "bitstream/bitio.h"
#include "motion/block.h"
#include "stream/cancel.h"
#include "stream/row_gate.h"
#include "stream/frame.h"

namespace reelcast {

// Codes frame as a B picture between past and future, whose half-pixel
// planes are ready (with a gate: the rows its Before lets through). stop,
// when given, is asked before each macroblock; gate, when given, is met
// around each row (stream/row_gate.h).
void GenBFrame(const Coding& c, BitBuffer* out, Frame* frame, const Frame& past,
               const Frame& future, const StopCheck* stop = nullptr, RowGate* gate = nullptr);
void ComputeBDiffDCTs(const Coding& c, Frame* frame, const Frame& past, const Frame& future, int by, int bx,
                      int mode, int fmy, int fmx, int bmy, int bmx, int pattern);
int DoBIntraCode(const Coding& c, const Frame& frame, const Frame& past, const Frame& future, int by, int bx,
                 int mode, int fmy, int fmx, int bmy, int bmx);
int MotionSufficient(const Coding& c, const LumBlock& current, const Frame& past, const Frame& future, int by,
                     int bx, int mode, int fmy, int fmx, int bmy, int bmx);

}  // namespace reelcast
