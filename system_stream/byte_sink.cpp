/*
 * Appends to a C stream and replaces earlier bytes by seeking back, with offsets counted from the
 * stream's position at construction.
 */
#include "system_stream/byte_sink.h"

#include <sys/types.h>

#include "core/failure.h"

namespace reelcast::system_stream {

FileSink::FileSink(std::FILE* file) : file_(file) {
  const off_t position = ftello(file);
  // Seeking to the current position moves nothing; it only probes whether the stream can seek.
  if (position >= 0 && fseeko(file, position, SEEK_SET) == 0) {
    seekable_ = true;
    start_ = position;
  }
}

void FileSink::Write(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) Fail(kWriteError);
}

void FileSink::Overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (!seekable_) Fail(kWriteError);
  const off_t end = ftello(file_);
  // With start_ 100, offset 8 lands on 108; the seek back to end lets later writes append.
  if (end < 0 || fseeko(file_, static_cast<off_t>(start_ + static_cast<std::int64_t>(offset)), SEEK_SET) != 0) {
    Fail(kWriteError);
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
      fseeko(file_, end, SEEK_SET) != 0) {
    Fail(kWriteError);
  }
}

}  // namespace reelcast::system_stream
