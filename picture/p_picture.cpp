#include "picture/p_picture.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "bitstream/idct.h"
#include "bitstream/headers.h"
#include "bitstream/coefficients.h"
#include "core/types.h"
#include "core/coding.h"
#include "motion/p_search.h"
#include "motion/predictive_search.h"
#include "picture/i_picture.h"
#include "picture/macroblock_trial.h"
#include "picture/row_driver.h"

namespace reelcast {

void ComputeHalfPixelData(const Coding& c, PictureRecord* picture) {
  AllocateHalfPlanes(c, picture);
  ComputeHalfPixelRows(c, picture, 0, c.height);
}

void ComputeHalfPixelRows(const Coding& c, PictureRecord* picture, int first, int end) {
  const Plane& ref = *picture->refY;
  const int height = c.height;
  const int width = c.width;
  const dsp::HalfRowFn halfRow = c.Dsp().halfRow;
  // Every row gives its halfH row; every row but the last also its halfV
  // and halfHV rows, with the row below.
  for (int y = first; y < end; ++y) {
    if (y < height - 1) {
      halfRow(ref[y], ref[y + 1], width, picture->halfH[y], picture->halfV[y], picture->halfHV[y]);
    } else {
      halfRow(ref[y], nullptr, width, picture->halfH[y], nullptr, nullptr);
    }
  }
}

bool ZeroMotionSufficient(const Coding& c, const LumBlock& current, const PictureRecord& past, int by, int bx,
                          std::int32_t* zeroError) {
  LumBlock colocated;
  CopyLumBlock(c.Dsp(), *past.refY, by, bx, &colocated);
  *zeroError = LumBlockMAD(c.Dsp(), current, colocated, kNoBound);
  return *zeroError <= 256;
}

bool ZeroMotionBetter(const Coding& c, const LumBlock& current, const PictureRecord& past, int by, int bx,
                      int my, int mx, std::int32_t zeroDiff) {
  const std::int32_t error = LumMotionError(c.Dsp(), current, past, by, bx, my, mx, kNoBound);
  if (zeroDiff >= 768) return 11 * error >= 10 * zeroDiff;
  return 2 * error >= zeroDiff;
}

bool IntraBetter(const LumBlock& current, const LumBlock& prediction) {
  std::int32_t sum = 0;
  std::int32_t squares = 0;
  std::int32_t errors = 0;
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 16; ++j) {
      const std::int32_t c = current[i][j];
      const std::int32_t d = c - prediction[i][j];
      sum += c;
      squares += c * c;
      errors += d * d;
    }
  }
  const std::int32_t mse = errors / 256;
  const std::int32_t mean = sum / 256;
  const std::int32_t variance = squares / 256 - mean * mean;
  return mse > 64 && mse >= variance;
}

bool DoIntraCode(const Coding& c, const LumBlock& current, const PictureRecord& past, int by, int bx, int my, int mx) {
  LumBlock prediction;
  ComputeMotionLumBlock(c.Dsp(), past, by, bx, my, mx, &prediction);
  return IntraBetter(current, prediction);
}

void ComputeMotionCode(const Coding& c, int v, int* predictor, int* code, int* residual) {
  const int f = 1 << (c.config.fCode - 1);
  int d = v - *predictor;
  // Wraps the difference into -16f to 16f - 1. With f = 1, going from -10 to 10 gives 20, which is
  // sent as -12. One wrap is enough as long as v and the predictor both lie in that range.
  if (d < -16 * f) {
    d += 32 * f;
  } else if (d > 16 * f - 1) {
    d -= 32 * f;
  }
  // The code carries the magnitude in steps of f, rounded up, and the residual the place within
  // the step. With f = 2, a difference of 5 gives code 3, residual 0, and 6 gives code 3, residual
  // 1; -5 and -6 give -3 with the same residuals.
  if (d >= 0) {
    *code = (d + f - 1) / f;
    *residual = d + f - *code * f - 1;
  } else {
    *code = -((-d + f - 1) / f);
    *residual = f + *code * f - d - 1;
  }
  *predictor = v;
}

