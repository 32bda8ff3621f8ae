#include "motion/b_search.h"

#include <algorithm>

#include "core/coding.h"
#include "motion/dsp_match.h"
#include "motion/p_search.h"
#include "motion/subsample_search.h"

namespace reelcast {

void BMotionSearch(const SearchBlock& block, const BReferences& refs, BPrediction* prediction) {
  switch (block.coding.config.bsearch) {
    case BSearch::kExhaustive:
      BMotionSearchExhaust(block, refs, prediction);
      return;
    case BSearch::kCross2:
      BMotionSearchCross2(block, refs, prediction);
      return;
    case BSearch::kSimple:
      BMotionSearchSimple(block, refs, prediction);
      return;
  }
}

// The forward search into the past picture and the backward search into the
// future one, each with the P algorithm. When not independent, the
// exhaustive backward search starts from the forward error as its limit, so
// that it reports at most that error and moves only to a strictly better
// vector.
OneWayErrors BMotionSearchNoInterp(const SearchBlock& block, const BReferences& refs,
                                   BPrediction* prediction, bool independent) {
  const PictureRecord& past = refs.past;
  const PictureRecord& future = refs.future;
  MotionVector* forward = &prediction->forward;
  MotionVector* backward = &prediction->backward;
  OneWayErrors errors;
  switch (block.coding.config.psearch) {
    case PSearch::kSubsample:
      errors.forward = PSubSampleSearch(block, past, forward);
      errors.backward = PSubSampleSearch(block, future, backward);
      break;
    case PSearch::kExhaustive:
      errors.forward = PLocalSearch(block, past, forward, kNoBound);
      errors.backward = PLocalSearch(block, future, backward, independent ? kNoBound : errors.forward);
      break;
    case PSearch::kLogarithmic:
      errors.forward = PLogarithmicSearch(block, past, forward);
      errors.backward = PLogarithmicSearch(block, future, backward);
      break;
  }
  return errors;
}

namespace {

// The interpolated matches on the block's window and range, so that the
// exhaustive B search, which runs one match per forward candidate, fetches
// them once.

// The exhaustive spiral with interpolated scores. The result carries one
// more than the best error unless a column pass lowered the best during the
// call, so that a match found only on the rows of the rings (or the
// starting vector) loses a tie against a one-way prediction.
std::int32_t ExhaustMatch(const SearchBlock& block, const LumBlock& fixed, const PictureRecord& ref, MotionVector* v,
                          std::int32_t limit) {
  const LumMatch match(block.coding.Dsp(), block.current, fixed, ref, block.by, block.bx);
  const SearchWindow window = block.window;  // a local the scoring calls cannot change
  const LocalSearchResult result =
      LocalSearch(window, block.range, &v->y, &v->x, limit,
                  [&](int my, int mx, std::int32_t bound) { return match.AddError(my, mx, bound); });
  if (result.columnImproved) return result.best;
  // Only an unbounded limit with nothing scored leaves the largest value;
  // keep it rather than wrap around.
  return result.best == kNoBound ? kNoBound : result.best + 1;
}

// The logarithmic pattern with interpolated scores; its first best is
// unbounded, whatever the limit.
std::int32_t LogarithmicMatch(const SearchBlock& block, const LumBlock& fixed, const PictureRecord& ref,
                              MotionVector* v) {
  const LumMatch match(block.coding.Dsp(), block.current, fixed, ref, block.by, block.bx);
  const SearchWindow window = block.window;  // a local the scoring calls cannot change
  return LogarithmicSearch(
      window, block.range, &v->y, &v->x,
      [&](int my, int mx, std::int32_t bound) { return match.AddError(my, mx, bound); },
      [&](const int* my, const int* mx, int n, std::int32_t* errors) { match.AddErrors(my, mx, n, errors); });
}

}  // namespace

// There is no subsampled interpolated search: the exhaustive one serves.
std::int32_t FindBestMatch(const SearchBlock& block, const LumBlock& fixed, const PictureRecord& ref, MotionVector* v,
                           std::int32_t limit) {
  if (block.coding.config.psearch == PSearch::kLogarithmic) return LogarithmicMatch(block, fixed, ref, v);
  return ExhaustMatch(block, fixed, ref, v, limit);
}

// The interpolated prediction of the two independent vectors, judged against
// them; equal errors prefer interpolated over forward over backward.
void BMotionSearchSimple(const SearchBlock& block, const BReferences& refs, BPrediction* prediction) {
  const dsp::Table& dsp = block.coding.Dsp();
  const OneWayErrors oneWay = BMotionSearchNoInterp(block, refs, prediction, true);

  LumBlock interpolated;
  ComputeBMotionLumBlock(dsp, refs, block.by, block.bx,
                         {kModeInterpolated, prediction->forward, prediction->backward}, &interpolated);
  const std::int32_t interpErr =
      LumBlockMAD(dsp, block.current, interpolated, std::min(oneWay.forward, oneWay.backward));

  if (interpErr > oneWay.forward) {
    prediction->mode = oneWay.forward > oneWay.backward ? kModeBackward : kModeForward;
  } else {
    prediction->mode = interpErr <= oneWay.backward ? kModeInterpolated : kModeBackward;
  }
}

// Each independent prediction held fixed in turn while the other vector is
// searched again; the better pair (the first on a tie) against the
// independent errors, with the same preferences as the simple search. Only
// an interpolated result changes the vectors.
void BMotionSearchCross2(const SearchBlock& block, const BReferences& refs, BPrediction* prediction) {
  const PictureRecord& past = refs.past;
  const PictureRecord& future = refs.future;
  const dsp::Table& dsp = block.coding.Dsp();
  const OneWayErrors oneWay = BMotionSearchNoInterp(block, refs, prediction, true);
  std::int32_t limit = std::min(oneWay.forward, oneWay.backward);

  LumBlock forwardPred;
  LumBlock backPred;
  ComputeMotionLumBlock(dsp, past, block.by, block.bx, prediction->forward.y, prediction->forward.x,
                        &forwardPred);
  ComputeMotionLumBlock(dsp, future, block.by, block.bx, prediction->backward.y, prediction->backward.x,
                        &backPred);

  // A: the backward vector searched against the fixed forward prediction.
  MotionVector a = prediction->backward;
  const std::int32_t errA = FindBestMatch(block, forwardPred, future, &a, limit);
  limit = std::min(limit, errA);

  // B: the forward vector searched against the fixed backward prediction,
  // bounded by A.
  MotionVector b = prediction->forward;
  const std::int32_t errB = FindBestMatch(block, backPred, past, &b, limit);

  const bool takeA = errA <= errB;
  const std::int32_t interpErr = takeA ? errA : errB;

  if (interpErr > oneWay.forward) {
    prediction->mode = oneWay.forward > oneWay.backward ? kModeBackward : kModeForward;
    return;
  }
  if (interpErr > oneWay.backward) {
    prediction->mode = kModeBackward;
    return;
  }
  if (takeA) {
    prediction->backward = a;
  } else {
    prediction->forward = b;
  }
  prediction->mode = kModeInterpolated;
}

// An interpolated match for every forward candidate of the range, each
// bounded by the best error so far; forward wins a tie with backward, and a
// pair must be strictly better than everything before it.
void BMotionSearchExhaust(const SearchBlock& block, const BReferences& refs, BPrediction* prediction) {
  const PictureRecord& past = refs.past;
  const PictureRecord& future = refs.future;
  const OneWayErrors oneWay = BMotionSearchNoInterp(block, refs, prediction, false);
  std::int32_t best = oneWay.forward;
  int mode = kModeForward;
  if (oneWay.forward > oneWay.backward) {
    best = oneWay.backward;
    mode = kModeBackward;
  }

  const SearchWindow window = block.window;
  const int range = block.range;
  const int endV = std::min(window.highV, range);
  const int endH = std::min(window.highH, range);
  const int firstV = std::max(-range, window.lowV);
  const int firstH = std::max(-range, window.lowH);

  LumBlock forwardPred;
  for (int my = firstV; my < endV; ++my) {
    for (int mx = firstH; mx < endH; ++mx) {
      ComputeMotionLumBlock(block.coding.Dsp(), past, block.by, block.bx, my, mx, &forwardPred);
      MotionVector v{my, mx};
      const std::int32_t e = FindBestMatch(block, forwardPred, future, &v, best);
      if (e < best) {
        best = e;
        mode = kModeInterpolated;
        prediction->forward = {my, mx};
        prediction->backward = v;
      }
    }
  }
  prediction->mode = mode;
}

}  // namespace reelcast
