// Structure-array movies from the host: their frames checked and read, on
// the host's thread, into public frames of the host's arrays, which the
// encoder then reads on its own threads.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "gateway/host_doubles.h"
#include "include/reelcast/reelcast.h"
#include "mex.h"

namespace reelcast {

// Where the host's own movie frames count 8-bit indices from. Octave's
// frames hold them from 1 (its im2frame adds 1 to integer indices, and its
// MEX header defines HAVE_OCTAVE); MATLAB's frames, and our own host's,
// hold them from 0.
#if defined(HAVE_OCTAVE)
inline constexpr int kHostFrameIndexOrigin = 1;
#else
inline constexpr int kHostFrameIndexOrigin = 0;
#endif

// How a movie frame's cdata holds its samples; refuses (cdataClass) any
// but a real, full uint8, uint16, single, double or logical array, its
// data untouched. (An indexed frame, with a colormap, takes uint8, single
// or double indices.)
SampleType CdataSampleType(const mxArray* cdata);

// Refuses the frame numbered `frame` (from 1) for its size, width x height,
// which is not the first frame's.
[[noreturn]] void FailFrameSize(int frame, std::size_t width, std::size_t height,
                                std::size_t firstWidth, std::size_t firstHeight);

struct MovieSize {
  int width = 0;
  int height = 0;
};

// Checks every frame of a structure-array movie of `frames` elements and
// returns the frame size: refuses a movie that could not be converted,
// before anything is written.
// keepSize: as CheckFrameSize's.
MovieSize InspectMovie(const mxArray* movie, int frames, bool keepSize = false);

// One frame of a structure-array movie: a public frame of the host's
// array and, for an indexed frame, the colormap it names.
struct PreparedFrame {
  Frame frame;
  std::shared_ptr<const Colormap> colormap;  // indexed frames only
};

// The frames of a structure-array movie that InspectMovie accepted, of
// realWidth x realHeight pixels, on the host's thread: frames that share a
// colormap share its Colormap. 8-bit indexed frames count from `origin`
// (0 or 1).
std::vector<PreparedFrame> PrepareMovie(const mxArray* movie, int frames, int realWidth,
                                         int realHeight, int origin);

// The frames of a structure-array movie that InspectMovie accepted: frame
// n is movie frame n mod frames.
class StructMovieSource final : public MovieSource {
 public:
  // Takes what it needs from the host's arrays here, on the host's thread:
  // each frame's samples and, for indexed frames, its colormap. The frames
  // are then read from that memory alone, on any thread.
  StructMovieSource(const mxArray* movie, int frames, int realWidth, int realHeight,
                    int origin = kHostFrameIndexOrigin);
  Frame FrameAt(int index) override {
    return frames_[static_cast<std::size_t>(index) % frames_.size()].frame;
  }
  bool FramesOnAnyThread() const override { return true; }

 private:
  std::vector<PreparedFrame> frames_;
};

}  // namespace reelcast
