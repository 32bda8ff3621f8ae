// The library's own failures as the public interface's, for the front ends
// that still call the library's units directly (the writer plug-in's
// commands): what they throw reaches their host call as reelcast::Error.
#pragma once

#include <functional>

namespace reelcast {

// Runs body; a failure of the library's units it throws (and running out
// of memory) leaves it as the reelcast::Error of the same identifier,
// message and kind. Anything else passes through.
void RunTranslatingFailures(const std::function<void()>& body);

}  // namespace reelcast
