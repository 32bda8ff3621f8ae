#include "picture/iframe.h"

namespace reelcast {}
