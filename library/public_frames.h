// The public frames as the colour arithmetic reads them, for the units that
// still hand host frames to the core themselves (the writer's plug-in).
#pragma once

#include <memory>

#include "include/reelcast/reelcast.h"
#include "library/colour_planes.h"

namespace reelcast {

// The samples of a kRgbPlanes or kIndexed frame in the host's layout
// (column-major, as the encoders check it), as the colour arithmetic
// reads them.
FrameImage ImageOf(const Frame& frame);

// The converted colours of a colormap, shared with it.
std::shared_ptr<const ColourTable> TableOf(const Colormap& colormap);

}  // namespace reelcast
