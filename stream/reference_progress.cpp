#include "stream/reference_progress.h"

#include <algorithm>

#include "core/failure.h"
#include "picture/p_picture.h"

namespace reelcast {

void ReferenceProgress::Set(int rows) {
  {
    MutexLock lock(&mutex_);
    rows_.store(rows, std::memory_order_release);
  }
  changed_.NotifyAll();
}

void ReferenceProgress::Publish(int rows) { Set(rows); }

void ReferenceProgress::Abandon() { Set(-1); }

void ReferenceProgress::Reset() { Set(0); }

void ReferenceProgress::WaitFor(int rows) const {
  int now = rows_.load(std::memory_order_acquire);
  if (now >= 0 && now < rows) {
    MutexLock lock(&mutex_);
    changed_.Wait(lock, [&] {
      now = rows_.load(std::memory_order_acquire);
      return now < 0 || now >= rows;
    });
  }
  if (now < 0) FailInternal("ERROR: a reference picture failed.");
}

ReferenceGate::ReferenceGate(const Coding& coding, PictureRecord* frame, ReferenceProgress* own,
                             bool makeHalf, const ReferenceProgress* past,
                             const ReferenceProgress* future)
    : coding_(coding),
      frame_(frame),
      own_(own),
      makeHalf_(makeHalf),
      past_(past),
      future_(future) {}

int ReferenceGate::RowsReachable(const Coding& coding, int row) {
  // Twice the range in the vectors' units, in whole pixels (searchRange
  // counts half pixels unless the vectors are whole pixels), then the row
  // below a half-pixel sample, the row below that for the half-pixel planes
  // (ReferenceProgress), and a row of macroblocks. A range below zero
  // searches no vector but the ones carried over, which are zero; the sums
  // are wide enough for any range.
  const long long range = std::max(0, coding.config.searchRange);
  const long long vectorPixels = coding.config.fullPel ? 2 * range + 2 : range + 1;
  const long long rows = 16LL * (row + 1) + vectorPixels + 2 + 16;
  return static_cast<int>(std::min<long long>(coding.height, rows));
}

void ReferenceGate::Before(int row) {
  const int rows = RowsReachable(coding_, row);
  if (past_ != nullptr) past_->WaitFor(rows);
  if (future_ != nullptr) future_->WaitFor(rows);
}

void ReferenceGate::After(int row) {
  if (own_ == nullptr) return;
  const int height = coding_.height;
  const int done = std::min(height, 16 * (row + 1));
  if (makeHalf_) {
    if (halfRows_ == 0) AllocateHalfPlanes(coding_, frame_);
    // A half-pixel row needs the row below it, but for the last one.
    const int end = done == height ? height : done - 1;
    ComputeHalfPixelRows(coding_, frame_, halfRows_, end);
    halfRows_ = end;
  }
  own_->Publish(done);
}

}  // namespace reelcast
