// reelcast: MPEG-1 video from movies, as a C++ library.
//
// Two encoders share one Settings (reelcast/settings.h):
//
//   * MovieEncoder codes a whole movie whose frames it may read more than
//     once and out of order (a MovieSource), in the frame pattern its count
//     asks for; reelcast(movie, colormap, filename) in Octave and MATLAB is
//     this encoder.
//   * StreamWriter codes frames one at a time as they are handed over, each
//     copied at once, in the pattern with two B pictures; reelcast_writer
//     is this encoder.
//
// Both write the finished stream over the file they are given only once it
// is complete: until then an earlier file of that name stays as it was, and
// a failed or abandoned encode leaves none of its own behind (a device or a
// named pipe is written directly).
//
// Errors: every failure throws reelcast::Error, whose code() names it one
// to one with the identifier ("reelcast:searchRange") the Octave and MATLAB
// front ends report it under, whose kind() says what it is owed to, and
// whose what() is the message they show. Allocation failures are Error(kOutOfMemory) too. Nothing else is
// thrown but what a caller's own callbacks throw, which passes through.
//
// Thread safety: the functions here may be called from any thread. One
// MovieEncoder or StreamWriter must not be used from two threads at a time;
// distinct objects are independent. Each codes on as many threads of its
// own as Settings::threads says; a caller's callbacks run on the thread
// that called into the object, within the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "settings.h"
#include "stream_input.h"

namespace reelcast {

// The library's version, "major.minor.patch".
const char* Version() noexcept;

// The vector routines the encoders run, by name ("portable", "sse2",
// "avx2"): the best this build and processor have, or the level the
// environment variable REELCAST_VECTOR_LEVEL names where they have it (read
// once, at the first use). Every level writes the same bytes.
const char* VectorLevel() noexcept;

// The kinds of failure, one for each identifier "reelcast:<name>" of the
// Octave and MATLAB front ends (kSearchRange is "reelcast:searchRange").
// Some kinds are raised only by those front ends (the arguments of a host
// call); the library raises the others.
enum class ErrorCode {
  kInternal,
  kCdataClass,
  kCdataDimensions,
  kCdataPlanes,
  kColormapArgument,
  kColormapClass,
  kColormapColumns,
  kFileNameEmpty,
  kFileNameHasNul,
  kFileNameNotRow,
  kFileNameNotString,
  kFileNameTooLong,
  kFrameLayout,  // a Frame without its planes, or rows that overlap
  kFrameRate,
  kFrameRateApproximated,
  kFrameSizesDiffer,
  kImageNeedsColormap,
  kInput,  // the command line's input files
  kInterrupted,
  kMovieTooLarge,
  kMovieTooSmall,
  kNoCdata,
  kNoColormap,
  kNoFrames,
  kNotAMovie,
  kNotVideoStream,
  kOpenFailed,
  kOptionsArgument,
  kOptionsNotVector,
  kOutOfMemory,
  kPackedColourCounts,
  kPackedColumnTooShort,
  kPackedNeedsColormap,
  kPackedNoColours,
  kPackedNotReal,
  kPackedSizeNotWhole,
  kPictureRate,
  kReadFailed,
  kRepeatNotFinite,
  kReplaceFailed,
  kReturnsNothing,
  kSearchRange,
  kTooFewArguments,
  kTooManyArguments,
  kTooManyPictures,
  kValueNaN,    // a NaN among a frame's colour values or grey levels (front ends)
  kValueRange,  // colour values outside 0..1, clipped: a front end's warning
  kWriteAfterClose,
  kWriteFailed,
  kWriterAlreadyOpen,
  kWriterBSearch,
  kWriterColormapArgument,
  kWriterCommand,
  kWriterContainer,
  kWriterDecisions,
  kWriterEmptyFrame,
  kWriterFileInUse,
  kWriterFileName,
  kWriterFrameRate,
  kWriterFrames,
  kWriterKeepSize,
  kWriterNotOpen,
  kWriterPSearch,
  kWriterQScale,
  kWriterQuality,
  kWriterReference,
  kWriterSearchRange,
  kWriterSettingPairs,
  kWriterSettingsFixed,
  kWriterThreads,
  kWriterUnknownSetting
};

// The identifier of a kind: "reelcast:searchRange".
const char* IdentifierOf(ErrorCode code) noexcept;

class Error : public std::runtime_error {
 public:
  // What a failure is owed to.
  enum class Kind {
    kCaller,       // a mistake in the call: its arguments, settings or order
    kResource,     // memory (or another resource of the process) ran out
    kOutput,       // the output file: opening, writing, putting it in place
    kInterrupted,  // the caller's stop callback asked the encode to stop
    kInternal,     // a check inside the encoder that no call can reach
  };

