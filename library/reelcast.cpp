// The public interface over the encoder core and the front ends' shared
// units: every failure of the core leaves here as reelcast::Error.
#include "include/reelcast/reelcast.h"
#include "include/reelcast/writer_settings.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "dsp/dsp.h"
#include "library/colour_planes.h"
#include "library/encode.h"
#include "library/messages.h"
#include "library/output_file.h"
#include "library/output_system.h"
#include "library/packed_movie.h"
#include "library/public_errors.h"
#include "library/public_frames.h"
#include "library/settings.h"
#include "library/writer_options.h"
#include "core/coding.h"
#include "core/picture_record.h"
#include "stream/frame_buffers.h"
#include "stream/frame_writer.h"
#include "core/framesource.h"


namespace reelcast {

namespace {

// One row of the table that ties a public code to its identifier text. The pairing is read in both
// directions: CodeOf goes from the text of a core failure to the code, and IdentifierOf goes from
// the code back to the text.
struct CodeName {
  ErrorCode code;
  const char* identifier;
};

// Searched from the top in both directions, the first match winning, so the order matters just
// where a code or a text appears twice. A code without a row here comes out of IdentifierOf as
// kInternalId, and an identifier without a row comes out of CodeOf as kInternal. A new code
// therefore needs its row here and, for Raise and MessageOf to find a message, an entry in kTexts
// with the same identifier text.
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
    {ErrorCode::kValueNaN, "reelcast:valueNaN"},
    {ErrorCode::kValueRange, "reelcast:valueRange"},
    {ErrorCode::kWriteAfterClose, "reelcast:writeAfterClose"},
    {ErrorCode::kWriteFailed, "reelcast:writeFailed"},
    {ErrorCode::kWriterAlreadyOpen, "reelcast:writerAlreadyOpen"},
    {ErrorCode::kWriterBSearch, "reelcast:writerBSearch"},
    {ErrorCode::kWriterColormapArgument, "reelcast:writerColormapArgument"},
    {ErrorCode::kWriterCommand, "reelcast:writerCommand"},
    {ErrorCode::kWriterContainer, "reelcast:writerContainer"},
    {ErrorCode::kWriterDecisions, "reelcast:writerDecisions"},
    {ErrorCode::kWriterEmptyFrame, "reelcast:writerEmptyFrame"},
    {ErrorCode::kWriterFileInUse, "reelcast:writerFileInUse"},
    {ErrorCode::kWriterFileName, "reelcast:writerFileName"},
    {ErrorCode::kWriterFrameRate, "reelcast:writerFrameRate"},
    {ErrorCode::kWriterFrames, "reelcast:writerFrames"},
    {ErrorCode::kWriterKeepSize, "reelcast:writerKeepSize"},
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

// Compares the characters and not the pointers, because the text comes from a Failure and need not
// be the same literal as the one in the table. An identifier that is not listed still yields an
// Error, under kInternal, so the failure keeps its message and kind.
ErrorCode CodeOf(const char* identifier) {
  for (const CodeName& entry : kIdentifiers) {
    if (std::strcmp(entry.identifier, identifier) == 0) return entry.code;
  }
  return ErrorCode::kInternal;
}

// Has no default label, so a compiler that warns about unhandled enumerators points here when
// ErrorKind grows. kInternal breaks out to the return after the switch, which also serves a value
// outside the enumeration.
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
    // When call returns void this returns a void expression, so the one template serves bodies
    // with and without a result.
    return call();
  } catch (const Failure& failure) {
    throw Error(CodeOf(failure.identifier()), KindOf(failure.kind()), failure.what());
  } catch (const std::bad_alloc&) {
    // std::bad_alloc carries no identifier or kind to look up, so the code, the kind and the
    // message are given here.
    throw Error(ErrorCode::kOutOfMemory, Error::Kind::kResource, kOutOfMemory.message);
  }
}

// A Frame whose planes are missing or whose rows overlap.
constexpr ErrorText kFrameLayout{"reelcast:frameLayout",
                                   "A frame needs its planes, rows apart by at least their bytes.",
                                   ErrorKind::kCaller};

// The library's messages, for Raise: one for each code it has a text for.
constexpr const ErrorText* kTexts[] = {
    &kReturnsNothing,
    &kTooManyArguments,
    &kTooFewArguments,
    &kNameNotString,
    &kNameNotRow,
    &kNameEmpty,
    &kNameTooLong,
    &kNameHasNul,
    &kColormapArgument,
    &kNotVector,
    &kOptionsArgument,
    &kRepeatNotFinite,
    &kTooManyPictures,
    &kSearchRange,
    &kNotAMovie,
    &kNoFrames,
    &kTooSmall,
    &kTooLarge,
    &kNoCdata,
    &kSameSize,
    &kCdataClass,
    &kCdataDimensions,
    &kCdataPlanes,
    &kNoColormap,
    &kColormapClass,
    &kColormapColumns,
    &kImageNeedsColormap,
    &kPackedNotReal,
    &kSizeNotWhole,
    &kColumnTooShort,
    &kBadCounts,
    &kNoColours,
    &kNeedsColormap,
    &kCouldNotOpen,
    &kCouldNotReplace,
    &kWriterNameNotRow,
    &kWriterSettingPairs,
    &kWriterSettingName,
    &kWriterFrameRate,
    &kWriterFrameRateHigh,
    &kWriterFrameRateHeld,
    &kWriterPSearch,
    &kWriterBSearch,
    &kWriterReference,
    &kWriterSearchRange,
    &kWriterQScale,
    &kWriterThreads,
    &kWriterContainer,
    &kWriterDecisions,
    &kWriterQuality,
    &kWriterKeepSize,
    &kWriterSettingsFixed,
    &kWriterNotOpen,
    &kWriterFileInUse,
    &kWriterAlreadyOpen,
    &kWriterFrames,
    &kWriterEmptyFrame,
    &kValueNaN,
    &kValueRange,
    &kWriterColormapArgument,
    &kWriterCommand,
    &kOutOfMemory,
    &kWriteError,
    &kInterrupted,
    &kWriteAfterClose,
    &kFrameLayout,
};

