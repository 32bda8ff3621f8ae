// Helpers for tests that call the plug-in's entry point through our own
// host: the call's error text, and the bytes of the file it wrote.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host_error.h"
#include "mex.h"

namespace reelcast::test {

// Calls mexFunction with no results asked for and the arguments prhs; the
// text of the call's error, empty when the call returned.
inline std::string CallEntry(std::vector<const mxArray*> prhs) {
  mxArray* plhs[1] = {nullptr};
  try {
    mexFunction(0, plhs, static_cast<int>(prhs.size()), prhs.data());
  } catch (const reelcast_host::HostError& error) {
    return error.what();
  }
  return "";
}

// Every byte of the file at path; empty when there is none.
inline std::string FileContents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace reelcast::test
