// Where an encoder gets its pictures: the host's movie for the plug-in, a
// file or pipe for the command-line encoder.
#pragma once

namespace reelcast {

struct Coding;
struct PictureRecord;

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Fills the source planes of frame (whose displayNumber is pictureNumber
  // and whose planes have the coded size of coding) with picture
  // pictureNumber in display order, using coding's vector routines.
  virtual void Convert(PictureRecord* frame, int pictureNumber, const Coding& coding) = 0;
  // True when Convert may run on several threads at once (each call with a
  // record of its own) and on threads other than the encoder's caller.
  virtual bool ConvertsConcurrently() const { return false; }
  // True when Convert may be called again for a picture whose conversion
  // failed for want of memory, and then converts it as the first call
  // would have (the encoder tries again rather than fail).
  virtual bool ConvertsAgain() const { return false; }
  // Called when a picture of the encode has failed, from any thread: a
  // source whose pictures come as they are made stops waiting for more
  // (its waits fail), since no more are taken. Must not call the encoder.
  virtual void Stop() {}
};

}  // namespace reelcast