// Copies the rows of one plane into a record's plane of width x height
// samples, the last column and row repeated past the picture's.
void CopyPlane(Plane& rows, int width, int height, const std::uint8_t* samples,
               std::ptrdiff_t stride, int pictureWidth, int pictureHeight) {
  // With a plane 16 samples wide and a picture 13 wide, 13 samples are copied and the last 3
  // repeat sample 12. When the picture is as wide as the plane or wider, the copy stops at the
  // plane's width and the fill below has nothing to do. The picture must have at least one column
  // and one row, since from[copied - 1] is read.
  const int copied = std::min(width, pictureWidth);
  for (int r = 0; r < height; ++r) {
    // Rows past the picture read its last row again: for a picture 13 rows high, rows 13, 14 and
    // 15 of the plane all come from row 12.
    const std::uint8_t* from = samples + stride * std::min(r, pictureHeight - 1);
    std::memcpy(rows[r], from, static_cast<std::size_t>(copied));
    std::fill(rows[r] + copied, rows[r] + width, from[copied - 1]);
  }
}


// Interleaved RGB, indices and grey samples are one plane; separate RGB planes and YCbCr are
// three. A format value outside the enumeration also counts as three, so CheckFrame looks at three
// pointers before its switch turns such a frame down.
int PlanesOf(PixelFormat format) {
  return format == PixelFormat::kRgb24 || format == PixelFormat::kIndexed ||
                 format == PixelFormat::kGrayscale
             ? 1
             : 3;
}

// True when the planes of picture lie as a host holds an array: height x
// width (x planes), column-major, one plane after another.
bool ColumnMajor(const Frame& picture) {
  // The size is widened first so that the products below are computed as std::ptrdiff_t and not as
  // int.
  const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(BytesPerSample(picture.sample));
  const std::ptrdiff_t plane = size * picture.width * picture.height;
  const std::uint8_t* first = static_cast<const std::uint8_t*>(picture.planes[0]);
  for (int k = 0; k < PlanesOf(picture.format); ++k) {
    // A stride is the distance from one row to the next and a step the distance from one column to
    // the next. For doubles, 4 wide and 3 high, the stride must be 8, the step 24 and the planes
    // 96 bytes apart. Code that relies on this layout, such as ImageOf and ValuesOf, then needs
    // the first pointer alone.
    if (picture.strides[k] != size || picture.steps[k] != size * picture.height ||
        static_cast<const std::uint8_t*>(picture.planes[k]) != first + k * plane) {
      return false;
    }
  }
  return true;
}


// Tells a listed sample type from a number that was merely cast to the enumeration. CheckFrame
// asks this first, so that ColumnMajor does not ask for the byte size of an unlisted type.
bool KnownSample(SampleType sample) {
  switch (sample) {
    case SampleType::kUint8:
    case SampleType::kSingle:
    case SampleType::kDouble:
    case SampleType::kUint16:
    case SampleType::kLogical:
      return true;
  }
  return false;
}

// Checks a frame against the size the encoder expects and against the layout rules of its format.
// It reports through Fail, so its callers run it inside Translated or below a call that is.
// Nothing is read from the samples themselves: values out of range or NaN are not looked for here.
void CheckFrame(const Frame& picture, int width, int height) {
  // Tested first, so that below this point width stands for picture.width as well.
  if (picture.width != width || picture.height != height) {
    Fail(kSameSize, ": the encoder takes frames of " + std::to_string(width) + "x" +
                                std::to_string(height) + " pixels.");
  }
  // Must come before the switch, since ColumnMajor does arithmetic on these pointers.
  for (int k = 0; k < PlanesOf(picture.format); ++k) {
    if (picture.planes[k] == nullptr) Fail(kFrameLayout);
  }
  switch (picture.format) {
    case PixelFormat::kRgb24:
      // A step of 0 is accepted as well as the packed step of 3 bytes per pixel. The stride may be
      // larger than the row, for padded rows, but not smaller: a row of 5 pixels needs at least 15
      // bytes.
      if (picture.sample != SampleType::kUint8 ||
          (picture.steps[0] != 0 && picture.steps[0] != 3) ||
          picture.strides[0] < 3 * static_cast<std::ptrdiff_t>(width)) {
        Fail(kFrameLayout);
      }
      return;
    case PixelFormat::kYuv420p:
      for (int k = 0; k < 3; ++k) {
        if (picture.steps[k] != 0 && picture.steps[k] != 1) Fail(kFrameLayout);
      }
      // Chroma rows are half as wide, rounded up, so that an odd last column has its sample: 5
      // luma samples need 3 chroma samples, not 2.
      if (picture.sample != SampleType::kUint8 || picture.strides[0] < width ||
          picture.strides[1] < (width + 1) / 2 || picture.strides[2] < (width + 1) / 2) {
        Fail(kFrameLayout);
      }
      return;
    case PixelFormat::kRgbPlanes:
    case PixelFormat::kIndexed:
    case PixelFormat::kGrayscale:
      if (!KnownSample(picture.sample) || !ColumnMajor(picture)) Fail(kFrameLayout);
      // Indices need a colormap to be looked up in and a lowest index of 0 or 1. KnownSample
      // accepts 16-bit and logical samples for the other column-major formats, so they are turned
      // down for indices here.
      if (picture.format == PixelFormat::kIndexed &&
          (picture.colormap == nullptr || (picture.indexOrigin != 0 && picture.indexOrigin != 1) ||
           picture.sample == SampleType::kUint16 || picture.sample == SampleType::kLogical)) {
        Fail(kFrameLayout);
      }
      return;
  }
  // Each case above returns or fails, so this line is reached just by a format value outside the
  // enumeration.
  Fail(kFrameLayout);
}

// Whether any of count floating-point values lies outside 0..1, or is NaN.
template <typename T>
FrameValues ValuesIn(const T* values, std::size_t count) {
  bool outside = false;
  for (std::size_t i = 0; i < count; ++i) {
    const T v = values[i];
    // NaN needs its own test because both comparisons below are false for it. It returns at once
    // and so outranks values out of range found earlier: 2.0 followed by NaN gives kNaN, while 2.0
    // followed by 0.5 gives kClipped.
    if (std::isnan(v)) return FrameValues::kNaN;
    outside |= v < T(0) || v > T(1);
  }
  return outside ? FrameValues::kClipped : FrameValues::kInside;
}

}  // namespace

void FillFromFrame(const Frame& picture, PictureRecord* frame, const Coding& coding);

// Describes the frame's samples without copying them, so the frame's memory must last as long as
// the image is used. The first plane's pointer is enough because the frame has passed ColumnMajor,
// which puts the other planes directly behind it. An indexed frame is the one with neither
// truecolour nor grey set.
FrameImage ImageOf(const Frame& picture) {
  FrameImage image;
  image.samples = picture.planes[0];
  image.type = picture.sample;
  image.width = picture.width;
  image.height = picture.height;
  image.truecolour = picture.format == PixelFormat::kRgbPlanes;
  image.grey = picture.format == PixelFormat::kGrayscale;
  // An origin other than 1 is read as 0. For an indexed frame CheckFrame has already turned down
  // anything but these two.
  image.byteIndexOrigin = picture.indexOrigin == 1 ? IndexOrigin::kOne : IndexOrigin::kZero;
  return image;
}

