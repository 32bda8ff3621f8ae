/*
 * Codes a B picture from the global encoder settings and picture size. GenBFrame splits the whole
 * frame into blocks, makes sure both references have half-pixel planes, and then walks the
 * macroblocks in raster order. A macroblock is skipped when the previous prediction still fits;
 * otherwise the search picks a mode and vectors, and the macroblock is coded intra or as a
 * difference from its prediction. The vector and DC predictors, last mode and address increment
 * carry over from one macroblock to the next and must follow the decoder's own state.
 * SetBlocksPerSlice has to run beforehand.
 */
#include "picture/bframe.h"

#include <cstdint>

#include "bitstream/mheaders.h"
#include "bitstream/postdct.h"
#include "bitstream/types.h"
#include "gateway/settings.h"
#include "motion/bsearch.h"
#include "picture/iframe.h"
#include "picture/pframe.h"
#include "stream/cancel.h"
#include "stream/fsize.h"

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
bool VectorInside(int by, int bx, int my, int mx) {
  // The first sum is the topmost row read and the second the bottommost, each rounded outward for
  // half pixels. With by = 2 and my = -3 they are 16 - 2 = 14 and 16 - 1 + 15 = 30.
  return 8 * by + (my - 1) / 2 >= 0 && 8 * by + (my + 1) / 2 + 15 < Fsize_y() &&
         8 * bx + (mx - 1) / 2 >= 0 && 8 * bx + (mx + 1) / 2 + 15 < Fsize_x();
}

// True for interpolated mode as well, which therefore sends a vector in each direction.
bool UsesForward(int mode) { return mode == kModeForward || mode == kModeInterpolated; }
bool UsesBackward(int mode) { return mode == kModeBackward || mode == kModeInterpolated; }

}  // namespace

// Works in place on the frame's blocks, turning each selected one from samples into a transformed
// difference. Run a second time on the same macroblock, it would no longer start from samples.
void ComputeBDiffDCTs(Frame* frame, const Frame& past, const Frame& future, int by, int bx,
                      int mode, int fmy, int fmx, int bmy, int bmx, int pattern) {
  Block prediction;
  for (int i = 0; i < 4; ++i) {
    if ((pattern & kPatternBit[i]) == 0) continue;
    // Blocks 0 to 3 run left to right, then down: block 2 is at (by + 1, bx).
    const int y = by + i / 2;
    const int x = bx + i % 2;
    ComputeBMotionBlock(past, future, y, x, mode, fmy, fmx, bmy, bmx, &prediction, kKindY);
    ComputeDiffDCTBlock(&frame->lumDct[y][x], prediction);
  }
  const int cy = by / 2;
  const int cx = bx / 2;
  if (pattern & 0x02) {
    // The luminance vector is halved for the smaller plane, dropping any remainder toward zero: 7
    // becomes 3 and -7 becomes -3.
    ComputeBMotionBlock(past, future, cy, cx, mode, fmy / 2, fmx / 2, bmy / 2, bmx / 2,
                        &prediction, kKindCb);
    ComputeDiffDCTBlock(&frame->cbDct[cy][cx], prediction);
  }
  if (pattern & 0x01) {
    ComputeBMotionBlock(past, future, cy, cx, mode, fmy / 2, fmx / 2, bmy / 2, bmx / 2,
                        &prediction, kKindCr);
    ComputeDiffDCTBlock(&frame->crDct[cy][cx], prediction);
  }
}

// Compares the source with the same prediction that would be coded, so it needs the final mode and
// vectors from the search. It leaves the frame's blocks alone, and the intra path can still
// transform them.
int DoBIntraCode(const Frame& frame, const Frame& past, const Frame& future, int by, int bx,
                 int mode, int fmy, int fmx, int bmy, int bmx) {
  LumBlock current;
  LumBlock prediction;
  CopyLumBlock(frame.srcY, by, bx, &current);
  ComputeBMotionLumBlock(past, future, by, bx, mode, fmy, fmx, bmy, bmx, &prediction);
  return IntraBetter(current, prediction);
}

int MotionSufficient(const LumBlock& current, const Frame& past, const Frame& future, int by,
                     int bx, int mode, int fmy, int fmx, int bmy, int bmx) {
  // Only directions in use are tested; interpolated mode has to pass both tests. Returning here
  // keeps the prediction below from reading outside the reference planes.
  if (mode != kModeBackward && !VectorInside(by, bx, fmy, fmx)) return 0;
  if (mode != kModeForward && !VectorInside(by, bx, bmy, bmx)) return 0;
  LumBlock prediction;
  ComputeBMotionLumBlock(past, future, by, bx, mode, fmy, fmx, bmy, bmx, &prediction);
  // No bound is given, so the comparison with 512, which itself is accepted, sees the full error.
  return LumBlockMAD(current, prediction, kNoBound) <= 512;
}

