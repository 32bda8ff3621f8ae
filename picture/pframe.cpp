/*
 * Codes a picture macroblock by macroblock from the global settings and frame size, predicting
 * from a past frame whose half-pixel planes it makes on first use. For each macroblock GenPFrame
 * tries the zero vector, searches if needed, tests for intra, then transforms, quantizes,
 * optionally rebuilds and finally writes or skips. ZeroMotionSufficient leaves its error in a
 * variable of this namespace that ZeroMotionBetter reads, so the two must run in that order for
 * the same macroblock. The vector predictors, the DC predictors and the address increment must
 * change exactly as a decoder's do.
 */
#include "picture/pframe.h"

#include <cstdint>

#include "bitstream/jrevdct.h"
#include "bitstream/mheaders.h"
#include "bitstream/postdct.h"
#include "bitstream/types.h"
#include "dsp/active.h"
#include "gateway/settings.h"
#include "motion/psearch.h"
#include "picture/iframe.h"
#include "stream/cancel.h"
#include "stream/fsize.h"

namespace reelcast {

namespace {

// Error of the zero vector for the macroblock that ZeroMotionSufficient saw
// last; ZeroMotionBetter compares against it.
std::int32_t zeroDiff = 0;

// Pattern bits of the six blocks, in coding order.
constexpr int kPatternBit[6] = {0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

}  // namespace

void ComputeHalfPixelData(Frame* frame) {
  // A frame that already has the planes keeps them and is filled again in place.
  if (!frame->halfH.Allocated()) Frame_AllocHalf(frame);
  const Plane& ref = *frame->refY;
  const int height = Fsize_y();
  const int width = Fsize_x();
  const dsp::HalfRowFn halfRow = dsp::Current().halfRow;
  // Every row gives its halfH row; every row but the last also its halfV
  // and halfHV rows, with the row below.
  for (int y = 0; y < height - 1; ++y) {
    halfRow(ref[y], ref[y + 1], width, frame->halfH[y], frame->halfV[y], frame->halfHV[y]);
  }
  // The bottom row has no row below, so only its horizontal plane is filled; the vertical and
  // diagonal planes hold nothing valid there.
  halfRow(ref[height - 1], nullptr, width, frame->halfH[height - 1], nullptr, nullptr);
  // Set last: GenPFrame takes a nonzero value to mean that the planes are complete and skips this
  // work.
  frame->halfReady = 1;
}

// Besides answering, records the error for ZeroMotionBetter, also when the answer is no, the case
// in which it is needed.
int ZeroMotionSufficient(const LumBlock& current, const Frame& past, int by, int bx) {
  LumBlock colocated;
  CopyLumBlock(*past.refY, by, bx, &colocated);
  zeroDiff = LumBlockMAD(current, colocated, kNoBound);
  return zeroDiff <= 256;
}

// Favours the zero vector, which is cheaper to code. With a recorded error of 800 the searched
// vector must get to 727 or less (7997 < 8000); with 700 it must get below 350. A tie keeps zero.
int ZeroMotionBetter(const LumBlock& current, const Frame& past, int by, int bx, int my, int mx) {
  const std::int32_t error = LumMotionError(current, past, by, bx, my, mx, kNoBound);
  if (zeroDiff >= 768) return 11 * error >= 10 * zeroDiff;
  return 2 * error >= zeroDiff;
}

int IntraBetter(const LumBlock& current, const LumBlock& prediction) {
  std::int32_t sum = 0;
  std::int32_t squares = 0;
  std::int32_t errors = 0;
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 16; ++j) {
      const std::int32_t c = current[i][j];
      const std::int32_t d = c - prediction[i][j];
      sum += c;
      squares += c * c;
      errors += d * d;
    }
  }
  // With 8-bit samples each sum stays below 2^24, so 32 bits are enough. The integer divisions
  // round the mean down, which can only raise the variance slightly.
  const std::int32_t mse = errors / 256;
  const std::int32_t mean = sum / 256;
  const std::int32_t variance = squares / 256 - mean * mean;
  // Both conditions must hold: small errors stay predicted even on flat blocks, where the variance
  // is near 0, and a busy block stays predicted while its error is below its variance.
  return mse > 64 && mse >= variance;
}

