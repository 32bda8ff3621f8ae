// Peak memory of the writer of pictures as they come:
//   ./rc_writer_memory PICTURES [THREADS [REFERENCE [WIDTH HEIGHT]]]
// writes PICTURES pictures of the synthetic scene (1280 x 720 by default,
// 24 pictures drawn once and cycled) one at a time into a file under /tmp,
// each handed over as a copy of its own as a front end's would be, and
// prints the stream's size and the process's peak resident set (VmHWM).
// Run it for two picture counts: the peaks should differ by little.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "bench/scene.h"
#include "include/reelcast/reelcast.h"

namespace {

long PeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  int width = 1280;
  int height = 720;
  const int pictures = argc > 1 ? std::atoi(argv[1]) : 60;
  int threads = argc > 2 ? std::atoi(argv[2]) : 0;
  if (threads < 1) threads = static_cast<int>(std::thread::hardware_concurrency());
  const char* reference = argc > 3 ? argv[3] : "ORIGINAL";
  if (argc > 5) {
    width = std::atoi(argv[4]);
    height = std::atoi(argv[5]);
  }
  if (width % 2 != 0 || height % 2 != 0) {
    std::fprintf(stderr, "the scene has chroma of whole pixels only: even sides, please\n");
    return 2;
  }
  std::vector<reelcast::bench::ScenePicture> scene;
  for (int n = 0; n < 24; ++n) scene.push_back(reelcast::bench::DrawScene(width, height, n));
  const std::string path = "/tmp/rc_writer_memory_" + std::to_string(getpid()) + ".m1v";
  try {
    // reelcast's settings (a bare stream, frames cropped) but the reference.
    reelcast::Settings settings;
    reelcast::SetSetting(&settings, "Reference", reference);
    settings.threads = threads;
    reelcast::StreamWriter writer(path, settings, width, height);
    for (int k = 0; k < pictures; ++k) {
      const reelcast::bench::ScenePicture& p = scene[k % scene.size()];
      reelcast::Frame picture;  // copied by Write, as a front end's would be
      picture.format = reelcast::PixelFormat::kYuv420p;
      picture.width = width;
      picture.height = height;
      picture.planes[0] = p.y.data();
      picture.planes[1] = p.cb.data();
      picture.planes[2] = p.cr.data();
      picture.strides[0] = width;
      picture.strides[1] = picture.strides[2] = width / 2;
      writer.Write(picture);
    }
    writer.Close();
  } catch (const reelcast::Error& error) {
    std::fprintf(stderr, "%s: %s\n", error.identifier(), error.what());
    std::remove(path.c_str());
    return 1;
  }
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const long long size = static_cast<long long>(in.tellg());
  std::remove(path.c_str());
  std::printf("%d pictures of %dx%d, %d threads, %s: %lld bytes, peak RSS %ld KiB\n", pictures,
              width, height, threads, reference, size, PeakKiB());
  return size > 0 ? 0 : 1;
}
