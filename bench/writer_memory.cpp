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
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include "bench/scene.h"
#include "gateway/settings.h"
#include "stream/frame_writer.h"

namespace {

class ScenePictureInput : public reelcast::PictureInput {
 public:
  ScenePictureInput(const reelcast::bench::ScenePicture& picture, int width, int height)
      : picture_(picture), width_(width), height_(height) {}
  void Convert(reelcast::Frame* frame, const reelcast::Coding& coding) override {
    reelcast::CheckFrameCovers(coding, width_, height_);
    for (int y = 0; y < coding.height; ++y)
      std::copy_n(&picture_.y[static_cast<std::size_t>(y) * width_], coding.width, frame->srcY[y]);
    for (int y = 0; y < coding.height / 2; ++y) {
      const std::size_t at = static_cast<std::size_t>(y) * (width_ / 2);
      std::copy_n(&picture_.cb[at], coding.width / 2, frame->srcCb[y]);
      std::copy_n(&picture_.cr[at], coding.width / 2, frame->srcCr[y]);
    }
  }

 private:
  reelcast::bench::ScenePicture picture_;
  int width_, height_;
};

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
  reelcast::bench::EncodeOptions o;
  o.width = 1280;
  o.height = 720;
  o.pictures = 1;  // the two-B-picture pattern
  const int pictures = argc > 1 ? std::atoi(argv[1]) : 60;
  int threads = argc > 2 ? std::atoi(argv[2]) : 0;
  if (threads < 1) threads = static_cast<int>(std::thread::hardware_concurrency());
  if (argc > 3) o.reference = argv[3];
  if (argc > 5) {
    o.width = std::atoi(argv[4]);
    o.height = std::atoi(argv[5]);
  }
  std::vector<reelcast::bench::ScenePicture> scene;
  for (int n = 0; n < 24; ++n) scene.push_back(reelcast::bench::DrawScene(o.width, o.height, n));
  const std::string path = "/tmp/rc_writer_memory_" + std::to_string(getpid()) + ".m1v";
  {
    reelcast::FrameWriter writer(reelcast::bench::ConfigureEncode(o), o.width, o.height,
                                 reelcast::FilePtr(std::fopen(path.c_str(), "wb")),
                                 reelcast::dsp::Default(), threads);
    for (int k = 0; k < pictures; ++k) {
      writer.Write(std::make_unique<ScenePictureInput>(scene[k % scene.size()], o.width, o.height));
    }
    writer.Close();
  }
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const long long size = static_cast<long long>(in.tellg());
  std::remove(path.c_str());
  std::printf("%d pictures of %dx%d, %d threads, %s: %lld bytes, peak RSS %ld KiB\n", pictures,
              o.width, o.height, threads, o.reference, size, PeakKiB());
  return size > 0 ? 0 : 1;
}
