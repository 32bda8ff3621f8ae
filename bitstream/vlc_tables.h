// Run-level codes of the DCT coefficients (dct_coeff_next), each stored with
// its sign bit appended: value = code << 1, length = code length + 1.
#pragma once

namespace reelcast {

extern const int huff_maxlevel[32];
extern const unsigned int* const huff_table[32];
extern const int* const huff_bits[32];

}  // namespace reelcast
