// Quantization into zigzag order, dequantization back to natural order, and
// the run-level codes of a block's coefficients.
#include "bitstream/coefficients.h"

#include <bit>
#include <cstdint>
#include <cstdlib>

#include "core/failure.h"
#include "bitstream/vlc_tables.h"

namespace reelcast {

namespace {

// The largest level magnitude the coefficient syntax carries.
constexpr int kMaxLevel = 255;

constexpr std::uint32_t kEndOfBlock = 0x2;  // 10
constexpr std::uint32_t kEscape = 0x1;  // 000001
constexpr int kEscapeBits = 6;

int ClampLevel(int level) {
  if (level > kMaxLevel) return kMaxLevel;
  if (level < -kMaxLevel) return -kMaxLevel;
  return level;
}

// A block's codes gathered into fields of up to 32 bits before they reach
// the bit writer: the same bits in the same order, in a fraction of the
// calls.
class CodeBatch {
 public:
  explicit CodeBatch(BitBuffer* bb) : bb_(bb) {}
  // n is at most 32.
  void Put(std::uint32_t code, int n) {
    if (held_ + n > 32) Flush();
    bits_ = (bits_ << n) | (code & kLowerMask[n]);
    held_ += n;
  }
  void Flush() {
    if (held_ > 0) WriteBits(bb_, static_cast<std::uint32_t>(bits_), held_);
    bits_ = 0;
    held_ = 0;
  }

 private:
  BitBuffer* bb_;
  std::uint64_t bits_ = 0;
  int held_ = 0;
};

// Counts the bits put into it, for the same codes a CodeBatch writes.
class BitCount {
 public:
  void Put(std::uint32_t, int n) { bits_ += n; }
  int bits() const { return bits_; }

 private:
  int bits_ = 0;
};

// Puts the nonzero levels of in[first..63] as run-level codes into out (a
// CodeBatch or a BitCount). Returns whether any coefficient was put.
template <typename Out>
bool WriteRunLevels(const dsp::Table& dsp, const ZigBlock* in, Out* out, int first,
                    bool firstCodeSpecial) {
  // Only the nonzero levels are visited; a run is the distance from the
  // previous one.
  std::uint64_t nonzero = dsp.nonzero(in->v) & (~std::uint64_t{0} << first);
  const bool written = nonzero != 0;
  int previous = first - 1;
  bool firstCode = firstCodeSpecial;
  while (nonzero != 0) {
    const int i = std::countr_zero(nonzero);
    nonzero &= nonzero - 1;
    const int run = i - previous - 1;
    previous = i;
    const int v = in->v[i];
    const int m = std::abs(v);
    if (run <= 31 && m < kRunLevelMaxLevel[run]) {
      if (firstCode && run == 0 && m == 1) {
        // The first coefficient of a non-intra block cannot be an end of
        // block, so +-1 takes the shorter code 1s.
        out->Put(v < 0 ? 0x3u : 0x2u, 2);
      } else {
        std::uint32_t code = kRunLevelCodes[run][m];
        if (v < 0) code |= 1u;
        out->Put(code, kRunLevelLengths[run][m]);
      }
    } else {
      out->Put(kEscape, kEscapeBits);
      out->Put(static_cast<std::uint32_t>(run), 6);
      const int level = ClampLevel(v);
      if (m <= 127) {
        out->Put(static_cast<std::uint32_t>(level), 8);
      } else if (level < 0) {
        // 1000 0000, then the level's low byte.
        out->Put(static_cast<std::uint32_t>(level + 0x8100), 16);
      } else {
        out->Put(static_cast<std::uint32_t>(level), 16);
      }
    }
    firstCode = false;
  }
  return written;
}

}  // namespace

int RunLevelBits(int run, int magnitude, bool firstOfNonIntra) {
  if (run <= 31 && magnitude < kRunLevelMaxLevel[run]) {
    if (firstOfNonIntra && run == 0 && magnitude == 1) return 2;
    return kRunLevelLengths[run][magnitude];
  }
  return kEscapeBits + 6 + (magnitude <= 127 ? 8 : 16);
}

// The DC level is coded on its own, against a predictor; its divisor is the
// matrix's first value and the scale does not apply. AC levels (all levels
// of non-intra blocks) are clamped to what the coefficient syntax carries,
// so that the reconstruction sees the level the stream carries. The
// arithmetic is the dsp routine's: the plain version in
// dsp/dsp_portable.cpp, vector versions beside it with the same results.
bool Quantize(const dsp::Table& dsp, const Block* in, ZigBlock* out, int qscale, int intra) {
  return dsp.quant(in->data(), out->v, qscale, intra) != 0;
}

// Intra AC and all non-intra values end odd (even ones move one step toward
// zero, or away from it for non-intra levels): the mismatch control that
// keeps encoder and decoder transforms from drifting apart. The arithmetic
// is the dsp routine's, like the quantizer's.
void Dequantize(const dsp::Table& dsp, const ZigBlock* in, Block* out, int qscale, int intra) {
  dsp.unquant(in->v, out->data(), qscale, intra);
}

void WriteIntraCoefficients(const dsp::Table& dsp, const ZigBlock* in, BitBuffer* out) {
  CodeBatch batch(out);
  WriteRunLevels(dsp, in, &batch, 1, false);
  batch.Put(kEndOfBlock, kEndOfBlockBits);
  batch.Flush();
}

void WriteCoefficients(const dsp::Table& dsp, const ZigBlock* in, BitBuffer* out) {
  CodeBatch batch(out);
  if (!WriteRunLevels(dsp, in, &batch, 0, true)) {
    FailInternal("Coefficients: a non-intra block coded with no nonzero level.");
  }
  batch.Put(kEndOfBlock, kEndOfBlockBits);
  batch.Flush();
}

int IntraCoefficientBits(const dsp::Table& dsp, const ZigBlock* in) {
  BitCount count;
  WriteRunLevels(dsp, in, &count, 1, false);
  return count.bits() + kEndOfBlockBits;
}

int CoefficientBits(const dsp::Table& dsp, const ZigBlock* in) {
  BitCount count;
  if (!WriteRunLevels(dsp, in, &count, 0, true)) return 0;
  return count.bits() + kEndOfBlockBits;
}

}  // namespace reelcast
