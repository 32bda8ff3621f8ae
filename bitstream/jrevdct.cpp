#include "bitstream/jrevdct.h"

namespace reelcast {}
