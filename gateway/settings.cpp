#include "gateway/settings.h"

namespace reelcast {}
