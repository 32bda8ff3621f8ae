#include "motion/bsearch.h"

namespace reelcast {}
