// The public interface over the encoder core and the front ends' shared
// units: every failure of the core leaves here as reelcast::Error.
#include "include/reelcast/reelcast.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "library/colour_planes.h"
#include "library/encode.h"
#include "library/messages.h"
#include "library/output_file.h"
#include "library/settings.h"
#include "library/writer_options.h"
#include "core/coding.h"
#include "core/picture_record.h"
#include "stream/frame_writer.h"
#include "core/framesource.h"

#ifndef REELCAST_VERSION
#error "REELCAST_VERSION names the version of the build"
#endif

namespace reelcast {

namespace {

struct CodeName {
  ErrorCode code;
  const char* identifier;
};

constexpr CodeName kIdentifiers[] = {
    {ErrorCode::kInternal, "reelcast:internal"},
    {ErrorCode::kCdataClass, "reelcast:cdataClass"},
    {ErrorCode::kCdataDimensions, "reelcast:cdataDimensions"},
    {ErrorCode::kCdataPlanes, "reelcast:cdataPlanes"},
    {ErrorCode::kColormapArgument, "reelcast:colormapArgument"},
    {ErrorCode::kColormapClass, "reelcast:colormapClass"},
    {ErrorCode::kColormapColumns, "reelcast:colormapColumns"},
    {ErrorCode::kFileNameEmpty, "reelcast:fileNameEmpty"},
    {ErrorCode::kFileNameHasNul, "reelcast:fileNameHasNul"},
    {ErrorCode::kFileNameNotRow, "reelcast:fileNameNotRow"},
    {ErrorCode::kFileNameNotString, "reelcast:fileNameNotString"},
    {ErrorCode::kFileNameTooLong, "reelcast:fileNameTooLong"},
    {ErrorCode::kFrameLayout, "reelcast:frameLayout"},
    {ErrorCode::kFrameRate, "reelcast:frameRate"},
    {ErrorCode::kFrameRateApproximated, "reelcast:frameRateApproximated"},
    {ErrorCode::kFrameSizesDiffer, "reelcast:frameSizesDiffer"},
    {ErrorCode::kImageNeedsColormap, "reelcast:imageNeedsColormap"},
    {ErrorCode::kInput, "reelcast:input"},
    {ErrorCode::kInterrupted, "reelcast:interrupted"},
    {ErrorCode::kMovieTooLarge, "reelcast:movieTooLarge"},
    {ErrorCode::kMovieTooSmall, "reelcast:movieTooSmall"},
    {ErrorCode::kNoCdata, "reelcast:noCdata"},
    {ErrorCode::kNoColormap, "reelcast:noColormap"},
    {ErrorCode::kNoFrames, "reelcast:noFrames"},
    {ErrorCode::kNotAMovie, "reelcast:notAMovie"},
    {ErrorCode::kNotVideoStream, "reelcast:notVideoStream"},
    {ErrorCode::kOpenFailed, "reelcast:openFailed"},
    {ErrorCode::kOptionsArgument, "reelcast:optionsArgument"},
    {ErrorCode::kOptionsNotVector, "reelcast:optionsNotVector"},
    {ErrorCode::kOutOfMemory, "reelcast:outOfMemory"},
    {ErrorCode::kPackedColourCounts, "reelcast:packedColourCounts"},
    {ErrorCode::kPackedColumnTooShort, "reelcast:packedColumnTooShort"},
    {ErrorCode::kPackedNeedsColormap, "reelcast:packedNeedsColormap"},
    {ErrorCode::kPackedNoColours, "reelcast:packedNoColours"},
    {ErrorCode::kPackedNotReal, "reelcast:packedNotReal"},
    {ErrorCode::kPackedSizeNotWhole, "reelcast:packedSizeNotWhole"},
    {ErrorCode::kPictureRate, "reelcast:pictureRate"},
    {ErrorCode::kReadFailed, "reelcast:readFailed"},
    {ErrorCode::kRepeatNotFinite, "reelcast:repeatNotFinite"},
    {ErrorCode::kReplaceFailed, "reelcast:replaceFailed"},
    {ErrorCode::kReturnsNothing, "reelcast:returnsNothing"},
    {ErrorCode::kSearchRange, "reelcast:searchRange"},
    {ErrorCode::kTooFewArguments, "reelcast:tooFewArguments"},
    {ErrorCode::kTooManyArguments, "reelcast:tooManyArguments"},
    {ErrorCode::kTooManyPictures, "reelcast:tooManyPictures"},
    {ErrorCode::kWriteAfterClose, "reelcast:writeAfterClose"},
    {ErrorCode::kWriteFailed, "reelcast:writeFailed"},
    {ErrorCode::kWriterAlreadyOpen, "reelcast:writerAlreadyOpen"},
    {ErrorCode::kWriterBSearch, "reelcast:writerBSearch"},
    {ErrorCode::kWriterColormapArgument, "reelcast:writerColormapArgument"},
    {ErrorCode::kWriterCommand, "reelcast:writerCommand"},
    {ErrorCode::kWriterContainer, "reelcast:writerContainer"},
    {ErrorCode::kWriterDecisions, "reelcast:writerDecisions"},
    {ErrorCode::kWriterFileInUse, "reelcast:writerFileInUse"},
    {ErrorCode::kWriterFileName, "reelcast:writerFileName"},
    {ErrorCode::kWriterFrameRate, "reelcast:writerFrameRate"},
    {ErrorCode::kWriterFrames, "reelcast:writerFrames"},
    {ErrorCode::kWriterKeepSize, "reelcast:writerKeepSize"},
    {ErrorCode::kWriterNeedsColormap, "reelcast:writerNeedsColormap"},
    {ErrorCode::kWriterNotOpen, "reelcast:writerNotOpen"},
    {ErrorCode::kWriterPSearch, "reelcast:writerPSearch"},
    {ErrorCode::kWriterQScale, "reelcast:writerQScale"},
    {ErrorCode::kWriterQuality, "reelcast:writerQuality"},
    {ErrorCode::kWriterReference, "reelcast:writerReference"},
    {ErrorCode::kWriterSearchRange, "reelcast:writerSearchRange"},
    {ErrorCode::kWriterSettingPairs, "reelcast:writerSettingPairs"},
    {ErrorCode::kWriterSettingsFixed, "reelcast:writerSettingsFixed"},
    {ErrorCode::kWriterThreads, "reelcast:writerThreads"},
    {ErrorCode::kWriterUnknownSetting, "reelcast:writerUnknownSetting"},
};

ErrorCode CodeOf(const char* identifier) {
  for (const CodeName& entry : kIdentifiers) {
    if (std::strcmp(entry.identifier, identifier) == 0) return entry.code;
  }
  return ErrorCode::kInternal;
}

Error::Kind KindOf(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kCaller:
      return Error::Kind::kCaller;
    case ErrorKind::kResource:
      return Error::Kind::kResource;
    case ErrorKind::kOutput:
      return Error::Kind::kOutput;
    case ErrorKind::kInterrupted:
      return Error::Kind::kInterrupted;
    case ErrorKind::kInternal:
      break;
  }
  return Error::Kind::kInternal;
}

// Runs call, the core's failures turned into Error; a caller's own
// exceptions pass through.
template <typename F>
auto Translated(F&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const Failure& failure) {
    throw Error(CodeOf(failure.identifier()), KindOf(failure.kind()), failure.what());
  } catch (const std::bad_alloc&) {
    throw Error(ErrorCode::kOutOfMemory, Error::Kind::kResource, kOutOfMemory.message);
  }
}

