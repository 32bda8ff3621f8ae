// The output bit writer: appends variable-length fields most significant bit
// first and writes them to the file in 64 KiB portions, so the file receives
// exactly the written bit sequence on hosts of either byte order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace reelcast {

// Owns an open output stream; closing it through the deleter ignores errors,
// so code that must know whether the bytes reached the file calls CloseFile.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Closes the file once; a failing close (the last buffered bytes could not
// be written) fails with "Error while writing to output file.".
void CloseFile(FilePtr file);

inline constexpr int kChunkWords = 128;          // 32-bit words per chunk
inline constexpr int kChunkBits = kChunkWords * 32;
inline constexpr int kPortionBits = 0x80000;      // 64 KiB: the stream goes to its file in such portions

struct BitChunk {
  std::uint32_t words[kChunkWords] = {};
  int bitsLeft = kChunkBits;
  int bitsLeftInWord = 32;
  int wordIndex = 0;
};

struct BitBuffer {
  // 64-bit so that streams of more than 256 MiB count correctly.
  std::int64_t totalBits = 0;  // every bit appended
  std::vector<std::unique_ptr<BitChunk>> chunks;  // oldest first; back() is being filled
};

extern const std::uint32_t kLowerMask[33];

// A writer that holds every bit for TakeBytes.
std::unique_ptr<BitBuffer> NewBitBuffer();
void WriteBits(BitBuffer* bb, std::uint32_t value, int n);
void AlignToByte(BitBuffer* bb);
// The bits of a writer as bytes, most significant bit first, the last byte
// padded with zeros; destroys the writer.
std::vector<unsigned char> TakeBytes(std::unique_ptr<BitBuffer> bb);
// Writes count bytes to file; fails with "Error while writing to output
// file." when they cannot all be written.
void WriteBytes(std::FILE* file, const unsigned char* bytes, std::size_t count);

// The stream's bytes on their way to the file, in the order appended: held
// until 64 KiB are there, then written 64 KiB at a time, like the bit
// writer's own portions; Finish writes the rest. Fails as WriteBytes does.
class StreamOutput {
 public:
  explicit StreamOutput(std::FILE* file) : file_(file) {}
  void Append(const std::vector<unsigned char>& bytes);
  void Finish();

 private:
  std::FILE* file_;
  std::vector<unsigned char> held_;
};

}  // namespace reelcast
