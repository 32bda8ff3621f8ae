#include "motion/psearch.h"

#include "bitstream/failure.h"
#include "gateway/settings.h"
#include "motion/dsp_match.h"
#include "motion/subsampl.h"
#include "stream/fsize.h"

namespace reelcast {

// The largest even component puts the block on the last row (column) of
// refY; the largest odd one is half a pixel above that, so its
// interpolation still finds the next row (column) in the half planes.
SearchWindow ComputeSearchWindow(int by, int bx) {
  SearchWindow window;
  window.low_v = -16 * by;
  window.high_v = 2 * (Fsize_y() - 8 * by) - 31;
  window.low_h = -16 * bx;
  window.high_h = 2 * (Fsize_x() - 8 * bx) - 31;
  return window;
}

int PMotionSearch(const LumBlock& current, const Frame& ref, int by, int bx, int* my, int* mx) {
  switch (Settings().psearchAlg) {
    case kPSearchSubsample:
      PSubSampleSearch(current, ref, by, bx, my, mx);
      break;
    case kPSearchExhaustive:
      PLocalSearch(current, ref, by, bx, my, mx, kNoBound);
      break;
    case kPSearchLogarithmic:
      PLogarithmicSearch(current, ref, by, bx, my, mx);
      break;
    default:
      FailInternal("MPEG Decoding error.");
  }
  return 1;
}

std::int32_t PLocalSearch(const LumBlock& current, const Frame& ref, int by, int bx, int* my,
                          int* mx, std::int32_t limit) {
  const SearchWindow window = ComputeSearchWindow(by, bx);
  const LumMatch match(current, ref, by, bx);
  return LocalSearch(window, Settings().searchRange, my, mx, limit,
                     [&](int v, int h, std::int32_t bound) { return match.Error(v, h, bound); })
      .best;
}

std::int32_t PLogarithmicSearch(const LumBlock& current, const Frame& ref, int by, int bx, int* my,
                                int* mx) {
  const SearchWindow window = ComputeSearchWindow(by, bx);
  const LumMatch match(current, ref, by, bx);
  return LogarithmicSearch(
      window, Settings().searchRange, my, mx,
      [&](int v, int h, std::int32_t bound) { return match.Error(v, h, bound); });
}

}  // namespace reelcast