// A Frame whose planes are missing or whose rows overlap.
constexpr ErrorText kFrameLayout{"reelcast:frameLayout",
                                   "A frame needs its planes, rows apart by at least their bytes.",
                                   ErrorKind::kCaller};

// Copies the rows of one plane into a record's plane of width x height
// samples, the last column and row repeated past the picture's.
void CopyPlane(Plane& rows, int width, int height, const std::uint8_t* samples,
               std::ptrdiff_t stride, int pictureWidth, int pictureHeight) {
  const int copied = std::min(width, pictureWidth);
  for (int r = 0; r < height; ++r) {
    const std::uint8_t* from = samples + stride * std::min(r, pictureHeight - 1);
    std::memcpy(rows[r], from, static_cast<std::size_t>(copied));
    std::fill(rows[r] + copied, rows[r] + width, from[copied - 1]);
  }
}

void CheckFrame(const Frame& picture, int width, int height) {
  if (picture.width != width || picture.height != height) {
    Fail(kSameSize, ": the encoder takes frames of " + std::to_string(width) + "x" +
                                std::to_string(height) + " pixels.");
  }
  const int planes = picture.format == PixelFormat::kRgb24 ? 1 : 3;
  for (int k = 0; k < planes; ++k) {
    if (picture.planes[k] == nullptr) Fail(kFrameLayout);
  }
  if (picture.format == PixelFormat::kRgb24 && picture.strides[0] < 3 * static_cast<std::ptrdiff_t>(width)) {
    Fail(kFrameLayout);
  }
  if (picture.format == PixelFormat::kYuv420p &&
      (picture.strides[0] < width || picture.strides[1] < (width + 1) / 2 ||
       picture.strides[2] < (width + 1) / 2)) {
    Fail(kFrameLayout);
  }
}

