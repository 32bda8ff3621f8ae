// The one error type of the encoder. Every unrecoverable condition throws a
// Failure carrying the fixed text the user sees; the host entry point catches
// it after every resource is released and hands the text to the host.
#pragma once

#include <new>
#include <stdexcept>
#include <string>

namespace reelcast {

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message) : std::runtime_error(message) {}
  explicit Failure(const char* message) : std::runtime_error(message) {}
};

[[noreturn]] inline void Fail(const char* message) { throw Failure(message); }

// Text reported when an allocation of the encoder fails.
inline constexpr const char* kOutOfMemory = "Out of Memory.";
inline constexpr const char* kWriteError = "Error while writing to output file.";

// Runs an allocating expression and turns std::bad_alloc into the fixed
// out-of-memory failure (or another text where a caller reports its own).
template <typename F>
auto AllocateOrFail(F&& allocate, const char* message = kOutOfMemory) -> decltype(allocate()) {
  try {
    return allocate();
  } catch (const std::bad_alloc&) {
    Fail(message);
  }
}

}  // namespace reelcast
