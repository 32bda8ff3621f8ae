// Inverse 8 x 8 DCT in fixed point, in place, rows then columns.
#pragma once

#include "core/types.h"

namespace reelcast {

void InverseDct(Block* block);

}  // namespace reelcast
