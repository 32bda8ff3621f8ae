// What a writer of pictures as they come adds to the encoder's
// configuration: how the stream is packaged and the frame rate the movie is
// shown at (whether frames keep every pixel is the configuration's
// keepSize). The defaults write what the whole-movie encode writes: a bare
// video stream at 30 pictures a second.
#pragma once

#include <functional>

#include "include/reelcast/settings.h"

namespace reelcast {

struct WriterSettings {
  Container container = Container::kElementary;
  // Frames a second at which the movie is shown; any positive value.
  double frameRate = 30.0;
  // A frame that starts another scene is coded as an I picture opening a
  // group of its own (see stream/scene_cut.h).
  bool sceneCuts = false;
  // Pictures handed over and not yet converted that the writer holds at
  // most before Write waits; 0: enough for every thread. The stream is the
  // same for every count.
  int picturesHeld = 0;
  // Tests only: see Coding::allocationCheck; outlives the writer.
  const std::function<void()>* allocationCheck = nullptr;
};

}  // namespace reelcast
