/*
 * Builds the frame list of one call along two paths, chosen by whether the movie is a structure or
 * an image array. Structures are measured element by element and then go through InspectMovie and
 * PrepareMovie; image arrays go through ImageMovieSource, with the colormap read first. Both paths
 * compare sizes before preparing frames and end in CheckValues, which needs frames_ filled. The
 * file keeps every frame number, counted from the writer's first frame, within an int.
 */
#include "gateway/writer_input.h"

#include <climits>
#include <cstddef>

#include "gateway/image_movie.h"

namespace reelcast {

namespace {

// The host drops trailing dimensions of 1, so an index past the stored count reads as 1: a 240 x
// 320 array gives 1 for index 2.
std::size_t Dimension(const mxArray* array, std::size_t index) {
  const std::size_t count = static_cast<std::size_t>(mxGetNumberOfDimensions(array));
  return index < count ? static_cast<std::size_t>(mxGetDimensions(array)[index]) : 1;
}

// A frame of another size than the writer's (or the call's first frame's)
// is refused with its number from the writer's first frame.
void CheckSameSize(std::size_t width, std::size_t height, int width0, int height0, int number) {
  if (width != static_cast<std::size_t>(width0) || height != static_cast<std::size_t>(height0)) {
    FailFrameSize(number, width, height, static_cast<std::size_t>(width0),
                  static_cast<std::size_t>(height0));
  }
}

}  // namespace

WriterFrames::WriterFrames(const mxArray* movie, const mxArray* colormap, int width, int height,
                           int written, bool keepSize) {
  const bool sized = written > 0;
  if (mxIsStruct(movie)) {
    const std::size_t elements = mxGetNumberOfElements(movie);
    if (elements == 0) Raise(ErrorCode::kNoFrames);
    // Comparing with INT_MAX - written avoids an overflowing sum and keeps written + e + 1 below
    // representable as an int. The colormap argument is not looked at for structures.
    if (elements > static_cast<std::size_t>(INT_MAX - written)) Raise(ErrorCode::kTooManyPictures);
    const int frames = static_cast<int>(elements);
    if (mxGetFieldNumber(movie, "cdata") < 0) Raise(ErrorCode::kWriterFrames);
    // Sizes first, numbered from the writer's first frame.
    for (int e = 0; e < frames; ++e) {
      const mxArray* cdata = mxGetField(movie, static_cast<mwIndex>(e), "cdata");
      if (cdata == nullptr || mxIsEmpty(cdata)) Raise(ErrorCode::kNoCdata);
      CdataSampleType(cdata);
      const std::size_t w = Dimension(cdata, 1);
      const std::size_t h = Dimension(cdata, 0);
      if (e == 0 && !sized) {
        // The clamp keeps the narrowing defined. A side above INT_MAX then differs from its
        // clamped value, so CheckSameSize refuses even this first frame, against itself.
        width = static_cast<int>(w > INT_MAX ? INT_MAX : w);
        height = static_cast<int>(h > INT_MAX ? INT_MAX : h);
      }
      // With 10 frames written, element e = 2 is reported as frame 13.
      CheckSameSize(w, h, width, height, written + e + 1);
    }
    const MovieSize size = InspectMovie(movie, frames, keepSize);
    width_ = size.width;
    height_ = size.height;
    frames_ = PrepareMovie(movie, frames, width_, height_, kHostFrameIndexOrigin);
    CheckValues();
    return;
  }

  if (!IsImageArray(movie, ImageRules::kWriter)) Raise(ErrorCode::kWriterFrames);
  if (mxIsEmpty(movie)) {
    // A stack of no frames has none; anything else empty is no image.
    const bool stack = Dimension(movie, 0) > 0 && Dimension(movie, 1) > 0 && Dimension(movie, 2) > 0;
    Raise(stack ? ErrorCode::kNoFrames : ErrorCode::kWriterEmptyFrame);
  }
  HostDoubles map;
  if (colormap != nullptr && !mxIsEmpty(colormap)) {
    if (!map.Read(colormap) || mxGetNumberOfDimensions(colormap) != 2 || mxGetN(colormap) != 3) {
      Raise(ErrorCode::kWriterColormapArgument);
    }
  }
  if (sized) {
    CheckSameSize(Dimension(movie, 1), Dimension(movie, 0), width, height, written + 1);
  }
  // The colormap was checked to be n x 3, so 768 values make 256 rows; with none given the map is
  // empty and rows is 0.
  const std::size_t rows = map.size() / 3;
  ImageMovieSource images(movie, map.data(), rows, 3, keepSize, ImageRules::kWriter);
  if (images.frames() > INT_MAX - written) Raise(ErrorCode::kTooManyPictures);
  width_ = images.width();
  height_ = images.height();
  frames_.resize(static_cast<std::size_t>(images.frames()));
  for (int k = 0; k < images.frames(); ++k) {
    frames_[static_cast<std::size_t>(k)].frame = images.FrameAt(k);
    frames_[static_cast<std::size_t>(k)].colormap = images.colormap();
  }
  CheckValues();
}

// The first NaN refuses the whole call, while clipped_ is only ever set, so one clipped frame
// among many is enough to mark them all.
void WriterFrames::CheckValues() {
  for (const PreparedFrame& prepared : frames_) {
    const FrameValues values = ValuesOf(prepared.frame);
    if (values == FrameValues::kNaN) Raise(ErrorCode::kValueNaN);
    if (values == FrameValues::kClipped) clipped_ = true;
  }
}

}  // namespace reelcast