  Error(ErrorCode code, Kind kind, const std::string& message)
      : std::runtime_error(message), code_(code), kind_(kind) {}
  ErrorCode code() const noexcept { return code_; }
  Kind kind() const noexcept { return kind_; }
  const char* identifier() const noexcept { return IdentifierOf(code_); }

 private:
  ErrorCode code_;
  Kind kind_;
};

// Raises the library's own failure for code: Error(code) with the
// library's message for it, detail (when given) after it, and its kind.
// For front ends that check their own arguments (the Octave and MATLAB
// plug-ins) and report them as the library does.
[[noreturn]] void Raise(ErrorCode code, const std::string& detail = {});

// Refuses a frame size the encoders cannot code, as they do: below 16 x 16
// pixels (1 x 1 when keepSize) kMovieTooSmall, past 4095 either way
// kMovieTooLarge. For front ends that check a movie before reading it.
void CheckFrameSize(std::size_t width, std::size_t height, bool keepSize = false);

// The output file a front end writes for a file name given by its user,
// by the Octave and MATLAB plug-ins' rules: a leading "~/" is the home
// directory ($HOME, or the user's entry in the password database), and
// ".mpg" is added when the last part of the name (after the last '/') has
// no '.', except for an existing device, pipe or socket, which is written
// as it is named. Fails with kFileNameTooLong when the name, or the name
// made, has kFileNameLimit bytes or more, with kFileNameHasNul when it
// holds a NUL byte.
std::string OutputFileName(const std::string& name);
// The container a file name asks for, as reelcast_writer and
// reelcast-encode choose it: a bare video stream for a name that ends in
// ".m1v" (in any case), a system stream for any other.
Container ContainerForFileName(const std::string& name) noexcept;
// The bytes an output file name must stay below.
inline constexpr std::size_t kFileNameLimit = 1024;

// Runs body so that a write past the process's file size limit fails
// (kWriteFailed) instead of ending the process: the limit's signal,
// SIGXFSZ, is blocked on the calling thread while body runs (threads
// started meanwhile keep it blocked), a SIGXFSZ that came meanwhile for
// the thread is taken, and the thread's signal mask is then as it was.
// The process's handling of signals is left alone. Where there is no such
// signal (Windows) body just runs. What body throws passes through.
void RunWithFileSizeSignalBlocked(const std::function<void()>& body);

// The type of a frame's samples (kRgbPlanes, kGrayscale and kIndexed
// frames; the others are 8-bit).
enum class SampleType {
  kUint8,    // colour values and grey levels 0..255; indices from Frame::indexOrigin
  kSingle,   // float: colour values and grey levels 0..1 (clamped into it,
             // NaN as 0); indices from 1 (truncated; below 1, and NaN, the
             // first entry)
  kDouble,   // double: as float
  kUint16,   // colour values and grey levels 0..65535, taken as 0..255 by
             // x / 257 rounded (so 257 * v gives v back); not for kIndexed
  kLogical,  // one byte each, 0 false and anything else true: colour values
             // and grey levels 0 or 255 (black or white); not for kIndexed
};

// The bytes of one sample of a type.
std::size_t SampleSize(SampleType sample) noexcept;

class Colormap;

// How a frame's samples are laid out. Plane k's sample of the pixel in
// column x and row y (from the top left) lies at planes[k] + y *
// strides[k] + x * steps[k] bytes.
enum class PixelFormat {
  // One plane, red, green and blue a pixel, 8-bit (steps[0] 3, or 0 for
  // 3; strides[0] at least 3 x width).
  kRgb24,
  // Planes Y (width x height), Cb and Cr ((width + 1) / 2 x (height + 1)
  // / 2), 8-bit, samples of studio range (Y 16..235, Cb and Cr 16..240)
  // as the stream holds them; steps 1 (or 0), a stride per plane.
  kYuv420p,
  // Planes red, green and blue of `sample` samples.
  kRgbPlanes,
  // One plane of `sample` indices into *colormap; an index past the
  // colormap's last row names that row.
  kIndexed,
  // One plane of `sample` grey levels: each pixel coded as the colour of
  // red, green and blue all that level (the same bytes as that kRgbPlanes
  // frame).
  kGrayscale,
};
// kRgbPlanes, kIndexed and kGrayscale frames are taken as Octave and MATLAB
// hold an array, height x width (x 3), column-major (ColumnMajorFrame makes one):
// strides[k] the sample size, steps[k] height sample sizes, and planes 1
// and 2 of kRgbPlanes width x height samples and twice that after plane 0.
// Other steps are refused (kFrameLayout), until a front end needs them,
// and so are kUint16 and kLogical indices, which no front end passes.

// A frame the caller owns; the encoders read it only within the call it
// is handed to (a MovieSource's frames: see there).
struct Frame {
  PixelFormat format = PixelFormat::kRgb24;
  SampleType sample = SampleType::kUint8;
  int width = 0;
  int height = 0;
  const void* planes[3] = {nullptr, nullptr, nullptr};
  std::ptrdiff_t strides[3] = {0, 0, 0};  // bytes from a row to the next
  std::ptrdiff_t steps[3] = {0, 0, 0};    // bytes from a pixel to the next in its row
  const Colormap* colormap = nullptr;     // kIndexed: must outlive the call
  int indexOrigin = 0;                    // kIndexed, 8-bit: the index of the first row (0 or 1)
};

// A frame of width x height pixels in packed RGB rows, one after another.
Frame RgbFrame(const std::uint8_t* rows, int width, int height) noexcept;

// A kRgbPlanes (height x width x 3), kIndexed or kGrayscale (height x width) frame of
// sample values held column-major from samples, as Octave and MATLAB hold
// an array; colormap for kIndexed.
Frame ColumnMajorFrame(PixelFormat format, SampleType sample, const void* samples, int width,
                       int height, const Colormap* colormap = nullptr) noexcept;

// What the colour values (or grey levels) of a kRgbPlanes or kGrayscale
// frame of kSingle or kDouble samples hold, which the encoders clip into
// 0..1 (and read NaN as 0) as they convert it: kInside for other frames.
// Reads every sample; for front ends that warn of clipping
// (kValueRange) or refuse NaN (kValueNaN), as reelcast_writer does.
enum class FrameValues { kInside, kClipped, kNaN };
FrameValues ValuesOf(const Frame& frame) noexcept;

// The colours of indexed frames: rows x 3 values, column-major (a column
// of red, one of green, one of blue), each 0..1 (clamped into it, NaN as
// 0), converted once when it is made. Frames may share one; it is not
// changed after it is made, so any thread may read it. Fails with
// kNoColormap for no rows.
class Colormap {
 public:
  Colormap(const double* values, std::size_t rows);
  ~Colormap();
  Colormap(const Colormap&) = delete;
  Colormap& operator=(const Colormap&) = delete;
  std::size_t Rows() const noexcept;

