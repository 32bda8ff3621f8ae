// The version of the installed library, from the build (VERSION); the
// plug-ins, which the builds without CMake compile too, do not take it.
#include "include/reelcast/reelcast.h"

#ifndef REELCAST_VERSION
#error "REELCAST_VERSION names the version of the build"
#endif

namespace reelcast {

const char* Version() noexcept { return REELCAST_VERSION; }

}  // namespace reelcast
