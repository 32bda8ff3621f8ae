// The synthetic scene (bench/scene.h) coded by the encoder's own driver,
// for the benchmarks of the inner tables (bench_dsp.cpp), which reach
// below the public interface.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/scene.h"
#include "core/framesource.h"
#include "core/picture_record.h"
#include "library/settings.h"
#include "stream/encoder.h"
#include "tests/named_settings.h"

namespace reelcast::bench {

// Hands the driver pictures drawn beforehand, so that an encode spends its
// time in the encoder.
class SceneSource : public FrameSource {
 public:
  SceneSource(int width, int height, int pictures) : width_(width), height_(height) {
    for (int n = 0; n < pictures; ++n) pictures_.push_back(DrawScene(width, height, n));
  }

  void Convert(PictureRecord* frame, int n, const Coding& coding) override {
    CheckFrameCovers(coding, width_, height_);
    const ScenePicture& p = pictures_[static_cast<std::size_t>(n)];
    const int w = coding.width;
    const int h = coding.height;
    for (int y = 0; y < h; ++y)
      std::memcpy(frame->srcY[y], &p.y[static_cast<std::size_t>(y) * width_],
                  static_cast<std::size_t>(w));
    for (int y = 0; y < h / 2; ++y) {
      std::memcpy(frame->srcCb[y], &p.cb[static_cast<std::size_t>(y) * (width_ / 2)],
                  static_cast<std::size_t>(w / 2));
      std::memcpy(frame->srcCr[y], &p.cr[static_cast<std::size_t>(y) * (width_ / 2)],
                  static_cast<std::size_t>(w / 2));
    }
  }

 private:
  int width_, height_;
  std::vector<ScenePicture> pictures_;
};

struct EncodeOptions : test::NamedSettings {
  int width = 640;
  int height = 480;
  int pictures = 13;
};

// The configuration a call with these options makes: the names taken as
// the writer takes them.
inline Config ConfigureEncode(const EncodeOptions& o) { return test::ConfigOf(o, o.pictures); }

// Encodes the scene with the options and the vector routines of table and
// returns the stream's bytes.
inline std::vector<unsigned char> EncodeScene(const EncodeOptions& o, SceneSource& source,
                                              const dsp::Table& table = dsp::Default()) {
  char* buffer = nullptr;
  std::size_t size = 0;
  // A memory stream: the encoder closes it, after which the buffer holds
  // everything written.
  std::FILE* file = open_memstream(&buffer, &size);
  if (file == nullptr) return {};
  {
    Encoder encoder(ConfigureEncode(o), o.width, o.height, table);
    encoder.Encode(o.pictures, FilePtr(file), source);
  }
  std::vector<unsigned char> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

inline std::vector<unsigned char> EncodeScene(const EncodeOptions& o,
                                              const dsp::Table& table = dsp::Default()) {
  SceneSource source(o.width, o.height, o.pictures);
  return EncodeScene(o, source, table);
}

}  // namespace reelcast::bench
