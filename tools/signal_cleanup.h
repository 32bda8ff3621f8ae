// reelcast-encode's end on a signal. SIGINT, SIGTERM, SIGHUP, SIGQUIT and
// SIGPIPE are taken by a thread of their own, which removes the output's
// named temporary file (see reelcast::TemporaryFiles) and then ends the program
// by the same signal, with its default action, so that the parent sees the
// signal (a shell: exit status 128 + its number). SIGXFSZ is ignored: a
// write past a file size limit fails, and the program ends with exit
// status 1 as for any other write failure. Where the output's temporary
// file is unnamed (Linux), it goes with the process whatever ends it.
#pragma once

#if !defined(_WIN32)
#include <signal.h>
#endif

#include <atomic>
#include <thread>

#include "include/reelcast/reelcast.h"

namespace reelcast::cli {

class SignalCleanup {
 public:
  // Blocks the signals in the calling thread, which must be the main thread
  // before it starts any other (the threads it starts then keep them
  // blocked), and starts the thread that waits for them.
  SignalCleanup();
  // Ends the waiting thread; a signal that comes after it stays pending
  // until the program ends.
  ~SignalCleanup();
  SignalCleanup(const SignalCleanup&) = delete;
  SignalCleanup& operator=(const SignalCleanup&) = delete;

  // Where the output files note their named temporary files.
  TemporaryFiles* record() { return &record_; }

 private:
  void Wait();

  TemporaryFiles record_;
#if !defined(_WIN32)
  sigset_t signals_;
  std::atomic<bool> ending_{false};
  std::thread thread_;
#endif
};

}  // namespace reelcast::cli
