/*
 * Packs variable-length bit fields into a chain of 128-word chunks and, separately, queues whole
 * bytes for a file. WriteBits and AlignToByte fill the newest chunk, and TakeBytes flattens the
 * chain and consumes the buffer. StreamOutput writes byte vectors in full portions, so Finish must
 * follow the last Append or the tail stays in memory.
 */
#include "bitstream/bitio.h"

#include "core/failure.h"

namespace reelcast {

const std::uint32_t kLowerMask[33] = {
    0x00000000, 0x00000001, 0x00000003, 0x00000007, 0x0000000f, 0x0000001f, 0x0000003f,
    0x0000007f, 0x000000ff, 0x000001ff, 0x000003ff, 0x000007ff, 0x00000fff, 0x00001fff,
    0x00003fff, 0x00007fff, 0x0000ffff, 0x0001ffff, 0x0003ffff, 0x0007ffff, 0x000fffff,
    0x001fffff, 0x003fffff, 0x007fffff, 0x00ffffff, 0x01ffffff, 0x03ffffff, 0x07ffffff,
    0x0fffffff, 0x1fffffff, 0x3fffffff, 0x7fffffff, 0xffffffff};

namespace {

// value << (32 - n) without ever shifting by 32: the low n bits moved to the
// top of a word.
std::uint32_t TopBits(std::uint32_t value, int n) {
  return n == 0 ? 0u : (value & kLowerMask[n]) << (32 - n);
}

std::unique_ptr<BitChunk> NewChunk() {
  return AllocateOrFail([] { return std::make_unique<BitChunk>(); });
}

}  // namespace

void CloseFile(FilePtr file) {
  // release() gives up ownership first, so the deleter cannot close the stream a second time, even
  // when Fail throws.
  if (std::fclose(file.release()) != 0) Fail(kWriteError);
}

std::unique_ptr<BitBuffer> NewBitBuffer() {
  auto bb = AllocateOrFail([] { return std::make_unique<BitBuffer>(); });
  AllocateOrFail([&] { bb->chunks.reserve(kPortionBits / kChunkBits + 2); });
  bb->chunks.push_back(NewChunk());
  return bb;
}

void WriteBits(BitBuffer* bb, std::uint32_t value, int n) {
  value &= kLowerMask[n];
  bb->totalBits += n;
  BitChunk* c = bb->chunks.back().get();

  // A chunk is replaced as soon as it is full, so bitsLeft is at least 1 here and, with n at most
  // 32, no shift below reaches 32. Reaching this branch also means the current word is the chunk's
  // last.
  if (n >= c->bitsLeft) {
    // The value fills the chunk or runs past it: its top bits end this chunk,
    // the rest start a new one.
    const int d = n - c->bitsLeft;
    auto fresh = NewChunk();
    c->words[kChunkWords - 1] |= value >> d;
    c->bitsLeft = 0;
    c->bitsLeftInWord = 0;
    fresh->words[0] = TopBits(value, d);
    fresh->bitsLeft -= d;
    fresh->bitsLeftInWord -= d;
    AllocateOrFail([&] { bb->chunks.push_back(std::move(fresh)); });
  } else {
    const int f = c->bitsLeftInWord;
    c->bitsLeftInWord -= n;
    c->bitsLeft -= n;
    // e counts the bits that spill into the next word. With f = 5 and n = 12, e = 7: the top 5
    // bits end this word, the low 7 lead the next, and 25 stay free.
    const int e = n - f;
    if (e >= 0) {
      c->words[c->wordIndex] |= value >> e;
      ++c->wordIndex;
      c->words[c->wordIndex] = TopBits(value, e);
      c->bitsLeftInWord = 32 - e;
    } else if (n > 0) {
      // n = 0 would shift by 32 into a fresh word; it writes nothing anyway.
      c->words[c->wordIndex] |= value << (f - n);
    }
  }
}

void AlignToByte(BitBuffer* bb) {
  const int r = bb->chunks.back()->bitsLeftInWord % 8;
  if (r != 0) WriteBits(bb, 0, r);
}

std::vector<unsigned char> TakeBytes(std::unique_ptr<BitBuffer> bb) {
  const std::size_t count = static_cast<std::size_t>((bb->totalBits + 7) / 8);
  std::vector<unsigned char> bytes = AllocateOrFail([&] { return std::vector<unsigned char>(count); });
  std::size_t at = 0;
  for (const auto& chunkPtr : bb->chunks) {
    const BitChunk& chunk = *chunkPtr;
    // A word with all 32 bits free holds nothing yet and is left out; a filled chunk has 0 free
    // and counts its last word.
    const int words = chunk.bitsLeftInWord == 32 ? chunk.wordIndex : chunk.wordIndex + 1;
    for (int i = 0; i < words && at < count; ++i) {
      const std::uint32_t w = chunk.words[i];
      for (int shift = 24; shift >= 0 && at < count; shift -= 8) {
        bytes[at++] = static_cast<unsigned char>(w >> shift);
      }
    }
  }
  bb.reset();
  return bytes;
}

void WriteBytes(std::FILE* file, const unsigned char* bytes, std::size_t count) {
  if (count > 0 && std::fwrite(bytes, 1, count, file) != count) Fail(kWriteError);
}

void StreamOutput::Append(const std::vector<unsigned char>& bytes) {
  constexpr std::size_t kPortion = kPortionBits / 8;
  AllocateOrFail([&] { held_.insert(held_.end(), bytes.begin(), bytes.end()); });
  if (held_.size() < kPortion) return;
  std::size_t written = 0;
  // Holding 140000 bytes writes two portions (131072) and keeps 8928 for later.
  while (held_.size() - written >= kPortion) {
    WriteBytes(file_, held_.data() + written, kPortion);
    written += kPortion;
  }
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(written));
}

void StreamOutput::Finish() {
  WriteBytes(file_, held_.data(), held_.size());
  held_.clear();
}

}  // namespace reelcast
