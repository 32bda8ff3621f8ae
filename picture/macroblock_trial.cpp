/*
 * Prices the ways to code a macroblock in squared error and bits, writing nothing to the stream. A
 * caller copies the source samples, then passes them with a prediction to TryInter, or alone to
 * the intra trial, and compares the costs. The trials take the state as const, so candidates can
 * be tried in turn. FinishInter then runs on the chosen inter trial and leaves its final levels in
 * s.zig for the writer.
 */
#include "picture/macroblock_trial.h"

#include <array>
#include <limits>

#include "bitstream/coefficients.h"
#include "bitstream/fdct.h"
#include "picture/coefficient_decisions.h"
#include "picture/i_picture.h"

namespace reelcast {

namespace {

// Plane kinds of ComputeBMotionBlock.
constexpr int kKindY = 0;
// These two run against the block order, where Cb is block 4 and Cr block 5.
constexpr int kKindCr = 2;
constexpr int kKindCb = 3;

}  // namespace

void CopySourceSamples(PictureRecord* picture, int by, int bx, MacroblockSamples* out) {
  const std::array<Block*, 6> blocks = MacroblockBlocks(picture, by, bx);
  for (int i = 0; i < 6; ++i) out->block[i] = *blocks[i];
}

void PredictForward(const dsp::Table& dsp, const PictureRecord& ref, int by, int bx, MotionVector v,
                    MacroblockSamples* out) {
  for (int i = 0; i < 4; ++i) {
    ComputeMotionBlock(dsp, *ref.refY, by + i / 2, bx + i % 2, v.y, v.x, &out->block[i]);
  }
  const int cy = by / 2;
  const int cx = bx / 2;
  // The division truncates, so -3 becomes -1; the P coder's Reconstruct halves alike, which keeps
  // the trial's prediction in step with the one coded.
  ComputeMotionBlock(dsp, *ref.refCb, cy, cx, v.y / 2, v.x / 2, &out->block[4]);
  ComputeMotionBlock(dsp, *ref.refCr, cy, cx, v.y / 2, v.x / 2, &out->block[5]);
}

void PredictB(const dsp::Table& dsp, const BReferences& refs, int by, int bx,
              const BPrediction& prediction, MacroblockSamples* out) {
  for (int i = 0; i < 4; ++i) {
    ComputeBMotionBlock(dsp, refs, by + i / 2, bx + i % 2, prediction, &out->block[i], kKindY);
  }
  const BPrediction chroma = ChromaPrediction(prediction);
  ComputeBMotionBlock(dsp, refs, by / 2, bx / 2, chroma, &out->block[4], kKindCb);
  ComputeBMotionBlock(dsp, refs, by / 2, bx / 2, chroma, &out->block[5], kKindCr);
}

std::int64_t PredictionError(const dsp::Table& dsp, const MacroblockSamples& source,
                             const MacroblockSamples& prediction) {
  std::int64_t sum = 0;
  for (int i = 0; i < 6; ++i) sum += dsp.squaredError8x8(source.block[i].data(), prediction.block[i].data());
  return sum;
}

// A trial's levels of a block of coefficients: the quantizer's (the vector
// routines), with their squared error once decoded and their bits, and the
// block's own squared sum in *energy (the error of coding nothing). The
// search of the levels by rate runs once, on what is coded.
BlockRd TrialLevels(const PictureState& s, const Block& coefficients, bool intra,
                    std::int64_t* energy) {
  ZigBlock levels;
  std::int32_t error = 0;
  std::int32_t squares = 0;
  const int any = s.dsp.quantTrial(coefficients.data(), levels.v, s.qscale,
                                   intra ? s.intraMatrix : 0, &error, &squares);
  *energy = squares;
  BlockRd rd;
  rd.distortion = error;
  // With no level left the bits stay 0, which TryInter takes as not coded; an intra block still
  // pays for its end of block.
  if (!intra && any == 0) return rd;
  rd.bits = LevelBits(s.dsp, levels, intra);
  return rd;
}

void TryInter(const PictureState& s, const MacroblockSamples& source,
              const MacroblockSamples& prediction, InterTrial* trial) {
  trial->pattern = 0;
  trial->distortion = 0;
  trial->coefficientBits = 0;
  trial->uncodedDistortion = 0;
  for (int i = 0; i < 6; ++i) {
    trial->coefficients[i] = source.block[i];
    s.dsp.sub8x8(trial->coefficients[i].data(), prediction.block[i].data());
  }
  ForwardDcts(s.dsp, trial->coefficients, 6);
  for (int i = 0; i < 6; ++i) {
    const Block& difference = trial->coefficients[i];
    std::int64_t uncoded = 0;
    const BlockRd rd = TrialLevels(s, difference, false, &uncoded);
    trial->uncodedDistortion += uncoded;
    // A tie leaves the block out. With energy 900, error 300 and 20 bits, lambda 25 gives 300 +
    // 500 = 800 and the block is coded; lambda 30 gives 900 and it is not.
    if (rd.bits > 0 && CostOf(s, rd.distortion, rd.bits) < static_cast<double>(uncoded)) {
      trial->pattern |= kPatternBit[i];
      trial->distortion += rd.distortion;
      trial->coefficientBits += rd.bits;
    } else {
      trial->distortion += uncoded;
    }
  }
}

int FinishInter(PictureState& s, const InterTrial& trial, int pattern) {
  const CoefficientRule rule = WriterCoefficientRule();
  for (int i = 0; i < 6; ++i) {
    // Blocks left out keep whatever levels s.zig held before, so later steps must go by the
    // returned pattern.
    if ((pattern & kPatternBit[i]) == 0) continue;
    const BlockRd rd = DecideCoefficients(s.dsp, trial.coefficients[i], &s.zig[i], s.qscale, false,
                                          s.lambda, rule);
    // The search may drop a block's last level; the pattern can even reach 0, which WriteInter
    // handles as a skip or a bare vector.
    if (rd.bits == 0) pattern &= ~kPatternBit[i];
  }
  return pattern;
}

bool TryIntraBelow(const PictureState& s, const MacroblockSamples& source, double weight,
                   double bound, IntraTrial* trial) {
  trial->distortion = 0;
  trial->bits = 0;
  // The predictors move on a copy, since s.dc must be unchanged when the macroblock is really
  // written.
  DcPredictors dc = s.dc;
  MacroblockSamples transformed = source;
  // Two blocks at a time, as the transform takes them.
  for (int i = 0; i < 6; i += 2) {
    s.dsp.fdct2(transformed.block[i].data(), transformed.block[i + 1].data());
    for (int j = i; j < i + 2; ++j) {
      const Block& coefficients = transformed.block[j];
      std::int64_t energy = 0;
      const BlockRd rd = TrialLevels(s, coefficients, true, &energy);
      int* predictor = j < 4 ? &dc.lum : j == 4 ? &dc.cb : &dc.cr;
      // The DC level, rounded to nearest as every rule has it.
      const int dcCoefficient = coefficients.data()[0];
      // Halves round away from zero on both sides: 20 gives 24 / 8 = 3 and -20 gives -3.
      const int level = dcCoefficient >= 0 ? (dcCoefficient + 4) / 8 : -((4 - dcCoefficient) / 8);
      trial->bits += rd.bits + IntraDcBits(level, *predictor, j < 4);
      *predictor = level;
      trial->distortion += rd.distortion;
    }
    // The blocks still to come and the header only add to the cost, and
    // floating-point sums and products are monotonic.
    if (i + 2 < 6 && weight * CostOf(s, trial->distortion, trial->bits) >= bound) return false;
  }
  // No check follows the last pair, so true does not promise a cost below bound: the caller
  // compares again with the header's bits added.
  return true;
}

void TryIntra(const PictureState& s, const MacroblockSamples& source, IntraTrial* trial) {
  // An infinite bound is never reached, so all six blocks are summed and the result needs no look.
  TryIntraBelow(s, source, 1.0, std::numeric_limits<double>::infinity(), trial);
}

}  // namespace reelcast
