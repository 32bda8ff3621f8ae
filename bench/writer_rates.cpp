// File sizes of the writer at several frame rates and in both containers,
// for a plot-like movie (tests/plot_drawing.h):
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

#include "include/reelcast/reelcast.h"
#include "tests/plot_drawing.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s FRAMES RATE m1v|mpg ORIGINAL|DECODED [THREADS [WIDTH HEIGHT [OUT]]]\n",
                 argv[0]);
    return 2;
  }
  const int frames = std::atoi(argv[1]);
  // The writer's defaults but for the frame rate, the container and the
  // reference asked for, frames cropped to multiples of 16.
  reelcast::Settings settings;
  settings.frameRate = std::atof(argv[2]);
  settings.container = std::string(argv[3]) == "mpg" ? reelcast::Container::kSystem
                                                     : reelcast::Container::kElementary;
  settings.reference = std::string(argv[4]) == "DECODED" ? reelcast::ReferenceKind::kDecoded
                                                         : reelcast::ReferenceKind::kOriginal;
  settings.threads = argc > 5 ? std::max(1, std::atoi(argv[5])) : 1;
  const int width = argc > 7 ? std::atoi(argv[6]) : 560;
  const int height = argc > 7 ? std::atoi(argv[7]) : 420;
  if (width % 2 != 0 || height % 2 != 0) {
    std::fprintf(stderr, "the plot has chroma of whole pixels only: even sides, please\n");
    return 2;
  }
  const bool keep = argc > 8;
  const std::string path =
      keep ? argv[8] : "/tmp/rc_writer_rates_" + std::to_string(getpid()) + "." + argv[3];
  const auto start = std::chrono::steady_clock::now();
  try {
    reelcast::StreamWriter writer(path, settings, width, height);
    for (int k = 0; k < frames; ++k) {
      const reelcast::test::PlotFrame plot = reelcast::test::DrawPlot(width, height, k);
      reelcast::Frame picture;
      picture.format = reelcast::PixelFormat::kYuv420p;
      picture.width = width;
      picture.height = height;
      picture.planes[0] = plot.y.data();
      picture.planes[1] = plot.cb.data();
      picture.planes[2] = plot.cr.data();
      picture.strides[0] = width;
      picture.strides[1] = picture.strides[2] = width / 2;
      writer.Write(picture);
    }
    writer.Close();
  } catch (const reelcast::Error& error) {
    std::fprintf(stderr, "%s: %s\n", error.identifier(), error.what());
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::printf("%lld %.3f\n", static_cast<long long>(in.tellg()), seconds);
  if (!keep) std::remove(path.c_str());
  return 0;
}