 private:
  friend struct ColormapAccess;
  struct State;
  std::shared_ptr<const State> state_;
};

// Frames of any size from 16 x 16 (1 x 1 when Settings::keepSize) to
// 4095 x 4095 pixels are taken; frames whose sides are not multiples of 16
// are cropped to them, or kept (see Settings::keepSize). Frames must
// have the size the encoder was made for.

// The options vector of reelcast(movie, colormap, filename, options): the
// settings the first `count` values ask for (only the first nine mean
// anything), for frames of width x height pixels, over base. In order: the
// repeat count, the P search (1 subsample, 2 exhaustive, else
// logarithmic), the B search (0 simple, 2 exhaustive, else cross2), the
// reference (1 decoded, else original), the search range in pixels, the I,
// P and B quantizer scales, the threads. Values are truncated toward zero,
// out-of-range values take their default or nearest limit as reelcast
// does; a repeat count that is not finite fails with kRepeatNotFinite.
Settings SettingsFromOptions(const double* options, std::size_t count, int width, int height,
                             const Settings& base = {});

// The name-value settings of reelcast_writer: sets the setting called name
// (in any case: "FrameRate", "PSearch", "BSearch", "Reference",
// "SearchRange", "QScaleI", "QScaleP", "QScaleB", "Threads", "Container",
// "KeepSize", "Decisions", "Quality") to a text or a number. Fails with the
// setting's code (kWriterUnknownSetting for an unknown name, kWriterPSearch
// for a P search not named, ...) and leaves settings as they were.
// reelcast/writer_settings.h has the same by WriterSetting, and reads each
// setting back as the writer shows it.
void SetSetting(Settings* settings, const std::string& name, const std::string& text);
void SetSetting(Settings* settings, const std::string& name, double number);

// Where a MovieEncoder reads its frames.
class MovieSource {
 public:
  virtual ~MovieSource() = default;
  // Frame index (0 to frames - 1) of the movie, valid until the next call
  // or the end of the encode. Called on the encoder's calling thread, one
  // call at a time (unless FramesOnAnyThread), possibly more than once for
  // one index.
  virtual Frame FrameAt(int index) = 0;
  // True when FrameAt may be called on the encoder's own threads, several
  // at a time (a movie held in memory); each frame it returns must then
  // stay valid until the encode ends. Frames are then read as they are
  // coded, on every thread the encode has.
  virtual bool FramesOnAnyThread() const { return false; }
};

// A movie packed into one double matrix by reelcast_pack: `rows` x
// `columns` values, column-major, a column a frame (its size words, its
// colour table's counts and inline colours, its pixel bytes), and the
// colormap argument its colour tables take entries from (colormapRows x
// colormapColumns values, column-major; none when 0). Both are read in
// place and must stay as they are until the encode ends. Made, it has
// checked the first column's size words (kPackedSizeNotWhole), the frame
// size (kMovieTooSmall, kMovieTooLarge) and then every column
// (kPackedColumnTooShort, kPackedColourCounts, kPackedNoColours,
// kPackedNeedsColormap), so an encode of it fails only for its settings
// and its output.
class PackedMovie {
 public:
  PackedMovie(const double* matrix, std::size_t rows, std::size_t columns, const double* colormap,
              std::size_t colormapRows, std::size_t colormapColumns);
  ~PackedMovie();
  PackedMovie(const PackedMovie&) = delete;
  PackedMovie& operator=(const PackedMovie&) = delete;
  int Width() const noexcept;
  int Height() const noexcept;
  int Frames() const noexcept;

