// Stopping an encode part way. The caller of the encode hands it a check (a
// StopCallback of the public interface: true to stop); the front end turns
// it into a stop check that the stream driver asks before each picture and
// that the picture coders it runs on the calling thread ask between
// macroblocks. A stop check stops the encode by throwing (the failure
// kInterrupted), and everything the encode holds is released as for any
// other failure.
//
// The check runs only on the thread that called the encode: pictures coded
// on other threads are handed no stop check, and the calling thread asks
// it while it waits for them.
#pragma once

#include <functional>

namespace reelcast {

// Throws to stop the encode; returns when it goes on.
using StopCheck = std::function<void()>;

// Asks stop when there is one.
inline void AskStop(const StopCheck* stop) {
  if (stop != nullptr && *stop) (*stop)();
}

}  // namespace reelcast
