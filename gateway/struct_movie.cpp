/*
 * Turns a structure array of movie frames into frames the encoder can read without further calls
 * to the host. InspectMovie first checks the whole movie and yields its size; PrepareMovie then
 * describes each frame again with that size and keeps the results for StructMovieSource. Both go
 * through DescribeFrame, so a frame is judged by the same rules when it is checked and when it is
 * used. Samples stay in the host's arrays, which must outlive the source.
 */
#include "gateway/struct_movie.h"

#include <map>
#include <memory>
#include <new>
#include <string>

namespace reelcast {

namespace {

// The dimensions of a host array, rows first.
std::size_t Dimension(const mxArray* array, std::size_t index) {
  const std::size_t count = static_cast<std::size_t>(mxGetNumberOfDimensions(array));
  // An index past the array's own dimensions reads as 1: a 240x320 array gives 1 for index 2.
  return index < count ? static_cast<std::size_t>(mxGetDimensions(array)[index]) : 1;
}

// A frame's cdata, its class checked before its size is read.
const mxArray* CdataOf(const mxArray* movie, int element) {
  const mxArray* cdata = mxGetField(movie, static_cast<mwIndex>(element), "cdata");
  if (cdata == nullptr || mxIsEmpty(cdata)) Raise(ErrorCode::kNoCdata);
  // Called only for its refusal of a wrong class; the result is dropped.
  CdataSampleType(cdata);
  return cdata;
}

// A checked frame: the host's array as a frame and, for an indexed frame,
// its colormap.
struct FrameView {
  Frame frame;
  const mxArray* colormap = nullptr;
};

FrameView DescribeFrame(const mxArray* movie, int element, int width, int height) {
  const mxArray* cdata = CdataOf(movie, element);
  if (Dimension(cdata, 0) != static_cast<std::size_t>(height) ||
      Dimension(cdata, 1) != static_cast<std::size_t>(width)) {
    FailFrameSize(element + 1, Dimension(cdata, 1), Dimension(cdata, 0),
                  static_cast<std::size_t>(width), static_cast<std::size_t>(height));
  }
  FrameView view;
  const SampleType sample = CdataSampleType(cdata);
  const std::size_t dimensions = static_cast<std::size_t>(mxGetNumberOfDimensions(cdata));
  // The host reports at least two dimensions, so 2 (indices or grey) or 3 (colour planes) remain:
  // 240x320x3 passes, 240x320x4 fails below.
  if (dimensions > 3) Raise(ErrorCode::kCdataDimensions);
  const bool truecolour = dimensions == 3;
  if (truecolour && Dimension(cdata, 2) != 3) Raise(ErrorCode::kCdataPlanes);
  PixelFormat format = PixelFormat::kRgbPlanes;
  if (!truecolour) {
    // Indices with a colormap; grey levels without one (no field, or an
    // empty numeric array: what im2frame and getframe leave), the
    // colormap's class checked before its size.
    const mxArray* colormap = mxGetField(movie, static_cast<mwIndex>(element), "colormap");
    // Tested before emptiness, so an empty cell or sparse array is refused instead of passing as
    // grey.
    if (colormap != nullptr && (mxIsComplex(colormap) || mxIsSparse(colormap) ||
                                !(mxIsNumeric(colormap) || mxIsLogical(colormap)))) {
      Raise(ErrorCode::kColormapClass);
    }
    if (colormap == nullptr || mxIsEmpty(colormap)) {
      format = PixelFormat::kGrayscale;
    } else {
      if (mxGetNumberOfDimensions(colormap) != 2 || mxGetN(colormap) != 3) {
        Raise(ErrorCode::kColormapColumns);
      }
      // Integer indices of 8 bits only.
      if (sample == SampleType::kUint16 || sample == SampleType::kLogical) {
        Raise(ErrorCode::kCdataClass);
      }
      format = PixelFormat::kIndexed;
      view.colormap = colormap;
    }
  }
  // An indexed frame is still incomplete here: PrepareMovie attaches its Colormap and index
  // origin.
  view.frame = ColumnMajorFrame(format, sample, mxGetData(cdata), width, height);
  return view;
}

}  // namespace

SampleType CdataSampleType(const mxArray* cdata) {
  const bool uint16 = mxGetClassID(cdata) == mxUINT16_CLASS;
  if (mxIsUint8(cdata) || mxIsDouble(cdata) || mxIsSingle(cdata) || uint16 || mxIsLogical(cdata)) {
    if (mxIsComplex(cdata) || mxIsSparse(cdata)) Raise(ErrorCode::kCdataClass);
    return mxIsUint8(cdata)    ? SampleType::kUint8
           : mxIsDouble(cdata) ? SampleType::kDouble
           : mxIsSingle(cdata) ? SampleType::kSingle
           : uint16            ? SampleType::kUint16
                               : SampleType::kLogical;
  }
  Raise(ErrorCode::kCdataClass);
}

void FailFrameSize(int frame, std::size_t width, std::size_t height, std::size_t firstWidth,
                   std::size_t firstHeight) {
  // For example ": frame 3 is 320x240, frame 1 is 640x480.", width first although the host stores
  // rows first.
  Raise(ErrorCode::kFrameSizesDiffer, ": frame " + std::to_string(frame) + " is " + std::to_string(width) + "x" +
                     std::to_string(height) + ", frame 1 is " + std::to_string(firstWidth) + "x" +
                     std::to_string(firstHeight) + ".");
}

MovieSize InspectMovie(const mxArray* movie, int frames, bool keepSize) {
  if (!mxIsStruct(movie)) Raise(ErrorCode::kNotAMovie);
  // Must precede the read of element 0 below.
  if (frames <= 0) Raise(ErrorCode::kNoFrames);
  if (mxGetFieldNumber(movie, "cdata") < 0) Raise(ErrorCode::kNotAMovie);

  // The first frame gives the size; every frame must have it.
  const mxArray* first = CdataOf(movie, 0);
  const std::size_t rows = Dimension(first, 0);
  const std::size_t columns = Dimension(first, 1);
  for (int e = 1; e < frames; ++e) {
    const mxArray* cdata = CdataOf(movie, e);
    if (Dimension(cdata, 0) != rows || Dimension(cdata, 1) != columns) {
      FailFrameSize(e + 1, Dimension(cdata, 1), Dimension(cdata, 0), columns, rows);
    }
  }
  CheckFrameSize(columns, rows, keepSize);

  MovieSize size{static_cast<int>(columns), static_cast<int>(rows)};
  // A second pass for planes and colormaps, its results dropped; a wrong size in any frame is thus
  // reported before a bad colormap in frame 1.
  for (int e = 0; e < frames; ++e) DescribeFrame(movie, e, size.width, size.height);
  return size;
}

std::vector<PreparedFrame> PrepareMovie(const mxArray* movie, int frames, int realWidth,
                                         int realHeight, int origin) {
  std::vector<PreparedFrame> prepared(static_cast<std::size_t>(frames));
  // Frames that share a colormap share its Colormap.
  std::map<const mxArray*, std::shared_ptr<const Colormap>> colormaps;
  for (int e = 0; e < frames; ++e) {
    FrameView view = DescribeFrame(movie, e, realWidth, realHeight);
    PreparedFrame& frame = prepared[static_cast<std::size_t>(e)];
    frame.frame = view.frame;
    if (view.frame.format != PixelFormat::kIndexed) continue;
    // Keyed by the host array's address, so equal colormaps in separate arrays get one Colormap
    // each. The first lookup inserts an empty pointer, and the reference lets the block below fill
    // the map's entry.
    std::shared_ptr<const Colormap>& colormap = colormaps[view.colormap];
    if (!colormap) {
      HostDoubles colours;
      if (!colours.Read(view.colormap)) Raise(ErrorCode::kColormapClass);
      colormap = std::make_shared<const Colormap>(colours.data(), mxGetM(view.colormap));
    }
    frame.colormap = colormap;
    // The raw pointer is valid only while a shared owner lives, which the PreparedFrame beside it
    // ensures after the map is gone.
    frame.frame.colormap = colormap.get();
    frame.frame.indexOrigin = origin;
  }
  return prepared;
}

// Frames handed out by FrameAt borrow their colormaps from frames_, so they must not outlive this
// object.
StructMovieSource::StructMovieSource(const mxArray* movie, int frames, int realWidth,
                                     int realHeight, int origin)
    : frames_(PrepareMovie(movie, frames, realWidth, realHeight, origin)) {}

}  // namespace reelcast
