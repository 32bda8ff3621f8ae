// Pixel arithmetic of motion estimation: matching errors, predictions,
// difference transforms and reconstruction.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "dsp/dsp.h"
#include "core/coding.h"
#include "core/picture_record.h"

namespace reelcast {

// A 16 x 16 luminance block in row-major order: a macroblock's source
// luminance or a luminance prediction.
struct alignas(32) LumBlock {
  std::int32_t v[16][16];
  std::int32_t* operator[](int row) { return v[row]; }
  const std::int32_t* operator[](int row) const { return v[row]; }
};

inline constexpr std::int32_t kNoBound = 2147483647;

// A motion vector in half-pixel units: y down, x right.
struct MotionVector {
  int y = 0;
  int x = 0;
};

// The prediction of a B macroblock: its mode (0 forward, 1 backward, 2
// interpolated) and the vectors into the past and the future picture; a
// mode reads only the vectors it uses.
struct BPrediction {
  int mode = 0;
  MotionVector forward;
  MotionVector backward;
};

// The references of a B picture: the past and the future picture.
struct BReferences {
  const PictureRecord& past;
  const PictureRecord& future;
};

// The same prediction for the chrominance blocks: each component halved,
// truncating toward zero.
inline BPrediction ChromaPrediction(const BPrediction& p) {
  return {p.mode, {p.forward.y / 2, p.forward.x / 2}, {p.backward.y / 2, p.backward.x / 2}};
}

std::int32_t LumMotionError(const dsp::Table& dsp, const LumBlock& current, const PictureRecord& ref, int by, int bx, int my, int mx,
                            std::int32_t best);
// The error of the mean of fixed and the prediction by v against current.
std::int32_t LumAddMotionError(const dsp::Table& dsp, const LumBlock& current, const LumBlock& fixed, const PictureRecord& ref,
                               int by, int bx, MotionVector v, std::int32_t best);
std::int32_t LumBlockMAD(const dsp::Table& dsp, const LumBlock& first, const LumBlock& second, std::int32_t best);

void ComputeMotionLumBlock(const dsp::Table& dsp, const PictureRecord& ref, int by, int bx, int my, int mx, LumBlock* out);
void ComputeMotionBlock(const dsp::Table& dsp, const Plane& plane, int by, int bx, int my, int mx, Block* out);
void ComputeBMotionLumBlock(const dsp::Table& dsp, const BReferences& refs, int by, int bx,
                            const BPrediction& prediction, LumBlock* out);
// kind 0: refY, 2: refCr, 3: refCb; prediction's vectors are in the units
// of that plane (ChromaPrediction for the chrominance).
void ComputeBMotionBlock(const dsp::Table& dsp, const BReferences& refs, int by, int bx,
                         const BPrediction& prediction, Block* out, int kind);

void ComputeDiffDCTBlock(const dsp::Table& dsp, Block* current, const Block& prediction);
void ComputeDiffDCTs(const dsp::Table& dsp, PictureRecord* current, const PictureRecord& ref, int by, int bx, int my, int mx, int pattern);
void AddMotionBlock(const dsp::Table& dsp, Block* residual, const Plane& plane, int by, int bx, int my, int mx);
void BlockToData(const dsp::Table& dsp, Plane* plane, const Block& block, int by, int bx);
// The source blocks of the row of macroblocks whose top block row is by
// (even) into the transform blocks.
void BlockifyRow(const Coding& c, PictureRecord* frame, int by);

// The macroblock's source luminance at (by, bx), widened to 32 bits.
void CopyLumBlock(const dsp::Table& dsp, const Plane& plane, int by, int bx, LumBlock* out);

}  // namespace reelcast
