#include "tools/signal_cleanup.h"

#if !defined(_WIN32)
#include <pthread.h>
#include <unistd.h>
#endif

namespace reelcast::cli {

#if !defined(_WIN32)

SignalCleanup::SignalCleanup() {
  signal(SIGXFSZ, SIG_IGN);
  sigemptyset(&signals_);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&signals_, sig);
  pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
  thread_ = std::thread([this] { Wait(); });
}

SignalCleanup::~SignalCleanup() {
  ending_.store(true);
  // Wakes the waiting thread with a signal it waits for, sent to it alone.
  pthread_kill(thread_.native_handle(), SIGINT);
  thread_.join();
}

void SignalCleanup::Wait() {
  for (;;) {
    int sig = 0;
    if (sigwait(&signals_, &sig) != 0) continue;
    if (ending_.load()) return;
    record_.RemoveAll();
    // The signal's own end: its default action, raised in this thread,
    // which alone takes it now.
    signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    _exit(128 + sig);
  }
}

#else

// Windows: the console's Ctrl-C ends the program as before; the temporary
// file of a stopped encode may stay behind.
SignalCleanup::SignalCleanup() = default;
SignalCleanup::~SignalCleanup() = default;
void SignalCleanup::Wait() {}

#endif

}  // namespace reelcast::cli
