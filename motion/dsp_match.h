// Matching a macroblock against candidate vectors with the vector routines:
// the current block (and, for interpolated candidates, the fixed
// prediction) is copied to 8 bits once for a whole search instead of once
// per candidate.
#pragma once

#include <cstddef>
#include <cstdint>

#include "motion/block.h"
#include "motion/subsample_search.h"

namespace reelcast {

// The first reference sample of a 16 x 16 luminance block at (by, bx)
// displaced by (my, mx), and the distance between its rows: refY or the
// half-pixel plane that the half flags pick, at the integer parts of the
// vector rounded down.
struct LumOrigin {
  const std::uint8_t* sample;
  std::ptrdiff_t stride;
};

inline LumOrigin LocateLum(const PictureRecord& ref, int by, int bx, int my, int mx) {
  const Plane* plane;
  if ((my & 1) != 0) {
    plane = (mx & 1) != 0 ? &ref.halfHV : &ref.halfV;
  } else {
    plane = (mx & 1) != 0 ? &ref.halfH : ref.refY;
  }
  // An arithmetic shift is floor(v / 2), also for negative components.
  return {(*plane)[8 * by + (my >> 1)] + 8 * bx + (mx >> 1), plane->Stride()};
}

// The current block prepared for scoring many candidates at one block
// position of one reference; the results are those of LumMotionError,
// LumAddMotionError and LumMotionErrorA to D. The first sample of the block
// in each of the four planes is found once, so that a candidate costs an
// index and an offset. A block with a value outside 0..255 has no 8-bit copy
// and is scored by those functions themselves.
class LumMatch {
 public:
  LumMatch(const dsp::Table& dsp, const LumBlock& current, const PictureRecord& ref, int by, int bx)
      : table_(&dsp), current_(&current), fixed_(nullptr), ref_(&ref), by_(by), bx_(bx) {
    narrow_ = table_->narrow16(&current.v[0][0], &current8_.v[0][0]);
    cur8_ = &current8_.v[0][0];
    Locate();
  }
  // For interpolated candidates: fixed is averaged with each reference.
  LumMatch(const dsp::Table& dsp, const LumBlock& current, const LumBlock& fixed, const PictureRecord& ref,
           int by, int bx)
      : table_(&dsp), current_(&current), fixed_(&fixed), ref_(&ref), by_(by), bx_(bx) {
    narrow_ = table_->narrow16(&current.v[0][0], &current8_.v[0][0]) &&
              table_->narrow16(&fixed.v[0][0], &fixed8_.v[0][0]);
    cur8_ = &current8_.v[0][0];
    fix8_ = &fixed8_.v[0][0];
    Locate();
  }
  // For blocks already in 8 bits: current8 and, for interpolated
  // candidates, fixed8 (null otherwise), both outliving the match.
  LumMatch(const dsp::Table& dsp, const dsp::Block8& current8, const dsp::Block8* fixed8, const PictureRecord& ref,
           int by, int bx)
      : table_(&dsp),
        current_(nullptr),
        fixed_(nullptr),
        ref_(&ref),
        by_(by),
        bx_(bx),
        narrow_(true),
        cur8_(&current8.v[0][0]),
        fix8_(fixed8 != nullptr ? &fixed8->v[0][0] : nullptr) {
    Locate();
  }
  LumMatch(const LumMatch&) = delete;
  LumMatch& operator=(const LumMatch&) = delete;

  std::int32_t Error(int my, int mx, std::int32_t best) const {
    if (!narrow_) return LumMotionError(*table_, *current_, *ref_, by_, bx_, my, mx, best);
    const LumOrigin o = At(my, mx);
    return table_->sad16(cur8_, o.sample, o.stride, best);
  }

  // Needs the constructor with the fixed prediction.
  std::int32_t AddError(int my, int mx, std::int32_t best) const {
    if (!narrow_) return LumAddMotionError(*table_, *current_, *fixed_, *ref_, by_, bx_, {my, mx}, best);
    const LumOrigin o = At(my, mx);
    return table_->sad16Avg(cur8_, fix8_, o.sample, o.stride, best);
  }