namespace {

// Fills frame's source planes from picture (checked); table: the
// converted colormap of a kIndexed frame.
void Fill(const Frame& picture, PictureRecord* frame, const Coding& coding,
          const ColourTable* table) {
  // The RGB, grey and indexed formats go through the colour conversion and return inside the
  // switch. kYuv420p samples are already luma and chroma, so that case leaves the switch and its
  // planes are copied as they are.
  switch (picture.format) {
    case PixelFormat::kRgb24: {
      FrameImage image = InterleavedRgbImage(picture.planes[0], picture.width, picture.height);
      // The frame's own stride, so that padding at the end of its rows is stepped over.
      image.rowBytes = static_cast<std::size_t>(picture.strides[0]);
      FillSourcePlanes(coding, frame, image, nullptr);
      return;
    }
    case PixelFormat::kRgbPlanes:
    case PixelFormat::kIndexed:
    case PixelFormat::kGrayscale:
      FillSourcePlanes(coding, frame, ImageOf(picture), table);
      return;
    case PixelFormat::kYuv420p:
      break;
  }
  const auto plane = [&picture](int k) { return static_cast<const std::uint8_t*>(picture.planes[k]); };
  CopyPlane(frame->srcY, coding.width, coding.height, plane(0), picture.strides[0],
            picture.width, picture.height);
  // Rounded up as in CheckFrame. For a picture 5 pixels wide in a coding 16 wide, each chroma row
  // has 3 samples of its own, and CopyPlane repeats the third over the remaining 5 of the 8.
  const int chromaWidth = (picture.width + 1) / 2;
  const int chromaHeight = (picture.height + 1) / 2;
  CopyPlane(frame->srcCb, coding.width / 2, coding.height / 2, plane(1), picture.strides[1],
            chromaWidth, chromaHeight);
  CopyPlane(frame->srcCr, coding.width / 2, coding.height / 2, plane(2), picture.strides[2],
            chromaWidth, chromaHeight);
}


// The settings as the encoders take them: the search range reduced to the
// frame, the repeat count at least 1.
Settings Reduced(const Settings& settings, int width, int height) {
  // Works on a copy, so the caller's settings stay as they were. MovieEncoder keeps the result in
  // its state, which makes the values it checked on construction the same ones that Encode uses
  // later.
  Settings reduced = settings;
  reduced.searchRange = ReducedSearchRange(settings.searchRange, width, height);
  if (reduced.repeatCount < 1) reduced.repeatCount = 1;
  return reduced;
}

// Lets the encoder core read a caller's MovieSource. It holds the source by reference, which
// suffices because Encode keeps the adapter on its stack for the length of the call.
class SourceAdapter final : public FrameSource {
 public:
  SourceAdapter(MovieSource& source, int frames, int width, int height)
      : source_(source), frames_(frames), width_(width), height_(height) {}
  void Convert(PictureRecord* frame, int pictureNumber, const Coding& coding) override {
    // Picture numbers run on past the movie when it is repeated, and the remainder brings them
    // back: with 5 frames, picture 12 is frame 2. The count must not be 0, which the constructor
    // of MovieEncoder ensures by refusing fewer than 1.
    const Frame picture = source_.FrameAt(pictureNumber % frames_);
    // Checked at each call, since the source is the caller's code and may return a different size
    // or layout for any frame.
    CheckFrame(picture, width_, height_);
    FillFromFrame(picture, frame, coding);
  }
  // FrameAt is the caller's code, so whether it may be called from several threads is for the
  // source to say.
  bool ConvertsConcurrently() const override { return source_.FramesOnAnyThread(); }

 private:
  MovieSource& source_;
  int frames_;
  int width_;
  int height_;
};

// Fills frame's source planes from the packed RGB rows of a frame of width
// x height pixels, read a band at a time, each band converted while it is
// in the processor's cache, so that a frame costs one pass over its
// samples and no buffer of a whole frame.
void FillInBands(RgbRows& reader, int width, int height, PictureRecord* frame,
                 const Coding& coding) {
  // Rows of a band: small enough to stay in the cache between the read and
  // the conversion.
  constexpr int kBandRows = 16;
  CheckFrameCovers(coding, width, height);
  // Only the rows that are coded are read, each whole (a frame that keeps
  // its size is padded from its own last row).
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  // A frame of 243 rows coded as 240 has its last 3 rows left unread, and a frame of 13 rows
  // padded to 16 has 13 rows to read.
  const int rows = std::min(coding.height, height);
  const int band = std::min(rows, kBandRows);
  // Left unfilled: every band is read into it before it is converted.
  const std::unique_ptr<std::uint8_t[]> buffer = AllocateOrFail([&] {
    // A plain new[] of bytes leaves them unset, where std::make_unique would write zeros over the
    // buffer first. The size is band rows and not a full kBandRows, so a frame of fewer than 16
    // rows allocates less.
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[rowBytes * static_cast<std::size_t>(band)]);
  });
  // 40 rows are taken as bands of 16, 16 and 8. The same buffer serves each band, so a band has to
  // be converted before the next Read overwrites it. The last argument of FillSourceRows is true
  // for the band that ends at rows, here the third, where 32 + 8 is 40.
  for (int first = 0; first < rows; first += band) {
    const int count = std::min(band, rows - first);
    reader.Read(first, count, buffer.get());
    FillSourceRows(coding, frame, InterleavedRgbImage(buffer.get(), width, count), first,
                   first + count == rows);
  }
}

// The movie of a front end that reads its own frames: its packed RGB rows
// read in bands on any thread.
class RowSourceAdapter final : public FrameSource {
 public:
  RowSourceAdapter(RgbRowSource& source, int frames, int width, int height)
      : source_(source), frames_(frames), width_(width), height_(height) {}
  void Convert(PictureRecord* frame, int pictureNumber, const Coding& coding) override {
    // What FrameRows returns is held until the end of this full expression, so the reader stays
    // valid for the whole of FillInBands. Each conversion asks for its own reader, which keeps
    // conversions on different threads apart.
    FillInBands(*source_.FrameRows(pictureNumber % frames_), width_, height_, frame, coding);
  }
  // Unlike SourceAdapter this does not ask the source: an RgbRowSource must accept FrameRows calls
  // from several threads at once.
  bool ConvertsConcurrently() const override { return true; }

 private:
  RgbRowSource& source_;
  int frames_;
  int width_;
  int height_;
};

