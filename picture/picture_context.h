// What a picture coder is handed for one picture.
#pragma once

#include "bitstream/bitio.h"
#include "core/stop_check.h"
#include "core/coding.h"
#include "core/picture_record.h"
#include "core/row_gate.h"

namespace reelcast {

// One picture to code: the settings, the bit writer that receives it, the
// picture (its source planes filled), its references (past for P and B
// pictures, future for B pictures; null when it has none), ready as
// references (with a gate: the rows its Before lets through), the stop
// check and the row gate. stop, when given, is asked between macroblocks
// (before each row in an I picture, before each macroblock otherwise);
// gate, when given, is met around each row of macroblocks
// (core/row_gate.h). A P picture's chainPosition counts the references
// from its group's I picture to it (1: predicted from the I picture).
struct PictureContext {
  const Coding& coding;
  BitBuffer* out;
  PictureRecord* picture;
  const PictureRecord* past = nullptr;
  const PictureRecord* future = nullptr;
  const StopCheck* stop = nullptr;
  RowGate* gate = nullptr;
  int chainPosition = 1;
};

}  // namespace reelcast