// Fills frame's source planes from picture (checked).
void Fill(const Frame& picture, PictureRecord* frame, const Coding& coding) {
  if (picture.format == PixelFormat::kRgb24) {
    FrameImage image = interleaved_rgb_image(picture.planes[0], picture.width, picture.height);
    image.rowBytes = static_cast<std::size_t>(picture.strides[0]);
    fill_source_planes(coding.Dsp(), frame, image, nullptr);
    return;
  }
  CopyPlane(frame->srcY, coding.width, coding.height, picture.planes[0], picture.strides[0],
            picture.width, picture.height);
  const int chromaWidth = (picture.width + 1) / 2;
  const int chromaHeight = (picture.height + 1) / 2;
  CopyPlane(frame->srcCb, coding.width / 2, coding.height / 2, picture.planes[1],
            picture.strides[1], chromaWidth, chromaHeight);
  CopyPlane(frame->srcCr, coding.width / 2, coding.height / 2, picture.planes[2],
            picture.strides[2], chromaWidth, chromaHeight);
}

// The settings as the encoders take them: the search range reduced to the
// frame, the repeat count at least 1.
Settings Reduced(const Settings& settings, int width, int height) {
  Settings reduced = settings;
  reduced.searchRange = reduced_search_range(settings.searchRange, width, height);
  if (reduced.repeatCount < 1) reduced.repeatCount = 1;
  return reduced;
}

class SourceAdapter final : public FrameSource {
 public:
  SourceAdapter(MovieSource& source, int frames, int width, int height)
      : source_(source), frames_(frames), width_(width), height_(height) {}
  void Convert(PictureRecord* frame, int pictureNumber, const Coding& coding) override {
    const Frame picture = source_.FrameAt(pictureNumber % frames_);
    CheckFrame(picture, width_, height_);
    Fill(picture, frame, coding);
  }

 private:
  MovieSource& source_;
  int frames_;
  int width_;
  int height_;
};

// A picture handed to the writer: its own copy of the samples.
class CopiedPicture final : public PictureInput {
 public:
  explicit CopiedPicture(const Frame& picture) : picture_(picture) {
    const int planes = picture.format == PixelFormat::kRgb24 ? 1 : 3;
    for (int k = 0; k < planes; ++k) {
      const int rows = k == 0 ? picture.height : (picture.height + 1) / 2;
      const std::size_t rowBytes =
          picture.format == PixelFormat::kRgb24 ? 3 * static_cast<std::size_t>(picture.width)
          : k == 0                              ? static_cast<std::size_t>(picture.width)
                                                : static_cast<std::size_t>((picture.width + 1) / 2);
      samples_[k].resize(rowBytes * static_cast<std::size_t>(rows));
      for (int r = 0; r < rows; ++r) {
        std::memcpy(&samples_[k][rowBytes * static_cast<std::size_t>(r)],
                    picture.planes[k] + picture.strides[k] * r, rowBytes);
      }
      picture_.planes[k] = samples_[k].data();
      picture_.strides[k] = static_cast<std::ptrdiff_t>(rowBytes);
    }
  }
  void Convert(PictureRecord* frame, const Coding& coding) override { Fill(picture_, frame, coding); }