// A frame of a front end's movie handed to the writer: read in bands where
// it lies when the writer converts it.
class RowSourcePicture final : public PictureInput {
 public:
  // Keeps a reference and an index, not pixels. The source must therefore stay alive, with the
  // frame still readable, until the picture has been converted, and that can be after the Write
  // that handed it over has returned.
  RowSourcePicture(RgbRowSource& source, int index, int width, int height)
      : source_(source), index_(index), width_(width), height_(height) {}
  void Convert(PictureRecord* frame, const Coding& coding) override {
    FillInBands(*source_.FrameRows(index_), width_, height_, frame, coding);
  }

 private:
  RgbRowSource& source_;
  int index_;
  int width_;
  int height_;
};

// A picture handed to the writer: its own copy of the samples (and of a
// kIndexed frame's colour table), or the rows of a buffer handed over.
class CopiedPicture final : public PictureInput {
 public:
  // Packed RGB rows of width x height pixels in a buffer of their own,
  // taken as they are.
  CopiedPicture(FrameBuffers::Buffer rows, int width, int height)
      : picture_(RgbFrame(rows.data(), width, height)), samples_(std::move(rows)) {}
  // The samples go into one buffer of buffers, which takes it back once
  // the picture is converted.
  CopiedPicture(const Frame& picture, FrameBuffers& buffers) : picture_(picture) {
    // picture_ starts as a copy of the caller's Frame, so its plane pointers still lead into the
    // caller's memory. Both branches must point every plane into samples_ before they end, or the
    // conversion would read memory that the caller may have freed or reused by then.
    if (picture.format == PixelFormat::kRgbPlanes || picture.format == PixelFormat::kIndexed ||
        picture.format == PixelFormat::kGrayscale) {
      // Column-major planes one after another (checked): one block.
      const std::size_t bytes = BytesPerSample(picture.sample) *
                                static_cast<std::size_t>(picture.width) *
                                static_cast<std::size_t>(picture.height) *
                                static_cast<std::size_t>(PlanesOf(picture.format));
      samples_ = buffers.Take(bytes);
      std::memcpy(samples_.data(), picture.planes[0], bytes);
      // The division is exact, since bytes was built as a product with the number of planes. Three
      // planes of doubles, 4 wide and 3 high, take 288 bytes and start at 0, 96 and 192. Strides
      // and steps are kept as they are, because the block has the same layout as the original.
      const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(bytes) / PlanesOf(picture.format);
      for (int k = 0; k < PlanesOf(picture.format); ++k) {
        picture_.planes[k] = samples_.data() + k * plane;
      }
      if (picture.format == PixelFormat::kIndexed) {
        // The table is shared with the Colormap and not copied, and it stays alive here even if
        // the caller destroys the Colormap first.
        table_ = TableOf(*picture.colormap);
        // The caller's Colormap may be gone when the picture is converted, so no pointer to it is
        // kept. Convert passes table_ to Fill for this reason, and does not go through
        // FillFromFrame, which reads the colormap pointer.
        picture_.colormap = nullptr;
      }
      return;
    }
    const int planes = PlanesOf(picture.format);
    std::size_t rowBytes[3] = {0, 0, 0};
    int rows[3] = {0, 0, 0};
    std::size_t total = 0;
    for (int k = 0; k < planes; ++k) {
      // Packed RGB has one plane, so k above 0 means chroma. A kYuv420p frame of 5 x 5 pixels has
      // 5 rows of 5 bytes and twice 3 rows of 3, a total of 43 bytes.
      rows[k] = k == 0 ? picture.height : (picture.height + 1) / 2;
      rowBytes[k] =
          picture.format == PixelFormat::kRgb24 ? 3 * static_cast<std::size_t>(picture.width)
          : k == 0                              ? static_cast<std::size_t>(picture.width)
                                                : static_cast<std::size_t>((picture.width + 1) / 2);
      total += rowBytes[k] * static_cast<std::size_t>(rows[k]);
    }
    samples_ = buffers.Take(total);
    std::uint8_t* to = samples_.data();
    for (int k = 0; k < planes; ++k) {
      const std::uint8_t* from = static_cast<const std::uint8_t*>(picture.planes[k]);
      picture_.planes[k] = to;
      // The copy drops any padding between rows, so the caller's stride no longer fits and is
      // replaced by the packed row length.
      picture_.strides[k] = static_cast<std::ptrdiff_t>(rowBytes[k]);
      // The write position runs on from plane to plane, so each plane starts where the one before
      // it ended, and after the last row it has advanced by exactly total bytes.
      for (int r = 0; r < rows[k]; ++r) {
        std::memcpy(to, from + picture.strides[k] * r, rowBytes[k]);
        to += rowBytes[k];
      }
    }
  }
  void Convert(PictureRecord* frame, const Coding& coding) override {
    CheckFrameCovers(coding, picture_.width, picture_.height);
    // table_ is null unless the frame was indexed, the one format for which the constructor sets
    // it.
    Fill(picture_, frame, coding, table_.get());
  }
  // Sketched from its own rows where they are 8-bit RGB or luma; the
  // other layouts are converted to be sketched.
  bool Sketch(LumaSketch* sketch) const override {
    // The first plane is enough for both layouts handled here: it holds all of a packed RGB frame
    // and the luma of a kYuv420p frame. On the false return the sketch has not been touched.
    const std::uint8_t* first = static_cast<const std::uint8_t*>(picture_.planes[0]);
    if (picture_.format == PixelFormat::kRgb24) {
      sketch->MakeFromRgb(first, picture_.strides[0], picture_.width, picture_.height);
      return true;
    }
    if (picture_.format == PixelFormat::kYuv420p) {
      sketch->MakeFromLuma(first, picture_.strides[0], picture_.width, picture_.height);
      return true;
    }
    return false;
  }

 private:
  // Must stay declared before samples_. Members are initialised in the order of declaration, and
  // the constructor that takes a buffer reads rows.data() for this member before it moves rows
  // into samples_. In the other order the pointer would come from a buffer that had already been
  // moved from.
  Frame picture_;
  FrameBuffers::Buffer samples_;
  std::shared_ptr<const ColourTable> table_;
};

}  // namespace

const char* VectorLevel() noexcept { return dsp::Default().name; }

std::size_t SampleSize(SampleType sample) noexcept { return BytesPerSample(sample); }

// The returned text is a constant with static storage, so the caller may keep the pointer. A code
// without a row in kIdentifiers is answered with kInternalId, not with null.
const char* IdentifierOf(ErrorCode code) noexcept {
  for (const CodeName& entry : kIdentifiers) {
    if (entry.code == code) return entry.identifier;
  }
  return kInternalId;
}

