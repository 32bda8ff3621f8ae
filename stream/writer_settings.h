// What a writer of pictures as they come adds to the encoder's
// configuration: how the stream is packaged, the frame rate the movie is
// shown at, and whether frames keep every pixel. The defaults write what
// the whole-movie encode writes: a bare video stream at 30 pictures a
// second of frames cropped to multiples of 16 pixels.
#pragma once

namespace reelcast {

enum class Container {
  kElementary,  // the bare video stream
  kSystem,      // the video stream in an MPEG-1 system stream
};

struct WriterSettings {
  Container container = Container::kElementary;
  // Frames a second at which the movie is shown; any positive value.
  double frameRate = 30.0;
  // Frames whose sides are not multiples of 16 are coded with their last
  // row and column repeated into the padding, and their true size in the
  // sequence header; otherwise they are cropped.
  bool keepSize = false;
};

}  // namespace reelcast
