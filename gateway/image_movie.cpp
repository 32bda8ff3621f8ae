#include "gateway/image_movie.h"

#include <climits>
#include <cstdint>

#include "core/failure.h"
#include "library/encode.h"
#include "library/messages.h"
#include "core/picture_record.h"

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

}  // namespace

bool is_image_array(const mxArray* movie) {
  if (movie == nullptr || mxIsComplex(movie) || mxIsSparse(movie)) return false;
  if (!mxIsDouble(movie) && !mxIsUint8(movie) && !mxIsSingle(movie)) return false;
  return ShapeOf(movie).planes != 0;
}

bool is_image_movie(const mxArray* movie) {
  // A double matrix of two dimensions is a packed movie.
  if (movie == nullptr || (mxIsDouble(movie) && mxGetNumberOfDimensions(movie) == 2)) return false;
  return is_image_array(movie);
}

ImageMovieSource::ImageMovieSource(const mxArray* movie, const double* colormap,
                                   std::size_t colormapRows, std::size_t colormapColumns,
                                   bool keepSize) {
  // Its class before its data: the callers' checks, made again here where
  // the samples are taken.
  if (!is_image_array(movie)) Fail(kNotAMovie);
  const ImageShape shape = ShapeOf(movie);
  if (shape.frames == 0 || mxIsEmpty(movie)) Fail(kNoFrames);
  if (shape.frames > static_cast<std::size_t>(INT_MAX)) Fail(kTooManyPictures);
  const std::size_t height = mxGetM(movie);
  const std::size_t width = static_cast<std::size_t>(mxGetDimensions(movie)[1]);
  check_frame_size(width, height, keepSize);

  first_.samples = mxGetData(movie);
  first_.type = mxIsUint8(movie)    ? SampleType::kUint8
                : mxIsSingle(movie) ? SampleType::kSingle
                                    : SampleType::kDouble;
  first_.width = static_cast<int>(width);
  first_.height = static_cast<int>(height);
  first_.truecolour = shape.planes == 3;
  first_.byteIndexOrigin = IndexOrigin::kZero;  // as ind2rgb reads uint8 images
  frameBytes_ = image_bytes(first_);
  frames_ = static_cast<int>(shape.frames);

  if (!first_.truecolour) {
    if (colormap == nullptr || colormapRows == 0 || colormapColumns != 3) Fail(kImageNeedsColormap);
    table_ =
        build_colour_table(colormap, colormapRows, colour_table_entries(first_.type, colormapRows));
  }
}

FrameImage ImageMovieSource::Image(int k) const {
  FrameImage image = first_;
  image.samples = static_cast<const std::uint8_t*>(first_.samples) +
                  static_cast<std::size_t>(k % frames_) * frameBytes_;
  return image;
}

void ImageMovieSource::Convert(PictureRecord* frame, int pictureNumber, const Coding& coding) {
  const FrameImage image = Image(pictureNumber);
  CheckFrameCovers(coding, image.width, image.height);
  fill_source_planes(coding, frame, image, image.truecolour ? nullptr : &table_);
}

}  // namespace reelcast
