// I pictures, and what every picture coder shares: the slice settings and
// the intra DC coding.
#pragma once

#include "bitstream/bitio.h"
#include "stream/coding.h"
#include "stream/cancel.h"
#include "stream/row_gate.h"
#include "stream/frame.h"

namespace reelcast {

// Codes frame as an I picture: its picture header (temporal reference from
// the frame), one slice, and, under decoded references, its reconstruction.
// stop, when given, is asked before each row of macroblocks; gate, when
// given, is met around each row (stream/row_gate.h).
void GenIFrame(const Coding& c, BitBuffer* out, Frame* frame, const StopCheck* stop = nullptr,
               RowGate* gate = nullptr);
// The picture header of frame (its type and temporal reference) and the
// header of its one slice, with qscale.
void WritePictureStart(const Coding& c, BitBuffer* out, const Frame& frame, int qscale);
void EncodeYDC(int dc, int* predictor, BitBuffer* out);
void EncodeCDC(int dc, int* predictor, BitBuffer* out);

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
void CodeIntraMacroblock(const Coding& c, BitBuffer* out, Frame* frame, int by, int bx, PictureType codingType,
                         int addrIncr, int qscale, DcPredictors* dc, bool reconstruct);

}  // namespace reelcast
