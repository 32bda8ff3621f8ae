#include "picture/i_picture.h"

#include <cstdint>
#include <cstdlib>

#include "bitstream/idct.h"
#include "bitstream/fdct.h"
#include "bitstream/headers.h"
#include "bitstream/coefficients.h"
#include "bitstream/types.h"
#include "stream/coding.h"
#include "motion/block.h"

namespace reelcast {

namespace {

// A code word and its length in bits; the length is needed because leading zeros count, as in {0,
// 2}, which is written as 00.
struct SizeCode {
  std::uint32_t value;
  int length;
};

// dct_dc_size_luminance and dct_dc_size_chrominance, by size 0 to 8.
constexpr SizeCode kLumDcSize[9] = {{4, 3},  {0, 2},  {1, 2},  {5, 3},   {6, 3},
                                    {14, 4}, {30, 5}, {62, 6}, {126, 7}};
constexpr SizeCode kChromDcSize[9] = {{0, 2},  {1, 2},  {2, 2},   {6, 3},   {14, 4},
                                      {30, 5}, {62, 6}, {126, 7}, {254, 8}};

// Writes the size of the difference as a table code, then that many bits of the difference itself.
// Size 0 means no change and has no further bits.
void EncodeDC(int dc, int* predictor, BitBuffer* out, const SizeCode* sizes) {
  int diff = dc - *predictor;
  // A magnitude of 255 needs 8 bits, the last size in the tables. From a predictor of 128, a level
  // of 400 is sent as 255 and moves the predictor to 383, leaving 17 for the next block.
  if (diff > 255) {
    diff = 255;
  } else if (diff < -255) {
    diff = -255;
  }
  const int magnitude = std::abs(diff);
  int size = 0;
  while ((magnitude >> size) != 0) ++size;
  Bitio_Write(out, sizes[size].value, sizes[size].length);
  if (size > 0) {
    // A negative difference is sent as the inverted bits of its magnitude, so its top bit is 0.
    // With size 3, 5 is sent as 101 and -5 as 010.
    const std::uint32_t bits = diff > 0 ? static_cast<std::uint32_t>(magnitude)
                                        : ~static_cast<std::uint32_t>(magnitude);
    Bitio_Write(out, bits & ((1u << size) - 1), size);
  }
  // The decoder adds the difference it reads, clamped or not.
  *predictor += diff;
}

}  // namespace

void EncodeYDC(int dc, int* predictor, BitBuffer* out) { EncodeDC(dc, predictor, out, kLumDcSize); }

void EncodeCDC(int dc, int* predictor, BitBuffer* out) {
  EncodeDC(dc, predictor, out, kChromDcSize);
}

void CodeIntraMacroblock(const Coding& c, BitBuffer* out, Frame* frame, int by, int bx,
                         PictureType codingType, int addrIncr, int qscale, DcPredictors* dc,
                         bool reconstruct) {
  const dsp::Table& dsp = c.Dsp();
  const int cy = by / 2;
  const int cx = bx / 2;
  // Coding order: four luminance blocks, Cb, Cr.
  Block* blocks[6] = {&frame->lumDct[by][bx],     &frame->lumDct[by][bx + 1],
                      &frame->lumDct[by + 1][bx], &frame->lumDct[by + 1][bx + 1],
                      &frame->cbDct[cy][cx],      &frame->crDct[cy][cx]};
  // Transforms in place, so the frame's blocks must still hold samples on entry.
  for (Block* block : blocks) ForwardDct(dsp, block);

  MacroblockHeader header;
  header.pictureType = codingType;
  header.addressIncrement = static_cast<unsigned>(addrIncr);
  header.intra = true;
  WriteMacroblockHeader(out, header);

  ZigBlock zig[6];
  for (int i = 0; i < 6; ++i) {
    Quantize(dsp, blocks[i], &zig[i], qscale, 1);
    // The four luminance blocks share one predictor, each coded against the one before; Cb and Cr
    // have their own.
    if (i < 4) {
      EncodeYDC(zig[i][0], &dc->lum, out);
    } else if (i == 4) {
      EncodeCDC(zig[i][0], &dc->cb, out);
    } else {
      EncodeCDC(zig[i][0], &dc->cr, out);
    }
    WriteIntraCoefficients(dsp, &zig[i], out);
  }

  if (!reconstruct) return;
  // Decodes from the quantized levels, not from the source, so the reference carries the same
  // quantization loss that the decoder sees.
  Block decoded[6];
  for (int i = 0; i < 6; ++i) {
    Dequantize(dsp, &zig[i], &decoded[i], qscale, 1);
    InverseDct(&decoded[i]);
  }
  BlockToData(dsp, &frame->recY, decoded[0], by, bx);
  BlockToData(dsp, &frame->recY, decoded[1], by, bx + 1);
  BlockToData(dsp, &frame->recY, decoded[2], by + 1, bx);
  BlockToData(dsp, &frame->recY, decoded[3], by + 1, bx + 1);
  BlockToData(dsp, &frame->recCb, decoded[4], cy, cx);
  BlockToData(dsp, &frame->recCr, decoded[5], cy, cx);
}

void WritePictureStart(const Coding& c, BitBuffer* out, const Frame& frame, int qscale) {
  PictureHeader header;
  header.temporalReference = frame.temporalReference;
  header.type = frame.type;
  header.fullPelForward = header.fullPelBackward = c.config.fullPel;
  header.forwardFCode = header.backwardFCode = c.config.fCode;
  WritePictureHeader(out, header);
  WriteSliceHeader(out, 1, qscale);
}

void GenIFrame(const Coding& c, BitBuffer* out, Frame* frame, const StopCheck* stop,
               RowGate* gate) {
  const bool reconstruct = c.config.reference == ReferenceKind::kDecoded;
  const int qscale = c.config.qscaleI;

  Frame_AllocBlockRow(c, frame);
  WritePictureStart(c, out, *frame, qscale);
  // The decoded planes must exist before the first macroblock is coded, since each one writes its
  // samples into them.
  if (reconstruct) Frame_AllocDecoded(c, frame, true);

  // The predictors carry across macroblocks and rows: the picture is one slice.
  DcPredictors dc;
  const int rows = c.height / 8;
  const int columns = c.width / 8;
  for (int by = 0; by < rows; by += 2) {
    AskStop(stop);
    // The gate is passed before the row is touched and told only after its last macroblock is
    // done.
    GateBefore(gate, by / 2);
    BlockifyRow(c, frame, by);
    for (int bx = 0; bx < columns; bx += 2) {
      CodeIntraMacroblock(c, out, frame, by, bx, PictureType::kI, 1, qscale, &dc, reconstruct);
    }
    GateAfter(gate, by / 2);
  }
  WriteSliceEnd(out);
}

}  // namespace reelcast
