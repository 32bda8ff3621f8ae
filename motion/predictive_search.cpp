#include "motion/predictive_search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bitstream/headers.h"
#include "dsp/portability.h"
#include "motion/dsp_match.h"

namespace reelcast {

VectorBits::VectorBits(int fCode) : f_(1 << (fCode - 1)), bits_(static_cast<std::size_t>(64 * f_)) {
  // A difference d wraps into -16·f .. 16·f - 1 and codes as code =
  // ceil(|d| / f) with its sign, and a residual when the code is not zero;
  // the count is that of one component of the stream's own codes.
  const MotionCodes zero;
  const int zeroBits = MotionBits(fCode, zero);
  for (int d = -32 * f_; d < 32 * f_; ++d) {
    int w = d;
    if (w < -16 * f_) {
      w += 32 * f_;
    } else if (w > 16 * f_ - 1) {
      w -= 32 * f_;
    }
    MotionCodes codes;
    codes.codeX = w >= 0 ? (w + f_ - 1) / f_ : -((-w + f_ - 1) / f_);
    // The vertical code of zero takes one bit.
    bits_[static_cast<std::size_t>(d + 32 * f_)] = static_cast<std::uint8_t>(MotionBits(fCode, codes) - zeroBits / 2);
  }
}

int MotionLambda16(double rdLambda) {
  return static_cast<int>(std::lround(16.0 * kMotionLambdaFactor * std::sqrt(std::max(0.0, rdLambda))));
}

MotionField::MotionField(int mbRows, int mbColumns)
    : rows_(mbRows), columns_(mbColumns), entries_(static_cast<std::size_t>(mbRows) * mbColumns) {}

void MotionField::Set(int mbRow, int mbColumn, int direction, MotionVector v) {
  Entry& e = entries_[static_cast<std::size_t>(mbRow) * columns_ + mbColumn];
  e.v[direction] = v;
  e.has[direction] = true;
}

void MotionField::Clear(int mbRow, int mbColumn) {
  entries_[static_cast<std::size_t>(mbRow) * columns_ + mbColumn] = Entry{};
}

bool MotionField::Get(int mbRow, int mbColumn, int direction, MotionVector* v) const {
  if (mbRow < 0 || mbRow >= rows_ || mbColumn < 0 || mbColumn >= columns_) return false;
  const Entry& e = entries_[static_cast<std::size_t>(mbRow) * columns_ + mbColumn];
  if (!e.has[direction]) return false;
  *v = e.v[direction];
  return true;
}

MotionVector VectorBounds::Clamp(MotionVector v) const {
  return {std::clamp(v.y, lowV, highV), std::clamp(v.x, lowH, highH)};
}

VectorBounds ComputeVectorBounds(const SearchBlock& block) {
  // The f code's vectors run from -16·f to 16·f - 1; the range is within
  // them whenever the f code was chosen for it, but a bound costs nothing.
  const int f = 1 << (block.coding.config.fCode - 1);
  const int range = std::max(0, block.range);
  const SearchWindow& w = block.window;
  VectorBounds b;
  b.lowV = std::max({w.lowV, -range, -16 * f});
  b.highV = std::min({w.highV - 1, range, 16 * f - 1});
  b.lowH = std::max({w.lowH, -range, -16 * f});
  b.highH = std::min({w.highH - 1, range, 16 * f - 1});
  // A picture of one macroblock still has the zero vector.
  b.lowV = std::min(b.lowV, 0);
  b.highV = std::max(b.highV, 0);
  b.lowH = std::min(b.lowH, 0);
  b.highH = std::max(b.highH, 0);
  return b;
}

namespace {

constexpr int kMinimumMoves = 16;  // diamond moves allowed at least
// The interpolated pair's refinement: whole-pixel diamond moves of each
// turn, and rounds of a backward and a forward turn at most. Measured on
// bench/quality.py --quick: 4 and 4 take 0.5 % fewer bits on the plot
// than a single half-pixel step of each vector (0.7 % at 1280x720), up to
// 0.2 % on the others; 1 and 4 or 4 and 2 about two thirds of that.
constexpr int kInterpolatedMoves = 4;
constexpr int kInterpolatedRounds = 4;

bool Same(MotionVector a, MotionVector b) { return a.y == b.y && a.x == b.x; }
// Farther apart than a whole pixel in some component.
bool Apart(MotionVector a, MotionVector b) { return std::abs(a.y - b.y) > 2 || std::abs(a.x - b.x) > 2; }

std::int32_t Cost16(std::int32_t error, int bits, int lambda16) { return 16 * error + lambda16 * bits; }

// The cheapest distinct candidates offered; of equal costs the first
// offered stays ahead.
class Kept {
 public:
  explicit Kept(SearchResult* result) : r_(result) {}
  void Offer(const MotionCandidate& c) {
    if (r_->count == SearchResult::kKept && c.cost16 >= r_->best[SearchResult::kKept - 1].cost16) return;
    for (int i = 0; i < r_->count; ++i) {
      if (Same(r_->best[i].v, c.v)) return;
    }
    int at = r_->count;
    while (at > 0 && c.cost16 < r_->best[at - 1].cost16) --at;
    if (at >= SearchResult::kKept) return;
    const int last = std::min(r_->count, SearchResult::kKept - 1);
    for (int i = last; i > at; --i) r_->best[i] = r_->best[i - 1];
    r_->best[at] = c;
    r_->count = std::min(r_->count + 1, SearchResult::kKept);
  }

