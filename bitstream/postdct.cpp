#include "bitstream/postdct.h"

namespace reelcast {}
