// One encode: the encoder object owns everything a stream needs (the
// configuration, the coded size, the picture plan, the picture pool and the
// vector routines) and writes the stream. Encoders share nothing, so any
// number of them may run at once on different threads.
#pragma once

#include <functional>

#include "bitstream/bitio.h"
#include "core/coding.h"
#include "core/picture_record.h"
#include "core/frame_timing.h"
#include "core/framesource.h"
#include "core/stop_check.h"
#include "stream/picture_output.h"
#include "stream/picture_plan.h"

namespace reelcast {

// Called after each picture is coded, in coding order, with the picture's
// record (its reconstruction is complete for I and P pictures under
// decoded references) and the number of pictures coded so far. Progress
// displays and tests use it; the plug-in leaves it unset.
using PictureCodedCallback = std::function<void(const PictureRecord& picture, int picturesCoded)>;

// Called on the encoder's calling thread when a picture cannot get the
// memory it needs even coded alone, one picture at a time, with the
// records not in use given back: returning tries the picture again,
// throwing ends the encode with that throw. Unset, the encode fails with
// "Out of Memory.".
using ShortOfMemoryCallback = std::function<void()>;

class Encoder {
 public:
  // An encoder for frames of frameWidth x frameHeight pixels, coded cropped
  // to multiples of 16, with the vector routines of table, on `threads`
  // threads (1: all on the calling thread, as when the system refuses a
  // thread for the others), with at most `window`
  // pictures in flight on several threads (0: as many as keep them busy,
  // WindowFor), each frame shown as timing says (its picture rate in the
  // sequence header; repeats after each frame, see PicturePlan).
  Encoder(const Config& config, int frameWidth, int frameHeight,
          const dsp::Table& table = dsp::Default(), int threads = 1, int window = 0,
          const FrameTiming& timing = {});
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  const Coding& coding() const { return coding_; }
  // Tests only: see Coding::allocationCheck. check outlives the encoder.
  void SetAllocationCheck(const std::function<void()>* check) { coding_.allocationCheck = check; }

  // Encodes pictures 0 to pictures - 1 taken from source into file and
  // closes the file (once, whichever way the call ends). The bytes are the
  // same for every thread count. Fails with the encoder's fixed messages;
  // "Error while writing to output file." when the bytes cannot be written.
  // onPictureCoded and stop run on the calling thread; with one thread, so
  // does every call of source. stop is asked before each picture and, on
  // one thread, between the macroblocks of each picture; it stops the
  // encode by throwing.
  void Encode(int pictures, FilePtr file, FrameSource& source,
              const PictureCodedCallback& onPictureCoded = {}, const StopCheck& stop = {});

  // The same for frames as they come, into output (which the caller
  // closes): frame n is coded when exists(n) says it is there, and the
  // stream ends after the last one (see PicturePlan: the last picture is
  // coded as a reference). exists runs on the calling thread and may wait.
  // source is asked for frames by frame number; the pictures the callbacks
  // see are numbered in pictures.
  //
  // An allocation that fails does not end the encode while memory may yet
  // be had: the picture is tried again, from the same inputs (the bytes do
  // not change), once the pictures in flight have ended, and from then on
  // the pictures are coded one at a time; alone and still short, the
  // records not in use are given back, and then onShortOfMemory is asked.
  // (A source that does not ConvertsAgain fails its picture for a
  // conversion short of memory; so does an output that cannot hold a
  // piece.)
  //
  // cut, when given, tells the plan where the scenes cut (PicturePlan::SetCuts).
  void EncodeAsTheyCome(const PicturePlan::PictureExists& exists, PictureOutput* output,
                        FrameSource& source, const PictureCodedCallback& onPictureCoded = {},
                        const StopCheck& stop = {},
                        const ShortOfMemoryCallback& onShortOfMemory = {},
                        const PicturePlan::FrameCut& cut = {});

 private:
  PlanTiming Timing() const;
  void EncodePlan(PicturePlan plan, PictureOutput* output, FrameSource& source,
                  const PictureCodedCallback& onPictureCoded, const StopCheck& stop,
                  const ShortOfMemoryCallback& onShortOfMemory);
  void EncodeHere(PicturePlan plan, FrameSource& source, PictureOutput* output,
                  const PictureCodedCallback& onPictureCoded, const StopCheck& stop,
                  const ShortOfMemoryCallback& onShortOfMemory);

  Coding coding_;
  FrameTiming timing_;
  int threads_;
  int window_;
};

}  // namespace reelcast
