// Forward 8 x 8 DCT in fixed point, in place, rows then columns.
#pragma once

#include "bitstream/types.h"

namespace reelcast {

void mp_fwd_dct_block(Block* block);

}  // namespace reelcast
