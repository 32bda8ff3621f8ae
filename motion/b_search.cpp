#include "motion/b_search.h"

#include <algorithm>

#include "bitstream/failure.h"
#include "stream/coding.h"
#include "motion/dsp_match.h"
#include "motion/p_search.h"
#include "motion/subsample_search.h"

namespace reelcast {

int BMotionSearch(const Coding& c, const LumBlock& current, const Frame& past, const Frame& future, int by, int bx,
                  int* fmy, int* fmx, int* bmy, int* bmx) {
  switch (c.config.bsearch) {
    case BSearch::kExhaustive:
      return BMotionSearchExhaust(c, current, past, future, by, bx, fmy, fmx, bmy, bmx);
    case BSearch::kCross2:
      return BMotionSearchCross2(c, current, past, future, by, bx, fmy, fmx, bmy, bmx);
    case BSearch::kSimple:
      return BMotionSearchSimple(c, current, past, future, by, bx, fmy, fmx, bmy, bmx);
    default:
      FailInternal("Illegal B-frame motion search algorithm");
  }
}

// The forward search into the past picture and the backward search into the
// future one, each with the P algorithm. When not independent, the
// exhaustive backward search starts from the forward error as its limit, so
// that it reports at most that error and moves only to a strictly better
// vector.
void BMotionSearchNoInterp(const Coding& c, const LumBlock& current, const Frame& past, const Frame& future, int by,
                           int bx, int* fmy, int* fmx, std::int32_t* forwardErr, int* bmy, int* bmx,
                           std::int32_t* backErr, bool independent) {
  switch (c.config.psearch) {
    case PSearch::kSubsample:
      *forwardErr = PSubSampleSearch(c, current, past, by, bx, fmy, fmx);
      *backErr = PSubSampleSearch(c, current, future, by, bx, bmy, bmx);
      break;
    case PSearch::kExhaustive:
      *forwardErr = PLocalSearch(c, current, past, by, bx, fmy, fmx, kNoBound);
      *backErr =
          PLocalSearch(c, current, future, by, bx, bmy, bmx, independent ? kNoBound : *forwardErr);
      break;
    case PSearch::kLogarithmic:
      *forwardErr = PLogarithmicSearch(c, current, past, by, bx, fmy, fmx);
      *backErr = PLogarithmicSearch(c, current, future, by, bx, bmy, bmx);
      break;
    default:
      FailInternal("ERROR: Illegal P-frame motion search algorithm");
  }
}

namespace {

// The interpolated matches on a window and range that the caller has
// already fetched for the macroblock, so that the exhaustive B search, which
// runs one match per forward candidate, fetches them once.

// The exhaustive spiral with interpolated scores. The result carries one
// more than the best error unless a column pass lowered the best during the
// call, so that a match found only on the rows of the rings (or the
// starting vector) loses a tie against a one-way prediction.
std::int32_t ExhaustMatch(const Coding& c, const SearchWindow& window, int range, const LumBlock& fixed,
                          const LumBlock& current, const Frame& ref, int by, int bx, int* my,
                          int* mx, std::int32_t limit) {
  const LumMatch match(c.Dsp(), current, fixed, ref, by, bx);
  const LocalSearchResult result =
      LocalSearch(window, range, my, mx, limit,
                  [&](int v, int h, std::int32_t bound) { return match.AddError(v, h, bound); });
  if (result.columnImproved) return result.best;
  // Only an unbounded limit with nothing scored leaves the largest value;
  // keep it rather than wrap around.
  return result.best == kNoBound ? kNoBound : result.best + 1;
}

// The logarithmic pattern with interpolated scores; its first best is
// unbounded, whatever the limit.
std::int32_t LogarithmicMatch(const Coding& c, const SearchWindow& window, int range, const LumBlock& fixed,
                              const LumBlock& current, const Frame& ref, int by, int bx, int* my,
                              int* mx) {
  const LumMatch match(c.Dsp(), current, fixed, ref, by, bx);
  return LogarithmicSearch(
      window, range, my, mx,
      [&](int v, int h, std::int32_t bound) { return match.AddError(v, h, bound); },
      [&](const int* v, const int* h, int n, std::int32_t* errors) { match.AddErrors(v, h, n, errors); });
}

// There is no subsampled interpolated search: the exhaustive one serves.
std::int32_t Match(const Coding& c, const SearchWindow& window, int range, const LumBlock& fixed,
                   const LumBlock& current, const Frame& ref, int by, int bx, int* my, int* mx,
                   std::int32_t limit) {
  switch (c.config.psearch) {
    case PSearch::kSubsample:
    case PSearch::kExhaustive:
      return ExhaustMatch(c, window, range, fixed, current, ref, by, bx, my, mx, limit);
    case PSearch::kLogarithmic:
      return LogarithmicMatch(c, window, range, fixed, current, ref, by, bx, my, mx);
    default:
      FailInternal("ERROR:  Illegal P-search algorithm.");
  }
}

}  // namespace

std::int32_t FindBestMatch(const Coding& c, const LumBlock& fixed, const LumBlock& current, const Frame& ref, int by,
                           int bx, int* my, int* mx, std::int32_t limit) {
  return Match(c, ComputeSearchWindow(c, by, bx), c.config.searchRange, fixed, current, ref, by, bx, my,
               mx, limit);
}

// The interpolated prediction of the two independent vectors, judged against
// them; equal errors prefer interpolated over forward over backward.
int BMotionSearchSimple(const Coding& c, const LumBlock& current, const Frame& past, const Frame& future, int by,
                        int bx, int* fmy, int* fmx, int* bmy, int* bmx) {
  std::int32_t forwardErr = 0;
  std::int32_t backErr = 0;
  BMotionSearchNoInterp(c, current, past, future, by, bx, fmy, fmx, &forwardErr, bmy, bmx, &backErr,
                        true);

  LumBlock interpolated;
  ComputeBMotionLumBlock(c.Dsp(), past, future, by, bx, kModeInterpolated, *fmy, *fmx, *bmy, *bmx,
                         &interpolated);
  const std::int32_t interpErr =
      LumBlockMAD(c.Dsp(), current, interpolated, std::min(forwardErr, backErr));

  if (interpErr > forwardErr) return forwardErr > backErr ? kModeBackward : kModeForward;
  return interpErr <= backErr ? kModeInterpolated : kModeBackward;
}

// Each independent prediction held fixed in turn while the other vector is
// searched again; the better pair (the first on a tie) against the
// independent errors, with the same preferences as the simple search. Only
// an interpolated result changes the vectors.
int BMotionSearchCross2(const Coding& c, const LumBlock& current, const Frame& past, const Frame& future, int by,
                        int bx, int* fmy, int* fmx, int* bmy, int* bmx) {
  std::int32_t forwardErr = 0;
  std::int32_t backErr = 0;
  BMotionSearchNoInterp(c, current, past, future, by, bx, fmy, fmx, &forwardErr, bmy, bmx, &backErr,
                        true);
  std::int32_t limit = std::min(forwardErr, backErr);

  LumBlock forwardPred;
  LumBlock backPred;
  ComputeBMotionLumBlock(c.Dsp(), past, future, by, bx, kModeForward, *fmy, *fmx, *bmy, *bmx, &forwardPred);
  ComputeBMotionLumBlock(c.Dsp(), past, future, by, bx, kModeBackward, *fmy, *fmx, *bmy, *bmx, &backPred);

  const SearchWindow window = ComputeSearchWindow(c, by, bx);
  const int range = c.config.searchRange;

  // A: the backward vector searched against the fixed forward prediction.
  int amy = *bmy;
  int amx = *bmx;
  const std::int32_t errA =
      Match(c, window, range, forwardPred, current, future, by, bx, &amy, &amx, limit);
  limit = std::min(limit, errA);

  // B: the forward vector searched against the fixed backward prediction,
  // bounded by A.
  int cmy = *fmy;
  int cmx = *fmx;
  const std::int32_t errB =
      Match(c, window, range, backPred, current, past, by, bx, &cmy, &cmx, limit);

  const bool takeA = errA <= errB;
  const std::int32_t interpErr = takeA ? errA : errB;

  if (interpErr > forwardErr) return forwardErr > backErr ? kModeBackward : kModeForward;
  if (interpErr > backErr) return kModeBackward;
  if (takeA) {
    *bmy = amy;
    *bmx = amx;
  } else {
    *fmy = cmy;
    *fmx = cmx;
  }
  return kModeInterpolated;
}

// An interpolated match for every forward candidate of the range, each
// bounded by the best error so far; forward wins a tie with backward, and a
// pair must be strictly better than everything before it.
int BMotionSearchExhaust(const Coding& c, const LumBlock& current, const Frame& past, const Frame& future, int by,
                         int bx, int* fmy, int* fmx, int* bmy, int* bmx) {
  std::int32_t forwardErr = 0;
  std::int32_t backErr = 0;
  BMotionSearchNoInterp(c, current, past, future, by, bx, fmy, fmx, &forwardErr, bmy, bmx, &backErr,
                        false);
  std::int32_t best = forwardErr;
  int mode = kModeForward;
  if (forwardErr > backErr) {
    best = backErr;
    mode = kModeBackward;
  }

  const SearchWindow window = ComputeSearchWindow(c, by, bx);
  const int range = c.config.searchRange;
  const int endV = std::min(window.high_v, range);
  const int endH = std::min(window.high_h, range);
  const int firstV = std::max(-range, window.low_v);
  const int firstH = std::max(-range, window.low_h);

  LumBlock forwardPred;
  for (int my = firstV; my < endV; ++my) {
    for (int mx = firstH; mx < endH; ++mx) {
      ComputeBMotionLumBlock(c.Dsp(), past, future, by, bx, kModeForward, my, mx, 0, 0, &forwardPred);
      int vy = my;
      int vx = mx;
      const std::int32_t e =
          Match(c, window, range, forwardPred, current, future, by, bx, &vy, &vx, best);
      if (e < best) {
        best = e;
        mode = kModeInterpolated;
        *fmy = my;
        *fmx = mx;
        *bmy = vy;
        *bmx = vx;
      }
    }
  }
  return mode;
}

}  // namespace reelcast
