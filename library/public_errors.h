// The library's own failures as the public interface's, for the public
// functions implemented outside reelcast.cpp (the writer's settings by
// name, in writer_options.cpp): what they throw leaves them as
// reelcast::Error.
#pragma once

#include <functional>

namespace reelcast {

// Runs body; a failure of the library's units it throws (and running out
// of memory) leaves it as the reelcast::Error of the same identifier,
// message and kind. Anything else passes through.
void RunTranslatingFailures(const std::function<void()>& body);

}  // namespace reelcast
