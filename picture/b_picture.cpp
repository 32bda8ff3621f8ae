/*
 * Codes a B picture macroblock by macroblock, left to right and top to bottom. GenBFrame first
 * tries to skip a macroblock; failing that, it searches for a mode and vectors, then either hands
 * the macroblock to the intra coder or writes a header with vectors and the quantized difference
 * from the prediction. Each choice leans on state left by earlier macroblocks: vector predictors,
 * last mode, DC predictors and the count of skipped macroblocks. A decoder keeps the same state,
 * so a path that updates it differently here would corrupt what follows.
 */
#include "picture/b_picture.h"

#include <cstdint>

#include "bitstream/headers.h"
#include "bitstream/coefficients.h"
#include "bitstream/types.h"
#include "stream/coding.h"
#include "motion/b_search.h"
#include "picture/i_picture.h"
#include "picture/p_picture.h"

namespace reelcast {

namespace {

// Pattern bits of the six blocks, in coding order.
constexpr int kPatternBit[6] = {0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

// Plane kinds of ComputeBMotionBlock.
constexpr int kKindY = 0;
constexpr int kKindCr = 2;
constexpr int kKindCb = 3;

// True when a 16 x 16 prediction with vector (my, mx) at (by, bx), half
// pixels included, reads only inside the picture.
bool VectorInside(const Coding& c, int by, int bx, int my, int mx) {
  // Division truncates toward zero, so the -1 and +1 round the vector outward to whole samples. At
  // by = 0, my = -1 gives row -1 and fails, while my = 1 reads rows 0 to 16 and needs a height of
  // at least 17.
  return 8 * by + (my - 1) / 2 >= 0 && 8 * by + (my + 1) / 2 + 15 < c.height &&
         8 * bx + (mx - 1) / 2 >= 0 && 8 * bx + (mx + 1) / 2 + 15 < c.width;
}

// Interpolated mode counts as both directions, so both of its vectors are written and both
// predictors move.
bool UsesForward(int mode) { return mode == kModeForward || mode == kModeInterpolated; }
bool UsesBackward(int mode) { return mode == kModeBackward || mode == kModeInterpolated; }

}  // namespace

// Replaces the blocks whose pattern bit is set by their transformed difference from the
// prediction; the others stay as they are. by and bx count 8 x 8 blocks and are even, the
// macroblock's top left block.
void ComputeBDiffDCTs(const Coding& c, Frame* frame, const Frame& past, const Frame& future, int by, int bx,
                      int mode, int fmy, int fmx, int bmy, int bmx, int pattern) {
  const dsp::Table& dsp = c.Dsp();
  Block prediction;
  for (int i = 0; i < 4; ++i) {
    if ((pattern & kPatternBit[i]) == 0) continue;
    const int y = by + i / 2;
    const int x = bx + i % 2;
    ComputeBMotionBlock(dsp, past, future, y, x, mode, fmy, fmx, bmy, bmx, &prediction, kKindY);
    ComputeDiffDCTBlock(dsp, &frame->lumDct[y][x], prediction);
  }
  const int cy = by / 2;
  const int cx = bx / 2;
  if (pattern & 0x02) {
    // Chrominance has half the resolution, so the vector is halved too, toward zero: 5 becomes 2
    // and -5 becomes -2, again in half pixels.
    ComputeBMotionBlock(dsp, past, future, cy, cx, mode, fmy / 2, fmx / 2, bmy / 2, bmx / 2,
                        &prediction, kKindCb);
    ComputeDiffDCTBlock(dsp, &frame->cbDct[cy][cx], prediction);
  }
  if (pattern & 0x01) {
    ComputeBMotionBlock(dsp, past, future, cy, cx, mode, fmy / 2, fmx / 2, bmy / 2, bmx / 2,
                        &prediction, kKindCr);
    ComputeDiffDCTBlock(dsp, &frame->crDct[cy][cx], prediction);
  }
}

// Judges from the source samples and must be asked before ComputeBDiffDCTs, which overwrites the
// blocks that the intra coder would transform.
int DoBIntraCode(const Coding& c, const Frame& frame, const Frame& past, const Frame& future, int by, int bx,
                 int mode, int fmy, int fmx, int bmy, int bmx) {
  const dsp::Table& dsp = c.Dsp();
  LumBlock current;
  LumBlock prediction;
  CopyLumBlock(dsp, frame.srcY, by, bx, &current);
  ComputeBMotionLumBlock(dsp, past, future, by, bx, mode, fmy, fmx, bmy, bmx, &prediction);
  return IntraBetter(current, prediction);
}

int MotionSufficient(const Coding& c, const LumBlock& current, const Frame& past, const Frame& future, int by,
                     int bx, int mode, int fmy, int fmx, int bmy, int bmx) {
  // The vectors were chosen for an earlier macroblock and may point outside the picture from here,
  // so they are checked before the prediction reads any sample. A direction the mode does not use
  // is not checked.
  if (mode != kModeBackward && !VectorInside(c, by, bx, fmy, fmx)) return 0;
  if (mode != kModeForward && !VectorInside(c, by, bx, bmy, bmx)) return 0;
  const dsp::Table& dsp = c.Dsp();
  LumBlock prediction;
  ComputeBMotionLumBlock(dsp, past, future, by, bx, mode, fmy, fmx, bmy, bmx, &prediction);
  // An error of exactly 512 still passes.
  return LumBlockMAD(dsp, current, prediction, kNoBound) <= 512;
}

void GenBFrame(const Coding& c, BitBuffer* out, Frame* frame, const Frame& past,
               const Frame& future, const StopCheck* stop, RowGate* gate) {
  const dsp::Table& dsp = c.Dsp();
  const int qscale = c.config.qscaleB;
  const int fCode = c.config.fCode;

  WritePictureStart(c, out, *frame, qscale);
  Frame_AllocBlockRow(c, frame);

  DcPredictors dc;
  // Vector predictors, per direction: only macroblocks that use a direction
  // move its predictor.
  int forwardY = 0;
  int forwardX = 0;
  int backwardY = 0;
  int backwardX = 0;
  int previousMode = kModeForward;
  bool previousIntra = true;
  // One more than the number of macroblocks skipped since the last written one: after two skips
  // the next header carries 3.
  int addrIncr = 1;

  // The search's vectors carry over between macroblocks as its starting point.
  int fmy = 0;
  int fmx = 0;
  int bmy = 0;
  int bmx = 0;
  LumBlock current;
  ZigBlock zig[6];
  const int slice = c.blocksPerSlice;
  const int rows = c.height / 8;
  const int columns = c.width / 8;
  int index = 0;
  for (int by = 0; by < rows; by += 2) {
    GateBefore(gate, by / 2);
    BlockifyRow(c, frame, by);
    for (int bx = 0; bx < columns; bx += 2, ++index) {
      AskStop(stop);
      // Position within a run of blocksPerSlice macroblocks; the first and last of a run are not
      // skipped.
      const int k = index % slice;
      const int cy = by / 2;
      const int cx = bx / 2;
      CopyLumBlock(dsp, frame->srcY, by, bx, &current);

      // Reuse the previous macroblock's prediction when it fits this one.
      if (!c.IsLastMacroblock(by, bx) && k != 0 && k != slice - 1 && !previousIntra &&
          MotionSufficient(c, current, past, future, by, bx, previousMode, forwardY, forwardX,
                           backwardY, backwardX)) {
        // A skipped macroblock writes nothing. The decoder repeats the last mode and vectors, so
        // the predictors and previousMode stay untouched. The DC predictors are already reset,
        // because previousIntra is false here.
        ++addrIncr;
        continue;
      }

      const int mode = BMotionSearch(c, current, past, future, by, bx, &fmy, &fmx, &bmy, &bmx);
      if (DoBIntraCode(c, *frame, past, future, by, bx, mode, fmy, fmx, bmy, bmx)) {
        CodeIntraMacroblock(c, out, frame, by, bx, PictureType::kB, addrIncr, qscale, &dc, false);
        addrIncr = 1;
        // Intra coding resets the vector predictors in the decoder too. With previousIntra set,
        // the next macroblock cannot be skipped, as there is no prediction to repeat.
        forwardY = forwardX = backwardY = backwardX = 0;
        previousMode = kModeForward;
        previousIntra = true;
        continue;
      }

      previousIntra = false;
      // A predicted macroblock sends the decoder's DC predictors back to 128, so the next intra
      // one must start from there.
      dc.Reset();
      ComputeBDiffDCTs(c, frame, past, future, by, bx, mode, fmy, fmx, bmy, bmx, 63);
      MacroblockHeader header;
      header.pictureType = PictureType::kB;
      header.addressIncrement = static_cast<unsigned>(addrIncr);
      header.forward = UsesForward(mode);
      header.backward = UsesBackward(mode);
      header.forwardFCode = header.backwardFCode = fCode;
      if (header.forward) {
        MotionCodes& m = header.forwardMotion;
        // Codes the vector relative to the predictor, which is passed by pointer so that it can
        // move along; the horizontal part comes first.
        ComputeMotionCode(c, fmx, &forwardX, &m.codeX, &m.residualX);
        ComputeMotionCode(c, fmy, &forwardY, &m.codeY, &m.residualY);
      }
      if (header.backward) {
        MotionCodes& m = header.backwardMotion;
        ComputeMotionCode(c, bmx, &backwardX, &m.codeX, &m.residualX);
        ComputeMotionCode(c, bmy, &backwardY, &m.codeY, &m.residualY);
      }
      previousMode = mode;

      Block* blocks[6] = {&frame->lumDct[by][bx],     &frame->lumDct[by][bx + 1],
                          &frame->lumDct[by + 1][bx], &frame->lumDct[by + 1][bx + 1],
                          &frame->cbDct[cy][cx],      &frame->crDct[cy][cx]};
      int pattern = 63;
      for (int i = 0; i < 6; ++i) {
        // A block that quantizes to nothing loses its bit. If only the first luminance block and
        // Cr keep levels, the pattern is 0x20 + 0x01 = 33.
        if (Quantize(dsp, blocks[i], &zig[i], qscale, 0) == 0) pattern &= ~kPatternBit[i];
      }

      // Written even with nothing coded: the vectors are the macroblock's.
      header.pattern = pattern;
      // The header goes out before the coefficients because its pattern tells the decoder which
      // blocks follow.
      WriteMacroblockHeader(out, header);
      addrIncr = 1;
      for (int i = 0; i < 6; ++i) {
        if (pattern & kPatternBit[i]) WriteCoefficients(dsp, &zig[i], out);
      }
    }
    GateAfter(gate, by / 2);
  }
  WriteSliceEnd(out);
}

}  // namespace reelcast
