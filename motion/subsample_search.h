// Matching errors on a quarter of the samples, and the subsampled exhaustive
// P search built on them.
#pragma once

#include <cstdint>

#include "motion/block.h"
#include "motion/p_search.h"
#include "core/coding.h"

namespace reelcast {

std::int32_t LumMotionErrorA(const dsp::Table& dsp, const LumBlock& current, const PictureRecord& ref, int by, int bx, int my,
                             int mx, std::int32_t best);
std::int32_t LumMotionErrorB(const dsp::Table& dsp, const LumBlock& current, const PictureRecord& ref, int by, int bx, int my,
                             int mx, std::int32_t best);
std::int32_t LumMotionErrorC(const dsp::Table& dsp, const LumBlock& current, const PictureRecord& ref, int by, int bx, int my,
                             int mx, std::int32_t best);
std::int32_t LumMotionErrorD(const dsp::Table& dsp, const LumBlock& current, const PictureRecord& ref, int by, int bx, int my,
                             int mx, std::int32_t best);

// The subsampled exhaustive search from *v, which receives the result;
// returns its error.
std::int32_t PSubSampleSearch(const SearchBlock& block, const PictureRecord& ref, MotionVector* v);

}  // namespace reelcast
