// Where the encoder's coded pieces go, in coding order: the headers, each
// picture with its type and display number, and the end. The bare video
// stream writes them one after the other; the system stream packs each
// picture with the headers before it into a multiplexed stream. Every
// thread count goes through the same calls.
#pragma once

#include <cstdio>
#include <memory>
#include <vector>

#include "bitstream/bitio.h"
#include "core/types.h"
#include "stream/picture_plan.h"
#include "system_stream/system_mux.h"

namespace reelcast {

class PictureOutput {
 public:
  virtual ~PictureOutput() = default;
  // A sequence or group of pictures header; it belongs to the picture
  // after it.
  virtual void Header(const std::vector<unsigned char>& bytes) = 0;
  // One coded picture, from its picture start code on; displayNumber
  // counts pictures from 0 in display order; last is set for the last
  // reference of the sequence, the picture displayed last.
  virtual void Picture(PictureType type, int displayNumber, bool last,
                       const std::vector<unsigned char>& bytes) = 0;
  // The sequence end code; writes what is held. The file stays open.
  virtual void End(const std::vector<unsigned char>& sequenceEnd) = 0;
};

// A planned picture's piece (CodePicture: its group of pictures header
// when it has one, then the picture) given to output as its parts.
void WritePiece(PictureOutput* output, const PlannedPicture& plan,
                const std::vector<unsigned char>& piece);

// The bare video stream: the pieces' bytes as they come, written in the
// bit writer's 64 KiB portions.
class ElementaryOutput : public PictureOutput {
 public:
  explicit ElementaryOutput(std::FILE* file) : output_(file) {}
  void Header(const std::vector<unsigned char>& bytes) override { output_.Append(bytes); }
  void Picture(PictureType, int, bool, const std::vector<unsigned char>& bytes) override {
    output_.Append(bytes);
  }
  void End(const std::vector<unsigned char>& sequenceEnd) override;

 private:
  StreamOutput output_;
};

// An MPEG-1 system stream around the video stream (see SystemMux: one
// picture held at a time; the sequence header's bit rate and buffer size
// filled in at the end when the file can seek). Every picture carries its
// time stamps, and every group of pictures a copy of the sequence header,
// so that players time every picture from its packet and find the
// sequence's size and rates wherever they start. Fails with "Error while
// writing to output file." when the bytes cannot be written.
system_stream::MuxSettings WriterMuxSettings();

class SystemOutput : public PictureOutput {
 public:
  explicit SystemOutput(std::FILE* file,
                        const system_stream::MuxSettings& settings = WriterMuxSettings());
  ~SystemOutput() override;
  void Header(const std::vector<unsigned char>& bytes) override;
  void Picture(PictureType type, int displayNumber, bool last,
               const std::vector<unsigned char>& bytes) override;
  void End(const std::vector<unsigned char>& sequenceEnd) override;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace reelcast
