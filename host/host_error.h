// How our own host abandons a call: the error calls throw a HostError that
// carries the message and its identifier (empty from mexErrMsgTxt), so a
// test can call mexFunction and check both.
//
// A plug-in that asks for what the host cannot give (the data of a function
// handle or an object) gets a HostPanic instead: Octave aborts the whole
// session there. It is no std::exception, so that no catch of the
// plug-in's own takes it for a failure it can report: it leaves the call,
// where a test expects it, and ends a fuzzer's run as a crash.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace reelcast_host {

class HostError : public std::runtime_error {
 public:
  explicit HostError(const std::string& message, const std::string& identifier = "")
      : std::runtime_error(message), identifier_(identifier) {}
  const std::string& identifier() const { return identifier_; }

 private:
  std::string identifier_;
};

class HostPanic {
 public:
  explicit HostPanic(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

}  // namespace reelcast_host