 private:
  friend class MovieEncoder;
  struct State;
  std::unique_ptr<State> state_;
};

// Called on the encode's thread after each picture, with the count coded
// so far.
using ProgressCallback = std::function<void(int coded)>;
// Asked on the encode's thread between pictures (and rows of macroblocks);
// true stops the encode, which then fails with kInterrupted.
using StopCallback = std::function<bool()>;

// The whole-movie encoder.
class MovieEncoder {
 public:
  // For a movie of `frames` frames (at least 1) of width x height pixels.
  // Checks the frame size (kMovieTooSmall, kMovieTooLarge), the picture
  // count (kTooManyPictures) and the settings (kSearchRange), in that
  // order.
  MovieEncoder(const Settings& settings, int width, int height, int frames);
  ~MovieEncoder();
  MovieEncoder(const MovieEncoder&) = delete;
  MovieEncoder& operator=(const MovieEncoder&) = delete;

  // Codes the movie, repeatCount times over, into the file at path; see
  // the top of this file for how the file is replaced. Throws Error
  // (kOpenFailed, kWriteFailed, kReplaceFailed and the source's own
  // failures); may be called again.
  void Encode(MovieSource& source, const std::string& path, const ProgressCallback& progress = {},
              const StopCallback& stop = {});
  // The same for a packed movie of the encoder's size and frame count.
  void Encode(const PackedMovie& movie, const std::string& path,
              const ProgressCallback& progress = {}, const StopCallback& stop = {});

