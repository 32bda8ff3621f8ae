// Inverse 8 x 8 DCT in fixed point: a factorization with 13 fraction bits
// (8192 is 1.0) whose constants are all multiples of 64. Rows first, shifted
// by 12 (one bit of extra precision is kept between the passes), then
// columns, shifted by 17 and rounded to nearest. Every pass result is stored
// as 16 bits, all arithmetic in between is signed 32-bit and the shifts are
// arithmetic.
//
// The odd half is evaluated directly as four dot products. Which coefficients
// are used depends on which odd inputs are nonzero: with three or four of
// them, the coefficients the factorization yields; with only one or two, a
// separately rounded set. For any 16-bit input no intermediate leaves
// 32 bits: the largest |E_r| + |O_r| coefficient sum is 62208, and
// 62208 * 32768 < 2^31.
#include "bitstream/idct.h"

#include <cstdint>

namespace reelcast {

namespace {

// Odd-part coefficients K[input][r] for the inputs d1, d3, d5, d7 and the
// outputs r = 0..3. Used only as template arguments, so each becomes a set
// of immediate constants and the zero ones vanish.
struct OddCoefficients {
  std::int32_t d1[4];
  std::int32_t d3[4];
  std::int32_t d5[4];
  std::int32_t d7[4];
};

// Three or all four odd inputs nonzero.
constexpr OddCoefficients kOddFull{{11648, 9728, 6528, 2560},
                                   {9728, -2304, -11264, -6400},
                                   {6528, -11264, 2432, 9728},
                                   {2560, -6400, 9728, -11008}};
// Exactly one odd input nonzero.
constexpr OddCoefficients kOdd1{{11264, 9728, 6656, 2304}, {}, {}, {}};
constexpr OddCoefficients kOdd3{{}, {9728, -2304, -11264, -6656}, {}, {}};
constexpr OddCoefficients kOdd5{{}, {}, {6656, -11264, 2304, 9728}, {}};
constexpr OddCoefficients kOdd7{{}, {}, {}, {2304, -6656, 9728, -11264}};
// Exactly two odd inputs nonzero.
constexpr OddCoefficients kOdd13{{11520, 9728, 6656, 2048}, {9728, -2048, -10752, -6656}, {}, {}};
constexpr OddCoefficients kOdd15{{11776, 9728, 6656, 2560}, {}, {6656, -11264, 2496, 9728}, {}};
constexpr OddCoefficients kOdd17{{11520, 9728, 6528, 2304}, {}, {}, {2304, -6400, 9728, -11008}};
constexpr OddCoefficients kOdd35{{}, {9728, -2048, -11264, -6400}, {6528, -11264, 2048, 9728}, {}};
constexpr OddCoefficients kOdd37{{}, {9728, -2496, -11264, -6656}, {}, {2560, -6656, 9728, -11776}};
constexpr OddCoefficients kOdd57{{}, {}, {6528, -11264, 2368, 9728}, {2560, -6400, 9728, -11520}};

template <OddCoefficients K>
inline void OddPart(std::int32_t d1, std::int32_t d3, std::int32_t d5, std::int32_t d7, std::int32_t* o) {
  for (int r = 0; r < 4; ++r) o[r] = K.d1[r] * d1 + K.d3[r] * d3 + K.d5[r] * d5 + K.d7[r] * d7;
}

// One 1-D inverse of d[0], d[step], ..., d[7 step], in place, with the
// final right shift kShift.
constexpr int kRowShift = 12;
constexpr int kFinalShift = 17;

template <int kShift>
inline void Inverse1D(std::int16_t* d, int step) {
  const std::int32_t d0 = d[0 * step];
  const std::int32_t d1 = d[1 * step];
  const std::int32_t d2 = d[2 * step];
  const std::int32_t d3 = d[3 * step];
  const std::int32_t d4 = d[4 * step];
  const std::int32_t d5 = d[5 * step];
  const std::int32_t d6 = d[6 * step];
  const std::int32_t d7 = d[7 * step];

  // Even part.
  const std::int32_t a = 8192 * (d0 + d4);
  const std::int32_t b = 8192 * (d0 - d4);
  const std::int32_t z = 4608 * (d2 + d6);
  const std::int32_t t2 = z - 15360 * d6;
  const std::int32_t t3 = z + 6144 * d2;
  const std::int32_t e[4] = {a + t3, b + t2, b - t2, a - t3};

  // Odd part, by the pattern of nonzero odd inputs.
  const int pattern = (d1 != 0 ? 1 : 0) | (d3 != 0 ? 2 : 0) | (d5 != 0 ? 4 : 0) | (d7 != 0 ? 8 : 0);
  std::int32_t o[4] = {0, 0, 0, 0};
  switch (pattern) {
    case 0x0:
      break;
    case 0x1:
      OddPart<kOdd1>(d1, d3, d5, d7, o);
      break;
    case 0x2:
      OddPart<kOdd3>(d1, d3, d5, d7, o);
      break;
    case 0x4:
      OddPart<kOdd5>(d1, d3, d5, d7, o);
      break;
    case 0x8:
      OddPart<kOdd7>(d1, d3, d5, d7, o);
      break;
    case 0x3:
      OddPart<kOdd13>(d1, d3, d5, d7, o);
      break;
    case 0x5:
      OddPart<kOdd15>(d1, d3, d5, d7, o);
      break;
    case 0x9:
      OddPart<kOdd17>(d1, d3, d5, d7, o);
      break;
    case 0x6:
      OddPart<kOdd35>(d1, d3, d5, d7, o);
      break;
    case 0xA:
      OddPart<kOdd37>(d1, d3, d5, d7, o);
      break;
    case 0xC:
      OddPart<kOdd57>(d1, d3, d5, d7, o);
      break;
    default:
      OddPart<kOddFull>(d1, d3, d5, d7, o);
      break;
  }

  // The final pass rounds to nearest: a plain floor there would leave every
  // reconstructed sample half a level below what a decoder's exact inverse
  // gives, and with decoded references that offset would build up from one
  // predicted picture to the next.
  constexpr std::int32_t kRound = kShift == kFinalShift ? std::int32_t{1} << (kFinalShift - 1) : 0;
  for (int r = 0; r < 4; ++r) {
    d[r * step] = static_cast<std::int16_t>((e[r] + o[r] + kRound) >> kShift);
    d[(7 - r) * step] = static_cast<std::int16_t>((e[r] - o[r] + kRound) >> kShift);
  }
}

}  // namespace

void InverseDct(Block* block) {
  // Rows. A row with only its DC set is flat: (8192 d0) >> 12 = 2 d0.
  for (int y = 0; y < 8; ++y) {
    std::int16_t* row = (*block)[y];
    if ((row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7]) == 0) {
      if (row[0] != 0) {
        const std::int16_t flat = static_cast<std::int16_t>(2 * row[0]);
        for (int x = 0; x < 8; ++x) row[x] = flat;
      }
      continue;
    }
    Inverse1D<kRowShift>(row, 1);
  }
  // Columns, without a shortcut.
  for (int x = 0; x < 8; ++x) Inverse1D<kFinalShift>(&(*block)[0][x], 8);
}

}  // namespace reelcast
