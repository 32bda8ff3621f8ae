// Forward motion search of a P macroblock: the window and the exhaustive,
// subsampled and logarithmic algorithms.
#pragma once

#include <algorithm>
#include <cstdint>

#include "motion/block.h"
#include "core/coding.h"

namespace reelcast {

// The vectors (half-pixel units) that keep every read of a 16 x 16 block at
// (by, bx) inside the reference planes: low <= v < high.
struct SearchWindow {
  int lowV, highV, lowH, highH;
  bool Contains(int my, int mx) const {
    return my >= lowV && my < highV && mx >= lowH && mx < highH;
  }
};
SearchWindow ComputeSearchWindow(const Coding& c, int by, int bx);

// What every search of one macroblock shares, whatever its reference: the
// settings, the source luminance to match, the macroblock's top-left block
// (by, bx), the window of vectors there and the range to search.
struct SearchBlock {
  const Coding& coding;
  const LumBlock& current;
  int by;
  int bx;
  SearchWindow window;
  int range;
};

// The search of current at (by, bx) with the settings' range.
inline SearchBlock MakeSearchBlock(const Coding& c, const LumBlock& current, int by, int bx) {
  return {c, current, by, bx, ComputeSearchWindow(c, by, bx), c.config.searchRange};
}

// The searches into ref start from *v and leave their result in it. The
// dispatcher runs the settings' algorithm.
void PMotionSearch(const SearchBlock& block, const PictureRecord& ref, MotionVector* v);
// The exhaustive search; returns the error of *v, at most limit.
std::int32_t PLocalSearch(const SearchBlock& block, const PictureRecord& ref, MotionVector* v, std::int32_t limit);
// The logarithmic search; returns the error of *v.
std::int32_t PLogarithmicSearch(const SearchBlock& block, const PictureRecord& ref, MotionVector* v);

// Search patterns shared by the P searches and the interpolated B searches.
// Each takes the scoring as a callable score(my, mx, bound) returning the
// candidate's error with bound as early-exit limit, so that the pattern is
// written once and inlined into every search that uses it.

// The first of start, start + step, start + 2·step, ... that is at least low.
constexpr int FirstOnLattice(int start, int low, int step) {
  return start >= low ? start : start + (low - start + step - 1) / step * step;
}

// The spiral with step `step` around (0, 0): rings d = step, 2·step, ... while
// d <= range, ring d being the border of the square -d .. d - step. Each ring
// is visited as a row pass (its top row, then its bottom row) and then a
// column pass (its left column, then its right column, corners excluded).
// The far row and column are pulled in to the window's upper bounds; the
// candidates below the lower bounds are skipped. visit(my, mx, columnPass)
// is called for every candidate in order.
template <typename Visit>
inline void SpiralSearch(const SearchWindow& window, int range, int step, Visit&& visit) {
  for (int d = step; d <= range; d += step) {
    const int tv = std::min(d, window.highV);
    const int th = std::min(d, window.highH);
    const int firstH = FirstOnLattice(-d, window.lowH, step);
    const int firstV = FirstOnLattice(-d + step, window.lowV, step);

    // Row pass: the top row, then the bottom row when it is a different one.
    for (int side = 0; side < 2; ++side) {
      const int my = side == 0 ? -d : tv - step;
      if (side == 1 && my <= -d) break;
      if (my < window.lowV) continue;
      for (int mx = firstH; mx < th; mx += step) visit(my, mx, false);
    }
    // Column pass: the left column, then the right column, between the rows.
    for (int side = 0; side < 2; ++side) {
      const int mx = side == 0 ? -d : th - step;
      if (side == 1 && mx <= -d) break;
      if (mx < window.lowH) continue;
      for (int my = firstV; my < tv - step; my += step) visit(my, mx, true);
    }
  }
}

struct LocalSearchResult {
  std::int32_t best;    // best error found, at most the limit
  bool columnImproved;  // a candidate of a column pass lowered the best
};

// The exhaustive search: the starting vector (my, mx), when inside the
// window, scored with bound limit and capped at limit; otherwise (0, 0)
// unscored with best = limit. Then the spiral with step 1; a candidate
// replaces the best only when strictly better. (my, mx) receives the result.
template <typename Score>
inline LocalSearchResult LocalSearch(const SearchWindow& window, int range, int* my, int* mx,
                                     std::int32_t limit, Score&& score) {
  int bestV = 0;
  int bestH = 0;
  std::int32_t best = limit;
  if (window.Contains(*my, *mx)) {
    bestV = *my;
    bestH = *mx;
    best = std::min(score(bestV, bestH, limit), limit);
  }
  bool columnImproved = false;
  SpiralSearch(window, range, 1, [&](int v, int h, bool columnPass) {
    const std::int32_t e = score(v, h, best);
    if (e < best) {
      best = e;
      bestV = v;
      bestH = h;
      columnImproved = columnImproved || columnPass;
    }
  });
  *my = bestV;
  *mx = bestH;
  return {best, columnImproved};
}

// The logarithmic search: a 3 x 3 pattern of spacing s around a centre that
// moves to the best vector so far, s going from (range + 1) / 2 down to 1 by
// (s + 1) / 2. At the end the starting vector (my, mx), when inside the
// window, is scored against the result and kept on a tie. Returns the error
// of the vector left in (my, mx).
//
// The candidates of one pattern are scored together, by
// scoreMany(v, h, n, errors) with whole sums (n at most 9), and then taken
// in order, each replacing the best when strictly lower. That picks what
// scoring them one at a time with the best so far as the bound would: a
// bounded sum is exact when it is at most the bound and above it otherwise,
// and either way it is lower than the bound exactly when the whole sum is.
// The starting vector is scored alone by score(my, mx, bound).
template <typename Score, typename ScoreMany>
inline std::int32_t LogarithmicSearch(const SearchWindow& window, int range, int* my, int* mx,
                                      Score&& score, ScoreMany&& scoreMany) {
  int cy = 0;
  int cx = 0;
  std::int32_t best = kNoBound;
  bool first = true;
  for (int s = (range + 1) / 2; s >= 1; s = s == 1 ? 0 : (s + 1) / 2) {
    const int endV = std::min(cy + s + 1, window.highV);
    const int endH = std::min(cx + s + 1, window.highH);
    int candV[9];
    int candH[9];
    int n = 0;
    for (int v = cy - s; v <= cy + s; v += s) {
      if (v >= endV || v < window.lowV) continue;
      for (int h = cx - s; h <= cx + s; h += s) {
        if (h >= endH || h < window.lowH) continue;
        // After the first pattern a centre inside the window was scored
        // before (it is the best vector so far, or (0, 0), which the first
        // pattern scored), and best is at most its exact error: scoring it
        // again could not lower best.
        if (!first && v == cy && h == cx) continue;
        candV[n] = v;
        candH[n] = h;
        ++n;
      }
    }
    std::int32_t errors[9];
    scoreMany(candV, candH, n, errors);
    for (int i = 0; i < n; ++i) {
      if (errors[i] < best) {
        best = errors[i];
        cy = candV[i];
        cx = candH[i];
      }
    }
    first = false;
  }
  const std::int32_t e0 = window.Contains(*my, *mx) ? score(*my, *mx, best) : kNoBound;
  if (best < e0) {
    *my = cy;
    *mx = cx;
    return best;
  }
  return e0;
}

}  // namespace reelcast
