// The levels of a block chosen by rate and distortion for the writer's own
// coding: a quantizer with rounding offsets, then a search over the
// run-level codes that lowers or drops the levels whose distortion saving
// is not worth lambda times their bits.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "dsp/dsp.h"

namespace reelcast {

// How the levels of a block are chosen.
struct CoefficientRule {
  // Rounding offsets in sixteenths of a quantizer step: the level is
  // floor(|c| / step + offset / 16), the offset of an intra block (its AC
  // levels) and of a non-intra one. An intra level l decodes to l steps, a
  // non-intra one to l + 1/2 steps, so 8 (intra) and 0 (non-intra) round
  // each coefficient to its nearest level; smaller offsets widen the zone
  // that quantizes to zero.
  int intraOffset = 8;
  int interOffset = 0;
  // Whether the levels are then searched by rate and distortion.
  bool byRate = false;
};

// The rule the writer's own coding uses.
CoefficientRule WriterCoefficientRule();

// A block's choice: the squared error of its 64 coefficients once decoded
// (the DCT is orthonormal, so this is the squared error of its samples up
// to the transforms' rounding), and the bits of its run-level codes and end
// of block (intra blocks: the AC levels only; their DC level is coded on
// its own). A non-intra block whose levels are all zero has 0 bits: it is
// not coded at all.
struct BlockRd {
  std::int64_t distortion = 0;
  int bits = 0;
};

// Chooses the levels (zigzag order) of a block of coefficients (natural
// order, each within -2048..2047) at qscale 1..31 by rule, with the vector
// routines of dsp; the search by rate weighs distortion + lambda * bits.
// The DC level of an intra block is the classic one, rounded to nearest.
// The levels reconstruct exactly as Dequantize decodes them. intraMatrix
// as the dsp routines' intra: 0 (false) a non-intra block, dsp::kDefaultIntra
// (true) or dsp::kWriterIntra an intra one under that matrix.
BlockRd DecideCoefficients(const dsp::Table& dsp, const Block& coefficients, ZigBlock* levels,
                           int qscale, int intraMatrix, double lambda, const CoefficientRule& rule);

// The bits of the run-level codes and end of block of levels (zigzag
// order; an intra block's from its first AC level), as the writer writes
// them: 0 for a non-intra block with no level, which is not coded.
int LevelBits(const dsp::Table& dsp, const ZigBlock& levels, bool intra);

// The squared error of a block left out: the energy of its coefficients.
std::int64_t ZeroBlockDistortion(const Block& coefficients);

// The coefficient a level decodes to at zigzag position i, as Dequantize
// gives it (intra as DecideCoefficients' intraMatrix).
int DecodedCoefficient(int level, int i, int qscale, int intra);

}  // namespace reelcast
