// Run-level codes of the DCT coefficients (dct_coeff_next), each stored with
// its sign bit appended: value = code << 1, length = code length + 1.
#pragma once

namespace reelcast {

extern const int kRunLevelMaxLevel[32];
extern const unsigned int* const kRunLevelCodes[32];
extern const int* const kRunLevelLengths[32];

}  // namespace reelcast
