// Quantization into zigzag order, dequantization, and run-level coding of
// the coefficients of a block.
#pragma once

#include "bitstream/bitio.h"
#include "core/types.h"
#include "dsp/dsp.h"

namespace reelcast {

// Quantizes a block of coefficients into zigzag order with qscale 1..31;
// true when any level is nonzero. intra as the dsp routines' (0 non-intra,
// 1 under the default intra matrix, dsp::kWriterIntra under the writer's).
bool Quantize(const dsp::Table& dsp, const Block* in, ZigBlock* out, int qscale, int intra);
// Dequantizes zigzag-ordered levels into a block in natural order.
void Dequantize(const dsp::Table& dsp, const ZigBlock* in, Block* out, int qscale, int intra);
// The run-level codes of an intra block's AC levels and its end of block.
void WriteIntraCoefficients(const dsp::Table& dsp, const ZigBlock* in, BitBuffer* out);
// The run-level codes of a non-intra block (at least one level nonzero) and
// its end of block.
void WriteCoefficients(const dsp::Table& dsp, const ZigBlock* in, BitBuffer* out);
// The bits those two write for the same levels, counted from the same
// codes: an intra block's AC levels and end of block; a non-intra block's
// levels and end of block (0 when every level is zero: the block is not
// coded).
int IntraCoefficientBits(const dsp::Table& dsp, const ZigBlock* in);
int CoefficientBits(const dsp::Table& dsp, const ZigBlock* in);

// The bits of one run-level code as the writers above write it, sign and
// escape included: run 0..63 zeros before a level of magnitude 1..255.
// firstOfNonIntra: the first code of a non-intra block, where +-1 after no
// zeros takes its shorter code.
int RunLevelBits(int run, int magnitude, bool firstOfNonIntra);
// The bits of the end of block code.
inline constexpr int kEndOfBlockBits = 2;

}  // namespace reelcast
