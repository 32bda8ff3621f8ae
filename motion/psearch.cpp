#include "motion/psearch.h"

namespace reelcast {}
