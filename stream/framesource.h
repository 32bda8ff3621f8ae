// Where the stream driver gets its pictures: the host's movie for the
// plug-in, a file or pipe for the command-line encoder.
#pragma once

namespace reelcast {

struct Frame;

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Fills the source planes of frame (whose frameNumber is pictureNumber)
  // with picture pictureNumber in display order. Notes the frame's size with
  // Fsize_Note and allocates its planes with Frame_AllocYCC first.
  virtual void Convert(Frame* frame, int pictureNumber) = 0;
};

}  // namespace reelcast
