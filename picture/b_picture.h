// B pictures.
#pragma once

#include "bitstream/bitio.h"
#include "motion/block.h"
#include "picture/picture_context.h"
#include "core/picture_record.h"

namespace reelcast {

// Codes context.picture as a B picture between context.past and
// context.future, whose half-pixel planes are ready. The stop check is
// asked before each macroblock.
void CodeBPicture(const PictureContext& context);
// The difference transforms of the blocks of pattern of the macroblock at
// (by, bx) against prediction.
void ComputeBDiffDCTs(const Coding& c, PictureRecord* picture, const BReferences& refs, int by, int bx,
                      const BPrediction& prediction, int pattern);
// True when the macroblock is better coded intra than by prediction.
bool DoBIntraCode(const Coding& c, const PictureRecord& picture, const BReferences& refs, int by, int bx,
                  const BPrediction& prediction);
// True when prediction, whose vectors must read inside the picture, is
// good enough for current to be skipped.
bool MotionSufficient(const Coding& c, const LumBlock& current, const BReferences& refs, int by,
                      int bx, const BPrediction& prediction);

}  // namespace reelcast
