// The frames of one writeVideo call, taken from the host's arrays on the
// host's thread: checked whole before any is handed to the writer (so a
// refused call changes nothing), then copied one at a time into memory of
// the picture's own, which the encoder's workers convert. The host may free
// or change its arrays once the call has returned.
#pragma once

#include <memory>
#include <vector>

#include "gateway/struct_movie.h"
#include "include/reelcast/reelcast.h"
#include "mex.h"

namespace reelcast {

class WriterFrames {
 public:
  // movie: a frame structure or a structure array of frames (as reelcast
  // takes them), or an image array: height x width x 3 (x frames)
  // truecolour, or height x width (x 1 x frames) indexed through colormap,
  // or grey levels without one (null or empty when not given). Refuses
  // anything else with the writer's or reelcast's message, and single or
  // double colour values or grey levels that hold NaN (valueNaN). A writer whose first frame fixed its
  // size passes it as width x height with the frames written so far, so
  // that a frame of another size is refused, named by its number from the
  // writer's first frame.
  // keepSize: frames of any size the stream can describe are taken (they
  // are padded), not only those that crop to a picture.
  WriterFrames(const mxArray* movie, const mxArray* colormap, int width, int height, int written,
               bool keepSize = false);

  int count() const { return static_cast<int>(frames_.size()); }
  int width() const { return width_; }
  int height() const { return height_; }
  // True when colour values or grey levels lie outside 0..1: the writer
  // clips them.
  bool clipped() const { return clipped_; }

  // Frame k, in the host's array until the call returns: the writer copies
  // it.
  const Frame& frame(int k) const { return frames_[static_cast<std::size_t>(k)].frame; }

 private:
  std::vector<PreparedFrame> frames_;  // each with its colormap
  int width_ = 0;
  int height_ = 0;
  bool clipped_ = false;

  // Refuses NaN values and notes clipped ones (clipped_).
  void CheckValues();
};

}  // namespace reelcast