namespace {

// The search's vectors a P macroblock tries beside the zero vector.
constexpr int kSearchVectorsTried = 2;
// How much an intra macroblock's trial cost counts against the inter
// choices': an intra macroblock leaves none of its reference's error to
// the pictures predicted from this one. Measured on bench/quality.py
// --quick (luma BD-rate against ffmpeg at the same scales): 0.9 takes 1.6
// % fewer bits on testsrc2, 1.2 % on noise, 0.5 % on the life game, 0.2 %
// on the plot, as many on the photo pan; 0.85 and 0.95 less in all.
constexpr double kIntraCostWeight = 0.9;
// How much a skip's carried error (the part of its squared error that the
// best other vector removes) counts on top of the error itself, in the P
// picture predicted from the I picture; and how much that weight grows
// with each P picture further down the group's chain.
constexpr double kCarriedSkipWeight = 1.25;
constexpr double kCarriedSkipWeightStep = 0.3;

// The weight of a skip's carried error in a P picture chainPosition
// references from its group's I picture. A skip copies its reference's
// error, and that error has grown with every picture of the chain before
// it: later in the chain the same skip leaves more behind.
double CarriedSkipWeight(int chainPosition) {
  return kCarriedSkipWeight * (1.0 + kCarriedSkipWeightStep * std::max(chainPosition - 1, 0));
}

// The decisions of a P macroblock: the zero vector when good enough,
// otherwise the search's vector (or zero, when not much worse), intra when
// the prediction is worse than the macroblock's own variance; skipped when
// nothing is left to code on the zero vector.
class PMacroblockCoder {
 public:
  static constexpr bool kStopEachMacroblock = true;
  PMacroblockCoder(PictureState& s, const PictureRecord& past)
      : s_(s),
        past_(past),
        searchState_(s.coding, s.ByRate(), s.lambda),
        carriedSkipWeight_(CarriedSkipWeight(s.context.chainPosition)) {}
  void Code(const MacroblockPlace& at);

 private:
  // The writer's own decisions: every candidate tried, the cheapest in
  // squared error plus lambda times bits coded.
  void CodeByRate(const MacroblockPlace& at);
  // The bits of the header of a macroblock with vector v, motion
  // compensated (forward) or not, and pattern, at the current address
  // increment and predictor.
  int HeaderBits(MotionVector v, bool forward, int pattern) const;
  // Writes that macroblock with the levels of trial and makes v the
  // predictor.
  void WriteInter(const MacroblockPlace& at, MotionVector v, bool forward, int pattern,
                  const InterTrial& trial);
  // Decodes the macroblock's coded blocks of pattern from the scratch onto
  // its prediction by v into the picture's reconstruction.
  void Reconstruct(int by, int bx, int pattern, MotionVector v);

