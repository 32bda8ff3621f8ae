// Test helper: a video elementary stream written by the encoder through the
// host entry point, for a moving truecolour movie of `frames` frames, and
// scratch files for the tools that read streams.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host_error.h"
#include "host_testing.h"
#include "mex.h"
#include "tests/support.h"

namespace reelcast::test {

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) { return ReadFileBytes(path); }

inline bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Encodes frames of width x height pixels (a gradient and a square moving by
// (3, 2) pixels a frame, so every picture differs) into `path`; options as
// the plug-in's options vector, none when empty. Returns the stream's bytes,
// empty when the call failed.
inline std::vector<std::uint8_t> EncodeMovie(const std::string& path, int frames, int width, int height,
                                             const std::vector<double>& options = {}) {
  using reelcast_host::ArrayPtr;
  const char* names[] = {"cdata", "colormap"};
  ArrayPtr movie(mxCreateStructMatrix(1, static_cast<mwSize>(frames), 2, names));
  const std::size_t plane = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  for (int k = 0; k < frames; ++k) {
    const mwSize dims[] = {static_cast<mwSize>(height), static_cast<mwSize>(width), 3};
    mxArray* cdata = mxCreateNumericArray(3, dims, mxUINT8_CLASS, mxREAL);
    auto* samples = static_cast<std::uint8_t*>(mxGetData(cdata));
    for (int x = 0; x < width; ++x) {
      for (int y = 0; y < height; ++y) {
        const bool square = (x - 3 * k % width + width) % width < 16 && (y - 2 * k % height + height) % height < 16;
        const std::size_t i = static_cast<std::size_t>(x) * static_cast<std::size_t>(height) + static_cast<std::size_t>(y);
        samples[i] = static_cast<std::uint8_t>(square ? 240 : x * 255 / width);
        samples[plane + i] = static_cast<std::uint8_t>(square ? 40 : y * 255 / height);
        samples[2 * plane + i] = static_cast<std::uint8_t>((x + y + 5 * k) % 256);
      }
    }
    mxSetField(movie.get(), static_cast<mwIndex>(k), "cdata", cdata);
  }
  ArrayPtr none(mxCreateDoubleMatrix(0, 0, mxREAL));
  ArrayPtr file(mxCreateString(path.c_str()));
  ArrayPtr given(mxCreateDoubleMatrix(1, options.size(), mxREAL));
  for (std::size_t i = 0; i < options.size(); ++i) mxGetPr(given.get())[i] = options[i];
  const mxArray* prhs[] = {movie.get(), none.get(), file.get(), given.get()};
  mxArray* plhs[1] = {nullptr};
  try {
    mexFunction(0, plhs, options.empty() ? 3 : 4, prhs);
  } catch (const reelcast_host::HostError&) {
    return {};
  }
  return ReadBytes(path);
}

}  // namespace reelcast::test
