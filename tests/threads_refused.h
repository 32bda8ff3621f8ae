// Runs a test body where the system refuses every new thread: in a child
// process whose address space may grow by a few MiB only, less than one
// thread's stack, with the stacks that ended threads left for reuse taken.
// (Linux; as root a limit on processes would not hold.)
#pragma once

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace reelcast::test {

// What RunWithThreadsRefused tells of the child.
enum class Refused {
  kPassed,         // body returned true
  kFailed,         // body returned false
  kThrew,          // body threw
  kThreadStarted,  // the limit did not refuse a thread: nothing was tested
  kNoChild,        // fork failed, or the child ended otherwise
};

inline const char* Describe(Refused result) {
  switch (result) {
    case Refused::kPassed: return "passed";
    case Refused::kFailed: return "failed";
    case Refused::kThrew: return "threw";
    case Refused::kThreadStarted: return "a thread started under the limit";
    case Refused::kNoChild: return "no child ran";
  }
  return "?";
}

#if defined(_WIN32)
// Windows has no fork and no address space limit: nothing runs.
inline Refused RunWithThreadsRefused(const std::function<bool()>&) { return Refused::kNoChild; }
inline constexpr bool kCanRefuseThreads = false;
#else
inline Refused RunWithThreadsRefused(const std::function<bool()>& body) {
  const pid_t child = fork();
  if (child < 0) return Refused::kNoChild;
  if (child == 0) {
    long kib = 0;
    std::ifstream status("/proc/self/status");
    for (std::string key; status >> key;) {
      if (key == "VmSize:") {
        status >> kib;
        break;
      }
    }
    constexpr long kRoomKib = 4 * 1024;
    const rlim_t limit = static_cast<rlim_t>(kib + kRoomKib) * 1024;
    const rlimit space{limit, limit};
    if (kib == 0 || setrlimit(RLIMIT_AS, &space) != 0) _exit(static_cast<int>(Refused::kNoChild));
    // Threads that ended before the fork left their stacks for reuse:
    // these take them, and wait until the child ends.
    std::mutex mutex;
    std::condition_variable never;
    std::vector<std::thread> probes;
    probes.reserve(1000);
    try {
      while (probes.size() < 1000) {
        probes.emplace_back([&] {
          std::unique_lock<std::mutex> lock(mutex);
          never.wait(lock, [] { return false; });
        });
      }
      _exit(static_cast<int>(Refused::kThreadStarted));
    } catch (const std::system_error&) {
    }
    int result = static_cast<int>(Refused::kThrew);
    try {
      result = static_cast<int>(body() ? Refused::kPassed : Refused::kFailed);
    } catch (...) {
    }
    std::fflush(nullptr);
    _exit(result);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return Refused::kNoChild;
  return static_cast<Refused>(WEXITSTATUS(status));
}

// Address sanitizers reserve more address space than any such limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kCanRefuseThreads = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
inline constexpr bool kCanRefuseThreads = false;
#else
inline constexpr bool kCanRefuseThreads = true;
#endif
#else
inline constexpr bool kCanRefuseThreads = true;
#endif
#endif  // _WIN32

}  // namespace reelcast::test