  PictureState& s_;
  const PictureRecord& past_;
  // The vector carries over from one macroblock to the next as the search's
  // starting point, also past intra macroblocks.
  MotionVector vector_;
  // The predictor of the vector codes; intra macroblocks reset it.
  MotionVector predictor_;
  LumBlock current_;
  // The trials of the candidates: the best so far and the one being tried.
  InterTrial trials_[2];
  // Decided by rate: what the searches keep.
  PredictiveSearchState searchState_;
  // How much a skip's carried error counts on top of its error.
  const double carriedSkipWeight_;
};

void PMacroblockCoder::Code(const MacroblockPlace& at) {
  if (s_.ByRate()) {
    CodeByRate(at);
    return;
  }
  const Coding& c = s_.coding;
  const dsp::Table& dsp = s_.dsp;
  const int by = at.by;
  const int bx = at.bx;
  CopyLumBlock(dsp, s_.picture->srcY, by, bx, &current_);

  bool intra = false;
  std::int32_t zeroError = 0;
  MotionVector& v = vector_;
  if (ZeroMotionSufficient(c, current_, past_, by, bx, &zeroError)) {
    v = {};
  } else {
    PMotionSearch(MakeSearchBlock(c, current_, by, bx), past_, &v);
    if (ZeroMotionBetter(c, current_, past_, by, bx, v.y, v.x, zeroError)) v = {};
    intra = DoIntraCode(c, current_, past_, by, bx, v.y, v.x);
  }

  if (intra) {
    CodeIntraMacroblock(s_, by, bx);
    predictor_ = {};
    return;
  }

  s_.dc.Reset();
  ComputeDiffDCTs(dsp, s_.picture, past_, by, bx, v.y, v.x, 63);
  MacroblockHeader header = StartMacroblockHeader(s_);
  header.forwardFCode = c.config.fCode;
  MotionCodes& motion = header.forwardMotion;
  ComputeMotionCode(c, v.x, &predictor_.x, &motion.codeX, &motion.residualX);
  ComputeMotionCode(c, v.y, &predictor_.y, &motion.codeY, &motion.residualY);

  const int pattern = QuantizeInterBlocks(s_, by, bx);
  const bool zeroVector = v.y == 0 && v.x == 0;
  if (s_.reconstruct) Reconstruct(by, bx, pattern, vector_);

  if (!zeroVector) {
    header.forward = true;
    header.pattern = pattern;
  } else if (pattern != 0) {
    header.forwardMotion = MotionCodes{};
    header.pattern = pattern;
  } else if (at.mayNotSkip) {
    // A macroblock that may not be skipped but has nothing to code is
    // written as motion compensated with the zero vector and no coded
    // block: the decoder copies the reference unchanged. The zero vector is
    // coded against the predictor, which may still hold the previous
    // macroblock's vector.
    header.forward = true;
    WriteMacroblockHeader(s_.out, header);
    s_.addressIncrement = 1;
    return;
  } else {
    ++s_.addressIncrement;  // skipped
    return;
  }
  WriteInterMacroblock(s_, header, pattern);
}

int PMacroblockCoder::HeaderBits(MotionVector v, bool forward, int pattern) const {
  const Coding& c = s_.coding;
  MacroblockHeader header = StartMacroblockHeader(s_);
  header.forwardFCode = c.config.fCode;
  header.forward = forward;
  header.pattern = pattern;
  if (forward) {
    MotionVector predictor = predictor_;
    MotionCodes& motion = header.forwardMotion;
    ComputeMotionCode(c, v.x, &predictor.x, &motion.codeX, &motion.residualX);
    ComputeMotionCode(c, v.y, &predictor.y, &motion.codeY, &motion.residualY);
  }
  return MacroblockHeaderBits(header);
}

void PMacroblockCoder::WriteInter(const MacroblockPlace& at, MotionVector v, bool forward,
                                  int pattern, const InterTrial& trial) {
  const Coding& c = s_.coding;
  s_.dc.Reset();
  pattern = FinishInter(s_, trial, pattern);
  // Levels that all fell to zero leave the zero vector with nothing coded
  // (a skip where one may stand, else motion compensated with no block).
  if (pattern == 0 && v.y == 0 && v.x == 0) {
    if (!at.mayNotSkip) {
      predictor_ = {};
      ++s_.addressIncrement;
      if (s_.reconstruct) Reconstruct(at.by, at.bx, 0, v);
      return;
    }
    forward = true;
  }
  MacroblockHeader header = StartMacroblockHeader(s_);
  header.forwardFCode = c.config.fCode;
  header.forward = forward;
  header.pattern = pattern;
  // A macroblock without motion compensation resets the predictor, as a
  // zero vector moves it to zero.
  MotionCodes& motion = header.forwardMotion;
  ComputeMotionCode(c, v.x, &predictor_.x, &motion.codeX, &motion.residualX);
  ComputeMotionCode(c, v.y, &predictor_.y, &motion.codeY, &motion.residualY);
  if (s_.reconstruct) Reconstruct(at.by, at.bx, pattern, v);
  WriteInterMacroblock(s_, header, pattern);
}

void PMacroblockCoder::CodeByRate(const MacroblockPlace& at) {
  const Coding& c = s_.coding;
  const dsp::Table& dsp = s_.dsp;
  const int by = at.by;
  const int bx = at.bx;
  MacroblockSamples source;
  MacroblockSamples prediction;
  CopySourceSamples(s_.picture, by, bx, &source);

  // A skip (the zero vector, nothing coded) whose error is below what any
  // coded macroblock's bits cost is the cheapest choice.
  const MotionVector zero{};
  PredictForward(dsp, past_, by, bx, zero, &prediction);
  const std::int64_t zeroError = PredictionError(dsp, source, prediction);
  if (!at.mayNotSkip && CostOf(s_, zeroError, 0) <= s_.lambda * kFewestCodedMacroblockBits) {
    searchState_.field.Set(by / 2, bx / 2, kForwardDirection, zero);
    s_.dc.Reset();
    predictor_ = {};
    ++s_.addressIncrement;
    if (s_.reconstruct) Reconstruct(by, bx, 0, zero);
    return;
  }

  // The candidates: the zero vector and the predictive search's two best
  // (its third changes the bits at equal PSNR by under 0.2 % on the
  // contents of bench/quality.py).
  CopyLumBlock(dsp, s_.picture->srcY, by, bx, &current_);
  const PredictiveContext context{searchState_.field, kForwardDirection, predictor_,
                                  searchState_.bits, searchState_.lambda16};
  const SearchResult found = PredictiveSearch(MakeSearchBlock(c, current_, by, bx), past_, context);
  MotionVector candidates[1 + SearchResult::kKept] = {zero};
  int count = 1;
  for (int k = 0; k < found.count && k < kSearchVectorsTried; ++k) {
    const MotionVector v = found.best[k].v;
    if (v.y != 0 || v.x != 0) candidates[count++] = v;
  }

  // The best choice so far: skipped, or inter with the levels of
  // trials_[best]; trials_[free] takes the next candidate's.
  bool any = false;
  bool skip = false;
  MotionVector bestVector{};
  bool bestForward = false;
  int bestPattern = 0;
  int best = 0;
  double bestCost = 0;
  int free = 0;
  // The zero vector's uncoded error, for the skip (negative: none may
  // stand), and the least uncoded error of the other vectors.
  double skipUncoded = -1;
  double movingUncoded = std::numeric_limits<double>::max();
  for (int k = 0; k < count; ++k) {
    const MotionVector v = candidates[k];
    if (k > 0) PredictForward(dsp, past_, by, bx, v, &prediction);
    InterTrial& trial = trials_[free];
    TryInter(s_, source, prediction, &trial);
    const bool isZero = v.y == 0 && v.x == 0;
    bool improved = false;
    const auto consider = [&](double cost, bool forward, int pattern, bool skipped) {
      if (any && cost >= bestCost) return;
      any = true;
      bestCost = cost;
      best = free;
      bestVector = v;
      bestForward = forward;
      bestPattern = pattern;
      skip = skipped;
      improved = true;
    };
    if (trial.pattern != 0) {
      const double coded = CostOf(s_, trial.distortion, trial.coefficientBits);
      consider(coded + s_.lambda * HeaderBits(v, true, trial.pattern), true, trial.pattern, false);
      if (isZero) {
        consider(coded + s_.lambda * HeaderBits(v, false, trial.pattern), false, trial.pattern,
                 false);
      }
    }
    const double uncoded = static_cast<double>(trial.uncodedDistortion);
    if (isZero && !at.mayNotSkip) {
      skipUncoded = uncoded;
    } else {
      consider(uncoded + s_.lambda * HeaderBits(v, true, 0), true, 0, false);
    }
    if (!isZero) movingUncoded = std::min(movingUncoded, uncoded);
    if (improved) free = 1 - free;
  }
  // The skip, weighed last. The part of its error that another vector
  // removes is the picture's motion left uncoded: it stays in every picture
  // predicted from this one and grows along the group, so it counts
  // CarriedSkipWeight times more, the more the further down the chain.
  // Error no vector removes (noise) counts once. (Photo pan, I/P/B 7/9/22:
  // P pictures of a group within 0.45 dB of each other at 1280x720, were
  // 1.79 with 1.5 times the whole error where a vector's was under 3/4 of
  // the zero vector's.)
  if (skipUncoded >= 0) {
    const double carried = std::max(skipUncoded - movingUncoded, 0.0);
    const double cost = skipUncoded + carriedSkipWeight_ * carried;
    if (!any || cost < bestCost) {
      any = true;
      bestCost = cost;
      bestVector = zero;
      bestForward = false;
      bestPattern = 0;
      skip = true;
    }
  }

  // Intra, where the best inter choice costs more than an intra
  // macroblock's fewest bits (weighed as its cost is).
  if (bestCost > kIntraCostWeight * s_.lambda * kFewestIntraMacroblockBits) {
    IntraTrial intra;
    const bool whole = TryIntraBelow(s_, source, kIntraCostWeight, bestCost, &intra);
    const MacroblockHeader header = [&] {
      MacroblockHeader h = StartMacroblockHeader(s_);
      h.intra = true;
      return h;
    }();
    if (whole && kIntraCostWeight * CostOf(s_, intra.distortion, intra.bits + MacroblockHeaderBits(header)) < bestCost) {
      CodeIntraMacroblock(s_, by, bx);
      predictor_ = {};
      return;
    }
  }

  searchState_.field.Set(by / 2, bx / 2, kForwardDirection, bestVector);
  if (skip) {
    s_.dc.Reset();
    predictor_ = {};
    ++s_.addressIncrement;
    if (s_.reconstruct) Reconstruct(by, bx, 0, zero);
    return;
  }
  WriteInter(at, bestVector, bestForward, bestPattern, trials_[best]);
}

void PMacroblockCoder::Reconstruct(int by, int bx, int pattern, MotionVector v) {
  const dsp::Table& dsp = s_.dsp;
  Block* decoded = s_.decoded;
  for (int i = 0; i < 6; ++i) {
    if (pattern & kPatternBit[i]) {
      Dequantize(dsp, &s_.zig[i], &decoded[i], s_.qscale, 0);
      InverseDct(&decoded[i]);
    } else {
      decoded[i] = Block{};
    }
  }
  const int my = v.y;
  const int mx = v.x;
  const int cy = by / 2;
  const int cx = bx / 2;
  AddMotionBlock(dsp, &decoded[0], past_.recY, by, bx, my, mx);
  AddMotionBlock(dsp, &decoded[1], past_.recY, by, bx + 1, my, mx);
  AddMotionBlock(dsp, &decoded[2], past_.recY, by + 1, bx, my, mx);
  AddMotionBlock(dsp, &decoded[3], past_.recY, by + 1, bx + 1, my, mx);
  AddMotionBlock(dsp, &decoded[4], past_.recCb, cy, cx, my / 2, mx / 2);
  AddMotionBlock(dsp, &decoded[5], past_.recCr, cy, cx, my / 2, mx / 2);
  PictureRecord* picture = s_.picture;
  BlockToData(dsp, &picture->recY, decoded[0], by, bx);
  BlockToData(dsp, &picture->recY, decoded[1], by, bx + 1);
  BlockToData(dsp, &picture->recY, decoded[2], by + 1, bx);
  BlockToData(dsp, &picture->recY, decoded[3], by + 1, bx + 1);
  BlockToData(dsp, &picture->recCb, decoded[4], cy, cx);
  BlockToData(dsp, &picture->recCr, decoded[5], cy, cx);
}

}  // namespace

void CodePPicture(const PictureContext& context) {
  const Coding& c = context.coding;
  PictureState s(context, PictureType::kP, c.config.qscaleP,
                 c.config.reference == ReferenceKind::kDecoded);
  PMacroblockCoder coder(s, *context.past);
  CodeRows(s, coder);
}

}  // namespace reelcast
