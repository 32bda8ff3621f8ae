#include "gateway/image_movie.h"

#include <climits>
#include <cstdint>

namespace reelcast {

namespace {

// The shape of an image movie: colour planes per frame and frames.
struct ImageShape {
  std::size_t planes = 0;  // 1 indexed or grey, 3 truecolour; 0 for no image movie
  std::size_t frames = 0;
};

// Dimensions the host does not report count as 1: 240 x 320 gives {1, 1}, 240 x 320 x 3 x 50 gives
// {3, 50}. Planes stay 0 for any other shape.
ImageShape ShapeOf(const mxArray* movie) {
  const std::size_t count = static_cast<std::size_t>(mxGetNumberOfDimensions(movie));
  const mwSize* dims = mxGetDimensions(movie);
  const std::size_t third = count > 2 ? static_cast<std::size_t>(dims[2]) : 1;
  const std::size_t fourth = count > 3 ? static_cast<std::size_t>(dims[3]) : 1;
  if (count > 4 || (third != 1 && third != 3)) return {};
  return {third, fourth};
}

// The classes only the writer takes: grey levels and colour values.
bool WriterClass(const mxArray* movie) {
  return mxGetClassID(movie) == mxUINT16_CLASS || mxIsLogical(movie);
}

}  // namespace

bool IsImageArray(const mxArray* movie, ImageRules rules) {
  if (movie == nullptr || mxIsComplex(movie) || mxIsSparse(movie)) return false;
  if (!mxIsDouble(movie) && !mxIsUint8(movie) && !mxIsSingle(movie) &&
      !(rules == ImageRules::kWriter && WriterClass(movie))) {
    return false;
  }
  return ShapeOf(movie).planes != 0;
}

bool IsImageMovie(const mxArray* movie) {
  // A double matrix of two dimensions is a packed movie.
  if (movie == nullptr || (mxIsDouble(movie) && mxGetNumberOfDimensions(movie) == 2)) return false;
  return IsImageArray(movie);
}

ImageMovieSource::ImageMovieSource(const mxArray* movie, const double* colormap,
                                   std::size_t colormapRows, std::size_t colormapColumns,
                                   bool keepSize, ImageRules rules) {
  // Its class before its data: the callers' checks, made again here where
  // the samples are taken.
  if (!IsImageArray(movie, rules)) Raise(ErrorCode::kNotAMovie);
  const ImageShape shape = ShapeOf(movie);
  if (shape.frames == 0 || mxIsEmpty(movie)) Raise(ErrorCode::kNoFrames);
  if (shape.frames > static_cast<std::size_t>(INT_MAX)) Raise(ErrorCode::kTooManyPictures);
  const std::size_t height = mxGetM(movie);
  const std::size_t width = static_cast<std::size_t>(mxGetDimensions(movie)[1]);
  CheckFrameSize(width, height, keepSize);

  first_ = static_cast<const std::uint8_t*>(mxGetData(movie));
  sample_ = mxIsUint8(movie)                         ? SampleType::kUint8
            : mxIsSingle(movie)                      ? SampleType::kSingle
            : mxIsDouble(movie)                      ? SampleType::kDouble
            : mxGetClassID(movie) == mxUINT16_CLASS ? SampleType::kUint16
                                                     : SampleType::kLogical;
  width_ = static_cast<int>(width);
  height_ = static_cast<int>(height);
  format_ = shape.planes == 3 ? PixelFormat::kRgbPlanes : PixelFormat::kIndexed;
  frameBytes_ = width * height * shape.planes * SampleSize(sample_);
  frames_ = static_cast<int>(shape.frames);

  const bool mapGiven = colormap != nullptr && colormapRows > 0;
  if (format_ == PixelFormat::kIndexed && rules == ImageRules::kWriter) {
    // The writer's one-plane images: grey levels without a colormap,
    // indices (uint8, single or double) with one.
    if (!mapGiven) {
      format_ = PixelFormat::kGrayscale;
    } else if (sample_ == SampleType::kUint16 || sample_ == SampleType::kLogical) {
      Raise(ErrorCode::kWriterFrames);
    }
  }
  if (format_ == PixelFormat::kIndexed) {
    if (!mapGiven || colormapColumns != 3) Raise(ErrorCode::kImageNeedsColormap);
    colormap_ = std::make_shared<const Colormap>(colormap, colormapRows);
  }
}

Frame ImageMovieSource::FrameAt(int index) {
  // 8-bit indices count from 0, as ind2rgb reads uint8 images.
  return ColumnMajorFrame(format_, sample_,
                          first_ + static_cast<std::size_t>(index % frames_) * frameBytes_, width_,
                          height_, colormap_.get());
}

}  // namespace reelcast
