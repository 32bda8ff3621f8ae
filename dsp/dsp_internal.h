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

// The portable colour conversions, for the tails of the vector loops.
void PortableRgbToYcc(const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b, int n,
                      std::uint8_t* y, std::uint8_t* cbQuarter, std::uint8_t* crQuarter);
void PortableRgb24ToYcc(const std::uint8_t* rgb, int n, std::uint8_t* y, std::uint8_t* cbQuarter,
                        std::uint8_t* crQuarter);

// The reference, always built.
extern const Table kPortableTable;
// Each is null when this build does not carry the level.
const Table* Sse2Table();
// Only the routines that gain from 32-byte vectors; the others are null and
// taken from the SSE2 table.
const Table* Avx2Kernels();

}  // namespace reelcast::dsp
