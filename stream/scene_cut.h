// Where a movie cuts from one scene to another, told from a small sketch of
// each frame's luma: the mean of every 16 x 16 block and a histogram of the
// levels, both from every fourth sample of every fourth row. A cut changes
// both at once; motion, even fast, moves the blocks' means but leaves the
// histogram much as it was, and noise changes neither much. Integers
// throughout, so the answer depends on the samples alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/picture_record.h"

namespace reelcast {

class LumaSketch {
 public:
  // Empty until made.
  LumaSketch() = default;
  // Fills the sketch from luma(x, y), a level 0..255, at the sampled
  // pixels of a frame of width x height pixels.
  template <typename Luma>
  void Make(int width, int height, const Luma& luma) {
    Start(width, height);
    for (int y = kSampleOffset; y < height; y += kSampleStep) {
      for (int x = kSampleOffset; x < width; x += kSampleStep) Add(x, y, luma(x, y));
    }
  }
  // From a luma plane of width x height pixels.
  void MakeFromPlane(const Plane& plane, int width, int height);
  // From width x height samples 0..255 (rows stride bytes apart).
  void MakeFromLuma(const std::uint8_t* samples, std::ptrdiff_t stride, int width, int height);
  // From rows of RGB triples (rowBytes apart), their luma as the colour
  // conversion makes it to within a level or two.
  void MakeFromRgb(const std::uint8_t* rows, std::ptrdiff_t rowBytes, int width, int height);

  bool Empty() const { return samples_ == 0; }

 private:
  friend bool IsSceneCut(const LumaSketch& before, const LumaSketch& after);
  static constexpr int kSampleStep = 4;
  static constexpr int kSampleOffset = 1;
  static constexpr int kCell = 16;
  static constexpr int kBins = 32;

  void Start(int width, int height);
  void Add(int x, int y, int luma) {
    const std::size_t cell = static_cast<std::size_t>(y / kCell) * static_cast<std::size_t>(columns_) +
                             static_cast<std::size_t>(x / kCell);
    sums_[cell] += luma;
    ++counts_[cell];
    ++histogram_[static_cast<std::size_t>(luma) * kBins / 256];
    ++samples_;
  }

  int columns_ = 0;
  std::vector<std::int32_t> sums_;
  std::vector<std::int32_t> counts_;
  std::array<std::int32_t, kBins> histogram_{};
  std::int64_t samples_ = 0;
};

// Whether after (the frame following before, of the same size) starts
// another scene. False where either sketch is empty.
bool IsSceneCut(const LumaSketch& before, const LumaSketch& after);

}  // namespace reelcast