// Builds the full luminance prediction for (my, mx), so the vector has to be final when this is
// called.
int DoIntraCode(const LumBlock& current, const Frame& past, int by, int bx, int my, int mx) {
  LumBlock prediction;
  ComputeMotionLumBlock(past, by, bx, my, mx, &prediction);
  return IntraBetter(current, prediction);
}

void ComputeMotionCode(int v, int* predictor, int* code, int* residual) {
  const int f = 1 << (Settings().fCode - 1);
  int d = v - *predictor;
  // Only differences from -16f to 16f - 1 can be sent; others go round by 32f, and the decoder
  // wraps the sum back. With f = 2, moving from 30 to -20 gives -50, sent as 14.
  if (d < -16 * f) {
    d += 32 * f;
  } else if (d > 16 * f - 1) {
    d -= 32 * f;
  }
  // Rounds the magnitude up to steps of f and keeps the rest as residual. With f = 4, a difference
  // of 9 gives code 3 and residual 0, while 12 gives code 3 and residual 3; the sign goes into the
  // code alone.
  if (d >= 0) {
    *code = (d + f - 1) / f;
    *residual = d + f - *code * f - 1;
  } else {
    *code = -((-d + f - 1) / f);
    *residual = f + *code * f - d - 1;
  }
  *predictor = v;
}

