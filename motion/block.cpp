#include "motion/block.h"

namespace reelcast {}
