// Pictures coded on several threads, their pieces written in coding order.
//
// Pictures enter a window in coding order, at most a few per thread, so
// that memory follows the number of threads and not the number of
// pictures. A worker takes the first picture of the window it can work on:
// its conversion (when the source allows conversions on any thread), or
// its coding once its references are ready (original references: once
// converted; decoded references: once they are being coded, and then row
// by row behind them, stream/reference_progress.h; a B picture that would
// wait so is taken only when nothing else is left). The calling thread admits
// pictures, converts them itself when the source must be called there,
// writes the finished pieces in coding order, reports each picture and
// calls poll while it waits. Every picture is coded from the same inputs
// as on one thread, so the bytes do not depend on the number of threads or
// on the order in which they finish.
//
// The first failure in coding order ends the encode: of a picture's
// conversion or coding, of a write or of poll. Pictures after it are not
// started, the workers are joined, and then the failure is thrown on the
// calling thread.
//
// An allocation that fails does not: the picture goes back to the window
// (with the pictures coded from its rows as they came, which fail with
// it), and from then on one picture at a time is worked on (converted or
// coded), on one thread, in coding order: the memory of the window's
// source planes and of one picture's coding. (The window stays as it is:
// a writer's plan looks ahead, and converting gives a writer's copies
// back.) Alone and still short, the picture is tried
// again once the idle records have given their planes back, and after
// that as onShortOfMemory says (see ShortOfMemoryCallback). A picture is
// coded from the same inputs however often it is tried, so the bytes stay
// those of one thread.
#pragma once

#include <exception>
#include <functional>

#include "bitstream/bitio.h"
#include "core/coding.h"
#include "core/picture_record.h"
#include "core/framesource.h"
#include "stream/picture_output.h"
#include "stream/picture_plan.h"

namespace reelcast {

// window: the pictures in flight at most; 0 for WindowFor's. False, with
// nothing of plan, source or output used, when the system refuses a
// worker thread or the window's records: the caller then codes on its own
// thread.
//
// What the encode tells its caller and asks of it, each on the calling
// thread: the callbacks are the caller's and must outlive the call.
struct EncodeCallbacks {
  const std::function<void(const PictureRecord&, int)>& onPictureCoded;
  const std::function<void()>& poll;             // the stop check, asked often
  const std::function<void()>& onShortOfMemory;  // may be empty
};
bool EncodeOnThreads(const Coding& coding, int threads, int window, PicturePlan* plan,
                     FrameSource& source, PictureOutput* output, const EncodeCallbacks& callbacks);

// True for a failure of an allocation: std::bad_alloc, or "Out of Memory.".
bool ShortOfMemory(const std::exception_ptr& error);

// Pictures in flight for a thread count: enough for every thread to find
// work.
int WindowFor(const Coding& coding, int threads);

}  // namespace reelcast
