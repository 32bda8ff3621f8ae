#include "motion/subsample_search.h"

#include <algorithm>
#include <cstdlib>

#include "core/coding.h"
#include "motion/dsp_match.h"
#include "motion/p_search.h"

namespace reelcast {

namespace {

// The error on rows FirstRow, FirstRow + 2, ... and columns FirstColumn,
// FirstColumn + 2, ...: 8 rows of 8 samples. After each of the first seven
// rows a running sum above best is returned at once; the eighth row is
// always added. The 8-bit vector routine serves when the block has 8-bit
// values, the plain loop otherwise.
template <int FirstRow, int FirstColumn>
inline std::int32_t SubsampledError(const dsp::Table& dsp, const LumBlock& current, const PictureRecord& ref, int by, int bx,
                                    int my, int mx, std::int32_t best) {
  const LumOrigin source = LocateLum(ref, by, bx, my, mx);
  dsp::Block8 current8;
  if (dsp.narrow16(&current.v[0][0], &current8.v[0][0])) {
    return dsp.sad16Sub[2 * FirstRow + FirstColumn](&current8.v[0][0], source.sample, source.stride,
                                                    best);
  }
  std::int32_t sum = 0;
  for (int k = 0; k < 8; ++k) {
    const int i = FirstRow + 2 * k;
    const std::uint8_t* reference = source.sample + i * source.stride;
    const std::int32_t* wanted = current[i];
    std::int32_t rowSum = 0;
    for (int j = FirstColumn; j < 16; j += 2) {
      rowSum += std::abs(static_cast<std::int32_t>(reference[j]) - wanted[j]);
    }
    sum += rowSum;
    if (k < 7 && sum > best) return sum;
  }
  return sum;
}

struct PhaseResult {
  int my = 0;
  int mx = 0;
};

// One lattice of the subsampled search: every second vector from
// (startV, startH) below (endV, endH), inside the window, scored on its
// quarter of the samples; the first of equal errors wins.
template <int Phase>
inline PhaseResult RunPhase(const LumMatch& match, const SearchWindow& window, int startV,
                            int startH, int endV, int endH) {
  PhaseResult result;
  std::int32_t best = kNoBound;
  const int firstV = FirstOnLattice(startV, window.lowV, 2);
  const int firstH = FirstOnLattice(startH, window.lowH, 2);
  for (int my = firstV; my < endV; my += 2) {
    for (int mx = firstH; mx < endH; mx += 2) {
      const std::int32_t e = match.SubError<Phase>(my, mx, best);
      if (e < best) {
        best = e;
        result.my = my;
        result.mx = mx;
      }
    }
  }
  return result;
}

}  // namespace

std::int32_t LumMotionErrorA(const dsp::Table& dsp, const LumBlock& current, const PictureRecord& ref, int by, int bx, int my,
                             int mx, std::int32_t best) {
  return SubsampledError<0, 0>(dsp, current, ref, by, bx, my, mx, best);
}

std::int32_t LumMotionErrorB(const dsp::Table& dsp, const LumBlock& current, const PictureRecord& ref, int by, int bx, int my,
                             int mx, std::int32_t best) {
  return SubsampledError<0, 1>(dsp, current, ref, by, bx, my, mx, best);
}

std::int32_t LumMotionErrorC(const dsp::Table& dsp, const LumBlock& current, const PictureRecord& ref, int by, int bx, int my,
                             int mx, std::int32_t best) {
  return SubsampledError<1, 0>(dsp, current, ref, by, bx, my, mx, best);
}

std::int32_t LumMotionErrorD(const dsp::Table& dsp, const LumBlock& current, const PictureRecord& ref, int by, int bx, int my,
                             int mx, std::int32_t best) {
  return SubsampledError<1, 1>(dsp, current, ref, by, bx, my, mx, best);
}

// Four lattices, one per pair of half flags, each judged on its own quarter
// of the samples; only the four lattice winners and the starting vector are
// scored on the whole block.
std::int32_t PSubSampleSearch(const SearchBlock& block, const PictureRecord& ref, MotionVector* v) {
  const SearchWindow window = block.window;
  const int range = block.range;
  const int endV = std::min(window.highV, range);
  const int endH = std::min(window.highH, range);

  const LumMatch match(block.coding.Dsp(), block.current, ref, block.by, block.bx);
  const PhaseResult phases[4] = {
      RunPhase<0>(match, window, -range, -range, endV, endH),
      RunPhase<1>(match, window, -range + 1, -range, endV, endH),
      RunPhase<2>(match, window, -range + 1, -range + 1, endV, endH),
      RunPhase<3>(match, window, -range, -range + 1, endV, endH),
  };

  std::int32_t best = kNoBound;
  if (v->y >= window.lowV && v->y < endV && v->x >= window.lowH && v->x < endH) {
    best = match.Error(v->y, v->x, kNoBound);
  }
  for (const PhaseResult& phase : phases) {
    const std::int32_t e = match.Error(phase.my, phase.mx, best);
    if (e < best) {
      best = e;
      v->y = phase.my;
      v->x = phase.mx;
    }
  }
  return best;
}

}  // namespace reelcast
