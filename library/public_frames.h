// The public frames as the colour arithmetic reads them, for the units that
// still hand host frames to the core themselves (the writer's plug-in) and
// for the tests of the host's movies.
#pragma once

#include <memory>

#include "include/reelcast/reelcast.h"
#include "library/colour_planes.h"

namespace reelcast {

struct Coding;
struct PictureRecord;
class PictureInput;
class FrameBuffers;
class FrameSource;

// The samples of a kRgbPlanes or kIndexed frame in the host's layout
// (column-major, as the encoders check it), as the colour arithmetic
// reads them.
FrameImage ImageOf(const Frame& frame);

// Fills the source planes of record (of coding's size) from frame, which
// the encoders' checks took.
void FillFromFrame(const Frame& frame, PictureRecord* record, const Coding& coding);

// A copy of frame (checked: of the writer's size, with its planes) as the
// frame writer takes it: its samples and its colours its own, the samples
// in a buffer of buffers (given back once the picture is converted, for
// the next frames), or of their own when buffers is null.
std::unique_ptr<PictureInput> CopyOfFrame(const Frame& frame, FrameBuffers* buffers = nullptr);

// The encoder's source for a movie of `frames` frames of packed RGB rows of
// width x height pixels, as MovieEncoder reads it.
std::unique_ptr<FrameSource> FrameSourceOf(RgbRowSource& source, int frames, int width,
                                           int height);

// The converted colours of a colormap, shared with it.
std::shared_ptr<const ColourTable> TableOf(const Colormap& colormap);

}  // namespace reelcast
