// The coefficient that a level decodes to, position by position: the
// portable dequantizer's arithmetic, inline for the encoder's own choice of
// levels, which weighs a few levels of each coefficient. Include it only
// from units built for the baseline instruction set: an inline function's
// instance from a unit built for a higher level could be lent to the rest
// of the program (see dsp.h).
#pragma once

#include <cstdint>

#include "dsp/dsp_internal.h"

namespace reelcast::dsp {

// The coefficient that level at zigzag position i decodes to, as every
// table's unquant gives it (the portable unquant is this, position by
// position), clamped to -2048..2047.
inline int DecodedLevel(int level, int i, int qscale, int intra) {
  int t = 0;
  if (intra != 0) {
    if (i == 0) return level * 8;
    t = (2 * level * qscale * ZigzagMatrixOf(intra)[i]) >> 4;
    // Even values move one step toward zero: the mismatch control that
    // keeps encoder and decoder transforms from drifting apart.
    if ((t & 1) == 0 && t != 0) t += t > 0 ? -1 : 1;
  } else if (level > 0) {
    t = (2 * level + 1) * qscale;  // ((2 level + 1) 16 qscale) >> 4
    if ((t & 1) == 0) --t;
  } else if (level < 0) {
    t = (2 * level - 1) * qscale;
    if ((t & 1) == 0) ++t;
  }
  return t > 2047 ? 2047 : t < -2048 ? -2048 : t;
}

}  // namespace reelcast::dsp
