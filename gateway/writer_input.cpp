#include "gateway/writer_input.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "core/failure.h"
#include "library/encode.h"
#include "gateway/image_movie.h"
#include "library/messages.h"
#include "library/public_frames.h"
#include "core/picture_record.h"

namespace reelcast {

namespace {

// A picture whose samples the writer owns.
class HeldFrame final : public PictureInput {
 public:
  HeldFrame(const FrameImage& image, std::shared_ptr<const ColourTable> table)
      : image_(image), table_(std::move(table)) {
    const std::size_t bytes = image_bytes(image);
    samples_ = AllocateOrFail([&] { return std::make_unique<std::uint8_t[]>(bytes); });
    std::memcpy(samples_.get(), image.samples, bytes);
    image_.samples = samples_.get();
  }

  void Convert(PictureRecord* frame, const Coding& coding) override {
    CheckFrameCovers(coding, image_.width, image_.height);
    fill_source_planes(coding, frame, image_, table_.get());
  }

 private:
  FrameImage image_;
  std::shared_ptr<const ColourTable> table_;
  std::unique_ptr<std::uint8_t[]> samples_;
};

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
    if (elements == 0) Fail(kNoFrames);
    if (elements > static_cast<std::size_t>(INT_MAX - written)) Fail(kTooManyPictures);
    const int frames = static_cast<int>(elements);
    if (mxGetFieldNumber(movie, "cdata") < 0) Fail(kWriterFrames);
    // Sizes first, numbered from the writer's first frame.
    for (int e = 0; e < frames; ++e) {
      const mxArray* cdata = mxGetField(movie, static_cast<mwIndex>(e), "cdata");
      if (cdata == nullptr || mxIsEmpty(cdata)) Fail(kNoCdata);
      cdata_sample_type(cdata);
      const std::size_t w = Dimension(cdata, 1);
      const std::size_t h = Dimension(cdata, 0);
      if (e == 0 && !sized) {
        width = static_cast<int>(w > INT_MAX ? INT_MAX : w);
        height = static_cast<int>(h > INT_MAX ? INT_MAX : h);
      }
      CheckSameSize(w, h, width, height, written + e + 1);
    }
    const MovieSize size = inspect_movie(movie, frames, keepSize);
    width_ = size.width;
    height_ = size.height;
    const std::vector<PreparedFrame> prepared =
        prepare_movie(movie, frames, width_, height_, kHostFrameIndexOrigin);
    AllocateOrFail([&] { frames_.resize(prepared.size()); });
    for (std::size_t k = 0; k < prepared.size(); ++k) {
      frames_[k].image = ImageOf(prepared[k].frame);
      if (prepared[k].colormap) frames_[k].table = TableOf(*prepared[k].colormap);
    }
    return;
  }

  if (!is_image_array(movie)) Fail(kWriterFrames);
  const bool indexed = Dimension(movie, 2) == 1;
  HostDoubles map;
  if (colormap != nullptr && !mxIsEmpty(colormap)) {
    if (!map.Read(colormap) || mxGetNumberOfDimensions(colormap) != 2 || mxGetN(colormap) != 3) {
      Fail(kWriterColormapArgument);
    }
  }
  if (indexed && map.size() == 0) Fail(kWriterNeedsColormap);
  if (mxIsEmpty(movie)) Fail(kNoFrames);
  if (sized) {
    CheckSameSize(Dimension(movie, 1), Dimension(movie, 0), width, height, written + 1);
  }
  const std::size_t rows = map.size() / 3;
  ImageMovieSource images(movie, map.data(), rows, 3, keepSize);
  if (images.frames() > INT_MAX - written) Fail(kTooManyPictures);
  width_ = images.width();
  height_ = images.height();
  std::shared_ptr<const ColourTable> table;
  if (images.colormap()) table = TableOf(*images.colormap());
  AllocateOrFail([&] { frames_.resize(static_cast<std::size_t>(images.frames())); });
  for (int k = 0; k < images.frames(); ++k) {
    frames_[static_cast<std::size_t>(k)].image = ImageOf(images.FrameAt(k));
    frames_[static_cast<std::size_t>(k)].table = table;
  }
}

std::unique_ptr<PictureInput> WriterFrames::Copy(int k) const {
  const HostFrame& frame = frames_[static_cast<std::size_t>(k)];
  return AllocateOrFail([&] { return std::make_unique<HeldFrame>(frame.image, frame.table); });
}

}  // namespace reelcast
