#include "bitstream/mheaders.h"

namespace reelcast {}
