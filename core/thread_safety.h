// Locks that clang's thread safety analysis (-Wthread-safety) can check:
// annotation macros for what a mutex guards and what a function must or
// must not hold, and a mutex, a scoped lock and a condition variable that
// carry them (the standard library's carry none). Under other compilers the
// annotations are nothing and the classes are thin wrappers of std::mutex,
// std::unique_lock and std::condition_variable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define REELCAST_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define REELCAST_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) REELCAST_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY REELCAST_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) REELCAST_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) REELCAST_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) REELCAST_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) REELCAST_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) REELCAST_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) REELCAST_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) REELCAST_THREAD_ANNOTATION(assert_capability(x))
#define NO_THREAD_SAFETY_ANALYSIS REELCAST_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace reelcast {

class CondVar;
class MutexLock;

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Tells the analysis that the calling thread holds this mutex where it
  // cannot see it (a condition variable's predicate, called under the lock
  // by the wait). Checks nothing at run time.
  void AssertHeld() const ASSERT_CAPABILITY(this) {}

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds a mutex from construction to destruction, but between Unlock and
// Lock. Unlock and Lock name the mutex this lock holds, so that the
// analysis sees which one a function taking the lock lets go of.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex* mutex) ACQUIRE(mutex) : lock_(mutex->mutex_) {}
  ~MutexLock() RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void Unlock([[maybe_unused]] Mutex& mutex) RELEASE(mutex) NO_THREAD_SAFETY_ANALYSIS { lock_.unlock(); }
  void Lock([[maybe_unused]] Mutex& mutex) ACQUIRE(mutex) NO_THREAD_SAFETY_ANALYSIS { lock_.lock(); }

 private:
  friend class CondVar;
  std::unique_lock<std::mutex> lock_;
};

// A condition variable waited on under a MutexLock. A predicate that reads
// guarded members starts with the mutex's AssertHeld().
class CondVar {
 public:
  void Wait(MutexLock& lock) { changed_.wait(lock.lock_); }
  template <typename Predicate>
  void Wait(MutexLock& lock, Predicate ready) {
    changed_.wait(lock.lock_, ready);
  }
  // False when the time ran out with ready() still false.
  template <typename Rep, typename Period, typename Predicate>
  bool WaitFor(MutexLock& lock, const std::chrono::duration<Rep, Period>& time, Predicate ready) {
    return changed_.wait_for(lock.lock_, time, ready);
  }
  template <typename Rep, typename Period>
  void WaitFor(MutexLock& lock, const std::chrono::duration<Rep, Period>& time) {
    changed_.wait_for(lock.lock_, time);
  }
  void NotifyOne() { changed_.notify_one(); }
  void NotifyAll() { changed_.notify_all(); }

 private:
  std::condition_variable changed_;
};

}  // namespace reelcast
