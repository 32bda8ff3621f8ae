// The writer's own motion search. A handful of likely vectors (zero, the
// vectors of the macroblocks to the left, above and above right and their
// median, and the vector this one is coded against) is scored; the best few
// are refined by a small diamond at whole pixels and then by their eight
// half-pixel neighbours. Every candidate costs its error plus λ times the
// bits its vector takes, counted as the stream codes it: the difference to
// the vector before it in the slice, with the picture's f code.
//
// The neighbours come from the picture's own vectors, filled by its coder
// in coding order: a picture is coded by one thread, row after row, so the
// vectors read are the same for every thread count.
#pragma once

#include <cstdint>
#include <vector>

#include "motion/b_search.h"
#include "motion/block.h"
#include "motion/p_search.h"

namespace reelcast {

// Directions of prediction: into the past and into the future picture.
inline constexpr int kForwardDirection = 0;
inline constexpr int kBackwardDirection = 1;

// The bits of a vector's codes against its differential predictor, both
// components, residuals included, at one f code. Made once per picture; a
// lookup per component after that.
class VectorBits {
 public:
  explicit VectorBits(int fCode);
  // The bits of one component v coded against predictor p, both inside the
  // f code's range, -16·f to 16·f - 1 (as every vector coded is).
  int Component(int v, int p) const { return bits_[static_cast<std::size_t>(v - p + 32 * f_)]; }
  int Bits(MotionVector v, MotionVector predictor) const {
    return Component(v.x, predictor.x) + Component(v.y, predictor.y);
  }

 private:
  int f_;
  std::vector<std::uint8_t> bits_;  // by difference + 32·f, -32·f + 1 to 32·f - 1
};

// λ of the motion costs: error units (sums of absolute differences) per
// bit, in sixteenths, from the λ of squared errors per bit of the picture's
// decisions: kMotionLambdaFactor times its square root (an absolute error
// scales as the root of a squared one). The factor is measured: of 0, 1/4,
// 1/2, 1, 2 and 4, 1/2 gave the fewest bits at equal PSNR over the five
// contents of bench/quality.py at 1280x720 (1 against 1/2: 1 to 3 % more
// on four of them, 0.2 % fewer on the plot).
inline constexpr double kMotionLambdaFactor = 0.5;
int MotionLambda16(double rdLambda);

// The vectors a picture's macroblocks were coded with, per direction; a
// macroblock not coded yet, intra, or not using a direction has none.
class MotionField {
 public:
  MotionField(int mbRows, int mbColumns);
  void Set(int mbRow, int mbColumn, int direction, MotionVector v);
  // Intra, or before a new decision: no vector in either direction.
  void Clear(int mbRow, int mbColumn);
  // The vector of (mbRow, mbColumn) in direction, when the macroblock lies
  // inside the picture and has one.
  bool Get(int mbRow, int mbColumn, int direction, MotionVector* v) const;

 private:
  struct Entry {
    MotionVector v[2];
    bool has[2] = {false, false};
  };
  int rows_;
  int columns_;
  std::vector<Entry> entries_;
};

// What a picture coder keeps for its predictive searches: the vectors of
// its macroblocks so far (none kept when unused), the bits of a vector at
// its f code and λ16 from the picture's λ.
struct PredictiveSearchState {
  PredictiveSearchState(const Coding& coding, bool used, double rdLambda)
      : field(used ? coding.height / 16 : 0, coding.width / 16),
        bits(coding.config.fCode),
        lambda16(MotionLambda16(rdLambda)) {}
  MotionField field;
  const VectorBits bits;
  const int lambda16;
};

// One scored vector: its error (sum of absolute differences of the
// luminance), the bits of its codes and cost16 = 16·error + λ16·bits.
struct MotionCandidate {
  MotionVector v;
  std::int32_t error = kNoBound;
  int bits = 0;
  std::int32_t cost16 = kNoBound;
};

// The best distinct vectors found, cheapest first.
struct SearchResult {
  static constexpr int kKept = 2;
  MotionCandidate best[kKept];
  int count = 0;
};

// What the predictive search of one direction is given: the picture's
// vectors so far, the direction, the differential predictor the vector
// will be coded against, the bit counts and λ16 (MotionLambda16).
struct PredictiveContext {
  const MotionField& field;
  int direction;
  MotionVector differential;
  const VectorBits& bits;
  int lambda16;
};

// The vectors the search may return at block: inside the window, within
// the range and inside the f code's range.
struct VectorBounds {
  int lowV, highV, lowH, highH;  // inclusive
  bool Contains(MotionVector v) const { return v.y >= lowV && v.y <= highV && v.x >= lowH && v.x <= highH; }
  MotionVector Clamp(MotionVector v) const;
};
VectorBounds ComputeVectorBounds(const SearchBlock& block);

// The search of block's macroblock into ref. Never empty: the zero vector
// is always a candidate.
SearchResult PredictiveSearch(const SearchBlock& block, const PictureRecord& ref, const PredictiveContext& context);

// An interpolated pair and its cost: the error of the mean of the two
// predictions, the bits of both vectors.
struct InterpolatedCandidate {
  MotionVector forward;
  MotionVector backward;
  std::int32_t error = kNoBound;
  int bits = 0;
  std::int32_t cost16 = kNoBound;
};

// The pair of forward and backward (the one-way searches' best) refined in
// turn, each by a few whole-pixel diamond moves and then to the best of its
// eight half-pixel neighbours with the other held: the backward vector
// first, then the forward one, and again while that lowers the pair's
// cost. forwardPredictor and backwardPredictor are the differential
// predictors of the two directions.
InterpolatedCandidate RefineInterpolated(const SearchBlock& block, const BReferences& refs,
                                         MotionVector forward, MotionVector backward,
                                         MotionVector forwardPredictor, MotionVector backwardPredictor,
                                         const VectorBits& bits, int lambda16);

// What the searches of a B macroblock find: each direction's best vectors,
// the pair refined from the two cheapest, and other pairs scored as they
// stand (none repeating another): the two cheapest unrefined, zero and
// zero, and each direction's second with the other's cheapest. What the
// error of the luminance ranks poorly may still code best once the
// chrominance and the coefficients' bits count, so the coder tries a few.
struct BCandidates {
  SearchResult forward;
  SearchResult backward;
  InterpolatedCandidate interpolated;
  static constexpr int kMostOtherPairs = 4;
  InterpolatedCandidate otherPairs[kMostOtherPairs];
  int otherPairCount = 0;
  // The cheapest of the three predictions (mode kModeForward, kModeBackward
  // or kModeInterpolated of motion/b_search.h) by cost16; of equal costs
  // forward before backward before interpolated. Vectors a mode does not
  // use are those of its direction's cheapest all the same.
  BPrediction Cheapest() const;
};

// The forward and the backward predictive search of block (their
// differential predictors differential.forward and .backward), then the
// pair refined from their cheapest, and the other pairs scored.
BCandidates PredictiveBSearch(const SearchBlock& block, const BReferences& refs, const MotionField& field,
                              const BPrediction& differential, const VectorBits& bits, int lambda16);

}  // namespace reelcast
