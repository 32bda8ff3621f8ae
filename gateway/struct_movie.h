// Structure-array movies from the host: their frames checked, read and
// served to the stream driver, with the colour arithmetic of
// library/colour_planes.h.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "dsp/dsp.h"
#include "library/colour_planes.h"
#include "gateway/host_doubles.h"
#include "mex.h"
#include "core/framesource.h"

namespace reelcast {

struct PictureRecord;

// Where the host's own movie frames count 8-bit indices from. Octave's
// frames hold them from 1 (its im2frame adds 1 to integer indices, and its
// MEX header defines HAVE_OCTAVE); MATLAB's frames, and our own host's,
// hold them from 0.
#if defined(HAVE_OCTAVE)
inline constexpr IndexOrigin kHostFrameIndexOrigin = IndexOrigin::kOne;
#else
inline constexpr IndexOrigin kHostFrameIndexOrigin = IndexOrigin::kZero;
#endif

// How a movie frame's cdata holds its samples; refuses (cdataClass) any
// but a real, full uint8, single or double array, its data untouched.
SampleType cdata_sample_type(const mxArray* cdata);

struct MovieSize {
  int width = 0;
  int height = 0;
};

// Checks every frame of a structure-array movie of `frames` elements and
// returns the frame size: refuses a movie that could not be converted,
// before anything is written.
// keepSize: as check_frame_size's.
MovieSize inspect_movie(const mxArray* movie, int frames, bool keepSize = false);

// One frame of a structure-array movie ready for conversion: its samples
// (in the host's array) and, for an indexed frame, its colour table.
struct PreparedFrame {
  FrameImage image;
  std::shared_ptr<const ColourTable> table;  // indexed frames only
};

// The frames of a structure-array movie that inspect_movie accepted, of
// realWidth x realHeight pixels, on the host's thread: frames that share a
// colormap share its table. 8-bit indexed frames count from `origin`.
std::vector<PreparedFrame> prepare_movie(const mxArray* movie, int frames, int realWidth,
                                         int realHeight, IndexOrigin origin);

// Serves the pictures of a structure-array movie that inspect_movie accepted:
// picture n is movie frame n mod frames. 8-bit indexed frames count their
// indices from `origin`.
class StructMovieSource final : public FrameSource {
 public:
  // Takes what it needs from the host's arrays here, on the host's thread:
  // each frame's samples and, for indexed frames, its colour table. The
  // pictures are then converted from that memory alone, on any thread.
  StructMovieSource(const mxArray* movie, int frames, int realWidth, int realHeight,
                    IndexOrigin origin = kHostFrameIndexOrigin);
  void Convert(PictureRecord* frame, int pictureNumber, const Coding& coding) override {
    convert_frame(frame, pictureNumber, coding);
  }
  bool ConvertsConcurrently() const override { return true; }

 private:
  void convert_frame(PictureRecord* frame, int pictureNumber, const Coding& coding) const;

  int realWidth_;
  int realHeight_;
  std::vector<PreparedFrame> frames_;
};

}  // namespace reelcast
