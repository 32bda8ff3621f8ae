// Motion search of a B macroblock: forward, backward or interpolated
// prediction and its vectors.
#pragma once

#include <cstdint>

#include "motion/block.h"
#include "motion/p_search.h"
#include "core/coding.h"

namespace reelcast {

// The prediction functions in block.cpp switch on the bare numbers 0 and 1, so these values must
// match those cases. Forward reads only past, at (fmy, fmx).
inline constexpr int kModeForward = 0;
inline constexpr int kModeBackward = 1;
// Those switches handle this in their default case, so any value but 0 or 1 also averages both
// references; halves round up: samples 10 and 13 give (10 + 13 + 1) / 2 = 12.
inline constexpr int kModeInterpolated = 2;

// The B searches start from prediction's vectors, leave the chosen ones
// in them and set its mode. The dispatcher runs the settings' algorithm.
void BMotionSearch(const SearchBlock& block, const BReferences& refs, BPrediction* prediction);
void BMotionSearchSimple(const SearchBlock& block, const BReferences& refs, BPrediction* prediction);
void BMotionSearchCross2(const SearchBlock& block, const BReferences& refs, BPrediction* prediction);
void BMotionSearchExhaust(const SearchBlock& block, const BReferences& refs, BPrediction* prediction);

// The errors of the two one-way predictions.
struct OneWayErrors {
  std::int32_t forward = 0;
  std::int32_t backward = 0;
};
// The forward and the backward search of a B macroblock alone, from and
// into prediction's vectors (its mode untouched).
OneWayErrors BMotionSearchNoInterp(const SearchBlock& block, const BReferences& refs,
                                   BPrediction* prediction, bool independent);
// The best vector *v into ref for the mean of fixed and its prediction
// against the block's source, bounded by limit.
std::int32_t FindBestMatch(const SearchBlock& block, const LumBlock& fixed, const PictureRecord& ref, MotionVector* v,
                           std::int32_t limit);

}  // namespace reelcast