 private:
  SearchResult* r_;
};

// From centre (scored), moves by whole-pixel diamond steps (two half
// pixels up, left, right or down, or else diagonally) while one lowers the
// cost, at most `moves` times, then takes the best of the eight half-pixel
// neighbours when halfPel. scoreMany(v, h, n, errors) gives whole error
// sums, bitsOf(v) the vector's bits; every candidate scored goes to offer.
// Returns the cheapest candidate reached.
template <typename ScoreMany, typename BitsOf, typename Offer>
MotionCandidate Refine(const VectorBounds& bounds, MotionCandidate centre, bool halfPel, int moves, int lambda16,
                       ScoreMany&& scoreMany, BitsOf&& bitsOf, Offer&& offer) {
  auto scoreAround = [&](const int (*steps)[2], int count) {
    int v[8];
    int h[8];
    MotionVector cand[8];
    int n = 0;
    for (int i = 0; i < count; ++i) {
      const MotionVector m{centre.v.y + steps[i][0], centre.v.x + steps[i][1]};
      if (!bounds.Contains(m)) continue;
      cand[n] = m;
      v[n] = m.y;
      h[n] = m.x;
      ++n;
    }
    std::int32_t errors[8];
    scoreMany(v, h, n, errors);
    MotionCandidate best = centre;
    for (int i = 0; i < n; ++i) {
      MotionCandidate c;
      c.v = cand[i];
      c.error = errors[i];
      c.bits = bitsOf(c.v);
      c.cost16 = Cost16(c.error, c.bits, lambda16);
      offer(c);
      if (c.cost16 < best.cost16) best = c;
    }
    return best;
  };
  static constexpr int kDiamond[4][2] = {{-2, 0}, {0, -2}, {0, 2}, {2, 0}};
  static constexpr int kDiagonal[4][2] = {{-2, -2}, {-2, 2}, {2, -2}, {2, 2}};
  static constexpr int kHalf[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
  for (int move = 0; move < moves; ++move) {
    MotionCandidate next = scoreAround(kDiamond, 4);
    // Stuck on the diamond: the diagonal steps, so that a valley running
    // askew is followed too.
    if (Same(next.v, centre.v)) next = scoreAround(kDiagonal, 4);
    if (Same(next.v, centre.v)) break;
    centre = next;
  }
  if (halfPel) centre = scoreAround(kHalf, 8);
  return centre;
}

// The starting candidates of one direction: zero, the differential
// predictor, the left, top and top-right neighbours and their median,
// clamped to the bounds, without repeats.
int StartingCandidates(const SearchBlock& block, const PredictiveContext& context, const VectorBounds& bounds,
                       MotionVector* out) {
  const int row = block.by / 2;
  const int column = block.bx / 2;
  MotionVector neighbours[3];
  bool has[3];
  has[0] = context.field.Get(row, column - 1, context.direction, &neighbours[0]);
  has[1] = context.field.Get(row - 1, column, context.direction, &neighbours[1]);
  has[2] = context.field.Get(row - 1, column + 1, context.direction, &neighbours[2]);

  MotionVector raw[6];
  int n = 0;
  raw[n++] = MotionVector{};
  raw[n++] = context.differential;
  for (int i = 0; i < 3; ++i) {
    if (has[i]) raw[n++] = neighbours[i];
  }
  if (has[0] && has[1] && has[2]) {
    auto median = [](int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); };
    raw[n++] = {median(neighbours[0].y, neighbours[1].y, neighbours[2].y),
                median(neighbours[0].x, neighbours[1].x, neighbours[2].x)};
  }
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const MotionVector v = bounds.Clamp(raw[i]);
    bool seen = false;
    for (int k = 0; k < count; ++k) seen = seen || Same(out[k], v);
    if (!seen) out[count++] = v;
  }
  return count;
}

// The macroblock's source luminance in 8 bits, made once for all the
// searches of a macroblock; a block with values outside 0..255 (none comes
// from a picture) keeps to the 32-bit matches.
struct Current8 {
  explicit Current8(const SearchBlock& block)
      : narrow(block.coding.Dsp().narrow16(&block.current.v[0][0], &v.v[0][0])) {}
  dsp::Block8 v;
  bool narrow;
};

LumMatch MatchOf(const SearchBlock& block, const Current8& current, const PictureRecord& ref) {
  if (current.narrow) return LumMatch(block.coding.Dsp(), current.v, nullptr, ref, block.by, block.bx);
  return LumMatch(block.coding.Dsp(), block.current, ref, block.by, block.bx);
}

// The 16 x 16 prediction by v from ref, in 8 bits.
void CopyPrediction8(const PictureRecord& ref, int by, int bx, MotionVector v, dsp::Block8* out) {
  const LumOrigin o = LocateLum(ref, by, bx, v.y, v.x);
  for (int i = 0; i < 16; ++i) std::memcpy(out->v[i], o.sample + i * o.stride, 16);
}

SearchResult Search(const SearchBlock& block, const Current8& current, const PictureRecord& ref,
                    const PredictiveContext& context);
// The pair refined from start's vectors, each costed against its
// differential predictor in predictors (the modes are not read).
InterpolatedCandidate Interpolate(const SearchBlock& block, const Current8& current, const BReferences& refs,
                                  const BPrediction& start, const BPrediction& predictors, const VectorBits& bits,
                                  int lambda16);

// The pair (forward, backward) scored as it stands.
InterpolatedCandidate ScorePair(const SearchBlock& block, const Current8& current, const BReferences& refs,
                                const BPrediction& pair, const BPrediction& predictors, const VectorBits& bits,
                                int lambda16) {
  const dsp::Table& dsp = block.coding.Dsp();
  InterpolatedCandidate scored;
  scored.forward = pair.forward;
  scored.backward = pair.backward;
  if (current.narrow) {
    dsp::Block8 held;
    CopyPrediction8(refs.future, block.by, block.bx, pair.backward, &held);
    const LumMatch match(dsp, current.v, &held, refs.past, block.by, block.bx);
    scored.error = match.AddError(pair.forward.y, pair.forward.x, kNoBound);
  } else {
    LumBlock held;
    ComputeMotionLumBlock(dsp, refs.future, block.by, block.bx, pair.backward.y, pair.backward.x, &held);
    const LumMatch match(dsp, block.current, held, refs.past, block.by, block.bx);
    scored.error = match.AddError(pair.forward.y, pair.forward.x, kNoBound);
  }
  scored.bits = bits.Bits(pair.forward, predictors.forward) + bits.Bits(pair.backward, predictors.backward);
  scored.cost16 = Cost16(scored.error, scored.bits, lambda16);
  return scored;
}

// found's other pairs (BCandidates); the zero vector lies inside every
// block's bounds, as the searches' vectors do.
void ScoreOtherPairs(const SearchBlock& block, const Current8& current, const BReferences& refs,
                     const BPrediction& predictors, const VectorBits& bits, int lambda16, BCandidates* found) {
  const MotionVector forward = found->forward.best[0].v;
  const MotionVector backward = found->backward.best[0].v;
  MotionVector pairs[BCandidates::kMostOtherPairs][2] = {{forward, backward}, {MotionVector{}, MotionVector{}}};
  int n = 2;
  if (found->forward.count > 1) {
    pairs[n][0] = found->forward.best[1].v;
    pairs[n++][1] = backward;
  }
  if (found->backward.count > 1) {
    pairs[n][0] = forward;
    pairs[n++][1] = found->backward.best[1].v;
  }
  found->otherPairCount = 0;
  for (int i = 0; i < n; ++i) {
    const MotionVector f = pairs[i][0];
    const MotionVector b = pairs[i][1];
    bool seen = Same(f, found->interpolated.forward) && Same(b, found->interpolated.backward);
    for (int k = 0; k < found->otherPairCount; ++k) {
      seen = seen || (Same(f, found->otherPairs[k].forward) && Same(b, found->otherPairs[k].backward));
    }
    if (seen) continue;
    found->otherPairs[found->otherPairCount++] =
        ScorePair(block, current, refs, {0, f, b}, predictors, bits, lambda16);
  }
}

}  // namespace

