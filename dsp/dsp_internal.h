// What the levels' units give the table builder in dsp.cpp (and the tests
// of the tables). Declarations only (see dsp.h).
#pragma once

#include <cstdint>
#include <type_traits>

#include "dsp/dsp.h"

namespace reelcast::dsp {

// The intra matrix in zigzag order: element i is kIntraMatrix[kZigzag[i]].
extern const std::int32_t kZigzagMatrix[64];
// The intra matrix in zigzag order that an intra argument names (as
// IntraMatrixOf). The writer's, flat, is its own zigzag order.
inline const std::int32_t* ZigzagMatrixOf(int intra) {
  static_assert(std::is_same_v<int, std::int32_t>);
  return intra == kWriterIntra ? kWriterIntraMatrix.data() : kZigzagMatrix;
}

// The portable colour conversions, for the tails of the vector loops: the
// truncating one (kRounded false: y and chroma quarters) and the rounded
// one (y, cb and cr).
template <bool kRounded>
void PortableRuns(const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b, int n,
                  std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr);
template <bool kRounded>
void PortableInterleaved(const std::uint8_t* rgb, int n, std::uint8_t* y, std::uint8_t* cb,
                         std::uint8_t* cr);

// A level's fill function writes the level's own routines over the entries
// of *table, which holds the table of the level below (for the portable
// level, a table of nulls), and leaves every other entry, level and name as
// they are. It returns false, with *table untouched, when this build does
// not carry the level. A level's unit may be built for its instruction set,
// so its fill function runs only on a processor that has the level.
using FillFn = bool (*)(Table* table);
bool FillPortable(Table* table);  // every entry; always true
bool FillSse2(Table* table);
bool FillAvx2(Table* table);

// The fill function of a level.
FillFn FillFunction(Level level);

}  // namespace reelcast::dsp