// Describes the caller's rows without copying them; they must last as long as the frame is used.
// Rows are taken as packed, so 5 pixels give a stride of 15. The sample type and steps stay as
// Frame sets them by default.
Frame RgbFrame(const std::uint8_t* rows, int width, int height) noexcept {
  Frame picture;
  picture.format = PixelFormat::kRgb24;
  picture.width = width;
  picture.height = height;
  picture.planes[0] = rows;
  picture.strides[0] = 3 * static_cast<std::ptrdiff_t>(width);
  return picture;
}

// Builds the layout that ColumnMajor tests for. With bytes, 4 wide and 3 high, the stride is 1,
// the step 3 and each plane 12 bytes, so the sample at row r and column c of plane k lies at 12k +
// 3c + r. Neither the samples nor the colormap is copied, so both must outlive the use of the
// frame.
Frame ColumnMajorFrame(PixelFormat format, SampleType sample, const void* samples, int width,
                       int height, const Colormap* colormap) noexcept {
  Frame picture;
  picture.format = format;
  picture.sample = sample;
  picture.width = width;
  picture.height = height;
  picture.colormap = colormap;
  const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(BytesPerSample(sample));
  const std::ptrdiff_t plane = size * width * height;
  for (int k = 0; k < PlanesOf(format); ++k) {
    picture.planes[k] = static_cast<const std::uint8_t*>(samples) + k * plane;
    picture.strides[k] = size;
    picture.steps[k] = size * height;
  }
  return picture;
}

// Reports how the floating-point samples of an RGB or grey frame lie against 0..1. kInside is also
// the answer for frames whose values are not looked at: other formats, other sample types, empty
// frames and frames that are not column-major. The size is tested before the count is formed,
// since a negative size would turn into a huge std::size_t.
FrameValues ValuesOf(const Frame& frame) noexcept {
  if ((frame.format != PixelFormat::kRgbPlanes && frame.format != PixelFormat::kGrayscale) ||
      frame.width <= 0 || frame.height <= 0 || !ColumnMajor(frame)) {
    return FrameValues::kInside;
  }
  // The planes follow one another without gaps, as ColumnMajor has just established, so they can
  // be scanned as a single run starting at the first plane.
  const std::size_t count = static_cast<std::size_t>(frame.width) *
                            static_cast<std::size_t>(frame.height) *
                            static_cast<std::size_t>(PlanesOf(frame.format));
  if (frame.sample == SampleType::kDouble) {
    return ValuesIn(static_cast<const double*>(frame.planes[0]), count);
  }
  if (frame.sample == SampleType::kSingle) {
    return ValuesIn(static_cast<const float*>(frame.planes[0]), count);
  }
  return FrameValues::kInside;
}

// Holds the table through a shared pointer to const, so pictures waiting in a writer can share it
// with the Colormap without a copy and without a change by either showing in the other.
struct Colormap::State {
  std::shared_ptr<const ColourTable> table;
};

// Colormap's state for the library's own units.
struct ColormapAccess {
  // Relies on state_ being set, which the constructor of Colormap does unless it throws.
  static const Colormap::State& Of(const Colormap& colormap) { return *colormap.state_; }
};

std::shared_ptr<const ColourTable> TableOf(const Colormap& colormap) {
  return ColormapAccess::Of(colormap).table;
}

std::unique_ptr<PictureInput> CopyOfFrame(const Frame& frame, FrameBuffers* buffers) {
  if (buffers) return std::make_unique<CopiedPicture>(frame, *buffers);
  // A pool of its own, which goes with the copy's buffer: the samples are
  // freed with the picture.
  FrameBuffers own;
  return std::make_unique<CopiedPicture>(frame, own);
}

void FillFromFrame(const Frame& picture, PictureRecord* frame, const Coding& coding) {
  if (picture.format != PixelFormat::kIndexed) return Fill(picture, frame, coding, nullptr);
  // The shared pointer that TableOf returns lives until the end of this statement, so the raw
  // pointer taken from it is valid for the whole of Fill.
  Fill(picture, frame, coding, TableOf(*picture.colormap).get());
}

Colormap::Colormap(const double* values, std::size_t rows) {
  Translated([&] {
    if (values == nullptr || rows == 0) Fail(kNoColormap);
    auto state = std::make_shared<State>();
    state->table = std::make_shared<const ColourTable>(BuildColourTable(values, rows, rows));
    // Stored last, once the table is complete. A refusal or a failed allocation above leaves the
    // constructor by an exception, so no Colormap without a table comes into being.
    state_ = std::move(state);
  });
}

Colormap::~Colormap() = default;

std::size_t Colormap::Rows() const noexcept { return state_->table->size(); }

namespace {

// The library's message for code, or none.
const ErrorText* TextFor(ErrorCode code) {
  // An ErrorText carries an identifier and no code, so the search goes from the code to its
  // identifier and from there to the text. Where two texts share an identifier, the one listed
  // earlier in kTexts is found.
  const char* identifier = IdentifierOf(code);
  for (const ErrorText* text : kTexts) {
    if (std::strcmp(text->identifier, identifier) == 0) return text;
  }
  return nullptr;
}

}  // namespace

// Does not return: both paths throw. It throws Error itself and not a Failure, so it works outside
// Translated too.
void Raise(ErrorCode code, const std::string& detail) {
  if (const ErrorText* text = TextFor(code)) {
    // detail is joined on without a separator, so the caller supplies its own, as CheckFrame does
    // with the \": \" at the start of its detail.
    throw Error(code, KindOf(text->kind), text->message + detail);
  }
  // A code without a text is reported as kInternal, not under the code asked for; the message
  // names the identifier so that the missing entry can be found.
  throw Error(ErrorCode::kInternal, Error::Kind::kInternal,
              std::string("No message for ") + IdentifierOf(code) + "." + detail);
}

const char* MessageOf(ErrorCode code) noexcept {
  const ErrorText* text = TextFor(code);
  // An empty string and not null, so that callers can use the result as text without a test.
  return text != nullptr ? text->message : "";
}

// The public limit and the size of the internal buffer are separate constants. OutputFileName
// tests against the second, so this stops the build if the limit told to callers no longer matches
// it.
static_assert(kFileNameLimit == kFileNameBuffer);

