#include "bitstream/mfwddct.h"

namespace reelcast {}
