// Forward 8 x 8 DCT in fixed point. Each 1-D pass is the orthonormal 8-point
// DCT rounded to the nearest integer (halves upward); the block is
// transformed row by row into a transposed scratch block, and the scratch
// rows are transformed back into the columns of the block, so that the
// block ends up holding F(v,u) at [v][u] with DC equal to 8 times the mean.
//
// All arithmetic is signed 32-bit and every right shift is arithmetic. The
// callers pass samples or differences in -255..255, for which no sum or
// product leaves 32 bits; each pass result is stored as 16 bits.
#include "bitstream/mfwddct.h"

#include <cstdint>

namespace reelcast {

namespace {

constexpr std::int32_t kC4 = 46341;  // 2^16 cos(pi/4)
constexpr std::int32_t kC2 = 60547;  // 2^16 cos(pi/8)
constexpr std::int32_t kS2 = 25080;  // 2^16 sin(pi/8)
constexpr std::int32_t kC1 = 16069;  // 2^14 cos(pi/16)
constexpr std::int32_t kS1 = 3196;   // 2^14 sin(pi/16)
constexpr std::int32_t kC3 = 13623;  // 2^14 cos(3 pi/16)
constexpr std::int32_t kS3 = 9102;   // 2^14 sin(3 pi/16)

// One 1-D transform of x[0..7]; result k goes to out[8 k], i.e. down a
// column of an 8 x 8 block.
inline void Forward1D(const std::int16_t* x, std::int16_t* out) {
  const std::int32_t s07 = x[0] + x[7];
  const std::int32_t s16 = x[1] + x[6];
  const std::int32_t s25 = x[2] + x[5];
  const std::int32_t s34 = x[3] + x[4];
  const std::int32_t d07 = x[0] - x[7];
  const std::int32_t d16 = x[1] - x[6];
  const std::int32_t d25 = x[2] - x[5];
  const std::int32_t d34 = x[3] - x[4];

  // Even half.
  const std::int32_t x0 = ((s07 + s34 + s16 + s25) * kC4 + 65536) >> 17;
  const std::int32_t x4 = ((s07 + s34 - s16 - s25) * kC4 + 65536) >> 17;
  const std::int32_t a = s07 - s34;
  const std::int32_t b = s16 - s25;
  const std::int32_t x2 = (a * kC2 + b * kS2 + 65536) >> 17;
  const std::int32_t x6 = (a * kS2 - b * kC2 + 65536) >> 17;

  // Odd half: the two middle differences are rotated by pi/4 first, the two
  // outer ones scaled by 4 to the same 2^14 fraction.
  const std::int32_t r1 = ((d16 - d25) * kC4 + 8192) >> 14;
  const std::int32_t r2 = ((d16 + d25) * kC4 + 8192) >> 14;
  const std::int32_t q3 = 4 * d34;
  const std::int32_t q0 = 4 * d07;
  const std::int32_t x1 = ((q0 + r2) * kC1 + (q3 + r1) * kS1 + 65536) >> 17;
  const std::int32_t x7 = ((q0 + r2) * kS1 - (q3 + r1) * kC1 + 65536) >> 17;
  const std::int32_t x5 = ((q3 - r1) * kC3 + (q0 - r2) * kS3 + 65536) >> 17;
  const std::int32_t x3 = ((q0 - r2) * kC3 - (q3 - r1) * kS3 + 65536) >> 17;

  out[0 * 8] = static_cast<std::int16_t>(x0);
  out[1 * 8] = static_cast<std::int16_t>(x1);
  out[2 * 8] = static_cast<std::int16_t>(x2);
  out[3 * 8] = static_cast<std::int16_t>(x3);
  out[4 * 8] = static_cast<std::int16_t>(x4);
  out[5 * 8] = static_cast<std::int16_t>(x5);
  out[6 * 8] = static_cast<std::int16_t>(x6);
  out[7 * 8] = static_cast<std::int16_t>(x7);
}

}  // namespace

void mp_fwd_dct_block(Block* block) {
  Block scratch;
  // Rows of the block into columns of the scratch block...
  for (int y = 0; y < 8; ++y) Forward1D((*block)[y], &scratch[0][y]);
  // ...and rows of the scratch block back into columns of the block.
  for (int k = 0; k < 8; ++k) Forward1D(scratch[k], &(*block)[0][k]);
}

}  // namespace reelcast
