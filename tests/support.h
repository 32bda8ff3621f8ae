// Helpers shared by the tests: capture what a bit writer writes.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bitstream/bitio.h"

namespace reelcast::test {

// A name in the temporary directory that nothing uses yet, for a file or a
// directory of one test.
inline std::string ScratchName(const std::string& prefix) {
  // Seeded from the clock too: processes that start together get names of
  // their own even where random_device repeats itself.
  static std::mt19937_64 random{std::random_device{}() ^
                                static_cast<std::uint64_t>(
                                    std::chrono::steady_clock::now().time_since_epoch().count())};
  namespace fs = std::filesystem;
  for (;;) {
    const fs::path path = fs::temp_directory_path() / (prefix + std::to_string(random() % 1000000000));
    std::error_code error;
    if (!fs::exists(path, error)) return path.string();
  }
}

// A directory of one test's files in the temporary directory, removed with
// everything in it when the test is done.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "rc-scratch-") : dir_(ScratchName(prefix)) {
    std::filesystem::create_directory(dir_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& Path() const { return dir_; }
  std::string File(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// The bytes of a file; none when it cannot be read.
inline std::vector<unsigned char> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes a function that uses a bit writer writes, the last one padded.
inline std::vector<unsigned char> BytesOf(const std::function<void(BitBuffer*)>& write) {
  auto bb = NewBitBuffer();
  write(bb.get());
  return TakeBytes(std::move(bb));
}

// The written bits as a text of '0' and '1', without the flush's padding.
inline std::string BitsOf(const std::function<void(BitBuffer*)>& write) {
  int total = 0;
  auto bytes = BytesOf([&](BitBuffer* bb) {
    write(bb);
    total = bb->totalBits;
  });
  std::string bits;
  for (int i = 0; i < total; ++i) bits += ((bytes[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
  return bits;
}

// The bytes a function writes to the stream it is given (and closes), through
// a scratch file that is removed afterwards.
inline std::vector<unsigned char> StreamBytes(const std::function<void(FilePtr)>& write) {
  const std::string path = ScratchName("rc_stream_");
  try {
    write(FilePtr(std::fopen(path.c_str(), "wb")));
  } catch (...) {
    std::remove(path.c_str());
    throw;
  }
  std::vector<unsigned char> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::remove(path.c_str());
  return bytes;
}

}  // namespace reelcast::test
