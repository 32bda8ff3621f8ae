// Forward motion search of a P macroblock: the window and the exhaustive,
// subsampled and logarithmic algorithms.
#pragma once

#include <cstdint>

#include "motion/block.h"

namespace reelcast {

// The vectors (half-pixel units) that keep every read of a 16 x 16 block at
// (by, bx) inside the reference planes: low <= v < high.
struct SearchWindow {
  int low_v, high_v, low_h, high_h;
  bool Contains(int my, int mx) const {
    return my >= low_v && my < high_v && mx >= low_h && mx < high_h;
  }
};
SearchWindow ComputeSearchWindow(int by, int bx);

int PMotionSearch(const LumBlock& current, const Frame& ref, int by, int bx, int* my, int* mx);
std::int32_t PLocalSearch(const LumBlock& current, const Frame& ref, int by, int bx, int* my,
                          int* mx, std::int32_t limit);
std::int32_t PLogarithmicSearch(const LumBlock& current, const Frame& ref, int by, int bx, int* my,
                                int* mx);

}  // namespace reelcast
