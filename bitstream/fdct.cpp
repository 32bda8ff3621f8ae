// Forward 8 x 8 DCT in fixed point. Each 1-D pass is the orthonormal 8-point
// DCT rounded to the nearest integer (halves upward); the block is
// transformed row by row into a transposed scratch block, and the scratch
// rows are transformed back into the columns of the block, so that the
// block ends up holding F(v,u) at [v][u] with DC equal to 8 times the mean.
//
// All arithmetic is signed 32-bit and every right shift is arithmetic. The
// callers pass samples or differences in -255..255, for which no sum or
// product leaves 32 bits; each pass result is stored as 16 bits.
#include "bitstream/fdct.h"


namespace reelcast {

// The arithmetic itself is the dsp routine's: the plain version in
// dsp/dsp_portable.cpp, vector versions beside it with the same results.
void ForwardDct(const dsp::Table& dsp, Block* block) { dsp.fdct(block->data()); }

void ForwardDcts(const dsp::Table& dsp, Block* blocks, int count) {
  int i = 0;
  for (; i + 2 <= count; i += 2) dsp.fdct2(blocks[i].data(), blocks[i + 1].data());
  if (i < count) dsp.fdct(blocks[i].data());
}

}  // namespace reelcast
