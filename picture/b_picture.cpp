#include "picture/b_picture.h"

#include <algorithm>
#include <cstdint>

#include "bitstream/headers.h"
#include "bitstream/coefficients.h"
#include "core/types.h"
#include "core/coding.h"
#include "motion/b_search.h"
#include "motion/predictive_search.h"
#include "picture/i_picture.h"
#include "picture/macroblock_trial.h"
#include "picture/p_picture.h"
#include "picture/row_driver.h"

namespace reelcast {

namespace {

// Plane kinds of ComputeBMotionBlock.
constexpr int kKindY = 0;
constexpr int kKindCr = 2;
constexpr int kKindCb = 3;

// True when a 16 x 16 prediction with vector (my, mx) at (by, bx), half
// pixels included, reads only inside the picture.
bool VectorInside(const Coding& c, int by, int bx, int my, int mx) {
  // Division truncates toward zero, so the -1 and +1 round the vector outward to whole samples. At
  // by = 0, my = -1 gives row -1 and fails, while my = 1 reads rows 0 to 16 and needs a height of
  // at least 17.
  return 8 * by + (my - 1) / 2 >= 0 && 8 * by + (my + 1) / 2 + 15 < c.height &&
         8 * bx + (mx - 1) / 2 >= 0 && 8 * bx + (mx + 1) / 2 + 15 < c.width;
}

// Interpolated mode counts as both directions, so both of its vectors are written and both
// predictors move.
bool UsesForward(int mode) { return mode == kModeForward || mode == kModeInterpolated; }
bool UsesBackward(int mode) { return mode == kModeBackward || mode == kModeInterpolated; }

}  // namespace

void ComputeBDiffDCTs(const Coding& c, PictureRecord* picture, const BReferences& refs, int by, int bx,
                      const BPrediction& prediction, int pattern) {
  const dsp::Table& dsp = c.Dsp();
  Block block;
  for (int i = 0; i < 4; ++i) {
    if ((pattern & kPatternBit[i]) == 0) continue;
    const int y = by + i / 2;
    const int x = bx + i % 2;
    ComputeBMotionBlock(dsp, refs, y, x, prediction, &block, kKindY);
    ComputeDiffDCTBlock(dsp, &picture->lumDct[y][x], block);
  }
  const int cy = by / 2;
  const int cx = bx / 2;
  const BPrediction chroma = ChromaPrediction(prediction);
  if (pattern & 0x02) {
    ComputeBMotionBlock(dsp, refs, cy, cx, chroma, &block, kKindCb);
    ComputeDiffDCTBlock(dsp, &picture->cbDct[cy][cx], block);
  }
  if (pattern & 0x01) {
    ComputeBMotionBlock(dsp, refs, cy, cx, chroma, &block, kKindCr);
    ComputeDiffDCTBlock(dsp, &picture->crDct[cy][cx], block);
  }
}

bool DoBIntraCode(const Coding& c, const PictureRecord& picture, const BReferences& refs, int by, int bx,
                  const BPrediction& prediction) {
  const dsp::Table& dsp = c.Dsp();
  LumBlock current;
  LumBlock predicted;
  CopyLumBlock(dsp, picture.srcY, by, bx, &current);
  ComputeBMotionLumBlock(dsp, refs, by, bx, prediction, &predicted);
  return IntraBetter(current, predicted);
}

bool MotionSufficient(const Coding& c, const LumBlock& current, const BReferences& refs, int by,
                      int bx, const BPrediction& prediction) {
  const int mode = prediction.mode;
  const MotionVector f = prediction.forward;
  const MotionVector b = prediction.backward;
  if (mode != kModeBackward && !VectorInside(c, by, bx, f.y, f.x)) return false;
  if (mode != kModeForward && !VectorInside(c, by, bx, b.y, b.x)) return false;
  const dsp::Table& dsp = c.Dsp();
  LumBlock predicted;
  ComputeBMotionLumBlock(dsp, refs, by, bx, prediction, &predicted);
  return LumBlockMAD(dsp, current, predicted, kNoBound) <= 512;
}

namespace {

// The predictions a B macroblock tries by rate: the three of the search's
// cheapest vectors, and the kExtraTrials cheapest others by the search's
// costs.
struct BCandidateList {
  static constexpr int kExtraTrials = 2;
  BPrediction prediction[3 + kExtraTrials];
  int count = 0;
};

BCandidateList ListCandidates(const BCandidates& found) {
  const MotionVector forward = found.forward.best[0].v;
  const MotionVector backward = found.backward.best[0].v;
  BCandidateList list;
  list.prediction[0] = {kModeForward, forward, backward};
  list.prediction[1] = {kModeBackward, forward, backward};
  list.prediction[2] = {kModeInterpolated, found.interpolated.forward, found.interpolated.backward};
  list.count = 3;
  struct Other {
    BPrediction prediction;
    std::int32_t cost16;
  };
  Other others[2 + BCandidates::kMostOtherPairs];
  int n = 0;
  if (found.forward.count > 1) {
    others[n++] = {{kModeForward, found.forward.best[1].v, backward}, found.forward.best[1].cost16};
  }
  if (found.backward.count > 1) {
    others[n++] = {{kModeBackward, forward, found.backward.best[1].v}, found.backward.best[1].cost16};
  }
  for (int i = 0; i < found.otherPairCount; ++i) {
    const InterpolatedCandidate& pair = found.otherPairs[i];
    others[n++] = {{kModeInterpolated, pair.forward, pair.backward}, pair.cost16};
  }
  // Of equal costs the first listed stays ahead.
  std::stable_sort(others, others + n, [](const Other& a, const Other& b) { return a.cost16 < b.cost16; });
  for (int i = 0; i < n && i < BCandidateList::kExtraTrials; ++i) list.prediction[list.count++] = others[i].prediction;
  return list;
}

// The decisions of a B macroblock: skipped when the previous macroblock's
// prediction still fits, otherwise the search's prediction or intra. Every
// coded macroblock writes its vectors, with or without coded blocks.
class BMacroblockCoder {
 public:
  static constexpr bool kStopEachMacroblock = true;
  BMacroblockCoder(PictureState& s, const BReferences& refs)
      : s_(s), refs_(refs), searchState_(s.coding, s.ByRate(), s.lambda) {}
  void Code(const MacroblockPlace& at);

