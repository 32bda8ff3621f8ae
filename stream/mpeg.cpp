#include "stream/mpeg.h"

namespace reelcast {}