SearchResult PredictiveSearch(const SearchBlock& block, const PictureRecord& ref, const PredictiveContext& context) {
  return Search(block, Current8(block), ref, context);
}

InterpolatedCandidate RefineInterpolated(const SearchBlock& block, const BReferences& refs,
                                         MotionVector forward, MotionVector backward,
                                         MotionVector forwardPredictor, MotionVector backwardPredictor,
                                         const VectorBits& bits, int lambda16) {
  return Interpolate(block, Current8(block), refs, {0, forward, backward}, {0, forwardPredictor, backwardPredictor},
                     bits, lambda16);
}

BCandidates PredictiveBSearch(const SearchBlock& block, const BReferences& refs, const MotionField& field,
                              const BPrediction& differential, const VectorBits& bits, int lambda16) {
  const Current8 current(block);
  BCandidates found;
  found.forward =
      Search(block, current, refs.past, {field, kForwardDirection, differential.forward, bits, lambda16});
  found.backward =
      Search(block, current, refs.future, {field, kBackwardDirection, differential.backward, bits, lambda16});
  found.interpolated = Interpolate(block, current, refs, {0, found.forward.best[0].v, found.backward.best[0].v},
                                   differential, bits, lambda16);
  ScoreOtherPairs(block, current, refs, differential, bits, lambda16, &found);
  return found;
}

