// Encodes the synthetic scene once, for whole-program measurements such as
//   valgrind --tool=callgrind ./rc_encode 13 LOGARITHMIC CROSS2
// Arguments (all optional): pictures, P search, B search, range in pixels
// (reduced to half the frame's sides, as every front end does), reference
// (ORIGINAL or DECODED), vector level (portable, sse2, avx2; default the
// best the processor has). Codes on one thread, through the public
// interface alone. Prints the stream's size and a checksum of its bytes,
// so that runs can be compared.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/scene.h"
#include "include/reelcast/reelcast.h"

namespace {

// The scene's pictures, drawn beforehand so that the encode spends its time
// in the encoder, as planar frames.
class Scene final : public reelcast::MovieSource {
 public:
  Scene(int width, int height, int pictures) : width_(width), height_(height) {
    for (int n = 0; n < pictures; ++n) pictures_.push_back(reelcast::bench::DrawScene(width, height, n));
  }
  reelcast::Frame FrameAt(int index) override {
    const reelcast::bench::ScenePicture& p = pictures_.at(static_cast<std::size_t>(index));
    reelcast::Frame frame;
    frame.format = reelcast::PixelFormat::kYuv420p;
    frame.width = width_;
    frame.height = height_;
    frame.planes[0] = p.y.data();
    frame.planes[1] = p.cb.data();
    frame.planes[2] = p.cr.data();
    frame.strides[0] = width_;
    frame.strides[1] = frame.strides[2] = width_ / 2;
    return frame;
  }

 private:
  int width_, height_;
  std::vector<reelcast::bench::ScenePicture> pictures_;
};

}  // namespace

int main(int argc, char** argv) {
  constexpr int kWidth = 640, kHeight = 480;
  int pictures = 13;
  reelcast::Settings settings;
  settings.threads = 1;
  try {
    if (argc > 1) pictures = std::atoi(argv[1]);
    if (argc > 2) reelcast::SetSetting(&settings, "PSearch", argv[2]);
    if (argc > 3) reelcast::SetSetting(&settings, "BSearch", argv[3]);
    if (argc > 4) settings.searchRange = std::atoi(argv[4]);
    if (argc > 5) reelcast::SetSetting(&settings, "Reference", argv[5]);
  } catch (const reelcast::Error& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 2;
  }
  if (argc > 6) {
    // Before anything asks for the routines: they are chosen once.
    setenv("REELCAST_VECTOR_LEVEL", argv[6], 1);
    if (std::strcmp(reelcast::VectorLevel(), argv[6]) != 0) {
      std::fprintf(stderr, "level %s is not available\n", argv[6]);
      return 2;
    }
  }
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("rc_encode-" + std::to_string(getpid()) + ".m1v");
  std::vector<unsigned char> bytes;
  try {
    Scene scene(kWidth, kHeight, pictures);
    reelcast::MovieEncoder encoder(settings, kWidth, kHeight, pictures);
    encoder.Encode(scene, path.string());
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
  }
  std::filesystem::remove(path);
  std::uint32_t sum = 2166136261u;  // FNV-1a
  for (unsigned char b : bytes) sum = (sum ^ b) * 16777619u;
  std::printf("%zu bytes, fnv1a %08x\n", bytes.size(), static_cast<unsigned>(sum));
  return bytes.empty() ? 1 : 0;
}
