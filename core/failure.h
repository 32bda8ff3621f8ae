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

// What a failure is owed to, so that a front end (or a test) can tell them
// apart without reading the identifier.
enum class ErrorKind {
  kCaller,       // a mistake in the call: its arguments, settings or order
  kResource,     // memory (or another resource of the process) ran out
  kOutput,       // the output file: opening, writing, putting it in place
  kInterrupted,  // the caller asked the encode to stop
  kInternal,     // a check inside the encoder that no call can reach
};

// A fixed message, its identifier (both texts of static storage) and its kind.
struct ErrorText {
  const char* identifier;
  const char* message;
  ErrorKind kind = ErrorKind::kCaller;
};

class Failure : public std::runtime_error {
 public:
  explicit Failure(const ErrorText& text)
      : std::runtime_error(text.message), identifier_(text.identifier), kind_(text.kind) {}
  // A message made at run time (one that names sizes, say); identifier must
  // be of static storage.
  Failure(const char* identifier, const std::string& message, ErrorKind kind)
      : std::runtime_error(message), identifier_(identifier), kind_(kind) {}
  const char* identifier() const noexcept { return identifier_; }
  ErrorKind kind() const noexcept { return kind_; }

 private:
  const char* identifier_;
  ErrorKind kind_;
};

[[noreturn]] inline void Fail(const ErrorText& text) { throw Failure(text); }
[[noreturn]] inline void Fail(const char* identifier, const std::string& message, ErrorKind kind) {
  throw Failure(identifier, message, kind);
}
// The fixed text of text with more after it (a file name, a reason).
[[noreturn]] inline void Fail(const ErrorText& text, const std::string& more) {
  throw Failure(text.identifier, std::string(text.message) + more, text.kind);
}

// The identifier of the checks inside the encoder that no call can reach.
inline constexpr const char* kInternalId = "reelcast:internal";
// A check inside the encoder that no call can reach.
[[noreturn]] inline void FailInternal(const char* message) {
  Fail(ErrorText{kInternalId, message, ErrorKind::kInternal});
}

// Reported when an allocation of the encoder fails.
inline constexpr ErrorText kOutOfMemory{"reelcast:outOfMemory", "Out of Memory.", ErrorKind::kResource};
inline constexpr ErrorText kWriteError{"reelcast:writeFailed", "Error while writing to output file.",
                                       ErrorKind::kOutput};
// Reported when the caller asked the encode to stop.
inline constexpr ErrorText kInterrupted{"reelcast:interrupted", "Interrupted.", ErrorKind::kInterrupted};
// A frame handed to the frame writer after its Close began.
inline constexpr ErrorText kWriteAfterClose{"reelcast:writeAfterClose",
                                            "A frame was written after the writer was closed."};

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
