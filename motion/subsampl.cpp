#include "motion/subsampl.h"

namespace reelcast {}