  // Front ends that read their own frames (reelcast/stream_input.h): the
  // same for a movie of packed RGB rows of the encoder's size and frame
  // count, read on the encoder's threads (what source throws passes
  // through), the output's named temporary file noted in temporaries
  // (when given).
  void Encode(RgbRowSource& source, const std::string& path, const ProgressCallback& progress,
              const StopCallback& stop, TemporaryFiles* temporaries);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The frame-at-a-time encoder.
//
// Its states: open (frames are taken), closing (Close has begun: no more
// frames are taken; a Close that was stopped, or short of memory, leaves
// the coding going on, and Close again waits for it), finished (closed, or
// ended by a failure of its coding or of its output: nothing is left to
// do). An abandoned writer (destroyed before it is finished) leaves the
// file as it was before.
class StreamWriter {
 public:
  // Opens the output at path for frames of width x height pixels and
  // writes the stream's header. Fails as MovieEncoder does, and with
  // kOpenFailed.
  StreamWriter(const std::string& path, const Settings& settings, int width, int height);
  // Opens the output at path now, for frames whose size the first Write
  // fixes: the frame size (kMovieTooSmall, kMovieTooLarge) and the
  // settings against it (kSearchRange) are checked then, before that frame
  // is taken (a refusal leaves the writer as it was, waiting for a first
  // frame), and the stream's header is written then. Fails with
  // kOpenFailed; stop is asked while a named pipe waits for its reader
  // (true: kInterrupted, nothing left open).
  StreamWriter(const std::string& path, const Settings& settings, const StopCallback& stop);
  // Front ends that read their own frames (reelcast/stream_input.h): as
  // the first constructor, in output's frame pattern, the output's named
  // temporary file noted in output.temporaries (when given). Fails as it
  // does.
  StreamWriter(const std::string& path, const Settings& settings, int width, int height,
               const WriterOutput& output);
  // A writer not closed is abandoned: its coding stops and the file is
  // left as it was before (nothing is thrown).
  ~StreamWriter();
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;

  // Copies the frame and hands it to the coding, which runs on threads
  // of the writer's own; blocks while as many frames as the coding holds
  // wait, asking stop (when given) every few milliseconds. Throws Error
  // for a frame of another size (kFrameSizesDiffer) or without its
  // planes (kFrameLayout), kWriteAfterClose once closing, and the
  // coding's failures, which finish the writer. When stop says true
  // (kInterrupted), or the copy finds no memory (kOutOfMemory), the frame
  // is not taken and the writer stays open with the frames it has.
  void Write(const Frame& frame, const StopCallback& stop = {});
  // Front ends that read their own frames (reelcast/stream_input.h): as
  // Write(RgbFrame(...)), but the buffer's rows are coded where they lie,
  // without a copy; the buffer goes back to its pool once its picture is
  // converted. An empty buffer is refused (kFrameLayout). When the frame
  // is not taken (a refusal, a stop, a failure) the buffer goes back then.
  void Write(RgbBuffers::Buffer frame, const StopCallback& stop = {});
  // Front ends that read their own frames (reelcast/stream_input.h): frame
  // index of source, of the writer's size, read where it lies a band of
  // rows at a time when the coding converts it, on the writer's threads
  // (as MovieEncoder reads a source: nothing is copied aside). source must
  // stay until the writer is finished or destroyed; what it throws ends the
  // coding, as the coding's own failures do, and passes through from this
  // or a later Write or Close. Refused (kFrameLayout) by a writer whose
  // size the first frame is still to fix, and for an index below 0.
  void Write(RgbRowSource& source, int index, const StopCallback& stop = {});
  // Codes what is left, ends the stream and puts the file in place; the
  // writer is then finished, and Close again does nothing. Fails with
  // kNoFrames (no file) when no frame was written; with the coding's and
  // the output's failures (kWriteFailed, kReplaceFailed: the writer
  // finished, an earlier file of the name as it was). When stop (asked
  // while the call waits) says true (kInterrupted), or the coding is
  // short of memory (kOutOfMemory), the writer stays closing with its
  // frames, its coding going on, for Close to be called again.
  void Close(const StopCallback& stop = {});
  // Frames handed over so far.
  int Written() const noexcept;
  // True once Close has begun.
  bool Closing() const noexcept;
  // True once nothing is left to do: closed, or ended by a failure.
  bool Finished() const noexcept;
  // True when Close would not wait for the coding: it has ended (or not
  // begun: no frame yet).
  bool CodingEnded() const noexcept;
  // The frames' size; 0 before the first frame fixes it.
  int Width() const noexcept;
  int Height() const noexcept;
  // The size the file's pictures are coded and shown at (its sequence
  // header's: the frames' own size under Settings::keepSize, else cropped
  // to multiples of 16); 0 before the first frame.
  int FileWidth() const noexcept;
  int FileHeight() const noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace reelcast
