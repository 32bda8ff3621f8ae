#include "gateway/struct_movie.h"
#include "library/encode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <cstdint>
#include <string>
#include <type_traits>

#include "core/failure.h"
#include "dsp/dsp.h"
#include "library/messages.h"
#include "core/coding.h"
#include "core/picture_record.h"

namespace reelcast {

namespace {

// The dimensions of a host array, rows first.
std::size_t Dimension(const mxArray* array, std::size_t index) {
  const std::size_t count = static_cast<std::size_t>(mxGetNumberOfDimensions(array));
  return index < count ? static_cast<std::size_t>(mxGetDimensions(array)[index]) : 1;
}

// A frame's cdata, its class checked before its size is read.
const mxArray* CdataOf(const mxArray* movie, int element) {
  const mxArray* cdata = mxGetField(movie, static_cast<mwIndex>(element), "cdata");
  if (cdata == nullptr || mxIsEmpty(cdata)) Fail(kNoCdata);
  cdata_sample_type(cdata);
  return cdata;
}

// A checked frame: its samples and, for an indexed frame, its colormap.
struct FrameView {
  FrameImage image;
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
  view.image.type = cdata_sample_type(cdata);
  const std::size_t dimensions = static_cast<std::size_t>(mxGetNumberOfDimensions(cdata));
  if (dimensions > 3) Fail(kCdataDimensions);
  view.image.truecolour = dimensions == 3;
  if (view.image.truecolour && Dimension(cdata, 2) != 3) Fail(kCdataPlanes);
  view.image.samples = mxGetData(cdata);
  view.image.width = width;
  view.image.height = height;

  if (!view.image.truecolour) {
    const mxArray* colormap = mxGetField(movie, static_cast<mwIndex>(element), "colormap");
    if (colormap == nullptr || mxIsEmpty(colormap)) Fail(kNoColormap);
    if (mxIsComplex(colormap) || mxIsSparse(colormap) ||
        !(mxIsNumeric(colormap) || mxIsLogical(colormap))) {
      Fail(kColormapClass);
    }
    if (mxGetNumberOfDimensions(colormap) != 2 || mxGetN(colormap) != 3) Fail(kColormapColumns);
    view.colormap = colormap;
  }
  return view;
}

}  // namespace

SampleType cdata_sample_type(const mxArray* cdata) {
  if (mxIsUint8(cdata) || mxIsDouble(cdata) || mxIsSingle(cdata)) {
    if (mxIsComplex(cdata) || mxIsSparse(cdata)) Fail(kCdataClass);
    return mxIsUint8(cdata) ? SampleType::kUint8
           : mxIsDouble(cdata) ? SampleType::kDouble
                               : SampleType::kSingle;
  }
  Fail(kCdataClass);
}

void FailFrameSize(int frame, std::size_t width, std::size_t height, std::size_t firstWidth,
                   std::size_t firstHeight) {
  Fail(kSameSize, ": frame " + std::to_string(frame) + " is " + std::to_string(width) + "x" +
                     std::to_string(height) + ", frame 1 is " + std::to_string(firstWidth) + "x" +
                     std::to_string(firstHeight) + ".");
}

MovieSize inspect_movie(const mxArray* movie, int frames, bool keepSize) {
  if (!mxIsStruct(movie)) Fail(kNotAMovie);
  if (frames <= 0) Fail(kNoFrames);
  if (mxGetFieldNumber(movie, "cdata") < 0) Fail(kNotAMovie);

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
  check_frame_size(columns, rows, keepSize);

  MovieSize size{static_cast<int>(columns), static_cast<int>(rows)};
  for (int e = 0; e < frames; ++e) DescribeFrame(movie, e, size.width, size.height);
  return size;
}

std::vector<PreparedFrame> prepare_movie(const mxArray* movie, int frames, int realWidth,
                                         int realHeight, IndexOrigin origin) {
  std::vector<PreparedFrame> prepared;
  AllocateOrFail([&] { prepared.resize(static_cast<std::size_t>(frames)); });
  // Frames that share a colormap share its table.
  std::map<const mxArray*, std::shared_ptr<const ColourTable>> tables;
  for (int e = 0; e < frames; ++e) {
    FrameView view = DescribeFrame(movie, e, realWidth, realHeight);
    view.image.byteIndexOrigin = origin;
    PreparedFrame& frame = prepared[static_cast<std::size_t>(e)];
    frame.image = view.image;
    if (view.image.truecolour) continue;
    std::shared_ptr<const ColourTable>& table = tables[view.colormap];
    if (!table) {
      HostDoubles colours;
      if (!colours.Read(view.colormap)) Fail(kColormapClass);
      const std::size_t rows = mxGetM(view.colormap);
      table = AllocateOrFail([&] {
        return std::make_shared<const ColourTable>(
            build_colour_table(colours.data(), rows, colour_table_entries(view.image.type, rows)));
      });
    }
    frame.table = table;
  }
  return prepared;
}

StructMovieSource::StructMovieSource(const mxArray* movie, int frames, int realWidth,
                                     int realHeight, IndexOrigin origin)
    : realWidth_(realWidth),
      realHeight_(realHeight),
      frames_(prepare_movie(movie, frames, realWidth, realHeight, origin)) {}

void StructMovieSource::convert_frame(PictureRecord* frame, int pictureNumber,
                                      const Coding& coding) const {
  const PreparedFrame& prepared = frames_[static_cast<std::size_t>(pictureNumber) % frames_.size()];
  CheckFrameCovers(coding, realWidth_, realHeight_);
  fill_source_planes(coding, frame, prepared.image, prepared.table.get());
}

}  // namespace reelcast
