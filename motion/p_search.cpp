#include "motion/p_search.h"

#include "bitstream/failure.h"
#include "stream/coding.h"
#include "motion/dsp_match.h"
#include "motion/subsample_search.h"

namespace reelcast {

// The largest even component puts the block on the last row (column) of
// refY; the largest odd one is half a pixel above that, so its
// interpolation still finds the next row (column) in the half planes.
SearchWindow ComputeSearchWindow(const Coding& c, int by, int bx) {
  SearchWindow window;
  window.low_v = -16 * by;
  window.high_v = 2 * (c.height - 8 * by) - 31;
  window.low_h = -16 * bx;
  window.high_h = 2 * (c.width - 8 * bx) - 31;
  return window;
}

int PMotionSearch(const Coding& c, const LumBlock& current, const Frame& ref, int by, int bx, int* my, int* mx) {
  switch (c.config.psearch) {
    case PSearch::kSubsample:
      PSubSampleSearch(c, current, ref, by, bx, my, mx);
      break;
    case PSearch::kExhaustive:
      PLocalSearch(c, current, ref, by, bx, my, mx, kNoBound);
      break;
    case PSearch::kLogarithmic:
      PLogarithmicSearch(c, current, ref, by, bx, my, mx);
      break;
    default:
      FailInternal("MPEG Decoding error.");
  }
  return 1;
}

std::int32_t PLocalSearch(const Coding& c, const LumBlock& current, const Frame& ref, int by, int bx, int* my,
                          int* mx, std::int32_t limit) {
  const SearchWindow window = ComputeSearchWindow(c, by, bx);
  const LumMatch match(c.Dsp(), current, ref, by, bx);
  return LocalSearch(window, c.config.searchRange, my, mx, limit,
                     [&](int v, int h, std::int32_t bound) { return match.Error(v, h, bound); })
      .best;
}

std::int32_t PLogarithmicSearch(const Coding& c, const LumBlock& current, const Frame& ref, int by, int bx, int* my,
                                int* mx) {
  const SearchWindow window = ComputeSearchWindow(c, by, bx);
  const LumMatch match(c.Dsp(), current, ref, by, bx);
  return LogarithmicSearch(
      window, c.config.searchRange, my, mx,
      [&](int v, int h, std::int32_t bound) { return match.Error(v, h, bound); },
      [&](const int* v, const int* h, int n, std::int32_t* errors) { match.Errors(v, h, n, errors); });
}

}  // namespace reelcast
