// Quantization into zigzag order, dequantization, and run-level coding of
// the coefficients of a block.
#pragma once

#include "bitstream/bitio.h"
#include "bitstream/types.h"

namespace reelcast {

extern const int ZAG[64];
extern const int qtable[64];

int Mpost_QuantZigBlock(const Block* in, ZigBlock* out, int qscale, int iblock);
void Mpost_UnQuantZigBlock(const ZigBlock* in, Block* out, int qscale, int iblock);
void Mpost_RLEHuffIBlock(const ZigBlock* in, BitBuffer* out);
void Mpost_RLEHuffPBlock(const ZigBlock* in, BitBuffer* out);

}  // namespace reelcast
