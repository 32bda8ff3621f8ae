// Pictures coded while their references are still being coded: how far a
// reference has come, and the gate through which a picture's coder waits
// for the rows of its references that it may read and publishes its own.
//
// Under decoded references a picture predicts from the reconstruction of
// its references. Rather than wait for a whole reference, its coder starts
// once the reference has started and, before each row of macroblocks,
// waits until the reference rows that its motion searches and predictions
// can reach are final. A reference publishes its rows as it reconstructs
// them, after filling their half-pixel rows. Every picture then reads the
// very samples it would read after its references were complete, so the
// bytes are those of one thread.
#pragma once

#include <atomic>

#include "core/coding.h"
#include "core/picture_record.h"
#include "core/row_gate.h"
#include "core/thread_safety.h"

namespace reelcast {

// The rows of a reference picture that are final: its reference planes from
// the top to the row count published, and their half-pixel rows but the
// last of them (all of them once the count is the picture's height).
// Published by the thread coding it, waited for on any other.
class ReferenceProgress {
 public:
  // rows: at least the count published before.
  void Publish(int rows);
  // No more rows will come (the reference failed): waiters fail.
  void Abandon();
  // No rows yet, before the reference is coded again; nobody waits.
  void Reset();
  // Returns once at least rows are published; fails with "ERROR: a reference
  // picture failed." once abandoned.
  void WaitFor(int rows) const EXCLUDES(mutex_);

 private:
  void Set(int rows) EXCLUDES(mutex_);

  // Read without the lock when the rows are there already; changed under
  // it, so that a waiter cannot miss a change. (A mutex and a condition
  // variable rather than the atomic's own wait: some standard libraries'
  // atomic waits lose wake-ups where the system has no futex.)
  std::atomic<int> rows_{0};  // -1 once abandoned
  mutable Mutex mutex_;
  mutable CondVar changed_;
};

// The gate of one picture. own: the progress it publishes, when it is a
// reference (null otherwise); makeHalf: whether its half-pixel rows are
// made as it goes (a reference that pictures predict from). past and
// future: its references' progress, or null.
class ReferenceGate final : public RowGate {
 public:
  ReferenceGate(const Coding& coding, PictureRecord* frame, ReferenceProgress* own, bool makeHalf,
                const ReferenceProgress* past, const ReferenceProgress* future);
  void Before(int row) override;
  void After(int row) override;

  // Reference rows from the top that a picture's coder may read for its
  // macroblock row `row`, at most the height: every search scores vectors
  // within twice the search range of zero (the logarithmic search's
  // pattern may wander a little past the range; a vector carried over from
  // an earlier macroblock is a result of the same searches), that is at
  // most range + 1 pixels down, plus the row below for half-pixel samples
  // and a row of macroblocks to spare. At least the rows of the macroblock
  // row itself, whatever the range (a range below zero searches nothing).
  static int RowsReachable(const Coding& coding, int row);

 private:
  const Coding& coding_;
  PictureRecord* frame_;
  ReferenceProgress* own_;
  bool makeHalf_;
  const ReferenceProgress* past_;
  const ReferenceProgress* future_;
  int halfRows_ = 0;  // half-pixel rows made so far
};

}  // namespace reelcast
