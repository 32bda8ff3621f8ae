// Writes a two-second movie of a moving colour ramp to the file named on
// the command line, one frame at a time, and reads back a refusal.
#include <reelcast/reelcast.h>

#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s out.mpg\n", argv[0]);
    return 2;
  }
  const int width = 160, height = 120;
  try {
    reelcast::Settings settings = reelcast::WriterDefaults();  // a system stream
    reelcast::SetSetting(&settings, "FrameRate", 25.0);
    reelcast::SetSetting(&settings, "PSearch", "exhaustive");
    reelcast::StreamWriter writer(argv[1], settings, width, height);
    std::vector<std::uint8_t> rgb(3 * width * height);
    for (int k = 0; k < 50; ++k) {
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          std::uint8_t* pixel = &rgb[3 * (y * width + x)];
          pixel[0] = static_cast<std::uint8_t>(2 * x + 3 * k);
          pixel[1] = static_cast<std::uint8_t>(2 * y);
          pixel[2] = static_cast<std::uint8_t>(255 - 2 * x);
        }
      }
      writer.Write(reelcast::RgbFrame(rgb.data(), width, height));
    }
    writer.Close();
    std::printf("reelcast %s wrote %d frames to %s\n", reelcast::Version(), writer.Written(),
                argv[1]);

    reelcast::SetSetting(&settings, "QScaleI", 40.0);  // refused: 1 to 31
  } catch (const reelcast::Error& error) {
    if (error.code() != reelcast::ErrorCode::kWriterQScale) {
      std::fprintf(stderr, "%s: %s\n", error.identifier(), error.what());
      return 1;
    }
    std::printf("refused as expected: %s\n", error.identifier());
  }
  return 0;
}
