// Whether the output of reelcast-encode is one of its inputs under another
// name: the stream would replace the frames it is made from.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace reelcast::cli {

// The first of inputs ("-" for standard input) that is the same file as
// output: the same device and inode, whatever names, hard links or symbolic
// links lead there. Nothing when output does not exist yet or is none of
// them; an input that cannot be examined is passed over (opening it reports
// why).
std::optional<std::string> InputThatIsOutput(const std::vector<std::string>& inputs,
                                             const std::string& output);

}  // namespace reelcast::cli
