// Encodes the synthetic scene once, for whole-program measurements such as
//   valgrind --tool=callgrind ./rc_encode 13 LOGARITHMIC CROSS2
// Arguments (all optional): pictures, P search, B search, range in pixels,
// reference (ORIGINAL or DECODED), vector level (portable, sse2, avx2;
// default the best the processor has). Prints the stream's size and a checksum
// of its bytes, so that runs can be compared.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/scene.h"
#include "dsp/dsp.h"

int main(int argc, char** argv) {
  reelcast::bench::EncodeOptions o;
  if (argc > 1) o.pictures = std::atoi(argv[1]);
  if (argc > 2) o.psearch = argv[2];
  if (argc > 3) o.bsearch = argv[3];
  if (argc > 4) o.rangePixels = std::atoi(argv[4]);
  if (argc > 5) o.reference = argv[5];
  const reelcast::dsp::Table* table = &reelcast::dsp::Default();
  if (argc > 6) {
    const char* names[] = {"portable", "sse2", "avx2"};
    int level = -1;
    for (int i = 0; i < 3; ++i) {
      if (std::strcmp(argv[6], names[i]) == 0) level = i;
    }
    table = level < 0 ? nullptr : reelcast::dsp::TableFor(static_cast<reelcast::dsp::Level>(level));
    if (table == nullptr) {
      std::fprintf(stderr, "level %s is not available\n", argv[6]);
      return 2;
    }
  }
  const std::vector<unsigned char> bytes = reelcast::bench::EncodeScene(o, *table);
  std::uint32_t sum = 2166136261u;  // FNV-1a
  for (unsigned char b : bytes) sum = (sum ^ b) * 16777619u;
  std::printf("%zu bytes, fnv1a %08x\n", bytes.size(), static_cast<unsigned>(sum));
  return bytes.empty() ? 1 : 0;
}
