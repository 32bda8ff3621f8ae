// What one way of coding a macroblock would cost, tried before anything is
// written: the writer's own coding weighs each candidate's squared error
// (source against reconstruction) plus lambda times its real bits, and
// codes the cheapest. The trials work on copies of the macroblock's source
// blocks, so any number of them leave the picture as it was.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "motion/block.h"
#include "picture/row_driver.h"

namespace reelcast {

// The six blocks of one macroblock in coding order: four luminance, Cb, Cr.
struct MacroblockSamples {
  Block block[6];
};

// The macroblock's source samples at (by, bx), as BlockifyRow left them in
// the picture's transform blocks.
void CopySourceSamples(PictureRecord* picture, int by, int bx, MacroblockSamples* out);

// The prediction of the macroblock at (by, bx) by vector v into ref (the
// chrominance vector halved toward zero), and by a B prediction.
void PredictForward(const dsp::Table& dsp, const PictureRecord& ref, int by, int bx, MotionVector v,
                    MacroblockSamples* out);
void PredictB(const dsp::Table& dsp, const BReferences& refs, int by, int bx,
              const BPrediction& prediction, MacroblockSamples* out);

// The squared error of prediction against source over the six blocks.
std::int64_t PredictionError(const dsp::Table& dsp, const MacroblockSamples& source,
                             const MacroblockSamples& prediction);

// A non-intra trial: the transform of each block's difference, the
// coded-block pattern, and the squared error and coefficient bits of that
// choice, with what pattern 0 would leave (the prediction's own error).
// The trial's levels are the quantizer's with its rounding offsets; the
// search of the levels by rate runs once, on the choice that is coded
// (FinishInter).
struct InterTrial {
  int pattern = 0;
  std::int64_t distortion = 0;
  int coefficientBits = 0;
  std::int64_t uncodedDistortion = 0;
  Block coefficients[6];
};

// Transforms source minus prediction and decides whether each block is
// coded (its error and bits against its energy left uncoded), at s's scale
// and lambda.
void TryInter(const PictureState& s, const MacroblockSamples& source,
              const MacroblockSamples& prediction, InterTrial* trial);

// The levels of the blocks of pattern of trial chosen by rate into s.zig;
// returns pattern without the blocks left with no level.
int FinishInter(PictureState& s, const InterTrial& trial, int pattern);

// An intra trial's squared error and bits (DC differences against s.dc,
// run-level codes), the header's not included.
struct IntraTrial {
  std::int64_t distortion = 0;
  int bits = 0;
};
void TryIntra(const PictureState& s, const MacroblockSamples& source, IntraTrial* trial);

// TryIntra stopped, returning false, once weight times the cost of the
// blocks tried so far reaches bound: the whole macroblock's, its header's
// bits included, could then only cost more.
bool TryIntraBelow(const PictureState& s, const MacroblockSamples& source, double weight,
                   double bound, IntraTrial* trial);

// The cost of a choice of squared error distortion and bits under s.
inline double CostOf(const PictureState& s, std::int64_t distortion, int bits) {
  return RdCost(distortion, bits, s.lambda);
}

// The fewest bits any coded P or B macroblock takes (address increment,
// type, and a vector or a pattern): a skip whose error is below lambda
// times these is the cheapest choice there is.
inline constexpr int kFewestCodedMacroblockBits = 6;
// The fewest bits an intra macroblock takes: its address increment and
// type, and per block a DC size and an end of block.
inline constexpr int kFewestIntraMacroblockBits = 1 + 5 + 6 * 4;

}  // namespace reelcast
