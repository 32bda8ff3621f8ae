#include "picture/pframe.h"

#include "bitstream/failure.h"

namespace reelcast {

// Placeholder until P pictures are built.
void GenPFrame(BitBuffer*, Frame*, Frame*) { Fail("P pictures are not supported yet."); }

}  // namespace reelcast
