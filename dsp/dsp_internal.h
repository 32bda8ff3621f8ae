// The tables of each level, for the selection in dsp.cpp and nothing else.
// Declarations only (see dsp.h).
#pragma once

#include <cstdint>

#include "dsp/dsp.h"

namespace reelcast::dsp {

// The zigzag scan (natural index of the i-th coefficient) and the default
// intra quantizer matrix, natural order, as the quantizers use them.
extern const int kZigzag[64];
extern const int kIntraMatrix[64];
// The intra matrix in zigzag order: element i is kIntraMatrix[kZigzag[i]].
extern const std::int32_t kZigzagMatrix[64];

// The reference, always built.
extern const Table kPortableTable;
// Each is null when this build does not carry the level.
const Table* Sse2Table();
// Only the routines that gain from 32-byte vectors; the others are null and
// taken from the SSE2 table.
const Table* Avx2Kernels();

}  // namespace reelcast::dsp
