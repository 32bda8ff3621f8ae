#include "motion/p_search.h"

#include "core/coding.h"
#include "motion/dsp_match.h"
#include "motion/subsample_search.h"

namespace reelcast {

// The largest even component puts the block on the last row (column) of
// refY; the largest odd one is half a pixel above that, so its
// interpolation still finds the next row (column) in the half planes.
SearchWindow ComputeSearchWindow(const Coding& c, int by, int bx) {
  SearchWindow window;
  window.lowV = -16 * by;
  window.highV = 2 * (c.height - 8 * by) - 31;
  window.lowH = -16 * bx;
  window.highH = 2 * (c.width - 8 * bx) - 31;
  return window;
}

void PMotionSearch(const SearchBlock& block, const PictureRecord& ref, MotionVector* v) {
  switch (block.coding.config.psearch) {
    case PSearch::kSubsample:
      PSubSampleSearch(block, ref, v);
      break;
    case PSearch::kExhaustive:
      PLocalSearch(block, ref, v, kNoBound);
      break;
    case PSearch::kLogarithmic:
      PLogarithmicSearch(block, ref, v);
      break;
  }
}

std::int32_t PLocalSearch(const SearchBlock& block, const PictureRecord& ref, MotionVector* v, std::int32_t limit) {
  const LumMatch match(block.coding.Dsp(), block.current, ref, block.by, block.bx);
  const SearchWindow window = block.window;  // a local the scoring calls cannot change
  return LocalSearch(window, block.range, &v->y, &v->x, limit,
                     [&](int my, int mx, std::int32_t bound) { return match.Error(my, mx, bound); })
      .best;
}

std::int32_t PLogarithmicSearch(const SearchBlock& block, const PictureRecord& ref, MotionVector* v) {
  const LumMatch match(block.coding.Dsp(), block.current, ref, block.by, block.bx);
  const SearchWindow window = block.window;  // a local the scoring calls cannot change
  return LogarithmicSearch(
      window, block.range, &v->y, &v->x,
      [&](int my, int mx, std::int32_t bound) { return match.Error(my, mx, bound); },
      [&](const int* my, const int* mx, int n, std::int32_t* errors) { match.Errors(my, mx, n, errors); });
}

}  // namespace reelcast