  // Whole sums (no early exit) of n candidates (v[i], h[i]) into errors,
  // four at a time; Errors against the reference, AddErrors (which needs
  // the constructor with the fixed prediction) against the averages.
  void Errors(const int* v, const int* h, int n, std::int32_t* errors) const {
    if (!narrow_) {
      for (int i = 0; i < n; ++i) errors[i] = Error(v[i], h[i], kNoBound);
      return;
    }
    InFours(v, h, n, errors,
            [&](const std::uint8_t* const* ref, const std::ptrdiff_t* stride, std::int32_t* out) {
              table_->sad16x4(cur8_, ref, stride, out);
            });
  }
  void AddErrors(const int* v, const int* h, int n, std::int32_t* errors) const {
    if (!narrow_) {
      for (int i = 0; i < n; ++i) errors[i] = AddError(v[i], h[i], kNoBound);
      return;
    }
    InFours(v, h, n, errors,
            [&](const std::uint8_t* const* ref, const std::ptrdiff_t* stride, std::int32_t* out) {
              table_->sad16Avgx4(cur8_, fix8_, ref, stride, out);
            });
  }

  // Phase 0 to 3: the samples of LumMotionErrorA to LumMotionErrorD.
  template <int Phase>
  std::int32_t SubError(int my, int mx, std::int32_t best) const {
    static_assert(Phase >= 0 && Phase < 4);
    if (!narrow_) {
      if constexpr (Phase == 0) return LumMotionErrorA(*table_, *current_, *ref_, by_, bx_, my, mx, best);
      if constexpr (Phase == 1) return LumMotionErrorB(*table_, *current_, *ref_, by_, bx_, my, mx, best);
      if constexpr (Phase == 2) return LumMotionErrorC(*table_, *current_, *ref_, by_, bx_, my, mx, best);
      if constexpr (Phase == 3) return LumMotionErrorD(*table_, *current_, *ref_, by_, bx_, my, mx, best);
    }
    const LumOrigin o = At(my, mx);
    return table_->sad16Sub[Phase](cur8_, o.sample, o.stride, best);
  }

 private:
  // The candidates in groups of four; a last group short of four repeats
  // its last candidate, whose extra sums are dropped.
  template <typename Four>
  void InFours(const int* v, const int* h, int n, std::int32_t* errors, Four&& four) const {
    for (int i = 0; i < n; i += 4) {
      const std::uint8_t* ref[4];
      std::ptrdiff_t stride[4];
      for (int k = 0; k < 4; ++k) {
        const int j = i + k < n ? i + k : n - 1;
        const LumOrigin o = At(v[j], h[j]);
        ref[k] = o.sample;
        stride[k] = o.stride;
      }
      std::int32_t out[4];
      four(ref, stride, out);
      for (int k = 0; k < 4 && i + k < n; ++k) errors[i + k] = out[k];
    }
  }
  // The block's first sample in refY, halfH, halfV and halfHV (index: half
  // flag of my times 2 plus half flag of mx), for the planes that exist.
  void Locate() {
    const Plane* planes[4] = {ref_->refY, &ref_->halfH, &ref_->halfV, &ref_->halfHV};
    for (int k = 0; k < 4; ++k) {
      const Plane* plane = planes[k];
      const bool present = plane != nullptr && plane->Allocated();
      origin_[k] = present ? (*plane)[8 * by_] + 8 * bx_ : nullptr;
      stride_[k] = present ? plane->Stride() : 0;
    }
  }

  LumOrigin At(int my, int mx) const {
    const int k = ((my & 1) << 1) | (mx & 1);
    // An arithmetic shift is floor(v / 2), also for negative components.
    return {origin_[k] + (my >> 1) * stride_[k] + (mx >> 1), stride_[k]};
  }

  const dsp::Table* table_;
  const LumBlock* current_;
  const LumBlock* fixed_;
  const PictureRecord* ref_;
  int by_, bx_;
  bool narrow_ = false;
  const std::uint8_t* origin_[4];
  std::ptrdiff_t stride_[4];
  // The 8-bit blocks the sums read: the copies below, or the caller's.
  const std::uint8_t* cur8_ = nullptr;
  const std::uint8_t* fix8_ = nullptr;
  dsp::Block8 current8_;
  dsp::Block8 fixed8_;
};

}  // namespace reelcast
