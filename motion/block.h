// Pixel arithmetic of motion estimation: matching errors, predictions,
// difference transforms and reconstruction.
#pragma once

#include <cstdint>

#include "bitstream/types.h"
#include "dsp/dsp.h"
#include "stream/coding.h"
#include "stream/frame.h"

namespace reelcast {

// A 16 x 16 luminance block in row-major order: a macroblock's source
// luminance or a luminance prediction.
struct alignas(32) LumBlock {
  std::int32_t v[16][16];
  std::int32_t* operator[](int row) { return v[row]; }
  const std::int32_t* operator[](int row) const { return v[row]; }
};

inline constexpr std::int32_t kNoBound = 2147483647;

std::int32_t LumMotionError(const dsp::Table& dsp, const LumBlock& current, const Frame& ref, int by, int bx, int my, int mx,
                            std::int32_t best);
std::int32_t LumAddMotionError(const dsp::Table& dsp, const LumBlock& current, const LumBlock& fixed, const Frame& ref,
                               int by, int bx, int my, int mx, std::int32_t best);
std::int32_t LumBlockMAD(const dsp::Table& dsp, const LumBlock& first, const LumBlock& second, std::int32_t best);

void ComputeMotionLumBlock(const dsp::Table& dsp, const Frame& ref, int by, int bx, int my, int mx, LumBlock* out);
void ComputeMotionBlock(const dsp::Table& dsp, const Plane& plane, int by, int bx, int my, int mx, Block* out);
void ComputeBMotionLumBlock(const dsp::Table& dsp, const Frame& past, const Frame& future, int by, int bx, int mode,
                            int fmy, int fmx, int bmy, int bmx, LumBlock* out);
// kind 0: refY, 2: refCr, 3: refCb
void ComputeBMotionBlock(const dsp::Table& dsp, const Frame& past, const Frame& future, int by, int bx, int mode,
                         int fmy, int fmx, int bmy, int bmx, Block* out, int kind);

void ComputeDiffDCTBlock(const dsp::Table& dsp, Block* current, const Block& prediction);
void ComputeDiffDCTs(const dsp::Table& dsp, Frame* current, const Frame& ref, int by, int bx, int my, int mx, int pattern);
void AddMotionBlock(const dsp::Table& dsp, Block* residual, const Plane& plane, int by, int bx, int my, int mx);
void BlockToData(const dsp::Table& dsp, Plane* plane, const Block& block, int by, int bx);
void BlockifyFrame(const Coding& c, Frame* frame);
// The source blocks of the row of macroblocks whose top block row is by
// (even) into the transform blocks, as BlockifyFrame does for that row.
void BlockifyRow(const Coding& c, Frame* frame, int by);

// The macroblock's source luminance at (by, bx), widened to 32 bits.
void CopyLumBlock(const dsp::Table& dsp, const Plane& plane, int by, int bx, LumBlock* out);

}  // namespace reelcast
