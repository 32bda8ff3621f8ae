// Forward 8 x 8 DCT in fixed point, in place, rows then columns.
#pragma once

#include "core/types.h"
#include "dsp/dsp.h"

namespace reelcast {

void ForwardDct(const dsp::Table& dsp, Block* block);
// The same of count blocks one after another (a wider vector takes two at
// once).
void ForwardDcts(const dsp::Table& dsp, Block* blocks, int count);

}  // namespace reelcast
