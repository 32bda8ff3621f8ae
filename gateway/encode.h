// What every front end of the encoder shares once it knows its movie: the
// frame size limits, the settings made from an options vector, the frame
// store, the output file and the stream. Touches no host array.
#pragma once

#include <cstddef>

#include "stream/cancel.h"
#include "stream/framesource.h"
#include "stream/mpeg.h"

namespace reelcast {

// Refuses frames that crop to an empty picture ("Movie is too small.") or
// that the 12-bit size fields of the stream cannot describe.
void check_frame_size(std::size_t width, std::size_t height);

// Encodes a movie of `frames` frames of realWidth x realHeight pixels, taken
// from source, into the file named outputFileName, with the settings the
// options vector asks for (n_options values, none when 0).
//
// onPictureCoded is called after each picture. shouldStop is asked before
// each picture and each row of macroblocks; when it answers true the call
// ends with Failure(kInterrupted), the temporary file is removed and an
// earlier file of that name stays as it was. Both run only on the thread
// that called encode_movie, within the call.
void encode_movie(FrameSource& source, int frames, int realWidth, int realHeight,
                  const double* options, int n_options, const char* outputFileName,
                  const PictureCodedCallback& onPictureCoded = {},
                  const CancelCheck& shouldStop = {});

}  // namespace reelcast