void GenPFrame(BitBuffer* out, Frame* frame, Frame* past) {
  const EncoderSettings& settings = Settings();
  const int qscale = settings.qscaleP;
  const bool reconstruct = settings.referenceFrame == kReferenceDecoded;

  Mhead_GenPictureHeader(out, kCodingTypeP, frame->frameNumber, settings.fCode);
  Mhead_GenSliceHeader(out, 1, qscale, nullptr, 0);
  if (reconstruct) Frame_AllocDecoded(frame, 1);
  Frame_AllocBlocks(frame);
  BlockifyFrame(frame);

  DcPredictors dc;
  int predX = 0;
  int predY = 0;
  int addrIncr = 1;
  // Several pictures may predict from the same reference; the flag makes the first of them pay for
  // the planes. It must come before the loop, whose searches may read them.
  if (past->halfReady == 0) ComputeHalfPixelData(past);

  // The vector carries over from one macroblock to the next as the search's
  // starting point, also past intra macroblocks.
  int my = 0;
  int mx = 0;
  LumBlock current;
  ZigBlock zig[6];
  Block decoded[6];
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

      bool intra = false;
      if (ZeroMotionSufficient(current, *past, by, bx)) {
        // Also moves the starting point of the next search to zero.
        my = mx = 0;
      } else {
        PMotionSearch(current, *past, by, bx, &my, &mx);
        if (ZeroMotionBetter(current, *past, by, bx, my, mx)) my = mx = 0;
        intra = DoIntraCode(current, *past, by, bx, my, mx) != 0;
      }

      if (intra) {
        CodeIntraMacroblock(out, frame, by, bx, kCodingTypeP, addrIncr, qscale, &dc, reconstruct);
        addrIncr = 1;
        // Only the predictors for coding go to zero; my and mx stay as the next search's start.
        predX = predY = 0;
        continue;
      }

      // Reached by every macroblock that is not intra, even one later skipped, so intra DC
      // prediction never reaches across it.
      dc.Reset();
      ComputeDiffDCTs(frame, *past, by, bx, my, mx, 63);
      int codeX = 0;
      int codeY = 0;
      int residualX = 0;
      int residualY = 0;
      // Horizontal first, each component with its own predictor. For a zero vector the predictors
      // end at zero, which is also right when the macroblock is sent without a vector or skipped.
      ComputeMotionCode(mx, &predX, &codeX, &residualX);
      ComputeMotionCode(my, &predY, &codeY, &residualY);

      Block* blocks[6] = {&frame->lumDct[by][bx],     &frame->lumDct[by][bx + 1],
                          &frame->lumDct[by + 1][bx], &frame->lumDct[by + 1][bx + 1],
                          &frame->cbDct[cy][cx],      &frame->crDct[cy][cx]};
      int pattern = 63;
      for (int i = 0; i < 6; ++i) {
        // Clears the bit of a block that quantizes to nothing, so that it is neither announced in
        // the header nor written.
        if (Mpost_QuantZigBlock(blocks[i], &zig[i], qscale, 0) == 0) pattern &= ~kPatternBit[i];
      }

      const bool zeroVector = my == 0 && mx == 0;
      // A macroblock that may not be skipped (first or last of its slice, last
      // of the picture) but has nothing to code is written as motion
      // compensated with the zero vector and no coded block: the decoder
      // copies the reference unchanged.
      const bool forced = zeroVector && pattern == 0 &&
                          (k == 0 || k == slice - 1 || IsLastMacroblock(by, bx));

      if (reconstruct) {
        for (int i = 0; i < 6; ++i) {
          if (pattern & kPatternBit[i]) {
            Mpost_UnQuantZigBlock(&zig[i], &decoded[i], qscale, 0);
            j_rev_dct(&decoded[i]);
          } else {
            // A zero block adds nothing, so the result is the bare prediction, just what the
            // decoder shows for an uncoded block.
            decoded[i] = Block{};
          }
        }
        AddMotionBlock(&decoded[0], past->recY, by, bx, my, mx);
        AddMotionBlock(&decoded[1], past->recY, by, bx + 1, my, mx);
        AddMotionBlock(&decoded[2], past->recY, by + 1, bx, my, mx);
        AddMotionBlock(&decoded[3], past->recY, by + 1, bx + 1, my, mx);
        // The luminance vector is halved for the smaller planes, truncating toward zero: 5 becomes
        // 2 and -5 becomes -2.
        AddMotionBlock(&decoded[4], past->recCb, cy, cx, my / 2, mx / 2);
        AddMotionBlock(&decoded[5], past->recCr, cy, cx, my / 2, mx / 2);
        BlockToData(&frame->recY, decoded[0], by, bx);
        BlockToData(&frame->recY, decoded[1], by, bx + 1);
        BlockToData(&frame->recY, decoded[2], by + 1, bx);
        BlockToData(&frame->recY, decoded[3], by + 1, bx + 1);
        BlockToData(&frame->recCb, decoded[4], cy, cx);
        BlockToData(&frame->recCr, decoded[5], cy, cx);
      }

      // A nonzero vector is written even when no block is coded, since a skipped macroblock in a P
      // picture means the zero vector.
      if (!zeroVector) {
        Mhead_GenMBHeader(out, kCodingTypeP, static_cast<unsigned>(addrIncr), 0, 0, settings.fCode,
                          1, residualX, residualY, 0, 0, 1, codeX, codeY, 0, 0, 0, pattern, 0);
      } else if (pattern != 0) {
        Mhead_GenMBHeader(out, kCodingTypeP, static_cast<unsigned>(addrIncr), 0, 0, settings.fCode,
                          1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, pattern, 0);
      } else if (forced) {
        // The zero vector is coded against the predictor, which may still
        // hold the previous macroblock's vector.
        Mhead_GenMBHeader(out, kCodingTypeP, static_cast<unsigned>(addrIncr), 0, 0, settings.fCode,
                          1, residualX, residualY, 0, 0, 1, codeX, codeY, 0, 0, 0, 0, 0);
        addrIncr = 1;
        continue;
      } else {
        // Nothing is written; the next header's address increment tells the decoder how many were
        // passed over.
        ++addrIncr;  // skipped
        continue;
      }
      addrIncr = 1;
      for (int i = 0; i < 6; ++i) {
        if (pattern & kPatternBit[i]) Mpost_RLEHuffPBlock(&zig[i], out);
      }
    }
  }
  Mhead_GenSliceEnder(out);
}

}  // namespace reelcast
