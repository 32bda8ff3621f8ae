#include "tools/same_file.h"

#include <sys/stat.h>
#include <unistd.h>

namespace reelcast::cli {

std::optional<std::string> InputThatIsOutput(const std::vector<std::string>& inputs,
                                             const std::string& output) {
  // The stream goes where the output's links lead, so they are followed.
  struct stat out;
  if (stat(output.c_str(), &out) != 0) return std::nullopt;
  for (const std::string& input : inputs) {
    struct stat in;
    const int result = input == "-" ? fstat(STDIN_FILENO, &in) : stat(input.c_str(), &in);
    if (result == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) return input;
  }
  return std::nullopt;
}

}  // namespace reelcast::cli
