// What every picture of one encode is coded with: the configuration, the
// coded size, the slice length and the vector routines. Made once per
// encode and only read from then on, by as many picture jobs at a time as
// there are.
#pragma once

#include <functional>

#include "dsp/dsp.h"
#include "core/config.h"

namespace reelcast {

struct Coding {
  Config config;
  int width = 0;           // coded width in pixels, a multiple of 16
  int height = 0;          // coded height in pixels, a multiple of 16
  // The frame size the stream describes (its sequence header's): the
  // coded size when frames are cropped, the frames' own size when they
  // keep it (config.keepSize).
  int frameWidth = 0;
  int frameHeight = 0;
  int blocksPerSlice = 1;  // macroblocks per slice
  const dsp::Table* dsp = &dsp::Default();
  // Tests only: called, on any thread, before each group of a record's
  // planes or blocks is allocated; a throw of std::bad_alloc refuses that
  // allocation. Null in every encode of the product.
  const std::function<void()>* allocationCheck = nullptr;

  const dsp::Table& Dsp() const { return *dsp; }
  // True for the last macroblock of the picture (by, bx in block units).
  bool IsLastMacroblock(int by, int bx) const { return by >= height / 8 - 2 && bx >= width / 8 - 2; }
};

// The coded size of a frame size: cropped to multiples of 16.
constexpr int CodedSide(int side) { return side & ~15; }
// The coded size of a frame size that is kept: the next multiple of 16.
constexpr int PaddedSide(int side) { return (side + 15) & ~15; }

// A coding for frames of frameWidth x frameHeight pixels (cropped to the
// coded size, or padded to it under config.keepSize) with the vector
// routines of table.
Coding MakeCoding(const Config& config, int frameWidth, int frameHeight,
                  const dsp::Table& table = dsp::Default());

}  // namespace reelcast
