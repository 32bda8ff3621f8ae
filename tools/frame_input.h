// Movies read from files for reelcast-encode: raw RGB24 frames from a file,
// a pipe or standard input, or binary PPM files. Each serves the rows of
// its frames to the encoder as it asks for them, and holds no frame of its
// own whatever the length of the input.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "include/reelcast/reelcast.h"

namespace reelcast::cli {

// A failure of the input. Its text names the input and is shown as it is.
class InputError : public Error {
 public:
  explicit InputError(const std::string& message)
      : Error(ErrorCode::kInput, Kind::kCaller, message) {}
};

// A movie of frames() frames of width() x height() pixels. Picture n is
// frame n mod frames(), read again whenever it is asked for.
class InputMovie : public RgbRowSource {
 public:
  int width() const { return width_; }
  int height() const { return height_; }
  int frames() const { return frames_; }
  // What the input held past its last complete frame, said as a warning
  // ("frames.rgb: ends in the middle of a frame: ..."); empty when it ended
  // where a frame ends.
  const std::string& incompleteFrame() const { return incompleteFrame_; }

 protected:
  InputMovie(int width, int height, int frames, std::string incompleteFrame = {})
      : width_(width),
        height_(height),
        frames_(frames),
        incompleteFrame_(std::move(incompleteFrame)) {}

 private:
  int width_;
  int height_;
  int frames_;
  std::string incompleteFrame_;
};

// Raw RGB24 frames of width x height pixels, three bytes a pixel (red,
// green, blue), rows from top to bottom. A regular file is read where it
// lies; anything else (standard input from a pipe, a named pipe, a device)
// is first copied to a temporary file that has no name, so that the frame
// count is known before the stream starts and every frame can be read again
// for a repeat count above 1. An input that ends in the middle of a frame
// is the movie of the complete frames before it (incompleteFrame() says
// so); one without a complete frame fails. Throws InputError.
std::unique_ptr<InputMovie> OpenRawInput(const std::string& name, int width, int height);

// Raw RGB24 frames of width x height pixels read one after another, each
// once, as they arrive: from a file, a pipe or standard input, with nothing
// copied aside and one frame held at a time. Throws InputError.
class RawFrameReader {
 public:
  RawFrameReader(const std::string& name, int width, int height);
  ~RawFrameReader();
  RawFrameReader(const RawFrameReader&) = delete;
  RawFrameReader& operator=(const RawFrameReader&) = delete;
  int width() const { return width_; }
  int height() const { return height_; }
  // The bytes of a frame: rows from the top, three bytes a pixel.
  std::size_t frameBytes() const { return static_cast<std::size_t>(width_) * height_ * 3; }
  // Reads the next frame into frame (frameBytes() bytes); false at the end
  // of the input, and at a last frame that the input ends in the middle of
  // (incompleteFrame() then says so; frame then holds what was read).
  // Fails when the input holds no complete frame.
  bool Next(std::uint8_t* frame);
  // As InputMovie::incompleteFrame, once Next has returned false.
  const std::string& incompleteFrame() const { return incompleteFrame_; }

 private:
  std::string name_;
  int fd_ = -1;
  int width_;
  int height_;
  long long frames_ = 0;  // read so far
  std::string incompleteFrame_;
};

// One binary PPM image (P6, maxval 255) a file, all of the same size; every
// header is checked before the stream starts. Throws InputError.
std::unique_ptr<InputMovie> OpenPpmInput(const std::vector<std::string>& names);

// The dimensions and the first sample's offset of a binary PPM image.
struct PpmHeader {
  int width = 0;
  int height = 0;
  long long dataOffset = 0;
};

// Reads the header of the PPM file at path. Throws InputError.
PpmHeader ReadPpmHeader(const std::string& path);

}  // namespace reelcast::cli
