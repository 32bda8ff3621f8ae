// How our own host abandons a call: mexErrMsgTxt throws a HostError that
// carries the message, so a test can call mexFunction and check the text.
#pragma once

#include <stdexcept>
#include <string>

namespace reelcast_host {

class HostError : public std::runtime_error {
 public:
  explicit HostError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace reelcast_host
