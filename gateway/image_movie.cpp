#include "gateway/image_movie.h"

#include <climits>
#include <cstdint>

#include "bitstream/failure.h"
#include "gateway/encode.h"
#include "gateway/messages.h"
#include "stream/frame.h"

namespace reelcast {

namespace {

// The shape of an image movie: colour planes per frame and frames.
struct ImageShape {
  std::size_t planes = 0;  // 1 indexed, 3 truecolour; 0 for no image movie
  std::size_t frames = 0;
};

ImageShape ShapeOf(const mxArray* movie) {
  const std::size_t count = static_cast<std::size_t>(mxGetNumberOfDimensions(movie));
  const mwSize* dims = mxGetDimensions(movie);
  const std::size_t third = count > 2 ? static_cast<std::size_t>(dims[2]) : 1;
  const std::size_t fourth = count > 3 ? static_cast<std::size_t>(dims[3]) : 1;
  if (count > 4 || (third != 1 && third != 3)) return {};
  return {third, fourth};
}

std::size_t SampleBytes(SampleType type) {
  switch (type) {
    case SampleType::kUint8:
      return 1;
    case SampleType::kSingle:
      return sizeof(float);
    case SampleType::kDouble:
      return sizeof(double);
  }
  return 1;
}

}  // namespace

bool is_image_movie(const mxArray* movie) {
  if (movie == nullptr || mxIsComplex(movie) || mxIsSparse(movie)) return false;
  if (mxIsDouble(movie)) {
    // A double matrix of two dimensions is a packed movie.
    if (mxGetNumberOfDimensions(movie) == 2) return false;
  } else if (!mxIsUint8(movie) && !mxIsSingle(movie)) {
    return false;
  }
  return ShapeOf(movie).planes != 0;
}

ImageMovieSource::ImageMovieSource(const mxArray* movie, const double* colormap,
                                   std::size_t colormapRows, std::size_t colormapColumns) {
  const ImageShape shape = ShapeOf(movie);
  if (shape.frames == 0 || mxIsEmpty(movie)) Fail(kNoFrames);
  if (shape.frames > static_cast<std::size_t>(INT_MAX)) Fail(kTooManyPictures);
  const std::size_t height = mxGetM(movie);
  const std::size_t width = static_cast<std::size_t>(mxGetDimensions(movie)[1]);
  check_frame_size(width, height);

  first_.samples = mxGetData(movie);
  first_.type = mxIsUint8(movie)    ? SampleType::kUint8
                : mxIsSingle(movie) ? SampleType::kSingle
                                    : SampleType::kDouble;
  first_.width = static_cast<int>(width);
  first_.height = static_cast<int>(height);
  first_.truecolour = shape.planes == 3;
  first_.byteIndexOrigin = IndexOrigin::kZero;  // as ind2rgb reads uint8 images
  frameBytes_ = height * width * shape.planes * SampleBytes(first_.type);
  frames_ = static_cast<int>(shape.frames);

  if (!first_.truecolour) {
    if (colormap == nullptr || colormapRows == 0 || colormapColumns != 3) Fail(kImageNeedsColormap);
    table_ =
        build_colour_table(colormap, colormapRows, colour_table_entries(first_.type, colormapRows));
  }
}

void ImageMovieSource::Convert(Frame* frame, int pictureNumber, const Coding& coding) {
  FrameImage image = first_;
  image.samples = static_cast<const std::uint8_t*>(first_.samples) +
                  static_cast<std::size_t>(pictureNumber % frames_) * frameBytes_;
  CheckFrameCovers(coding, image.width, image.height);
  fill_source_planes(coding.Dsp(), frame, image, image.truecolour ? nullptr : &table_);
}

}  // namespace reelcast