std::string OutputFileName(const std::string& name) {
  return Translated([&] {
    // Equality is refused as well, because the buffer also holds the terminating NUL: the longest
    // name accepted here has kFileNameBuffer - 1 bytes.
    if (name.size() >= kFileNameBuffer) Fail(kNameTooLong);
    // The steps below treat the name as a C string, which ends at its first NUL. A name made of
    // \"a\", a NUL and \"b\" would otherwise silently become the file \"a\".
    if (name.find('\0') != std::string::npos) Fail(kNameHasNul);
    // Filled with zeros, so the name copied in next is terminated without a separate step.
    char buffer[kFileNameBuffer] = {};
    std::memcpy(buffer, name.data(), name.size());
    // Changes the name in place. The expanded form can be longer than what the caller passed, so
    // the length is refused here a second time. It runs before the test for special files, which
    // needs the expanded name.
    if (!ExpandHome(buffer, kFileNameBuffer)) Fail(kNameTooLong);
    // A device or a pipe is written as it is named.
    if (!NamesSpecialFile(buffer) && !AddDefaultExtension(buffer, kFileNameBuffer)) {
      Fail(kNameTooLong);
    }
    return std::string(buffer);
  });
}

Container ContainerForFileName(const std::string& name) noexcept {
  return ContainerForName(name.c_str());
}

void RunTranslatingFailures(const std::function<void()>& body) { Translated(body); }

void RunWithFileSizeSignalBlocked(const std::function<void()>& body) {
  // Lives for the length of the call, so the block also ends when body throws. Exceptions from
  // body leave as they are, since nothing is translated here.
  const output_system::FileSizeSignalBlock fileSizeLimit;
  body();
}

void CheckFrameSize(std::size_t width, std::size_t height, bool keepSize) {
  Translated([&] { FailUnlessCodableSize(width, height, keepSize); });
}

Settings SettingsFromOptions(const double* options, std::size_t count, int width, int height,
                             const Settings& base) {
  return Translated([&] {
    // At most 9 options are used: a count of 12 is cut to 9 and the rest is ignored. The minimum
    // is taken as std::size_t, before the conversion to int, so that a very large count cannot
    // overflow.
    const int n = static_cast<int>(std::min<std::size_t>(count, 9));
    // The repeat count is refused before decoding when it is NaN or infinite. With a count of 0
    // the array is not read here, and options[0] need not exist.
    if (n > 0 && !std::isfinite(options[0])) Fail(kRepeatNotFinite);
    return DecodeOptions(options, n, width, height, base);
  });
}

void SetSetting(Settings* settings, const std::string& name, const std::string& text) {
  // Called without Translated, because the functions for settings by name turn their own failures
  // into Error, as public_errors.h describes.
  SetWriterSetting(settings, FindWriterSetting(name), SettingValue::Text(text));
}

void SetSetting(Settings* settings, const std::string& name, double number) {
  SetWriterSetting(settings, FindWriterSetting(name), SettingValue::Number(number));
}

// ---- Front ends that read their own frames ----------------------------------

std::unique_ptr<FrameSource> FrameSourceOf(RgbRowSource& source, int frames, int width,
                                           int height) {
  return std::make_unique<RowSourceAdapter>(source, frames, width, height);
}

struct RgbBuffers::State {
  FrameBuffers buffers;
};

// The rows together with the size they were taken for, so that StreamWriter::Write can check the
// size and then take the rows out without a copy. rows holds width x height x 3 bytes.
struct RgbBuffers::Buffer::State {
  FrameBuffers::Buffer rows;
  int width;
  int height;
};

// These members are defaulted here and not in the class, because destroying or replacing state_
// needs the complete State, which is defined just above.
RgbBuffers::Buffer::Buffer() noexcept = default;
RgbBuffers::Buffer::Buffer(Buffer&&) noexcept = default;
RgbBuffers::Buffer& RgbBuffers::Buffer::operator=(Buffer&&) noexcept = default;
RgbBuffers::Buffer::~Buffer() = default;
std::uint8_t* RgbBuffers::Buffer::Rows() const noexcept {
  // A Buffer that was default-constructed or moved from has no state. It answers with null, and
  // the members below answer with 0.
  return state_ ? state_->rows.data() : nullptr;
}
int RgbBuffers::Buffer::Width() const noexcept { return state_ ? state_->width : 0; }
int RgbBuffers::Buffer::Height() const noexcept { return state_ ? state_->height : 0; }
std::size_t RgbBuffers::Buffer::Bytes() const noexcept { return state_ ? state_->rows.size() : 0; }

RgbBuffers::RgbBuffers() : state_(Translated([] { return std::make_unique<State>(); })) {}
RgbBuffers::~RgbBuffers() = default;

RgbBuffers::Buffer RgbBuffers::Take(int width, int height) {
  return Translated([&] {
    // A negative size is raised to 0 before the cast, since it would otherwise wrap to a huge
    // std::size_t. The check is made as for a writer that keeps the frame's size;
    // StreamWriter::State::Start checks again with the writer's real setting.
    FailUnlessCodableSize(static_cast<std::size_t>(std::max(width, 0)),
                          static_cast<std::size_t>(std::max(height, 0)), true);
    // Each factor is converted before multiplying, so the product is not formed in int. For 640 x
    // 480 pixels it is 921600 bytes.
    const std::size_t bytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    Buffer buffer;
    buffer.state_.reset(new Buffer::State{state_->buffers.Take(bytes), width, height});
    return buffer;
  });
}

struct TemporaryFiles::State {
  TemporaryFileRecord record;
};

struct TemporaryFilesAccess {
  static TemporaryFileRecord* RecordOf(TemporaryFiles* files) {
    // Lets the temporaries argument stay optional: no TemporaryFiles object means no record.
    return files == nullptr ? nullptr : &files->state_->record;
  }
};

TemporaryFiles::TemporaryFiles() : state_(Translated([] { return std::make_unique<State>(); })) {}
TemporaryFiles::~TemporaryFiles() = default;
void TemporaryFiles::RemoveAll() noexcept { state_->record.RemoveAll(); }

// ---- The whole-movie encoder -------------------------------------------------

struct MovieEncoder::State {
  // The settings as Reduced returned them, not as the caller gave them.
  Settings settings;
  int width;
  int height;
  int frames;
};

MovieEncoder::MovieEncoder(const Settings& settings, int width, int height, int frames) {
  Translated([&] {
    // Comes first because the adapters take picture numbers modulo this count, which must
    // therefore not be 0.
    if (frames < 1) Fail(kNoFrames);
    FailUnlessCodableSize(static_cast<std::size_t>(std::max(width, 0)),
                     static_cast<std::size_t>(std::max(height, 0)), settings.keepSize);
    const Settings reduced = Reduced(settings, width, height);
    MakeConfig(reduced, PictureCount(reduced, frames));  // its checks, now
    state_.reset(new State{reduced, width, height, frames});
  });
}

MovieEncoder::~MovieEncoder() = default;