 private:
  // The writer's own decisions: skip, every mode with the search's
  // vectors, and intra tried, the cheapest in squared error plus lambda
  // times bits coded.
  void CodeByRate(const MacroblockPlace& at);
  // The header of prediction with pattern at the current address increment,
  // its vectors coded against the predictors of previous_ (moved, when
  // predictors is previous_ itself, to those vectors).
  MacroblockHeader InterHeader(const BPrediction& prediction, int pattern,
                               BPrediction* predictors) const;
  // Decided by rate: the vectors of prediction as the macroblock's, for the
  // searches of the macroblocks after it.
  void Remember(int by, int bx, const BPrediction& prediction) {
    if (UsesForward(prediction.mode)) {
      searchState_.field.Set(by / 2, bx / 2, kForwardDirection, prediction.forward);
    }
    if (UsesBackward(prediction.mode)) {
      searchState_.field.Set(by / 2, bx / 2, kBackwardDirection, prediction.backward);
    }
  }

  PictureState& s_;
  const BReferences refs_;
  // The search's vectors carry over between macroblocks as its starting
  // point.
  BPrediction search_;
  // The last coded macroblock's mode and, per direction, the vector
  // predictors (only macroblocks that use a direction move its predictor):
  // the prediction a skipped macroblock takes. Intra macroblocks reset it.
  BPrediction previous_;
  bool previousIntra_ = true;
  LumBlock current_;
  // The trials of the candidates: the best so far and the one being tried.
  InterTrial trials_[2];
  // Decided by rate: what the searches keep.
  PredictiveSearchState searchState_;
};

MacroblockHeader BMacroblockCoder::InterHeader(const BPrediction& prediction, int pattern,
                                               BPrediction* predictors) const {
  const Coding& c = s_.coding;
  MacroblockHeader header = StartMacroblockHeader(s_);
  header.forward = UsesForward(prediction.mode);
  header.backward = UsesBackward(prediction.mode);
  header.forwardFCode = header.backwardFCode = c.config.fCode;
  if (header.forward) {
    MotionCodes& m = header.forwardMotion;
    ComputeMotionCode(c, prediction.forward.x, &predictors->forward.x, &m.codeX, &m.residualX);
    ComputeMotionCode(c, prediction.forward.y, &predictors->forward.y, &m.codeY, &m.residualY);
  }
  if (header.backward) {
    MotionCodes& m = header.backwardMotion;
    ComputeMotionCode(c, prediction.backward.x, &predictors->backward.x, &m.codeX, &m.residualX);
    ComputeMotionCode(c, prediction.backward.y, &predictors->backward.y, &m.codeY, &m.residualY);
  }
  header.pattern = pattern;
  return header;
}

void BMacroblockCoder::CodeByRate(const MacroblockPlace& at) {
  const Coding& c = s_.coding;
  const dsp::Table& dsp = s_.dsp;
  const int by = at.by;
  const int bx = at.bx;
  MacroblockSamples source;
  MacroblockSamples prediction;
  CopySourceSamples(s_.picture, by, bx, &source);

  // A skip takes the previous macroblock's mode and vectors, where they
  // read inside the picture; one whose cost is below what any coded
  // macroblock's bits cost is the cheapest choice. Its bits are those it
  // adds to the next coded macroblock, whose address increment grows from
  // 1 (this one coded) to one past this one's.
  const bool mayStepOver =
      !at.mayNotSkip && !previousIntra_ &&
      (previous_.mode == kModeBackward ||
       VectorInside(c, by, bx, previous_.forward.y, previous_.forward.x)) &&
      (previous_.mode == kModeForward ||
       VectorInside(c, by, bx, previous_.backward.y, previous_.backward.x));
  bool skip = false;
  double bestCost = 0;
  bool any = false;
  if (mayStepOver) {
    PredictB(dsp, refs_, by, bx, previous_, &prediction);
    const unsigned increment = static_cast<unsigned>(s_.addressIncrement);
    bestCost = CostOf(s_, PredictionError(dsp, source, prediction),
                      AddressIncrementBits(increment + 1) - AddressIncrementBits(1));
    if (bestCost <= s_.lambda * kFewestCodedMacroblockBits) {
      ++s_.addressIncrement;
      Remember(by, bx, previous_);
      return;
    }
    skip = true;
    any = true;
  }

  // The candidates: each direction's cheapest vector and the pair refined
  // from them, then the cheapest few by the search's costs of each
  // direction's second vector and the other pairs.
  CopyLumBlock(dsp, s_.picture->srcY, by, bx, &current_);
  const BCandidates found =
      PredictiveBSearch(MakeSearchBlock(c, current_, by, bx), refs_, searchState_.field, previous_,
                        searchState_.bits, searchState_.lambda16);
  const BCandidateList candidates = ListCandidates(found);
  BPrediction bestPrediction;
  int bestPattern = 0;
  int best = 0;
  int free = 0;
  for (int i = 0; i < candidates.count; ++i) {
    const BPrediction& candidate = candidates.prediction[i];
    PredictB(dsp, refs_, by, bx, candidate, &prediction);
    InterTrial& trial = trials_[free];
    TryInter(s_, source, prediction, &trial);
    bool improved = false;
    const auto consider = [&](double cost, int pattern) {
      if (any && cost >= bestCost) return;
      any = true;
      skip = false;
      bestCost = cost;
      best = free;
      bestPrediction = candidate;
      bestPattern = pattern;
      improved = true;
    };
    BPrediction predictors = previous_;
    if (trial.pattern != 0) {
      const int headerBits =
          MacroblockHeaderBits(InterHeader(candidate, trial.pattern, &predictors));
      consider(CostOf(s_, trial.distortion, trial.coefficientBits + headerBits), trial.pattern);
    }
    predictors = previous_;
    const int headerBits = MacroblockHeaderBits(InterHeader(candidate, 0, &predictors));
    consider(CostOf(s_, trial.uncodedDistortion, headerBits), 0);
    if (improved) free = 1 - free;
  }

  // Intra, where the best choice costs more than an intra macroblock's
  // fewest bits.
  if (bestCost > s_.lambda * kFewestIntraMacroblockBits) {
    IntraTrial intra;
    const bool whole = TryIntraBelow(s_, source, 1.0, bestCost, &intra);
    MacroblockHeader header = StartMacroblockHeader(s_);
    header.intra = true;
    if (whole && CostOf(s_, intra.distortion, intra.bits + MacroblockHeaderBits(header)) < bestCost) {
      CodeIntraMacroblock(s_, by, bx);
      previous_ = BPrediction{};
      previousIntra_ = true;
      return;
    }
  }

  if (skip) {
    ++s_.addressIncrement;
    Remember(by, bx, previous_);
    return;
  }
  Remember(by, bx, bestPrediction);
  previousIntra_ = false;
  s_.dc.Reset();
  bestPattern = FinishInter(s_, trials_[best], bestPattern);
  const MacroblockHeader header = InterHeader(bestPrediction, bestPattern, &previous_);
  previous_.mode = bestPrediction.mode;
  WriteInterMacroblock(s_, header, bestPattern);
}

void BMacroblockCoder::Code(const MacroblockPlace& at) {
  if (s_.ByRate()) {
    CodeByRate(at);
    return;
  }
  const Coding& c = s_.coding;
  const int by = at.by;
  const int bx = at.bx;
  CopyLumBlock(s_.dsp, s_.picture->srcY, by, bx, &current_);

  // Reuse the previous macroblock's prediction when it fits this one.
  if (!at.mayNotSkip && !previousIntra_ &&
      MotionSufficient(c, current_, refs_, by, bx, previous_)) {
    ++s_.addressIncrement;
    return;
  }

  BMotionSearch(MakeSearchBlock(c, current_, by, bx), refs_, &search_);
  if (DoBIntraCode(c, *s_.picture, refs_, by, bx, search_)) {
    CodeIntraMacroblock(s_, by, bx);
    previous_ = BPrediction{};
    previousIntra_ = true;
    return;
  }

  previousIntra_ = false;
  s_.dc.Reset();
  ComputeBDiffDCTs(c, s_.picture, refs_, by, bx, search_, 63);
  MacroblockHeader header = StartMacroblockHeader(s_);
  header.forward = UsesForward(search_.mode);
  header.backward = UsesBackward(search_.mode);
  header.forwardFCode = header.backwardFCode = c.config.fCode;
  if (header.forward) {
    MotionCodes& m = header.forwardMotion;
    ComputeMotionCode(c, search_.forward.x, &previous_.forward.x, &m.codeX, &m.residualX);
    ComputeMotionCode(c, search_.forward.y, &previous_.forward.y, &m.codeY, &m.residualY);
  }
  if (header.backward) {
    MotionCodes& m = header.backwardMotion;
    ComputeMotionCode(c, search_.backward.x, &previous_.backward.x, &m.codeX, &m.residualX);
    ComputeMotionCode(c, search_.backward.y, &previous_.backward.y, &m.codeY, &m.residualY);
  }
  previous_.mode = search_.mode;

  // Written even with nothing coded: the vectors are the macroblock's.
  header.pattern = QuantizeInterBlocks(s_, by, bx);
  WriteInterMacroblock(s_, header, header.pattern);
}

}  // namespace

void CodeBPicture(const PictureContext& context) {
  PictureState s(context, PictureType::kB, context.coding.config.qscaleB, false);
  BMacroblockCoder coder(s, {*context.past, *context.future});
  CodeRows(s, coder);
}

}  // namespace reelcast