 private:
  Frame picture_;
  std::vector<std::uint8_t> samples_[3];
};

}  // namespace

const char* Version() noexcept { return REELCAST_VERSION; }

const char* IdentifierOf(ErrorCode code) noexcept {
  for (const CodeName& entry : kIdentifiers) {
    if (entry.code == code) return entry.identifier;
  }
  return kInternalId;
}

Frame RgbFrame(const std::uint8_t* rows, int width, int height) noexcept {
  Frame picture;
  picture.format = PixelFormat::kRgb24;
  picture.width = width;
  picture.height = height;
  picture.planes[0] = rows;
  picture.strides[0] = 3 * static_cast<std::ptrdiff_t>(width);
  return picture;
}

Settings SettingsFromOptions(const double* options, std::size_t count, int width, int height,
                             const Settings& base) {
  return Translated([&] {
    const int n = static_cast<int>(std::min<std::size_t>(count, 9));
    if (n > 0 && !std::isfinite(options[0])) Fail(kRepeatNotFinite);
    return decode_options(options, n, width, height, base);
  });
}

void SetSetting(Settings* settings, const std::string& name, const std::string& text) {
  Translated([&] {
    SettingValue value;
    value.isText = true;
    value.text = text;
    set_writer_setting(settings, find_writer_setting(name), value);
  });
}

void SetSetting(Settings* settings, const std::string& name, double number) {
  Translated([&] {
    SettingValue value;
    value.isNumber = true;
    value.number = number;
    set_writer_setting(settings, find_writer_setting(name), value);
  });
}

struct MovieEncoder::State {
  Settings settings;
  int width;
  int height;
  int frames;
};

MovieEncoder::MovieEncoder(const Settings& settings, int width, int height, int frames) {
  Translated([&] {
    if (frames < 1) Fail(kNoFrames);
    check_frame_size(static_cast<std::size_t>(std::max(width, 0)),
                     static_cast<std::size_t>(std::max(height, 0)), settings.keepSize);
    const Settings reduced = Reduced(settings, width, height);
    make_config(reduced, picture_count(reduced, frames));  // its checks, now
    state_.reset(new State{reduced, width, height, frames});
  });
}

MovieEncoder::~MovieEncoder() = default;

void MovieEncoder::Encode(MovieSource& source, const std::string& path,
                          const ProgressCallback& progress, const StopCallback& stop) {
  Translated([&] {
    SourceAdapter adapter(source, state_->frames, state_->width, state_->height);
    const PictureCodedCallback coded = [&progress](const PictureRecord&, int count) {
      if (progress) progress(count);
    };
    encode_movie_with(adapter, state_->frames, state_->width, state_->height, state_->settings,
                      path.c_str(), coded, stop);
  });
}

struct StreamWriter::State {
  State(const std::string& path, const Settings& settings, int width, int height)
      : width(width),
        height(height),
        output(path.c_str()),
        writer(writer_config(settings, width, height), width, height, output.TakeFile(),
               dsp::Default(), writer_threads(settings), writer_stream_settings(settings)) {}
  int width;
  int height;
  OutputFile output;  // outlives the writer, which closes its file
  FrameWriter writer;
  bool closed = false;
};

StreamWriter::StreamWriter(const std::string& path, const Settings& settings, int width,
                           int height) {
  Translated([&] {
    check_frame_size(static_cast<std::size_t>(std::max(width, 0)),
                     static_cast<std::size_t>(std::max(height, 0)), settings.keepSize);
    writer_config(settings, width, height);  // its checks before the file is made
    state_ = std::make_unique<State>(path, settings, width, height);
  });
}

StreamWriter::~StreamWriter() = default;

void StreamWriter::Write(const Frame& picture) {
  Translated([&] {
    if (state_->closed) Fail(kWriteAfterClose);
    CheckFrame(picture, state_->width, state_->height);
    state_->writer.Write(std::make_unique<CopiedPicture>(picture));
  });
}

void StreamWriter::Close() {
  Translated([&] {
    if (state_->closed) return;
    state_->closed = true;
    state_->writer.Close();
    state_->output.Commit();
  });
}

int StreamWriter::Written() const noexcept { return state_->writer.Written(); }

}  // namespace reelcast
