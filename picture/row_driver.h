// The loop every picture coder shares: one slice over the rows of
// macroblocks, with the row gate, the stop check, the transform blocks of
// each row and the scratch of one macroblock. The coders of each picture
// type keep their own decisions in a macroblock coder that the driver calls
// directly (a template, no indirect call per macroblock).
#pragma once

#include <array>

#include "bitstream/bitio.h"
#include "bitstream/coefficients.h"
#include "bitstream/headers.h"
#include "core/rate_distortion.h"
#include "core/types.h"
#include "dsp/dsp.h"
#include "motion/block.h"
#include "picture/picture_context.h"
#include "core/coding.h"
#include "core/picture_record.h"

namespace reelcast {

// Pattern bits of the six blocks of a macroblock, in coding order: four
// luminance blocks, Cb, Cr.
inline constexpr int kPatternBit[6] = {0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

// The running DC predictors of a picture: luminance, Cb and Cr.
struct DcPredictors {
  int lum = 128;
  int cb = 128;
  int cr = 128;
  void Reset() { lum = cb = cr = 128; }
};

// One picture's coding as its macroblocks share it: the context, what the
// picture type sets (its type, quantizer scale and whether the picture is
// reconstructed), the running state of the one slice and the scratch of
// one macroblock.
struct PictureState {
  PictureState(const PictureContext& context, PictureType type, int qscale, bool reconstruct)
      : context(context),
        coding(context.coding),
        dsp(context.coding.Dsp()),
        out(context.out),
        picture(context.picture),
        type(type),
        qscale(qscale),
        reconstruct(reconstruct),
        decisions(context.coding.config.decisions),
        lambda(RdLambda(type, qscale)),
        intraMatrix(decisions == Decisions::kRateDistortion ? dsp::kWriterIntra
                                                            : dsp::kDefaultIntra) {}
  PictureState(const PictureState&) = delete;
  PictureState& operator=(const PictureState&) = delete;

  const PictureContext& context;
  const Coding& coding;
  const dsp::Table& dsp;
  BitBuffer* out;
  PictureRecord* picture;
  const PictureType type;
  const int qscale;
  const bool reconstruct;
  // How the macroblocks are chosen, and under kRateDistortion the weight of
  // their bits against their squared error.
  const Decisions decisions;
  const double lambda;
  // The intra matrix of the stream, as the dsp routines' intra argument
  // names it: the writer's own under kRateDistortion.
  const int intraMatrix;
  bool ByRate() const { return decisions == Decisions::kRateDistortion; }

  // The predictors carry across macroblocks and rows: the picture is one
  // slice.
  DcPredictors dc;
  // The next coded macroblock's address increment: one more for each
  // macroblock skipped since the last coded one.
  int addressIncrement = 1;
  ZigBlock zig[6];
  Block decoded[6];
};

// Where a macroblock is: its top-left block (by, bx), and whether it may
// not be skipped (first or last of its slice, or last of the picture).
struct MacroblockPlace {
  int by;
  int bx;
  bool mayNotSkip;
};

// The transform blocks of the macroblock at (by, bx), in coding order.
inline std::array<Block*, 6> MacroblockBlocks(PictureRecord* picture, int by, int bx) {
  const int cy = by / 2;
  const int cx = bx / 2;
  return {&picture->lumDct[by][bx],     &picture->lumDct[by][bx + 1],
          &picture->lumDct[by + 1][bx], &picture->lumDct[by + 1][bx + 1],
          &picture->cbDct[cy][cx],      &picture->crDct[cy][cx]};
}

// Quantizes the macroblock's six difference blocks into the scratch with
// the picture's scale; returns the pattern of those with a coefficient.
inline int QuantizeInterBlocks(PictureState& s, int by, int bx) {
  const std::array<Block*, 6> blocks = MacroblockBlocks(s.picture, by, bx);
  int pattern = 63;
  for (int i = 0; i < 6; ++i) {
    if (Quantize(s.dsp, blocks[i], &s.zig[i], s.qscale, 0) == 0) pattern &= ~kPatternBit[i];
  }
  return pattern;
}

// The header of a coded macroblock of the picture's type at the current
// address increment, for the coder to complete.
inline MacroblockHeader StartMacroblockHeader(const PictureState& s) {
  MacroblockHeader header;
  header.pictureType = s.type;
  header.addressIncrement = static_cast<unsigned>(s.addressIncrement);
  return header;
}

// Writes header and then the blocks of pattern from the scratch; the next
// macroblock follows this one.
inline void WriteInterMacroblock(PictureState& s, const MacroblockHeader& header, int pattern) {
  WriteMacroblockHeader(s.out, header);
  s.addressIncrement = 1;
  for (int i = 0; i < 6; ++i) {
    if (pattern & kPatternBit[i]) WriteCoefficients(s.dsp, &s.zig[i], s.out);
  }
}

// The header of picture (its type and temporal reference) and of its one
// slice, with qscale.
void WritePictureStart(const Coding& c, BitBuffer* out, const PictureRecord& picture, int qscale);

// Codes the picture of s: its picture and slice headers, every macroblock
// in order by coder.Code(place), and the end of the slice. Each row of
// macroblocks waits for the gate's Before, has its transform blocks filled
// and is reported to the gate's After. The stop check is asked before each
// macroblock when Coder::kStopEachMacroblock holds, before each row
// otherwise. Under reconstruction the picture's decoded planes are made
// (and its reference) first.
template <typename Coder>
void CodeRows(PictureState& s, Coder& coder) {
  const Coding& c = s.coding;
  const PictureContext& context = s.context;
  WritePictureStart(c, s.out, *s.picture, s.qscale);
  if (s.reconstruct) AllocateReconstruction(c, s.picture, true);
  AllocateBlockRow(c, s.picture);

  const int slice = c.blocksPerSlice;
  const int rows = c.height / 8;
  const int columns = c.width / 8;
  int index = 0;
  for (int by = 0; by < rows; by += 2) {
    if constexpr (!Coder::kStopEachMacroblock) AskStop(context.stop);
    GateBefore(context.gate, by / 2);
    BlockifyRow(c, s.picture, by);
    for (int bx = 0; bx < columns; bx += 2, ++index) {
      if constexpr (Coder::kStopEachMacroblock) AskStop(context.stop);
      const int k = index % slice;
      coder.Code(MacroblockPlace{by, bx, k == 0 || k == slice - 1 || c.IsLastMacroblock(by, bx)});
    }
    GateAfter(context.gate, by / 2);
  }
  WriteSliceEnd(s.out);
}

}  // namespace reelcast