void GenBFrame(BitBuffer* out, Frame* frame, Frame* past, Frame* future) {
  const EncoderSettings& settings = Settings();
  const int qscale = settings.qscaleB;

  Mhead_GenPictureHeader(out, kCodingTypeB, frame->frameNumber, settings.fCode);
  Mhead_GenSliceHeader(out, 1, qscale, nullptr, 0);
  Frame_AllocBlocks(frame);
  // Must precede the loop: both the intra and the predicted path transform these blocks in place.
  BlockifyFrame(frame);

  DcPredictors dc;
  // Vector predictors, per direction: only macroblocks that use a direction
  // move its predictor.
  int forwardY = 0;
  int forwardX = 0;
  int backwardY = 0;
  int backwardX = 0;
  int previousMode = kModeForward;
  // Starts true so that no skip is possible before a predicted macroblock has been written.
  bool previousIntra = true;
  int addrIncr = 1;
  // The half-pixel planes are computed once per reference and reused by later pictures, which is
  // why past and future are not const. The search and the predictions below rely on them.
  if (past->halfReady == 0) ComputeHalfPixelData(past);
  if (future->halfReady == 0) ComputeHalfPixelData(future);

  // The search's vectors carry over between macroblocks as its starting point.
  int fmy = 0;
  int fmx = 0;
  int bmy = 0;
  int bmx = 0;
  LumBlock current;
  ZigBlock zig[6];
  // SetBlocksPerSlice must have run for the current size and settings; until then this is 0 and
  // the remainder taken below would divide by zero.
  const int slice = BlocksPerSlice();
  const int rows = Fsize_y() / 8;
  const int columns = Fsize_x() / 8;
  int index = 0;
  for (int by = 0; by < rows; by += 2) {
    for (int bx = 0; bx < columns; bx += 2, ++index) {
      CheckCancel();
      const int k = index % slice;
      const int cy = by / 2;
      const int cx = bx / 2;
      CopyLumBlock(frame->srcY, by, bx, &current);

      // Reuse the previous macroblock's prediction when it fits this one.
      if (!IsLastMacroblock(by, bx) && k != 0 && k != slice - 1 && !previousIntra &&
          MotionSufficient(current, *past, *future, by, bx, previousMode, forwardY, forwardX,
                           backwardY, backwardX)) {
        // Only the count changes. The next written header carries it as its address increment, so
        // the decoder knows how many macroblocks to fill in with the repeated prediction.
        ++addrIncr;
        continue;
      }

      const int mode = BMotionSearch(current, *past, *future, by, bx, &fmy, &fmx, &bmy, &bmx);
      if (DoBIntraCode(*frame, *past, *future, by, bx, mode, fmy, fmx, bmy, bmx)) {
        CodeIntraMacroblock(out, frame, by, bx, kCodingTypeB, addrIncr, qscale, &dc, false);
        addrIncr = 1;
        // The decoder zeroes its vector predictors at an intra macroblock, so the next vectors
        // must be coded against zero.
        forwardY = forwardX = backwardY = backwardX = 0;
        previousMode = kModeForward;
        previousIntra = true;
        continue;
      }

      previousIntra = false;
      // Intra DC prediction does not reach across a predicted macroblock; both sides restart at
      // 128.
      dc.Reset();
      ComputeBDiffDCTs(frame, *past, *future, by, bx, mode, fmy, fmx, bmy, bmx, 63);
      // The header call takes codes for both directions; those of an unused direction stay zero,
      // and its predictor keeps its value for the next macroblock that uses it.
      int forwardCodeX = 0;
      int forwardCodeY = 0;
      int forwardResidualX = 0;
      int forwardResidualY = 0;
      int backwardCodeX = 0;
      int backwardCodeY = 0;
      int backwardResidualX = 0;
      int backwardResidualY = 0;
      if (UsesForward(mode)) {
        ComputeMotionCode(fmx, &forwardX, &forwardCodeX, &forwardResidualX);
        ComputeMotionCode(fmy, &forwardY, &forwardCodeY, &forwardResidualY);
      }
      if (UsesBackward(mode)) {
        ComputeMotionCode(bmx, &backwardX, &backwardCodeX, &backwardResidualX);
        ComputeMotionCode(bmy, &backwardY, &backwardCodeY, &backwardResidualY);
      }
      previousMode = mode;

      Block* blocks[6] = {&frame->lumDct[by][bx],     &frame->lumDct[by][bx + 1],
                          &frame->lumDct[by + 1][bx], &frame->lumDct[by + 1][bx + 1],
                          &frame->cbDct[cy][cx],      &frame->crDct[cy][cx]};
      int pattern = 63;
      for (int i = 0; i < 6; ++i) {
        // Quantizing comes before the header because the header needs the final pattern. With all
        // but the two chrominance blocks empty, 63 shrinks to 0x02 + 0x01 = 3.
        if (Mpost_QuantZigBlock(blocks[i], &zig[i], qscale, 0) == 0) pattern &= ~kPatternBit[i];
      }

      // Written even with nothing coded: the vectors are the macroblock's.
      Mhead_GenMBHeader(out, kCodingTypeB, static_cast<unsigned>(addrIncr), 0, 0, settings.fCode,
                        settings.fCode, forwardResidualX, forwardResidualY, backwardResidualX,
                        backwardResidualY, UsesForward(mode) ? 1 : 0, forwardCodeX, forwardCodeY,
                        UsesBackward(mode) ? 1 : 0, backwardCodeX, backwardCodeY, pattern, 0);
      addrIncr = 1;
      for (int i = 0; i < 6; ++i) {
        if (pattern & kPatternBit[i]) Mpost_RLEHuffPBlock(&zig[i], out);
      }
    }
  }
  Mhead_GenSliceEnder(out);
}

}  // namespace reelcast
