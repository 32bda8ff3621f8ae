// Motion search of a B macroblock: forward, backward or interpolated
// prediction and its vectors.
#pragma once

#include <cstdint>

#include "motion/block.h"
#include "stream/coding.h"

namespace reelcast {

// The prediction functions in block.cpp switch on the bare numbers 0 and 1, so these values must
// match those cases. Forward reads only past, at (fmy, fmx).
inline constexpr int kModeForward = 0;
inline constexpr int kModeBackward = 1;
// Those switches handle this in their default case, so any value but 0 or 1 also averages both
// references; halves round up: samples 10 and 13 give (10 + 13 + 1) / 2 = 12.
inline constexpr int kModeInterpolated = 2;

// ComputeBMotionLumBlock takes vectors in half pixels and by, bx in 8-pixel blocks: fmy = -3
// starts at row 8 * by - 2 of a half-pixel plane.
int BMotionSearch(const Coding& c, const LumBlock& current, const Frame& past, const Frame& future, int by, int bx,
                  int* fmy, int* fmx, int* bmy, int* bmx);
void BMotionSearchNoInterp(const Coding& c, const LumBlock& current, const Frame& past, const Frame& future, int by,
                           int bx, int* fmy, int* fmx, std::int32_t* forwardErr, int* bmy, int* bmx,
                           std::int32_t* backErr, bool independent);
std::int32_t FindBestMatch(const Coding& c, const LumBlock& fixed, const LumBlock& current, const Frame& ref, int by,
                           int bx, int* my, int* mx, std::int32_t limit);
int BMotionSearchSimple(const Coding& c, const LumBlock& current, const Frame& past, const Frame& future, int by,
                        int bx, int* fmy, int* fmx, int* bmy, int* bmx);
int BMotionSearchCross2(const Coding& c, const LumBlock& current, const Frame& past, const Frame& future, int by,
                        int bx, int* fmy, int* fmx, int* bmy, int* bmx);
int BMotionSearchExhaust(const Coding& c, const LumBlock& current, const Frame& past, const Frame& future, int by,
                         int bx, int* fmy, int* fmx, int* bmy, int* bmx);

}  // namespace reelcast
