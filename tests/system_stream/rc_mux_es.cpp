// rc_mux_es INPUT.m1v OUTPUT.mpg: writes the video elementary stream INPUT
// as an MPEG-1 system stream. Prints the summary on standard output.
#include <cinttypes>
#include <cstdio>

#include "core/failure.h"
#include "elementary_stream.h"

// Returns 2 for wrong usage, 1 when a file cannot be opened or the multiplexing or the final close
// fails, and 0 otherwise.
int main(int argc, char** argv) {
  using namespace reelcast::system_stream;
  if (argc != 3) {
    std::fprintf(stderr, "usage: rc_mux_es INPUT.m1v OUTPUT.mpg\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  // Opened after the input, because "wb" empties an existing file: a mistyped INPUT leaves OUTPUT
  // as it was.
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    std::fclose(in);
    return 1;
  }
  int status = 0;
  try {
    FileSink sink(out);
    const MuxSummary s = MuxElementaryStream(in, sink);
    std::printf("pictures %" PRId64 ", video bytes %" PRIu64 ", system bytes %" PRIu64
                ", bit_rate %u (x400 bit/s), vbv_buffer_size %u (x16 kbit), buffer bound %u KiB, "
                "mux rate %u (x50 byte/s), reorder delay %d\n",
                s.pictures, s.videoBytes, s.streamBytes, s.rates.bitRate, s.rates.vbvBufferSize, s.bufferBoundKiB,
                s.muxRate, s.reorderDelay);
  } catch (const reelcast::Failure& failure) {
    std::fprintf(stderr, "rc_mux_es: %s\n", failure.what());
    status = 1;
  }
  std::fclose(in);
  // Buffered bytes may reach the disk only in fclose, so a full disk can show up here, after the
  // summary was printed. The close comes first in the condition so that it also runs after a
  // failure, whose message then stays the only one.
  if (std::fclose(out) != 0 && status == 0) {
    std::fprintf(stderr, "rc_mux_es: %s\n", reelcast::kWriteError.message);
    status = 1;
  }
  return status;
}
