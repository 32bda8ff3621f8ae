#include "stream/picture_scheduler.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "core/stop_check.h"
#include "stream/picture_jobs.h"
#include "stream/picture_plan.h"
#include "stream/reference_progress.h"
#include "core/thread_safety.h"

namespace reelcast {

namespace {

enum class Stage { kAdmitted, kConverting, kConverted, kCoding, kDone };

// A picture in the scheduler's window. Its state is the scheduler's, under
// the scheduler's lock (mutex, which every slot is made with); plan is fixed
// once the slot is admitted, filled belongs to the thread converting it, and
// progress has its own lock.
struct Slot {
  explicit Slot(const Mutex& schedulerLock) : mutex(schedulerLock) {}
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  const Mutex& mutex;
  PlannedPicture plan;
  // Given back (null) once written, coded and no longer needed; the thread
  // working on the slot reads it, taken under the lock, while it works.
  PictureRecord* record GUARDED_BY(mutex) = nullptr;
  Stage stage GUARDED_BY(mutex) = Stage::kAdmitted;
  bool ready GUARDED_BY(mutex) = false;    // as a reference: later pictures may predict from it
  bool written GUARDED_BY(mutex) = false;  // its piece is in the output
  bool closed GUARDED_BY(mutex) = false;   // no picture admitted later predicts from it
  bool filled = false;   // its source planes are converted (kept when tried again)
  int users GUARDED_BY(mutex) = 0;  // admitted pictures predicting from it, not yet coded
  ReferenceProgress progress;  // decoded references: its rows as they are coded
  std::vector<unsigned char> piece GUARDED_BY(mutex);
  std::exception_ptr error GUARDED_BY(mutex);
};

// The transform blocks are scratch of the coding: each worker keeps its
// own and lends them to the record it codes, so that records do not hold
// them between pictures.
struct Scratch {
  BlockArray lum, cr, cb;
};

class LentBlocks {
 public:
  LentBlocks(PictureRecord* frame, Scratch* scratch) : frame_(frame), scratch_(scratch) { Swap(); }
  ~LentBlocks() { Swap(); }
  LentBlocks(const LentBlocks&) = delete;
  LentBlocks& operator=(const LentBlocks&) = delete;

 private:
  void Swap() {
    std::swap(frame_->lumDct, scratch_->lum);
    std::swap(frame_->crDct, scratch_->cr);
    std::swap(frame_->cbDct, scratch_->cb);
  }
  PictureRecord* frame_;
  Scratch* scratch_;
};

class Scheduler {
 public:
  Scheduler(const Coding& coding, int threads, int window, PicturePlan& plan, FrameSource& source,
            const std::function<void()>& onShortOfMemory)
      : coding_(coding),
        source_(source),
        plan_(plan),
        window_(window),
        // The window, and the references already written that pictures in it
        // still predict from.
        pool_(coding, window + 6),
        concurrent_(source.ConvertsConcurrently()),
        threads_(threads),
        onShortOfMemory_(onShortOfMemory) {}

  ~Scheduler() { Stop(); }

