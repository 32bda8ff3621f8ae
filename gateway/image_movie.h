// Movies given as one numeric array, the way the host's video writers take
// them: a single image, or images stacked along the fourth dimension.
//
//   height x width x 3           one truecolour frame
//   height x width x 3 x frames  truecolour frames
//   height x width x 1 x frames  indexed frames (height x width for one
//                                frame), through the colormap argument
//
// Of class uint8, single or double, real and full. Truecolour samples are
// 0..255 as uint8, 0..1 as single or double. Indices count as the host's
// ind2rgb counts them, in every host: from 0 as uint8, from 1 as single or
// double. A two-dimensional double matrix is a packed movie, never an image.
//
// The writer takes more (ImageRules::kWriter): arrays of one plane without
// a colormap are grey levels, and grey levels and truecolour samples may
// also be uint16 (0..65535) or logical.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "include/reelcast/reelcast.h"
#include "mex.h"

namespace reelcast {

// True when movie has one of the shapes above, of a class above: it is to
// be read as an image movie. Anything else is a packed movie (a real double
// matrix of two dimensions), a structure array of frames, or no movie.
bool IsImageMovie(const mxArray* movie);

// True for an array of the shapes above, of a class above, real and full,
// a two-dimensional double matrix included (one indexed image).
// How an image array is read: as reelcast takes it, or as the writer does.
enum class ImageRules { kMovie, kWriter };
bool IsImageArray(const mxArray* movie, ImageRules rules = ImageRules::kMovie);

// The frames of an image movie, in the host's array, as public frames:
// frame n is frame n mod frames().
class ImageMovieSource final : public MovieSource {
 public:
  // Takes movie, for which IsImageMovie is true, and the colormap
  // argument (colormapRows x colormapColumns values, column-major; read
  // only for indexed images, and converted here). Refuses, before anything
  // is written, a movie of no frames or of a size that cannot be coded, and
  // indexed images without a colormap of three columns. keepSize: sizes as
  // CheckFrameSize takes them for kept frames.
  ImageMovieSource(const mxArray* movie, const double* colormap, std::size_t colormapRows,
                   std::size_t colormapColumns, bool keepSize = false,
                   ImageRules rules = ImageRules::kMovie);

  int frames() const { return frames_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The colours of indexed images; null for others.
  const std::shared_ptr<const Colormap>& colormap() const { return colormap_; }

  Frame FrameAt(int index) override;
  // The image array's samples alone, found on the host's thread.
  bool FramesOnAnyThread() const override { return true; }

 private:
  PixelFormat format_ = PixelFormat::kRgbPlanes;
  SampleType sample_ = SampleType::kUint8;
  const std::uint8_t* first_ = nullptr;  // frame k lies k * frameBytes_ further on
  std::size_t frameBytes_ = 0;
  int frames_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::shared_ptr<const Colormap> colormap_;  // indexed images only
};

}  // namespace reelcast