namespace {

SearchResult Search(const SearchBlock& block, const Current8& current, const PictureRecord& ref,
                    const PredictiveContext& context) {
  const LumMatch match = MatchOf(block, current, ref);
  const VectorBounds bounds = ComputeVectorBounds(block);
  const int lambda16 = context.lambda16;
  auto bitsOf = [&](MotionVector v) { return context.bits.Bits(v, context.differential); };
  auto scoreMany = [&](const int* v, const int* h, int n, std::int32_t* errors) {
    if (n > 0) match.Errors(v, h, n, errors);
  };

  SearchResult result;
  Kept kept(&result);
  auto offer = [&](const MotionCandidate& c) { kept.Offer(c); };

  MotionVector start[6];
  const int n = StartingCandidates(block, context, bounds, start);
  int v[6];
  int h[6];
  for (int i = 0; i < n; ++i) {
    v[i] = start[i].y;
    h[i] = start[i].x;
  }
  std::int32_t errors[6];
  scoreMany(v, h, n, errors);
  for (int i = 0; i < n; ++i) {
    MotionCandidate c;
    c.v = start[i];
    c.error = errors[i];
    c.bits = bitsOf(c.v);
    c.cost16 = Cost16(c.error, c.bits, lambda16);
    kept.Offer(c);
  }

  // The best start refined at whole pixels; the second too when it lies
  // elsewhere and costs little more (another object's motion); then the
  // half-pixel neighbours of the best reached. What they score is offered
  // as it is scored.
  const MotionCandidate first = result.best[0];
  const bool second = result.count > 1 && Apart(result.best[1].v, first.v) &&
                      result.best[1].cost16 <= first.cost16 + first.cost16 / 4;
  const MotionCandidate secondStart = second ? result.best[1] : first;
  // Enough whole-pixel moves to cross the range from zero.
  const int moves = std::max(kMinimumMoves, block.range);
  Refine(bounds, first, false, moves, lambda16, scoreMany, bitsOf, offer);
  if (second) Refine(bounds, secondStart, false, moves, lambda16, scoreMany, bitsOf, offer);
  if (!block.coding.config.fullPel) Refine(bounds, result.best[0], true, 0, lambda16, scoreMany, bitsOf, offer);

  // The next macroblock of the row starts from this one's vector (its left
  // neighbour), so its search reads the reference about there, 16 pixels to
  // the right: those rows of the four luminance planes (the vector's and a
  // row above and below, two cache lines a row) are asked for now, and come
  // from memory while this macroblock's trials run. Written out here, not as
  // a function: a compiler may take one that only prefetches for one without
  // effects and drop its calls.
  const MotionVector reached = result.best[0].v;
  const Plane* const planes[4] = {ref.refY, &ref.halfH, &ref.halfV, &ref.halfHV};
  for (const Plane* plane : planes) {
    const int x = 8 * (block.bx + 2) + (reached.x >> 1);
    if (plane == nullptr || !plane->Allocated() || x < 0 || x + 16 > plane->Width()) continue;
    const int top = std::max(0, 8 * block.by + (reached.y >> 1) - 1);
    const int bottom = std::min(plane->Height(), 8 * block.by + (reached.y >> 1) + 17);
    for (int y = top; y < bottom; ++y) {
      dsp::PrefetchForRead((*plane)[y] + x);
      dsp::PrefetchForRead((*plane)[y] + x + 16);
    }
  }
  return result;
}

InterpolatedCandidate Interpolate(const SearchBlock& block, const Current8& current, const BReferences& refs,
                                  const BPrediction& start, const BPrediction& predictors, const VectorBits& bits,
                                  int lambda16) {
  MotionVector forward = start.forward;
  MotionVector backward = start.backward;
  const MotionVector forwardPredictor = predictors.forward;
  const MotionVector backwardPredictor = predictors.backward;
  const dsp::Table& dsp = block.coding.Dsp();
  const VectorBounds bounds = ComputeVectorBounds(block);
  const bool halfPel = !block.coding.config.fullPel;
  auto none = [](const MotionCandidate&) {};
  forward = bounds.Clamp(forward);
  backward = bounds.Clamp(backward);

  // One vector searched against the prediction of the other held: moving
  // is the vector searched (into moving's reference), held the other (from
  // its reference). Returns the pair's cheapest candidate for moving.
  LumBlock heldPrediction;
  dsp::Block8 heldPrediction8;
  auto turn = [&](MotionVector* moving, const PictureRecord& movingRef, MotionVector movingPredictor, MotionVector held,
                  const PictureRecord& heldRef, MotionVector heldPredictor, MotionCandidate start, bool scored) {
    if (current.narrow) {
      CopyPrediction8(heldRef, block.by, block.bx, held, &heldPrediction8);
    } else {
      ComputeMotionLumBlock(dsp, heldRef, block.by, block.bx, held.y, held.x, &heldPrediction);
    }
    const LumMatch match = current.narrow
                               ? LumMatch(dsp, current.v, &heldPrediction8, movingRef, block.by, block.bx)
                               : LumMatch(dsp, block.current, heldPrediction, movingRef, block.by, block.bx);
    const int heldBits = bits.Bits(held, heldPredictor);
    auto scoreMany = [&](const int* v, const int* h, int n, std::int32_t* errors) {
      if (n > 0) match.AddErrors(v, h, n, errors);
    };
    auto bitsOf = [&](MotionVector m) { return heldBits + bits.Bits(m, movingPredictor); };
    if (!scored) {
      start.v = *moving;
      start.error = match.AddError(moving->y, moving->x, kNoBound);
      start.bits = bitsOf(*moving);
      start.cost16 = Cost16(start.error, start.bits, lambda16);
    }
    const MotionCandidate reached =
        Refine(bounds, start, halfPel, kInterpolatedMoves, lambda16, scoreMany, bitsOf, none);
    *moving = reached.v;
    return reached;
  };

  // The backward vector first, then the forward one, the pair's cost
  // carried from each turn to the next; again while a round lowers it.
  MotionCandidate pair;
  pair = turn(&backward, refs.future, backwardPredictor, forward, refs.past, forwardPredictor, pair, false);
  pair.v = forward;
  pair = turn(&forward, refs.past, forwardPredictor, backward, refs.future, backwardPredictor, pair, true);
  for (int round = 1; round < kInterpolatedRounds; ++round) {
    const std::int32_t before = pair.cost16;
    pair.v = backward;
    pair = turn(&backward, refs.future, backwardPredictor, forward, refs.past, forwardPredictor, pair, true);
    pair.v = forward;
    pair = turn(&forward, refs.past, forwardPredictor, backward, refs.future, backwardPredictor, pair, true);
    if (pair.cost16 >= before) break;
  }

  InterpolatedCandidate result;
  result.forward = forward;
  result.backward = backward;
  result.error = pair.error;
  result.bits = pair.bits;
  result.cost16 = pair.cost16;
  return result;
}

}  // namespace

BPrediction BCandidates::Cheapest() const {
  BPrediction p;
  p.forward = forward.best[0].v;
  p.backward = backward.best[0].v;
  p.mode = kModeForward;
  std::int32_t cost = forward.best[0].cost16;
  if (backward.best[0].cost16 < cost) {
    p.mode = kModeBackward;
    cost = backward.best[0].cost16;
  }
  if (interpolated.cost16 < cost) {
    p.mode = kModeInterpolated;
    p.forward = interpolated.forward;
    p.backward = interpolated.backward;
  }
  return p;
}


}  // namespace reelcast
