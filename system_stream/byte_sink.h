// Where a system stream goes: bytes appended in order, and, when the output
// allows it, bytes already written replaced in place (the multiplexer fills
// in at the end the values that are known only then).
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

namespace reelcast::system_stream {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Appends bytes. Fails with "Error while writing to output file." when
  // they cannot be written.
  virtual void Write(std::span<const std::uint8_t> bytes) = 0;
  // Whether Overwrite works on this output (a regular file or memory; not a
  // pipe).
  virtual bool CanOverwrite() const = 0;
  // Replaces bytes at `offset` from the first byte this sink wrote; the
  // range lies within what was written. Only called when CanOverwrite().
  virtual void Overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
};

// A sink on an open standard-library stream, not owned: appends at the
// position the stream had when the sink was made. It can overwrite when the
// stream can seek there (a regular file); a pipe or a terminal cannot.
class FileSink : public ByteSink {
 public:
  explicit FileSink(std::FILE* file);
  void Write(std::span<const std::uint8_t> bytes) override;
  bool CanOverwrite() const override { return seekable_; }
  void Overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;

 private:
  std::FILE* file_;
  bool seekable_ = false;
  std::int64_t start_ = 0;
};

}  // namespace reelcast::system_stream
