// Stopping an encode part way: the caller of the encode hands the stream
// driver a check, which the driver and the picture coders ask between
// pieces of work (before each picture, and before each row of macroblocks
// of a picture); when it answers true the encode throws the failure
// kInterrupted, and everything the encode holds is released as for any
// other failure.
//
// The check runs only on the thread that called the encode, and only from
// within that call: CancelScope keeps it in a per-thread slot, so coding
// work moved to another thread never calls it (such work would have to
// hand its stop request back to the calling thread).
#pragma once

#include <functional>

namespace reelcast {

// True when the encode should stop. Cheap: it is asked once per row of
// macroblocks.
using CancelCheck = std::function<bool()>;

// Makes check (when set) the one CheckCancel asks on this thread while the
// scope lives; the check it replaced is asked again afterwards.
class CancelScope {
 public:
  explicit CancelScope(const CancelCheck& check);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  const CancelCheck* saved_;
};

// Throws Failure(kInterrupted) when the check of this thread's encode says
// stop; does nothing without a check.
void CheckCancel();

}  // namespace reelcast
