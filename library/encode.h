// What every front end of the encoder shares once it knows its movie: the
// frame size limits, the configuration made from an options vector, the
// encoder, the output file and the stream. Touches no host array.
#pragma once

#include <cstddef>

#include "core/stop_check.h"
#include "core/framesource.h"
#include "core/config.h"
#include "include/reelcast/reelcast.h"
#include "include/reelcast/settings.h"
#include "stream/encoder.h"

namespace reelcast {

// Refuses frames that crop to an empty picture ("Movie is too small.") or
// that the 12-bit size fields of the stream cannot describe. Frames that
// keep their size (padded to multiples of 16) need only a pixel a side.
void FailUnlessCodableSize(std::size_t width, std::size_t height, bool keepSize = false);

class TemporaryFileRecord;

// The pictures settings.repeatCount (at least 1) times `frames` frames
// make; fails with kTooManyPictures past INT_MAX.
int PictureCount(const Settings& settings, int frames);

// Encodes a movie of `frames` frames of realWidth x realHeight pixels, taken
// from source, into the file named outputFileName, with settings (their
// search range already reduced to the frame, their repeat count at least
// 1; threads 0: DefaultThreadCount()), from the picture count's check on.
//
// onPictureCoded is called after each picture. shouldStop is asked before
// each picture and, on one thread, each row of macroblocks, and while the
// calling thread waits for the others; when it answers true the call ends
// with Failure(kInterrupted) once the other threads are stopped, the
// temporary file is removed and an earlier file of that name stays as it
// was. Both run only on the calling thread, within the call; shouldStop is
// asked too while a named pipe waits for its reader. temporaries, when
// given, notes the output's named temporary file (see OutputFile).
void EncodeMovieWith(FrameSource& source, int frames, int realWidth, int realHeight,
                       const Settings& settings, const char* outputFileName,
                       const PictureCodedCallback& onPictureCoded = {},
                       const StopCallback& shouldStop = {},
                       TemporaryFileRecord* temporaries = nullptr);

}  // namespace reelcast
