#include "picture/bframe.h"

#include "bitstream/failure.h"

namespace reelcast {

// Placeholder until B pictures are built.
void GenBFrame(BitBuffer*, Frame*, Frame*, Frame*) { Fail("B pictures are not supported yet."); }

}  // namespace reelcast
