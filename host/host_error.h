// How our own host abandons a call: the error calls throw a HostError that
// carries the message and its identifier (empty from mexErrMsgTxt), so a
// test can call mexFunction and check both.
#pragma once

#include <stdexcept>
#include <string>

namespace reelcast_host {

class HostError : public std::runtime_error {
 public:
  explicit HostError(const std::string& message, const std::string& identifier = "")
      : std::runtime_error(message), identifier_(identifier) {}
  const std::string& identifier() const { return identifier_; }

 private:
  std::string identifier_;
};

}  // namespace reelcast_host
