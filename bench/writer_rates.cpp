// File sizes of the writer at several frame rates and in both containers,
// for a plot-like movie (tests/plot_movie.h):
//   ./rc_writer_rates FRAMES RATE CONTAINER REFERENCE [THREADS [WIDTH HEIGHT [OUT]]]
// CONTAINER is m1v or mpg, REFERENCE ORIGINAL or DECODED. Writes the
// stream (to OUT, or a file under /tmp that is removed) and prints
// "bytes seconds".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "bench/scene.h"
#include "stream/frame_writer.h"
#include "tests/plot_movie.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s FRAMES RATE m1v|mpg ORIGINAL|DECODED [THREADS [WIDTH HEIGHT [OUT]]]\n",
                 argv[0]);
    return 2;
  }
  const int frames = std::atoi(argv[1]);
  reelcast::WriterSettings settings;
  settings.frameRate = std::atof(argv[2]);
  settings.container = std::string(argv[3]) == "mpg" ? reelcast::Container::kSystem
                                                     : reelcast::Container::kElementary;
  reelcast::bench::EncodeOptions o;
  o.pictures = 1;  // the writer's pattern: two B pictures
  o.reference = argv[4];
  const int threads = argc > 5 ? std::max(1, std::atoi(argv[5])) : 1;
  const int width = argc > 7 ? std::atoi(argv[6]) : 560;
  const int height = argc > 7 ? std::atoi(argv[7]) : 420;
  const bool keep = argc > 8;
  const std::string path =
      keep ? argv[8] : "/tmp/rc_writer_rates_" + std::to_string(getpid()) + "." + argv[3];
  const auto start = std::chrono::steady_clock::now();
  {
    reelcast::FrameWriter writer(reelcast::bench::ConfigureEncode(o), width, height,
                                 reelcast::FilePtr(std::fopen(path.c_str(), "wb")),
                                 reelcast::dsp::Default(), threads, settings);
    for (int k = 0; k < frames; ++k) {
      writer.Write(std::make_unique<reelcast::test::PlotPicture>(width, height, k));
    }
    writer.Close();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::printf("%lld %.3f\n", static_cast<long long>(in.tellg()), seconds);
  if (!keep) std::remove(path.c_str());
  return 0;
}
