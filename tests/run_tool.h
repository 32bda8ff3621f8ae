// Running outside tools from tests: whether one is installed, what a shell
// command prints, and its output as lines.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace reelcast::test {

inline bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Standard output of a shell command, and whether it exited with 0.
struct Output {
  bool ok = false;
  std::string text;
};

inline Output RunCommand(const std::string& command) {
  Output out;
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.text.append(buffer, n);
  out.ok = pclose(p) == 0;
  return out;
}

// The lines of a text that are not empty.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Every picture's luminance of a stream of width x height pictures,
// decoded by ffmpeg in display order (from the time seek on, one picture,
// when seek is given).
inline std::vector<std::string> DecodedPictures(const std::string& path, int width, int height,
                                                const std::string& seek = "") {
  const bool one = !seek.empty();
  const Output all = RunCommand("ffmpeg -nostdin -v error " + (one ? "-ss " + seek : "") + " -i '" + path +
                                "' " + (one ? "-frames:v 1 " : "") +
                                "-fps_mode passthrough -f rawvideo -pix_fmt yuv420p -");
  const std::size_t frame = static_cast<std::size_t>(width) * height * 3 / 2;
  std::vector<std::string> pictures;
  for (std::size_t at = 0; at + frame <= all.text.size(); at += frame) {
    pictures.push_back(all.text.substr(at, static_cast<std::size_t>(width) * height));
  }
  return pictures;
}

}  // namespace reelcast::test
