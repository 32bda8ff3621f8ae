#include "stream/scene_cut.h"

#include <cstdlib>

#include "core/failure.h"

namespace reelcast {

namespace {

// A cut moves the blocks' means by more than this on average, in levels
// (times kLevelScale)...
constexpr std::int64_t kLevelScale = 16;
constexpr std::int64_t kMeanChange = 20 * kLevelScale;
// ...and shifts more than this share of the samples (in 1/1000) to other
// levels of the histogram.
constexpr std::int64_t kHistogramChange = 300;

}  // namespace

void LumaSketch::Start(int width, int height) {
  columns_ = (width + kCell - 1) / kCell;
  const std::size_t cells =
      static_cast<std::size_t>(columns_) * static_cast<std::size_t>((height + kCell - 1) / kCell);
  AllocateOrFail([&] {
    sums_.assign(cells, 0);
    counts_.assign(cells, 0);
  });
  histogram_.fill(0);
  samples_ = 0;
}

void LumaSketch::MakeFromPlane(const Plane& plane, int width, int height) {
  Make(width, height, [&](int x, int y) { return static_cast<int>(plane[y][x]); });
}

void LumaSketch::MakeFromLuma(const std::uint8_t* samples, std::ptrdiff_t stride, int width, int height) {
  Make(width, height, [&](int x, int y) { return static_cast<int>(samples[y * stride + x]); });
}

void LumaSketch::MakeFromRgb(const std::uint8_t* rows, std::ptrdiff_t rowBytes, int width, int height) {
  Make(width, height, [&](int x, int y) {
    const std::uint8_t* p = rows + y * rowBytes + 3 * x;
    return 16 + ((66 * p[0] + 129 * p[1] + 25 * p[2] + 128) >> 8);
  });
}

bool IsSceneCut(const LumaSketch& before, const LumaSketch& after) {
  if (before.Empty() || after.Empty() || before.sums_.size() != after.sums_.size()) return false;
  // Mean absolute change of the blocks' means, over the blocks sampled.
  std::int64_t change = 0;
  std::int64_t blocks = 0;
  for (std::size_t k = 0; k < before.sums_.size(); ++k) {
    const std::int64_t n = before.counts_[k];
    if (n == 0 || after.counts_[k] != n) continue;
    change += std::llabs(static_cast<std::int64_t>(after.sums_[k]) - before.sums_[k]) * kLevelScale / n;
    ++blocks;
  }
  if (blocks == 0 || change <= kMeanChange * blocks) return false;
  // Samples that moved between levels: half the histograms' difference.
  std::int64_t moved = 0;
  for (std::size_t b = 0; b < before.histogram_.size(); ++b) {
    moved += std::llabs(static_cast<std::int64_t>(after.histogram_[b]) - before.histogram_[b]);
  }
  return moved * 1000 > kHistogramChange * 2 * before.samples_;
}

}  // namespace reelcast