void MovieEncoder::Encode(MovieSource& source, const std::string& path,
                          const ProgressCallback& progress, const StopCallback& stop) {
  Translated([&] {
    SourceAdapter adapter(source, state_->frames, state_->width, state_->height);
    // Drops the picture record, which is internal, and passes on the count alone. The test for an
    // empty callback is needed because calling an empty std::function throws. Capturing by
    // reference is enough, as progress outlives the encoding call below.
    const PictureCodedCallback coded = [&progress](const PictureRecord&, int count) {
      if (progress) progress(count);
    };
    EncodeMovieWith(adapter, state_->frames, state_->width, state_->height, state_->settings,
                      path.c_str(), coded, stop);
  });
}

void MovieEncoder::Encode(RgbRowSource& source, const std::string& path,
                          const ProgressCallback& progress, const StopCallback& stop,
                          TemporaryFiles* temporaries) {
  Translated([&] {
    RowSourceAdapter adapter(source, state_->frames, state_->width, state_->height);
    const PictureCodedCallback coded = [&progress](const PictureRecord&, int count) {
      if (progress) progress(count);
    };
    EncodeMovieWith(adapter, state_->frames, state_->width, state_->height, state_->settings,
                    path.c_str(), coded, stop, TemporaryFilesAccess::RecordOf(temporaries));
  });
}

// Holds pointers into the caller's matrix and colormap, not copies of their values, so both arrays
// must stay in place and unchanged for as long as the PackedMovie is used.
struct PackedMovie::State {
  PackedMatrix matrix;
};

void MovieEncoder::Encode(const PackedMovie& movie, const std::string& path,
                          const ProgressCallback& progress, const StopCallback& stop) {
  Translated([&] {
    const PackedMatrix& matrix = movie.state_->matrix;
    // The encoder's settings were checked for exactly this size and number of frames, so a movie
    // that differs in any of the three is refused before an output is opened.
    if (matrix.realWidth != state_->width || matrix.realHeight != state_->height ||
        matrix.m_cols != state_->frames) {
      Fail(kSameSize, ": the encoder takes " + std::to_string(state_->frames) + " frames of " +
                          std::to_string(state_->width) + "x" + std::to_string(state_->height) +
                          " pixels.");
    }
    // Copies the description of the matrix, pointers included, but none of its values.
    PackedMovieSource source(matrix);
    const PictureCodedCallback coded = [&progress](const PictureRecord&, int count) {
      if (progress) progress(count);
    };
    EncodeMovieWith(source, state_->frames, state_->width, state_->height, state_->settings,
                      path.c_str(), coded, stop);
  });
}

