// reelcast: what a front end that reads its own frames from files, pipes
// or devices (reelcast-encode) hands the encoders of reelcast/reelcast.h
// beyond frames in memory:
//
//   * RgbRowSource: a movie of packed RGB rows that the whole-movie encoder
//     (and a StreamWriter, a frame at a time) reads a band of rows at a
//     time, on its own threads, straight where the frames lie, each band
//     converted while it is in the processor's cache, so that a frame costs
//     one pass over its samples.
//   * RgbBuffers: buffers a frame is read into and then handed to a
//     StreamWriter as it is, without a copy; each goes back to its pool
//     once its picture is converted, so that a movie of any length is read
//     into the few buffers the writer holds at once.
//   * TemporaryFiles: the output's named temporary files, for a program
//     that removes them itself when a signal ends it.
//   * WriterOutput: the frame pattern and temporary files of a StreamWriter
//     opened by such a front end.
//
// Errors: as reelcast/reelcast.h (reelcast::Error); what a caller's
// callbacks throw passes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace reelcast {

// The packed RGB rows of one frame (three bytes a pixel: red, green,
// blue), as one conversion of it reads them.
class RgbRows {
 public:
  virtual ~RgbRows() = default;
  // Reads rows firstRow to firstRow + rowCount - 1 of the frame into rows
  // (rowCount x width x 3 bytes, each row right after the one above). Called
  // on one thread, bands of a few rows from the top down, only the rows
  // the encoder codes. What it throws ends the encode, and passes through
  // to the caller of Encode.
  virtual void Read(int firstRow, int rowCount, std::uint8_t* rows) = 0;
};

// A movie of packed RGB rows, read by the whole-movie encoder
// (MovieEncoder::Encode) and the writer (StreamWriter::Write of a source
// and an index) a band of rows at a time where the frames lie.
class RgbRowSource {
 public:
  virtual ~RgbRowSource() = default;
  // The rows of frame index (0 to frames - 1), for one conversion of it.
  // Called on any of the encoder's threads, several at a time (for the
  // same frame too), and again for a frame a repeat count above 1 codes
  // again. What it throws ends the encode, and passes through.
  virtual std::unique_ptr<RgbRows> FrameRows(int index) = 0;
};

// A pool of buffers for frames of packed RGB rows. Take and a buffer's
// release may run on any thread; the pool lives as long as its last buffer.
class RgbBuffers {
 public:
  // The bytes of one frame, Width() x Height() pixels of three bytes, rows
  // from the top and one right after the other; empty when moved from.
  class Buffer {
   public:
    Buffer() noexcept;
    Buffer(Buffer&&) noexcept;
    Buffer& operator=(Buffer&&) noexcept;
    // Gives the bytes back to their pool.
    ~Buffer();
    std::uint8_t* Rows() const noexcept;
    int Width() const noexcept;
    int Height() const noexcept;
    std::size_t Bytes() const noexcept;

   private:
    friend class RgbBuffers;
    friend class StreamWriter;
    struct State;
    std::unique_ptr<State> state_;
  };

  RgbBuffers();
  ~RgbBuffers();
  RgbBuffers(const RgbBuffers&) = delete;
  RgbBuffers& operator=(const RgbBuffers&) = delete;

  // A buffer for a frame of width x height pixels: one given back earlier
  // for that size when there is one, else a new one. Its bytes are
  // whatever they were: the caller fills every one. Fails with
  // kMovieTooSmall below 1 pixel a side, kMovieTooLarge past 4095, and
  // kOutOfMemory.
  Buffer Take(int width, int height);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The named temporary files of the output files of a program that removes
// them itself when a signal ends it. An encoder given a TemporaryFiles notes
// there, under its lock, the name of its output's temporary file for as
// long as the file has that name, so that RemoveAll on another thread meets
// no file half made or half put in place. (Where the output's temporary
// file has no name, Linux, it goes with the process whatever ends it.)
class TemporaryFiles {
 public:
  TemporaryFiles();
  ~TemporaryFiles();
  TemporaryFiles(const TemporaryFiles&) = delete;
  TemporaryFiles& operator=(const TemporaryFiles&) = delete;

  // Removes every file noted, and from then on no encoder given this
  // record makes or names one (it fails with kInterrupted instead). For a
  // program about to end, on any thread; not for a signal handler.
  void RemoveAll() noexcept;

 private:
  friend struct TemporaryFilesAccess;
  struct State;
  std::unique_ptr<State> state_;
};

// How a front end's StreamWriter writes its stream.
struct WriterOutput {
  // The frame pattern: the whole-movie encoder's for a movie of this many
  // pictures (given a movie's count of pictures, the settings of the
  // whole-movie encoder and an elementary stream at 30 frames a second, a
  // StreamWriter writes the whole-movie encoder's stream); 1 (or less) is
  // the writer's own pattern with two B pictures.
  int patternPictures = 1;
  // Where the output's named temporary file is noted; none when null.
  TemporaryFiles* temporaries = nullptr;
};

}  // namespace reelcast