  // Starts the thread count's workers; false, with none left running, when
  // the system refuses one (for want of threads, or of memory for a stack):
  // a system in that state is short of memory for the pictures too, and
  // the stacks of the workers started are given back for them.
  bool StartWorkers() {
    try {
      workers_.reserve(static_cast<std::size_t>(threads_));
      while (static_cast<int>(workers_.size()) < threads_) workers_.emplace_back([this] { Work(); });
      return true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    Stop();
    return false;
  }

  // With the workers started.
  void Run(PictureOutput* output, const std::function<void(const PictureRecord&, int)>& onPictureCoded,
           const std::function<void()>& poll) EXCLUDES(mutex_) {
    MutexLock lock(&mutex_);
    // poll is asked first of all, so that a stop asked before the encode
    // began ends it however soon the pictures would be done.
    for (bool started = false;; started = true) {
      if (started) {
        Admit(lock);
        if (WriteReady(lock, output, onPictureCoded)) continue;
        if (failure_) break;
        if (!concurrent_ && ConvertOneHere(lock)) continue;
        if (planDone_ && slots_.empty() && !hasPending_) break;
        // Nothing to do here until a worker finishes something; poll now and
        // then meanwhile.
        mainCv_.WaitFor(lock, std::chrono::milliseconds(20));
      }
      if (poll) {
        lock.Unlock(mutex_);
        try {
          poll();
        } catch (...) {
          lock.Lock(mutex_);
          failure_ = std::current_exception();
          break;
        }
        lock.Lock(mutex_);
      }
    }
    lock.Unlock(mutex_);
    Stop();
    lock.Lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  // Workers stop at their next look at the window and are joined.
  void Stop() EXCLUDES(mutex_) {
    {
      MutexLock lock(&mutex_);
      stop_ = true;
    }
    // Pictures being coded end at their next macroblock: nothing they would
    // write is wanted any more, and a Ctrl-C need not wait for a slow search.
    halt_.store(true, std::memory_order_relaxed);
    workCv_.NotifyAll();
    for (std::thread& t : workers_) {
      if (t.joinable()) t.join();
    }
  }

  // Tells the analysis that s's state may be touched: its lock is this
  // scheduler's, held. The analysis takes it as held to the end of the
  // scope, across an Unlock: what runs without the lock (RunTask, Convert,
  // the output's write) gets what it needs taken under the lock and is
  // checked on its own.
  void Holds([[maybe_unused]] const Slot& s) const REQUIRES(mutex_) ASSERT_CAPABILITY(s.mutex) {}

  Slot* Reference(int number) REQUIRES(mutex_) {
    const auto it = references_.find(number);
    return it == references_.end() ? nullptr : it->second;
  }

  // Fills the window in coding order; after a failure nothing more enters.
  // The plan is asked without the lock: with pictures as they come it may
  // wait for the next one, and the workers go on meanwhile (converting the
  // pictures that its supplier waits to see taken).
  void Admit(MutexLock& lock) REQUIRES(mutex_) {
    while (!planDone_ && !failure_ && failedAt_ < 0 && !blocked_ && unwritten_ < window_) {
      PlannedPicture p;
      if (hasPending_) {
        p = pending_;
      } else {
        bool more = false;
        std::exception_ptr error;
        lock.Unlock(mutex_);
        try {
          more = plan_.Next(&p);
        } catch (...) {
          error = std::current_exception();
        }
        lock.Lock(mutex_);
        if (error) {
          // A wait the source gave up because a picture failed: that
          // failure, reached in coding order, is the encode's.
          if (failedAt_ < 0) failure_ = error;
          break;
        }
        if (!more) {
          planDone_ = true;
          for (Slot* r : latestReferences_) Close(r);
          latestReferences_.clear();
          break;
        }
      }
      hasPending_ = false;
      std::exception_ptr error;
      if (!Enter(p, &error)) {
        if (!ShortOfMemory(error)) {
          failure_ = error;
          return;
        }
        // Tried again once the pictures in flight have ended, or alone
        // once room is made.
        pending_ = p;
        hasPending_ = true;
        short_ = true;
        if (unwritten_ == 0 && busy_ == 0) {
          blocked_ = true;
          if (std::exception_ptr refused = MakeRoom(lock)) {
            failure_ = refused;
            hasPending_ = false;
          }
          continue;
        }
        break;
      }
      // Workers may start on it while the plan waits for the next picture.
      workCv_.NotifyAll();
    }
    workCv_.NotifyAll();
  }

  // Puts picture p in the window; false, with the window as it was and
  // error set, when an allocation fails.
  bool Enter(const PlannedPicture& p, std::exception_ptr* error) REQUIRES(mutex_) {
    PictureRecord* record = nullptr;
    bool mapped = false;
    bool latest = false;
    try {
      auto slot = std::make_unique<Slot>(mutex_);
      Holds(*slot);
      slot->plan = p;
      record = pool_.TakeRecord(p.number, p.type);
      record->temporalReference = p.temporalReference;
      slot->record = record;
      if (p.type != PictureType::kB) {
        mapped = references_.emplace(p.number, slot.get()).second;
        latestReferences_.push_back(slot.get());
        latest = true;
      }
      slots_.push_back(std::move(slot));
    } catch (...) {
      *error = std::current_exception();
      if (latest) latestReferences_.pop_back();
      if (mapped) references_.erase(p.number);
      pool_.Give(record);
      return false;
    }
    for (int number : {p.past, p.future}) {
      if (Slot* r = number >= 0 ? Reference(number) : nullptr) {
        Holds(*r);
        ++r->users;
      }
    }
    // The reference two before this one: the pictures that predict from it
    // are all admitted.
    if (latestReferences_.size() > 2) {
      Close(latestReferences_.front());
      latestReferences_.pop_front();
    }
    ++unwritten_;
    return true;
  }

  // Blocked, with nothing else in flight and a picture short of memory:
  // gives the idle records' planes back, or where that was done since the
  // last task done, asks onShortOfMemory (without the lock; nothing starts
  // meanwhile). Unblocks, and returns what that threw, if anything. On
  // whichever thread met the shortage: the calling thread may be waiting
  // in the plan for a picture that a writer takes only once its earlier
  // ones are converted.
  std::exception_ptr MakeRoom(MutexLock& lock) REQUIRES(mutex_) {
    std::exception_ptr error;
    if (!roomMade_) {
      pool_.ReleaseIdle();
      roomMade_ = true;
    } else {
      roomMade_ = false;
      lock.Unlock(mutex_);
      try {
        if (!onShortOfMemory_) reelcast::Fail(kOutOfMemory);
        onShortOfMemory_();
      } catch (...) {
        error = std::current_exception();
      }
      lock.Lock(mutex_);
    }
    blocked_ = false;
    workCv_.NotifyAll();
    mainCv_.NotifyOne();
    return error;
  }

  // After a task of s failed with error: true, with s back in the window
  // to be tried again, when it failed for want of memory (retryable: not
  // in a conversion of a source that cannot convert again), or because
  // the rows of a reference put back so stopped coming. The first such
  // failure makes the scheduler work one picture at a time; one that
  // came so (alone) leaves it blocked for the calling thread to make room.
  bool PutBack(Slot* s, bool convert, bool alone, bool retryable, const std::exception_ptr& error,
               const Slot* past, const Slot* future) REQUIRES(mutex_) {
    if (stop_) return false;
    bool again = retryable && ShortOfMemory(error);
    for (const Slot* r : {past, future}) {
      if (r == nullptr) continue;
      Holds(*r);
      if (r->stage == Stage::kConverted) again = true;
    }
    if (!again) return false;
    Holds(*s);
    s->stage = convert ? Stage::kAdmitted : Stage::kConverted;
    if (alone) blocked_ = true;
    short_ = true;
    return true;
  }

  // Whether a worker or the calling thread may start a task now: one at a
  // time once short of memory.
  bool MayStart() const REQUIRES(mutex_) { return !short_ || (busy_ == 0 && !blocked_); }

  void Close(Slot* reference) REQUIRES(mutex_) {
    Holds(*reference);
    reference->closed = true;
    Release(reference);
  }

  // Gives back a record nobody needs any more: written, coded, and, for a
  // reference, closed with every picture predicting from it coded.
  void Release(Slot* s) REQUIRES(mutex_) {
    Holds(*s);
    if (s->record == nullptr || !s->written || s->stage != Stage::kDone || s->users > 0) return;
    if (s->plan.type != PictureType::kB && !s->closed) return;
    pool_.Give(s->record);
    s->record = nullptr;
    if (s->plan.type != PictureType::kB) references_.erase(s->plan.number);
  }

  // Drops written slots from the front once their records are given back.
  void Trim() REQUIRES(mutex_) {
    while (!slots_.empty()) {
      const Slot& front = *slots_.front();
      Holds(front);
      if (!front.written || front.record != nullptr) break;
      slots_.pop_front();
    }
  }

  // Its references ready, or under decoded references being coded: the
  // picture's gate then waits for their rows.
  bool DependenciesReady(const Slot& s) REQUIRES(mutex_) {
    for (int number : {s.plan.past, s.plan.future}) {
      if (number < 0) continue;
      const Slot* r = Reference(number);
      if (r == nullptr) return false;
      Holds(*r);
      const bool beingDecoded = !ReadyWhenConverted(coding_) && r->stage == Stage::kCoding;
      if (!r->ready && !beingDecoded) return false;
    }
    return true;
  }

  // Whether a picture may still be worked on: none after a failure.
  bool Wanted(const Slot& s) const REQUIRES(mutex_) {
    return !stop_ && (failedAt_ < 0 || s.plan.codingIndex < failedAt_);
  }

  void Fail(Slot* s, std::exception_ptr error) REQUIRES(mutex_) {
    Holds(*s);
    s->error = std::move(error);
    s->stage = Stage::kDone;
    if (failedAt_ < 0 || s->plan.codingIndex < failedAt_) failedAt_ = s->plan.codingIndex;
    source_.Stop();
  }

  void Converted(Slot* s) REQUIRES(mutex_) {
    Holds(*s);
    s->stage = Stage::kConverted;
    if (ReadyWhenConverted(coding_)) s->ready = true;
  }

  // Converts one picture and, for original references, prepares it; called
  // without the lock. retryable: false while in a source that cannot
  // convert again.
  void Convert(Slot* s, PictureRecord* record, bool* retryable) EXCLUDES(mutex_) {
    AllocateSourcePlanes(coding_, record);
    if (!s->filled) {
      *retryable = source_.ConvertsAgain();
      source_.Convert(record, s->plan.number, coding_);
      s->filled = true;
      *retryable = true;
    }
    if (ReadyWhenConverted(coding_)) PrepareReference(coding_, s->plan, record);
  }

  // On the calling thread, for sources that must be called there: the first
  // admitted picture not yet converted.
  bool ConvertOneHere(MutexLock& lock) REQUIRES(mutex_) {
    if (!MayStart()) return false;
    for (auto& slot : slots_) {
      Slot* s = slot.get();
      Holds(*s);
      if (s->stage != Stage::kAdmitted || !Wanted(*s)) continue;
      s->stage = Stage::kConverting;
      PictureRecord* const record = s->record;
      const bool alone = short_;
      ++busy_;
      lock.Unlock(mutex_);
      std::exception_ptr error;
      bool retryable = true;
      try {
        Convert(s, record, &retryable);
      } catch (...) {
        error = std::current_exception();
      }
      lock.Lock(mutex_);
      Holds(*s);
      --busy_;
      if (error) {
        if (!PutBack(s, true, alone, retryable, error, nullptr, nullptr)) {
          Fail(s, error);
        } else if (blocked_) {
          if (std::exception_ptr refused = MakeRoom(lock)) Fail(s, refused);
        }
      } else {
        Converted(s);
        roomMade_ = false;
      }
      workCv_.NotifyAll();
      return true;
    }
    return false;
  }

  // Writes the finished pieces at the front in coding order; stops at a
  // failed picture, whose failure becomes the encode's.
  bool WriteReady(MutexLock& lock, PictureOutput* output,
                  const std::function<void(const PictureRecord&, int)>& onPictureCoded)
      REQUIRES(mutex_) {
    bool wrote = false;
    for (auto& slot : slots_) {
      Slot* s = slot.get();
      Holds(*s);
      if (s->written) continue;
      if (s->stage != Stage::kDone) break;
      if (s->error) {
        failure_ = s->error;
        return false;
      }
      std::vector<unsigned char> piece = std::move(s->piece);
      // Not given back before it is written.
      const PictureRecord* const record = s->record;
      lock.Unlock(mutex_);
      std::exception_ptr error;
      try {
        WritePiece(output, s->plan, piece);
        if (onPictureCoded) onPictureCoded(*record, s->plan.codingIndex + 1);
      } catch (...) {
        error = std::current_exception();
      }
      lock.Lock(mutex_);
      if (error) {
        failure_ = error;
        return false;
      }
      Holds(*s);
      s->written = true;
      --unwritten_;
      Release(s);
      wrote = true;
    }
    Trim();
    return wrote;
  }

  // Its references complete, or (decoded references) itself a reference
  // whose references are being coded: the chain of references comes first.
  bool RunsFreely(const Slot& s) REQUIRES(mutex_) {
    if (s.plan.type != PictureType::kB) return true;
    for (int number : {s.plan.past, s.plan.future}) {
      if (number < 0) continue;
      const Slot* r = Reference(number);
      Holds(*r);
      if (!r->ready) return false;
    }
    return true;
  }

  // The first picture of the window a worker can take on, or null: one
  // that will not wait for the rows of its references first, and else a B
  // picture that will.
  Slot* NextTask() REQUIRES(mutex_) {
    if (!MayStart()) return nullptr;
    Slot* waiting = nullptr;
    for (auto& slot : slots_) {
      Slot* s = slot.get();
      Holds(*s);
      if (!Wanted(*s)) break;
      if (s->stage == Stage::kConverted && DependenciesReady(*s)) {
        if (RunsFreely(*s)) return s;
        if (waiting == nullptr) waiting = s;
      }
      if (s->stage == Stage::kAdmitted && concurrent_) return s;
    }
    return waiting;
  }

  // What a worker does with a slot, taken under the lock.
  struct Task {
    Slot* slot;
    PictureRecord* record;
    const Slot* pastSlot;
    const Slot* futureSlot;
    const PictureRecord* past;
    const PictureRecord* future;
    bool convert;  // convert the picture, else code it
    bool gated;    // coded while its references are (decoded references)
  };

  // Runs a task without the lock (so the analysis refuses any touch of the
  // slots' state here): converts the picture, or codes it and returns its
  // piece.
  std::vector<unsigned char> RunTask(const Task& t, Scratch* scratch, bool* retryable)
      EXCLUDES(mutex_) {
    Slot* s = t.slot;
    if (t.convert) {
      Convert(s, t.record, retryable);
      return {};
    }
    const LentBlocks lent(t.record, scratch);
    if (!t.gated) return CodePicture(coding_, s->plan, t.record, t.past, t.future, &halted_);
    const bool reference = s->plan.type != PictureType::kB;
    ReferenceGate gate(coding_, t.record, reference ? &s->progress : nullptr,
                       reference && s->plan.referenced,
                       t.pastSlot != nullptr ? &t.pastSlot->progress : nullptr,
                       t.futureSlot != nullptr ? &t.futureSlot->progress : nullptr);
    std::vector<unsigned char> piece =
        CodePicture(coding_, s->plan, t.record, t.past, t.future, &halted_, &gate);
    // A repeat meets no gate: whatever predicts from it (repeats only,
    // which read nothing) need not wait for its rows.
    if (reference) s->progress.Publish(coding_.height);
    return piece;
  }

  void Work() EXCLUDES(mutex_) {
    Scratch scratch;
    MutexLock lock(&mutex_);
    for (;;) {
      if (stop_) return;
      Slot* s = NextTask();
      if (s == nullptr) {
        workCv_.Wait(lock);
        continue;
      }
      Holds(*s);
      const bool convert = s->stage == Stage::kAdmitted;
      s->stage = convert ? Stage::kConverting : Stage::kCoding;
      PictureRecord* const record = s->record;
      const bool alone = short_;
      ++busy_;
      Slot* pastSlot = !convert && s->plan.past >= 0 ? Reference(s->plan.past) : nullptr;
      Slot* futureSlot = !convert && s->plan.future >= 0 ? Reference(s->plan.future) : nullptr;
      const PictureRecord* past = nullptr;
      const PictureRecord* future = nullptr;
      if (pastSlot != nullptr) {
        Holds(*pastSlot);
        past = pastSlot->record;
      }
      if (futureSlot != nullptr) {
        Holds(*futureSlot);
        future = futureSlot->record;
      }
      // Under decoded references a picture starts while its references are
      // still coded; under original ones they are complete.
      const bool gated = !convert && !ReadyWhenConverted(coding_);
      if (gated) {
        // Rows of an earlier try are not final (nothing reads them now: it
        // is tried again alone).
        s->progress.Reset();
        // Wake the workers for the pictures that predict from this one.
        workCv_.NotifyAll();
      }
      const Task task{s, record, pastSlot, futureSlot, past, future, convert, gated};
      lock.Unlock(mutex_);
      std::exception_ptr error;
      bool retryable = true;
      std::vector<unsigned char> piece;
      try {
        piece = RunTask(task, &scratch, &retryable);
      } catch (...) {
        error = std::current_exception();
      }
      lock.Lock(mutex_);
      Holds(*s);
      --busy_;
      if (error) {
        // Put back or failed before the pictures coded from this one stop
        // waiting for its rows, so that they see which.
        if (!PutBack(s, convert, alone, retryable, error, pastSlot, futureSlot)) {
          Fail(s, error);
        } else if (blocked_) {
          if (std::exception_ptr refused = MakeRoom(lock)) Fail(s, refused);
        }
        if (!convert) s->progress.Abandon();
      } else if (convert) {
        Converted(s);
        roomMade_ = false;
      } else {
        roomMade_ = false;
        s->piece = std::move(piece);
        s->stage = Stage::kDone;
        s->ready = true;
        for (int number : {s->plan.past, s->plan.future}) {
          if (number < 0) continue;
          Slot* r = Reference(number);
          Holds(*r);
          --r->users;
          Release(r);
        }
      }
      workCv_.NotifyAll();
      mainCv_.NotifyOne();
    }
  }

  const Coding& coding_;
  FrameSource& source_;
  PicturePlan& plan_;
  const int window_;
  PicturePool pool_;
  const bool concurrent_;
  const int threads_;
  const std::function<void()>& onShortOfMemory_;

  Mutex mutex_;
  CondVar workCv_;  // new work for the workers, or stop
  CondVar mainCv_;  // something finished
  std::deque<std::unique_ptr<Slot>> slots_ GUARDED_BY(mutex_);  // coding order, from the first not given back
  std::map<int, Slot*> references_ GUARDED_BY(mutex_);         // by display number, while their records live
  std::deque<Slot*> latestReferences_ GUARDED_BY(mutex_);      // the two latest references, not closed
  int unwritten_ GUARDED_BY(mutex_) = 0;
  int busy_ GUARDED_BY(mutex_) = 0;           // tasks being worked on, by workers or here
  bool short_ GUARDED_BY(mutex_) = false;     // an allocation failed: one task at a time
  bool blocked_ GUARDED_BY(mutex_) = false;   // one failed alone: none starts until MakeRoom ends
  bool roomMade_ GUARDED_BY(mutex_) = false;  // idle records released since the last task done
  bool hasPending_ GUARDED_BY(mutex_) = false;
  PlannedPicture pending_ GUARDED_BY(mutex_);  // planned, not admitted: its allocation failed
  bool planDone_ GUARDED_BY(mutex_) = false;
  bool stop_ GUARDED_BY(mutex_) = false;
  // Set by Stop for the pictures in the workers' hands; halted_ is their
  // stop check.
  std::atomic<bool> halt_{false};
  const StopCheck halted_ = [this] {
    if (halt_.load(std::memory_order_relaxed)) reelcast::Fail(kInterrupted);
  };
  int failedAt_ GUARDED_BY(mutex_) = -1;  // coding index of the first failed picture
  std::exception_ptr failure_ GUARDED_BY(mutex_);
  std::vector<std::thread> workers_;  // last: joined before the rest goes
};

}  // namespace

bool ShortOfMemory(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (const Failure& failure) {
    return std::strcmp(failure.identifier(), kOutOfMemory.identifier) == 0;
  } catch (...) {
  }
  return false;
}

int WindowFor(const Coding& coding, int threads) {
  // Decoded references code a group's references one after another, each
  // a few rows of macroblocks behind the one before: a little more than
  // original references, which may all be coded at once.
  return ReadyWhenConverted(coding) ? 2 * threads + 2 : 2 * threads + 4;
}

bool EncodeOnThreads(const Coding& coding, int threads, int window, PicturePlan* plan,
                     FrameSource& source, PictureOutput* output, const EncodeCallbacks& callbacks) {
  std::unique_ptr<Scheduler> scheduler;
  try {
    scheduler = std::make_unique<Scheduler>(coding, threads,
                                            window > 0 ? window : WindowFor(coding, threads), *plan,
                                            source, callbacks.onShortOfMemory);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const Failure& failure) {
    if (std::strcmp(failure.identifier(), kOutOfMemory.identifier) != 0) throw;
    return false;
  }
  if (!scheduler->StartWorkers()) return false;
  scheduler->Run(output, callbacks.onPictureCoded, callbacks.poll);
  return true;
}

}  // namespace reelcast
