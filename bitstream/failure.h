// The one error type of the encoder. Every unrecoverable condition throws a
// Failure carrying the fixed text the user sees and the identifier the host
// files it under ("reelcast:camelCase", so a caller can catch it by kind);
// the host entry point catches it after every resource is released and hands
// both to the host.
#pragma once

#include <new>
#include <stdexcept>
#include <string>

namespace reelcast {

// A fixed message and its identifier, both texts of static storage.
struct ErrorText {
  const char* identifier;
  const char* message;
};

class Failure : public std::runtime_error {
 public:
  explicit Failure(const ErrorText& text) : std::runtime_error(text.message), identifier_(text.identifier) {}
  // A message made at run time (one that names sizes, say); identifier must
  // be of static storage.
  Failure(const char* identifier, const std::string& message)
      : std::runtime_error(message), identifier_(identifier) {}
  const char* identifier() const noexcept { return identifier_; }

 private:
  const char* identifier_;
};

[[noreturn]] inline void Fail(const ErrorText& text) { throw Failure(text); }
[[noreturn]] inline void Fail(const char* identifier, const std::string& message) {
  throw Failure(identifier, message);
}

// The identifier of the checks inside the encoder that no call can reach.
inline constexpr const char* kInternalId = "reelcast:internal";
// A check inside the encoder that no call can reach.
[[noreturn]] inline void FailInternal(const char* message) { Fail(ErrorText{kInternalId, message}); }

// Reported when an allocation of the encoder fails.
inline constexpr ErrorText kOutOfMemory{"reelcast:outOfMemory", "Out of Memory."};
inline constexpr ErrorText kWriteError{"reelcast:writeFailed", "Error while writing to output file."};
// Reported when the caller asked the encode to stop.
inline constexpr ErrorText kInterrupted{"reelcast:interrupted", "Interrupted."};

// Runs an allocating expression and turns std::bad_alloc into the fixed
// out-of-memory failure (or another text where a caller reports its own).
template <typename F>
auto AllocateOrFail(F&& allocate, const ErrorText& text = kOutOfMemory) -> decltype(allocate()) {
  try {
    return allocate();
  } catch (const std::bad_alloc&) {
    Fail(text);
  }
}

}  // namespace reelcast