namespace {

int ClampToInt(std::size_t n) {
  return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

}  // namespace

PackedMovie::PackedMovie(const double* matrix, std::size_t rows, std::size_t columns,
                         const double* colormap, std::size_t colormapRows,
                         std::size_t colormapColumns) {
  Translated([&] {
    if (columns == 0) Fail(kNoFrames);
    // Refused and not clamped, unlike the row counts below: a clamped number of columns would
    // quietly leave out frames.
    if (columns > static_cast<std::size_t>(INT_MAX)) Fail(kTooManyPictures);
    // ReadPackedSize reads elements 0 and 1 of the first column, so two rows are the least that
    // can be looked at.
    if (matrix == nullptr || rows < 2) Fail(kTooSmall);
    auto state = std::make_unique<State>();
    PackedMatrix& m = state->matrix;
    m.m = matrix;
    m.m_rows = ClampToInt(rows);
    m.m_cols = static_cast<int>(columns);
    m.cm = colormap;
    // Without a colormap its dimensions are set to 0 whatever the caller passed. CheckPackedMovie
    // then refuses a column that takes entries from the colormap and accepts one with inline
    // colours alone.
    m.cm_rows = colormap == nullptr ? 0 : ClampToInt(colormapRows);
    m.cm_cols = colormap == nullptr ? 0 : ClampToInt(colormapColumns);
    // Must come before CheckPackedMovie, which works out the length a column needs from realWidth
    // and realHeight.
    ReadPackedSize(matrix, &m.realWidth, &m.realHeight);
    FailUnlessCodableSize(static_cast<std::size_t>(m.realWidth), static_cast<std::size_t>(m.realHeight));
    // Every column, before anything is written.
    CheckPackedMovie(m);
    state_ = std::move(state);
  });
}

PackedMovie::~PackedMovie() = default;
int PackedMovie::Width() const noexcept { return state_->matrix.realWidth; }
int PackedMovie::Height() const noexcept { return state_->matrix.realHeight; }
int PackedMovie::Frames() const noexcept { return state_->matrix.m_cols; }

namespace {

// The public stop callback as the encoder's stop check: true stops with
// kInterrupted. None when the callback is empty.
StopCheck StopCheckOf(const StopCallback& stop) {
  // An empty callback gives an empty check, so nothing is called while coding. Otherwise the check
  // refers to the caller's callback and must not be used after that is gone. Fail throws from
  // inside the coding, and Translated turns it into an Error on the way out.
  if (!stop) return {};
  return [&stop] {
    if (stop()) Fail(kInterrupted);
  };
}

}  // namespace

struct StreamWriter::State {
  State(const std::string& path, const Settings& settings, const StopCheck& stop,
        const WriterOutput& plan = {})
      : settings(settings),
        patternPictures(plan.patternPictures),
        output(path.c_str(), stop, TemporaryFilesAccess::RecordOf(plan.temporaries)) {}
  // Makes the coding for frames of width x height pixels: a refusal of
  // the settings, or a failure to make it, leaves the output as it was.
  void Start(int frameWidth, int frameHeight) {
    FailUnlessCodableSize(static_cast<std::size_t>(std::max(frameWidth, 0)),
                     static_cast<std::size_t>(std::max(frameHeight, 0)), settings.keepSize);
    // Made before the file is taken and the writer built, so settings refused for this frame size
    // leave the state unchanged and another Start can follow.
    const Config config = ConfigForWriter(settings, frameWidth, frameHeight, patternPictures);
    // If an earlier Start took the file but failed before handing it on, it is still here and is
    // used again, so TakeFile is not asked twice.
    if (!file) file = output.TakeFile();
    writer = std::make_unique<FrameWriter>(config, frameWidth, frameHeight, std::move(file),
                                           dsp::Default(), WriterThreads(settings),
                                           WriterStreamSettings(settings));
    // Set once the writer exists, so after a Start that failed the size is still 0 x 0 and the
    // next frame may have a different one.
    width = frameWidth;
    height = frameHeight;
  }
  // Hands a picture of the writer's size to the coding.
  void Hand(std::unique_ptr<PictureInput> picture, const StopCallback& stop) {
    try {
      writer->Write(std::move(picture), StopCheckOf(stop));
    } catch (...) {
      // The coding's own failure ends the stream; a stop does not.
      if (writer->Ended()) finished = true;
      throw;
    }
  }
  // A copy, because without a size given to the constructor Start runs at the first Write, when
  // the caller's settings may be gone.
  Settings settings;
  int patternPictures;
  int width = 0;
  int height = 0;
  FrameBuffers buffers;  // the copies of the frames handed over, used again
  OutputFile output;     // outlives the writer, which closes its file
  FilePtr file;          // taken from output for the writer, until it is made
  std::unique_ptr<FrameWriter> writer;  // after output: ends first
  // Set by the first Close that finds the stream unfinished and not cleared again. It stops
  // further writes, while Close itself may be called again after a stop.
  bool closing = false;
  // Set when the stream has been completed or has failed for good. From then on Write refuses and
  // Close returns without doing anything.
  bool finished = false;
};

StreamWriter::StreamWriter(const std::string& path, const Settings& settings, int width,
                           int height) {
  Translated([&] {
    FailUnlessCodableSize(static_cast<std::size_t>(std::max(width, 0)),
                     static_cast<std::size_t>(std::max(height, 0)), settings.keepSize);
    ConfigForWriter(settings, width, height);  // its checks before the file is made
    // Kept in a local until Start succeeds. If Start throws, the state goes away with its output,
    // and state_ is not set.
    auto state = std::make_unique<State>(path, settings, StopCheck{});
    state->Start(width, height);
    state_ = std::move(state);
  });
}

StreamWriter::StreamWriter(const std::string& path, const Settings& settings,
                           const StopCallback& stop) {
  // No size is known yet, so no writer is made. The first Write of a frame or a buffer calls Start
  // with its size, and a refusal of the settings for that size is thrown from there.
  Translated([&] { state_ = std::make_unique<State>(path, settings, StopCheckOf(stop)); });
}

StreamWriter::StreamWriter(const std::string& path, const Settings& settings, int width,
                           int height, const WriterOutput& output) {
  Translated([&] {
    FailUnlessCodableSize(static_cast<std::size_t>(std::max(width, 0)),
                          static_cast<std::size_t>(std::max(height, 0)), settings.keepSize);
    // Its checks before the file is made.
    ConfigForWriter(settings, width, height, output.patternPictures);
    auto state = std::make_unique<State>(path, settings, StopCheck{}, output);
    state->Start(width, height);
    state_ = std::move(state);
  });
}

StreamWriter::~StreamWriter() = default;

void StreamWriter::Write(const Frame& picture, const StopCallback& stop) {
  Translated([&] {
    State& s = *state_;
    if (s.closing || s.finished) Fail(kWriteAfterClose);
    if (!s.writer) {
      // Compared with its own size, the frame passes the size test and has just its layout
      // checked. Doing this before Start keeps a malformed first frame from fixing the writer's
      // size.
      CheckFrame(picture, picture.width, picture.height);
      s.Start(picture.width, picture.height);
    }
    CheckFrame(picture, s.width, s.height);
    // The samples are copied before the picture is handed over, so the caller may change or free
    // the frame as soon as Write returns.
    s.Hand(std::make_unique<CopiedPicture>(picture, s.buffers), stop);
  });
}

void StreamWriter::Write(RgbBuffers::Buffer frame, const StopCallback& stop) {
  Translated([&] {
    State& s = *state_;
    if (s.closing || s.finished) Fail(kWriteAfterClose);
    // Empty buffers have no state, and the next lines read the size from it.
    if (!frame.state_) Fail(kFrameLayout);
    const int width = frame.state_->width;
    const int height = frame.state_->height;
    if (!s.writer) s.Start(width, height);
    CheckFrame(RgbFrame(frame.Rows(), width, height), s.width, s.height);
    // Moves the rows out without copying them. The buffer came in by value, so the caller has
    // given it up even when this call fails.
    s.Hand(std::make_unique<CopiedPicture>(std::move(frame.state_->rows), width, height), stop);
  });
}

void StreamWriter::Write(RgbRowSource& source, int index, const StopCallback& stop) {
  Translated([&] {
    State& s = *state_;
    if (s.closing || s.finished) Fail(kWriteAfterClose);
    // The frame's size is the writer's: it must have one.
    if (!s.writer || index < 0) Fail(kFrameLayout);
    s.Hand(std::make_unique<RowSourcePicture>(source, index, s.width, s.height), stop);
  });
}

void StreamWriter::Close(const StopCallback& stop) {
  Translated([&] {
    State& s = *state_;
    // A second Close after success or failure does nothing, so a failure is thrown by the Close
    // that met it and is not repeated by later ones.
    if (s.finished) return;
    // Set before any work, so that Write is refused even when this Close is stopped part way and
    // has to be called again.
    s.closing = true;
    if (!s.writer) {
      // Without a writer no frame was ever accepted. The stream is marked finished before the
      // failure is thrown, and Commit is not reached, so nothing is put in place.
      s.finished = true;
      Fail(kNoFrames);
    }
    try {
      s.writer->Close(StopCheckOf(stop));
    } catch (...) {
      // Unless the coding goes on (stopped, or short of memory), the
      // stream has failed.
      if (s.writer->Closed()) s.finished = true;
      throw;
    }
    // A file that cannot be put in place ends the writer too (the
    // temporary goes with it).
    s.finished = true;
    // Reached just when the writer has closed without throwing, so an incomplete stream is not put
    // in the output's place.
    s.output.Commit();
  });
}

int StreamWriter::Written() const noexcept {
  return state_->writer ? state_->writer->Written() : 0;
}
bool StreamWriter::Closing() const noexcept { return state_->closing; }
bool StreamWriter::Finished() const noexcept { return state_->finished; }
bool StreamWriter::CodingEnded() const noexcept {
  // Also true before the first frame has started a writer, so true does not by itself mean that
  // pictures were coded.
  return !state_->writer || state_->writer->Ended();
}
int StreamWriter::Width() const noexcept { return state_->width; }
int StreamWriter::Height() const noexcept { return state_->height; }
// Taken from the coding and not from the frames handed in, which Width reports; 0 until a writer
// exists.
int StreamWriter::FileWidth() const noexcept {
  return state_->writer ? state_->writer->coding().frameWidth : 0;
}
int StreamWriter::FileHeight() const noexcept {
  return state_->writer ? state_->writer->coding().frameHeight : 0;
}


}  // namespace reelcast
