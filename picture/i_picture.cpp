/*
 * Codes macroblocks and whole pictures without prediction from other pictures. CodeIPicture builds
 * the picture's state and hands CodeRows a coder that passes macroblocks on to
 * CodeIntraMacroblock. There the six blocks are transformed and quantized into s.zig, whose levels
 * are written and then, where wanted, decoded into the picture. The DC predictors and address
 * increment in the state carry over between macroblocks, so these must be coded in stream order.
 */
#include "picture/i_picture.h"

#include <array>
#include <cstdint>
#include <cstdlib>

#include "bitstream/idct.h"
#include "bitstream/fdct.h"
#include "bitstream/headers.h"
#include "bitstream/coefficients.h"
#include "core/types.h"
#include "core/coding.h"
#include "motion/block.h"
#include "picture/coefficient_decisions.h"

namespace reelcast {

namespace {

// value holds the code right-aligned and length how many of its bits are written, so {5, 3} stands
// for 101 and {0, 2} for 00.
struct SizeCode {
  std::uint32_t value;
  int length;
};

// dct_dc_size_luminance and dct_dc_size_chrominance, by size 0 to 8.
constexpr SizeCode kLumDcSize[9] = {{4, 3},  {0, 2},  {1, 2},  {5, 3},   {6, 3},
                                    {14, 4}, {30, 5}, {62, 6}, {126, 7}};
constexpr SizeCode kChromDcSize[9] = {{0, 2},  {1, 2},  {2, 2},   {6, 3},   {14, 4},
                                      {30, 5}, {62, 6}, {126, 7}, {254, 8}};

// The difference a DC level is coded as, clamped to what the syntax
// carries.
int DcDifference(int dc, int predictor) {
  const int diff = dc - predictor;
  return diff > 255 ? 255 : diff < -255 ? -255 : diff;
}

// The dct_dc_size of a difference: the bits of its magnitude.
int DcSize(int diff) {
  const int magnitude = std::abs(diff);
  // Shifts until nothing is left: 5 gives 3, and the clamped 255 gives 8, the last index of both
  // tables.
  int size = 0;
  while ((magnitude >> size) != 0) ++size;
  return size;
}

void EncodeDC(int dc, int* predictor, BitBuffer* out, const SizeCode* sizes) {
  const int diff = DcDifference(dc, *predictor);
  const int magnitude = std::abs(diff);
  const int size = DcSize(diff);
  WriteBits(out, sizes[size].value, sizes[size].length);
  if (size > 0) {
    // A negative difference is sent as the complement of its magnitude, so its top bit is 0 and
    // tells the sign: at size 3, 5 goes out as 101 and -5 as 010. The mask below clears the ones
    // above those bits.
    const std::uint32_t bits = diff > 0 ? static_cast<std::uint32_t>(magnitude)
                                        : ~static_cast<std::uint32_t>(magnitude);
    WriteBits(out, bits & ((1u << size) - 1), size);
  }
  // The decoder adds the difference it reads, clamped or not.
  *predictor += diff;
}

}  // namespace

// Shares EncodeDC's clamp and tables, so the count matches what is written: luminance 133 against
// 128 differs by 5, size 3, and costs 3 + 3 = 6 bits. The predictor is not moved; a caller summing
// several blocks must do that.
int IntraDcBits(int dc, int predictor, bool luminance) {
  const int size = DcSize(DcDifference(dc, predictor));
  return (luminance ? kLumDcSize : kChromDcSize)[size].length + size;
}

void EncodeYDC(int dc, int* predictor, BitBuffer* out) { EncodeDC(dc, predictor, out, kLumDcSize); }

void EncodeCDC(int dc, int* predictor, BitBuffer* out) {
  EncodeDC(dc, predictor, out, kChromDcSize);
}

namespace {

// Writes the intra macroblock of the levels in s.zig: its header at the
// current address increment, then each block's DC difference and AC codes.
void WriteIntraLevels(PictureState& s) {
  BitBuffer* out = s.out;
  MacroblockHeader header = StartMacroblockHeader(s);
  header.intra = true;
  WriteMacroblockHeader(out, header);
  // The header above has used up the count of skipped macroblocks, so the next one starts again at
  // 1.
  s.addressIncrement = 1;
  const ZigBlock* zig = s.zig;
  for (int i = 0; i < 6; ++i) {
    if (i < 4) {
      // The four luminance blocks share one predictor, so each is coded against the block before
      // it and their order matters.
      EncodeYDC(zig[i][0], &s.dc.lum, out);
    } else if (i == 4) {
      EncodeCDC(zig[i][0], &s.dc.cb, out);
    } else {
      EncodeCDC(zig[i][0], &s.dc.cr, out);
    }
    WriteIntraCoefficients(s.dsp, &zig[i], out);
  }
}

// Under s's reconstruction, decodes the levels in s.zig into the
// picture's recY, recCb, recCr at (by, bx).
void ReconstructIntra(PictureState& s, int by, int bx) {
  if (!s.reconstruct) return;
  const dsp::Table& dsp = s.dsp;
  Block* decoded = s.decoded;
  for (int i = 0; i < 6; ++i) {
    Dequantize(dsp, &s.zig[i], &decoded[i], s.qscale, s.intraMatrix);
    InverseDct(&decoded[i]);
  }
  PictureRecord* picture = s.picture;
  // by and bx count 8x8 blocks; the chrominance planes hold half as many each way, so (6, 10)
  // becomes (3, 5).
  const int cy = by / 2;
  const int cx = bx / 2;
  BlockToData(dsp, &picture->recY, decoded[0], by, bx);
  BlockToData(dsp, &picture->recY, decoded[1], by, bx + 1);
  BlockToData(dsp, &picture->recY, decoded[2], by + 1, bx);
  BlockToData(dsp, &picture->recY, decoded[3], by + 1, bx + 1);
  BlockToData(dsp, &picture->recCb, decoded[4], cy, cx);
  BlockToData(dsp, &picture->recCr, decoded[5], cy, cx);
}

}  // namespace

void CodeIntraMacroblock(PictureState& s, int by, int bx) {
  const dsp::Table& dsp = s.dsp;
  const std::array<Block*, 6> blocks = MacroblockBlocks(s.picture, by, bx);
  const CoefficientRule rule = WriterCoefficientRule();
  for (int i = 0; i < 6; ++i) {
    // The transform overwrites the picture's own blocks, so a trial that needs their samples must
    // copy them before this runs.
    ForwardDct(dsp, blocks[i]);
    if (s.ByRate()) {
      DecideCoefficients(dsp, *blocks[i], &s.zig[i], s.qscale, s.intraMatrix, s.lambda, rule);
    } else {
      Quantize(dsp, blocks[i], &s.zig[i], s.qscale, s.intraMatrix);
    }
  }
  WriteIntraLevels(s);
  ReconstructIntra(s, by, bx);
}

void WritePictureStart(const Coding& c, BitBuffer* out, const PictureRecord& picture, int qscale) {
  PictureHeader header;
  header.temporalReference = picture.temporalReference;
  header.type = picture.type;
  header.fullPelForward = header.fullPelBackward = c.config.fullPel;
  header.forwardFCode = header.backwardFCode = c.config.fCode;
  WritePictureHeader(out, header);
  WriteSliceHeader(out, 1, qscale);
}

namespace {

// Every macroblock intra, at address increment 1.
class IMacroblockCoder {
 public:
  static constexpr bool kStopEachMacroblock = false;
  explicit IMacroblockCoder(PictureState& s) : s_(s) {}
  void Code(const MacroblockPlace& at) { CodeIntraMacroblock(s_, at.by, at.bx); }

 private:
  // Held by reference: the state must outlive the coder.
  PictureState& s_;
};

}  // namespace

void CodeIPicture(const PictureContext& context) {
  const Coding& c = context.coding;
  PictureState s(context, PictureType::kI, c.config.qscaleI,
                 c.config.reference == ReferenceKind::kDecoded);
  IMacroblockCoder coder(s);
  CodeRows(s, coder);
}

}  // namespace reelcast
