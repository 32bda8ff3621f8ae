// The bit writer: packing, chunk boundaries and the bytes it hands over;
// the checked writes of the stream's file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bitstream/bitio.h"
#include "core/failure.h"
#include "tests/required_tools.h"
#include "tests/support.h"

namespace reelcast {
namespace {

using test::BitsOf;
using test::BytesOf;

// A plain reference packer: the bits of each field, most significant first.
struct Reference {
  std::vector<bool> bits;
  // Bits of value above the low n are never looked at, and n = 0 adds nothing, which is how the
  // bit writer is expected to behave too. n may be at most 32, since the first shift is by n - 1.
  void Write(std::uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) bits.push_back(((value >> i) & 1u) != 0);
  }
  std::vector<unsigned char> Bytes() const {
    // Rounding up makes room for a partial last byte, and the zero fill supplies its padding bits.
    std::vector<unsigned char> bytes((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i) {
      // Bit 0 is the top bit of byte 0; bit 10, for example, lands in byte 1 under the mask 0x20.
      if (bits[i]) bytes[i / 8] |= static_cast<unsigned char>(0x80 >> (i % 8));
    }
    return bytes;
  }
};

TEST(WriteBits, KeepsOnlyTheLowBitsMostSignificantFirst) {
  EXPECT_EQ(BitsOf([](BitBuffer* bb) { WriteBits(bb, static_cast<std::uint32_t>(-1), 18); }),
            std::string(18, '1'));
  // 5 is 101 in binary, so a width of 2 drops the leading 1 and keeps 01.
  EXPECT_EQ(BitsOf([](BitBuffer* bb) { WriteBits(bb, 5, 2); }), "01");
  // Fields of width 0 must leave the stream alone even when their value has every bit set.
  EXPECT_EQ(BitsOf([](BitBuffer* bb) {
              WriteBits(bb, 0xFFFFFFFF, 0);
              WriteBits(bb, 0x6, 3);
              WriteBits(bb, 0xFFFFFFFF, 0);
            }),
            "110");
  EXPECT_EQ(BytesOf([](BitBuffer* bb) { WriteBits(bb, 0x89ABCDEF, 32); }),
            (std::vector<unsigned char>{0x89, 0xAB, 0xCD, 0xEF}));
}

TEST(WriteBits, FullWordThenNextWord) {
  auto bb = NewBitBuffer();
  WriteBits(bb.get(), 0xDEADBEEF, 32);
  // This refers into a chunk owned by the buffer, so every check through it has to come before the
  // buffer is moved into TakeBytes.
  const BitChunk& c = *bb->chunks.back();
  EXPECT_EQ(c.words[0], 0xDEADBEEFu);
  // Inside a chunk the position moves on as soon as a word fills: the index is already 1 with 32
  // bits free, not 0 with none left.
  EXPECT_EQ(c.wordIndex, 1);
  EXPECT_EQ(c.bitsLeftInWord, 32);
  EXPECT_EQ(c.bitsLeft, kChunkBits - 32);
  WriteBits(bb.get(), 0x5, 3);
  EXPECT_EQ(c.words[0], 0xDEADBEEFu);
  EXPECT_EQ(c.words[1], 0xA0000000u);
  // A field that crosses a word boundary: its top bits end word 1, the rest
  // start word 2.
  WriteBits(bb.get(), 0x3FFFFFFF, 30);
  // The three bits 101 are followed by 29 of the 30 ones, giving 0xBFFFFFFF; the last one becomes
  // the top bit of word 2. In all 32 + 3 + 30 = 65 bits are written, hence nine bytes with a final
  // 0x80.
  EXPECT_EQ(c.words[1], 0xBFFFFFFFu);
  EXPECT_EQ(c.words[2], 0x80000000u);
  EXPECT_EQ(c.wordIndex, 2);
  EXPECT_EQ(c.bitsLeftInWord, 31);
  EXPECT_EQ(bb->totalBits, 65);
  EXPECT_EQ(TakeBytes(std::move(bb)),
            (std::vector<unsigned char>{0xDE, 0xAD, 0xBE, 0xEF, 0xBF, 0xFF, 0xFF, 0xFF, 0x80}));
}

TEST(WriteBits, EndingExactlyAtAChunkEndLeavesAnEmptyLastChunk) {
  auto bb = NewBitBuffer();
  Reference ref;
  for (int i = 0; i < kChunkWords; ++i) {
    // The product varies from word to word and may wrap, which is well defined for unsigned
    // values, so a lost or swapped word would show in the bytes.
    const std::uint32_t w = 0x01020304u * static_cast<std::uint32_t>(i + 1);
    WriteBits(bb.get(), w, 32);
    ref.Write(w, 32);
  }
  ASSERT_EQ(bb->chunks.size(), 2u);
  const BitChunk& full = *bb->chunks.front();
  // A full chunk keeps its index on the last word with no bits left. This differs from a word
  // filled earlier in the chunk, where the index steps forward at once.
  EXPECT_EQ(full.bitsLeft, 0);
  EXPECT_EQ(full.bitsLeftInWord, 0);
  EXPECT_EQ(full.wordIndex, kChunkWords - 1);
  const BitChunk& empty = *bb->chunks.back();
  EXPECT_EQ(empty.bitsLeft, kChunkBits);
  EXPECT_EQ(empty.bitsLeftInWord, 32);
  EXPECT_EQ(empty.wordIndex, 0);
  EXPECT_EQ(TakeBytes(std::move(bb)), ref.Bytes());
}

TEST(WriteBits, FieldStraddlingTwoChunks) {
  auto bb = NewBitBuffer();
  Reference ref;
  for (int i = 0; i < kChunkWords - 1; ++i) {
    WriteBits(bb.get(), 0, 32);
    ref.Write(0, 32);
  }
  WriteBits(bb.get(), 0, 26);  // six bits left in the chunk
  ref.Write(0, 26);
  WriteBits(bb.get(), 0xABC, 12);  // 1010 1011 1100
  ref.Write(0xABC, 12);
  ASSERT_EQ(bb->chunks.size(), 2u);
  // The first six bits, 101010, fill the low end of the last word, and the other six, 111100,
  // start the next chunk at the top of its first word.
  EXPECT_EQ(bb->chunks[0]->words[kChunkWords - 1], 0x2Au);  // 101010
  EXPECT_EQ(bb->chunks[0]->bitsLeft, 0);
  const BitChunk& next = *bb->chunks[1];
  EXPECT_EQ(next.words[0], 0xF0000000u);  // 111100
  EXPECT_EQ(next.bitsLeft, kChunkBits - 6);
  EXPECT_EQ(next.bitsLeftInWord, 26);
  EXPECT_EQ(next.wordIndex, 0);
  EXPECT_EQ(TakeBytes(std::move(bb)), ref.Bytes());
}

TEST(AlignToByte, PadsToTheNextByteOnly) {
  const struct {
    int bitsBefore;
    // The padding is whatever reaches the next multiple of 8, so 13 bits need 3 more and an
    // aligned count needs none. The last case has to pad right up to the end of a chunk.
    int padding;
  } cases[] = {{0, 0}, {3, 5}, {8, 0}, {13, 3}, {31, 1}, {32, 0}, {kChunkBits - 6, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bitsBefore);
    const std::string bits = BitsOf([&](BitBuffer* bb) {
      // Ones are written so that the zeros added by the alignment can be told apart from the data.
      for (int i = 0; i < c.bitsBefore; ++i) WriteBits(bb, 1, 1);
      AlignToByte(bb);
    });
    EXPECT_EQ(bits, std::string(c.bitsBefore, '1') + std::string(c.padding, '0'));
  }
}

// Fields of every width, with values carrying junk above their width, over
// many chunks: the bytes must be exactly the bit sequence.
TEST(WriteBits, LongRandomStreamMatchesTheReference) {
  // The fixed seed gives the same stream on every run, so a failure can be repeated.
  std::mt19937 rng(12345);
  auto bb = NewBitBuffer();
  Reference ref;
  while (ref.bits.size() < 2'300'000) {
    // Widths run from 0 to 32, both ends included.
    const int n = static_cast<int>(rng() % 33);
    const std::uint32_t value = static_cast<std::uint32_t>(rng());
    WriteBits(bb.get(), value, n);
    ref.Write(value, n);
    if (rng() % 97 == 0) {
      AlignToByte(bb.get());
      // The outer remainder turns 8 into 0 when the reference is already aligned; with 13 bits it
      // gives 8 - 5 = 3.
      ref.Write(0, static_cast<int>((8 - ref.bits.size() % 8) % 8));
    }
  }
  EXPECT_EQ(bb->totalBits, static_cast<std::int64_t>(ref.bits.size()));
  const auto bytes = TakeBytes(std::move(bb));
  EXPECT_EQ(bytes.size(), (ref.bits.size() + 7) / 8);
  EXPECT_TRUE(bytes == ref.Bytes());
}

TEST(TakeBytes, WholeBytesPaddedWithZeros) {
  const struct {
    int bits;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {0, {}},
      {12, {0xFF, 0xF0}},
      {32, {0xFF, 0xFF, 0xFF, 0xFF}},
      {40, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {57, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80}},
      {64, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(BytesOf([&](BitBuffer* bb) {
                for (int i = 0; i < c.bits; ++i) WriteBits(bb, 1, 1);
              }),
              c.bytes);
  }
}

TEST(TakeBytes, TailAfterAFullChunk) {
  Reference ref;
  const auto bytes = BytesOf([&](BitBuffer* bb) {
    for (int i = 0; i < kChunkWords; ++i) {
      WriteBits(bb, 0xA5A5A5A5u + static_cast<std::uint32_t>(i), 32);
      ref.Write(0xA5A5A5A5u + static_cast<std::uint32_t>(i), 32);
    }
    // The 21 ones belong to the second chunk and end in a partial byte: FF FF F8 after the bytes
    // of the full chunk.
    WriteBits(bb, 0x1FFFFF, 21);
    ref.Write(0x1FFFFF, 21);
  });
  EXPECT_EQ(bytes, ref.Bytes());
}

#if !defined(_WIN32)
// A stream on /dev/full with no buffering, so every write fails at once.
// (Windows has no such device; its runs leave these tests out.)
struct FullDevice {
  std::FILE* file = nullptr;
  FullDevice() {
    file = std::fopen("/dev/full", "w");
    // Buffering must be switched off before any other operation on the stream.
    if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  }
  ~FullDevice() {
    if (file != nullptr) std::fclose(file);
  }
};

void ExpectWriteError(const std::function<void()>& action) {
  try {
    action();
    // Reached only when the action returns normally. An exception of another type is not caught
    // here and fails the test through the framework.
    ADD_FAILURE() << "no failure reported";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "Error while writing to output file.");
  }
}

TEST(WriteBytesErrors, WriteBytesChecksEveryWrite) {
  FullDevice device;
  RC_NEED_TOOL(device.file != nullptr, "/dev/full");
  const unsigned char bytes[3] = {0xAB, 0xCD, 0xEF};
  ExpectWriteError([&] { WriteBytes(device.file, bytes, 3); });
  // A length of zero must succeed even on a device that refuses every byte.
  EXPECT_NO_THROW(WriteBytes(device.file, bytes, 0));  // nothing to write
}

TEST(WriteBytesErrors, CloseReportsBytesThatNeverReachedTheFile) {
  // This stream keeps its default buffering, unlike the one in FullDevice, so the write itself
  // succeeds and the error appears only when closing flushes the buffer.
  std::FILE* file = std::fopen("/dev/full", "w");
  RC_NEED_TOOL(file != nullptr, "/dev/full");
  FilePtr owned(file);
  const unsigned char bytes[3] = {0xAB, 0xCD, 0xEF};
  WriteBytes(owned.get(), bytes, 3);  // still in the stream's buffer
  ExpectWriteError([&] { CloseFile(std::move(owned)); });
}
#endif

}  // namespace
}  // namespace reelcast
