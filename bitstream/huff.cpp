#include "bitstream/huff.h"

namespace reelcast {}
