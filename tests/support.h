// Helpers shared by the tests: capture what a bit writer writes.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bitstream/bitio.h"

namespace reelcast::test {

// Bytes written to a temporary file by a function that uses a bit writer,
// flushed at the end.
inline std::vector<unsigned char> BytesOf(const std::function<void(BitBuffer*)>& write) {
  std::FILE* file = std::tmpfile();
  auto bb = Bitio_New(file);
  write(bb.get());
  Bitio_Flush(std::move(bb));
  std::fflush(file);
  std::vector<unsigned char> bytes;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<unsigned char>(c));
  std::fclose(file);
  return bytes;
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

}  // namespace reelcast::test
