#include "picture/iframe.h"

#include <cstdint>
#include <cstdlib>

#include "bitstream/jrevdct.h"
#include "bitstream/mfwddct.h"
#include "bitstream/mheaders.h"
#include "bitstream/postdct.h"
#include "bitstream/types.h"
#include "gateway/settings.h"
#include "motion/block.h"
#include "stream/cancel.h"
#include "stream/fsize.h"

namespace reelcast {

namespace {

// In macroblocks; 0 until SetBlocksPerSlice runs.
int blocksPerSlice = 0;

// The low length bits of value are the code word; {1, 2} is written as 01.
struct SizeCode {
  std::uint32_t value;
  int length;
};

// dct_dc_size_luminance and dct_dc_size_chrominance, by size 0 to 8.
constexpr SizeCode kLumDcSize[9] = {{4, 3},  {0, 2},  {1, 2},  {5, 3},   {6, 3},
                                    {14, 4}, {30, 5}, {62, 6}, {126, 7}};
constexpr SizeCode kChromDcSize[9] = {{0, 2},  {1, 2},  {2, 2},   {6, 3},   {14, 4},
                                      {30, 5}, {62, 6}, {126, 7}, {254, 8}};

// Codes dc as a difference from the predictor and moves the predictor by what was sent. Both calls
// to Bitio_Write depend on size, the number of bits in the magnitude: 0 gives 0, 1 gives 1 and 5
// gives 3.
void EncodeDC(int dc, int* predictor, BitBuffer* out, const SizeCode* sizes) {
  int diff = dc - *predictor;
  // Keeps size at 8 or less, the end of the nine-entry tables.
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
    // The mask below keeps size bits. For -6 the magnitude 110 inverts to 001, and the leading 0
    // tells the decoder that the value is negative.
    const std::uint32_t bits = diff > 0 ? static_cast<std::uint32_t>(magnitude)
                                        : ~static_cast<std::uint32_t>(magnitude);
    Bitio_Write(out, bits & ((1u << size) - 1), size);
  }
  // The decoder adds the difference it reads, clamped or not.
  *predictor += diff;
}

}  // namespace

void SetBlocksPerSlice() {
  const int macroblocks = (Fsize_y() / 16) * (Fsize_x() / 16);
  // A slice count below one would leave no slice at all; take the whole
  // picture as one slice then.
  const int slices = Settings().slicesPerFrame < 1 ? 1 : Settings().slicesPerFrame;
  // Rounds down, but never to 0: 330 macroblocks in 4 slices give 82, and more slices than
  // macroblocks give 1.
  blocksPerSlice = slices > macroblocks ? 1 : macroblocks / slices;
}

int BlocksPerSlice() { return blocksPerSlice; }

// by and bx count 8 x 8 blocks, so the last macroblock starts two before the end: at a height of
// 240, by = 28.
bool IsLastMacroblock(int by, int bx) {
  return by >= Fsize_y() / 8 - 2 && bx >= Fsize_x() / 8 - 2;
}

void EncodeYDC(int dc, int* predictor, BitBuffer* out) { EncodeDC(dc, predictor, out, kLumDcSize); }

void EncodeCDC(int dc, int* predictor, BitBuffer* out) {
  EncodeDC(dc, predictor, out, kChromDcSize);
}

void CodeIntraMacroblock(BitBuffer* out, Frame* frame, int by, int bx, int codingType,
                         int addrIncr, int qscale, DcPredictors* dc, bool reconstruct) {
  const int cy = by / 2;
  const int cx = bx / 2;
  // Coding order: four luminance blocks, Cb, Cr.
  Block* blocks[6] = {&frame->lumDct[by][bx],     &frame->lumDct[by][bx + 1],
                      &frame->lumDct[by + 1][bx], &frame->lumDct[by + 1][bx + 1],
                      &frame->cbDct[cy][cx],      &frame->crDct[cy][cx]};
  // Overwrites the samples in the blocks with coefficients, so a macroblock can be coded only once
  // per split of the frame.
  for (Block* block : blocks) mp_fwd_dct_block(block);

  // The final 1 marks the macroblock as intra; the vector fields and the pattern are zero because
  // intra coding writes all six blocks.
  Mhead_GenMBHeader(out, codingType, static_cast<unsigned>(addrIncr), 0, 0, 0, 0, 0, 0, 0, 0, 0,
                    0, 0, 0, 0, 0, 0, 1);

  ZigBlock zig[6];
  for (int i = 0; i < 6; ++i) {
    Mpost_QuantZigBlock(blocks[i], &zig[i], qscale, 1);
    if (i < 4) {
      // Index 0 of the zigzag order is the DC level. It goes out ahead of the block's other
      // coefficients, as the decoder reads it first.
      EncodeYDC(zig[i][0], &dc->lum, out);
    } else if (i == 4) {
      EncodeCDC(zig[i][0], &dc->cb, out);
    } else {
      EncodeCDC(zig[i][0], &dc->cr, out);
    }
    Mpost_RLEHuffIBlock(&zig[i], out);
  }

  // Without this step the recY, recCb and recCr planes are left alone, and need not have been
  // allocated.
  if (!reconstruct) return;
  Block decoded[6];
  for (int i = 0; i < 6; ++i) {
    Mpost_UnQuantZigBlock(&zig[i], &decoded[i], qscale, 1);
    j_rev_dct(&decoded[i]);
  }
  BlockToData(&frame->recY, decoded[0], by, bx);
  BlockToData(&frame->recY, decoded[1], by, bx + 1);
  BlockToData(&frame->recY, decoded[2], by + 1, bx);
  BlockToData(&frame->recY, decoded[3], by + 1, bx + 1);
  BlockToData(&frame->recCb, decoded[4], cy, cx);
  BlockToData(&frame->recCr, decoded[5], cy, cx);
}

void GenIFrame(BitBuffer* out, Frame* frame) {
  const EncoderSettings& settings = Settings();
  const bool reconstruct = settings.referenceFrame == kReferenceDecoded;

  Frame_AllocBlocks(frame);
  // Has to come before the loop, which transforms these blocks.
  BlockifyFrame(frame);
  Mhead_GenPictureHeader(out, kCodingTypeI, frame->frameNumber, settings.fCode);
  Mhead_GenSliceHeader(out, 1, settings.qscaleI, nullptr, 0);
  if (reconstruct) Frame_AllocDecoded(frame, 1);

  // The predictors carry across macroblocks and rows: the picture is one slice.
  DcPredictors dc;
  const int rows = Fsize_y() / 8;
  const int columns = Fsize_x() / 8;
  for (int by = 0; by < rows; by += 2) {
    CheckCancel();
    for (int bx = 0; bx < columns; bx += 2) {
      CodeIntraMacroblock(out, frame, by, bx, kCodingTypeI, 1, settings.qscaleI, &dc,
                          reconstruct);
    }
  }
  Mhead_GenSliceEnder(out);
}

}  // namespace reelcast
