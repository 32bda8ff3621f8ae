/*
 * Codes a picture macroblock by macroblock against a past reference, choosing for each between
 * intra coding, motion compensation and skipping. GenPFrame drives the rest: the zero vector is
 * tried first, a search runs only when that is not good enough, and the intra test then judges
 * whichever vector won. The vector is coded against running predictors, the differences are
 * quantized, and under decoded references the macroblock is rebuilt before its header is written.
 * The reference's half-pixel planes must be filled for the rows in use. Nothing here keeps state
 * between calls.
 */
#include "picture/p_picture.h"

#include <cstdint>

#include "bitstream/idct.h"
#include "bitstream/headers.h"
#include "bitstream/coefficients.h"
#include "bitstream/types.h"
#include "stream/coding.h"
#include "motion/p_search.h"
#include "picture/i_picture.h"

namespace reelcast {

namespace {

// Pattern bits of the six blocks, in coding order.
constexpr int kPatternBit[6] = {0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

}  // namespace

// Allocates first, because ComputeHalfPixelRows writes straight into the planes, then fills the
// whole height as one band.
void ComputeHalfPixelData(const Coding& c, Frame* frame) {
  Frame_AllocHalf(c, frame);
  ComputeHalfPixelRows(c, frame, 0, c.height);
}

void ComputeHalfPixelRows(const Coding& c, Frame* frame, int first, int end) {
  const Plane& ref = *frame->refY;
  const int height = c.height;
  const int width = c.width;
  const dsp::HalfRowFn halfRow = c.Dsp().halfRow;
  // Every row gives its halfH row; every row but the last also its halfV
  // and halfHV rows, with the row below.
  for (int y = first; y < end; ++y) {
    // The test is against the picture height, not end: the last row of a band still needs the row
    // below it, which belongs to the next band.
    if (y < height - 1) {
      halfRow(ref[y], ref[y + 1], width, frame->halfH[y], frame->halfV[y], frame->halfHV[y]);
    } else {
      halfRow(ref[y], nullptr, width, frame->halfH[y], nullptr, nullptr);
    }
  }
}

// Sets *zeroError whatever the answer, since ZeroMotionBetter needs it when this returns 0. An
// error of exactly 256 still passes.
int ZeroMotionSufficient(const Coding& c, const LumBlock& current, const Frame& past, int by, int bx,
                         std::int32_t* zeroError) {
  LumBlock colocated;
  CopyLumBlock(c.Dsp(), *past.refY, by, bx, &colocated);
  *zeroError = LumBlockMAD(c.Dsp(), current, colocated, kNoBound);
  return *zeroError <= 256;
}

int ZeroMotionBetter(const Coding& c, const LumBlock& current, const Frame& past, int by, int bx,
                     int my, int mx, std::int32_t zeroDiff) {
  const std::int32_t error = LumMotionError(c.Dsp(), current, past, by, bx, my, mx, kNoBound);
  // The searched vector has to earn its bits. At a zero error of 1000 it wins with 909 (9999 <
  // 10000) but not with 910; at 600, below the threshold, it must more than halve the error, so
  // 299 wins and 300 does not.
  if (zeroDiff >= 768) return 11 * error >= 10 * zeroDiff;
  return 2 * error >= zeroDiff;
}

// Compares the mean squared prediction error with the block's own variance. A flat block of 100
// predicted as 110 has error 100 and variance 0, so intra wins; predicted as 108 the error is 64,
// which is not above the floor, and prediction stays.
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
  const std::int32_t mse = errors / 256;
  const std::int32_t mean = sum / 256;
  const std::int32_t variance = squares / 256 - mean * mean;
  return mse > 64 && mse >= variance;
}

int DoIntraCode(const Coding& c, const LumBlock& current, const Frame& past, int by, int bx, int my, int mx) {
  LumBlock prediction;
  ComputeMotionLumBlock(c.Dsp(), past, by, bx, my, mx, &prediction);
  return IntraBetter(current, prediction);
}

void ComputeMotionCode(const Coding& c, int v, int* predictor, int* code, int* residual) {
  const int f = 1 << (c.config.fCode - 1);
  int d = v - *predictor;
  // Wraps the difference into -16f to 16f - 1. With f = 1, going from -10 to 10 gives 20, which is
  // sent as -12. One wrap is enough as long as v and the predictor both lie in that range.
  if (d < -16 * f) {
    d += 32 * f;
  } else if (d > 16 * f - 1) {
    d -= 32 * f;
  }
  // The code carries the magnitude in steps of f, rounded up, and the residual the place within
  // the step. With f = 2, a difference of 5 gives code 3, residual 0, and 6 gives code 3, residual
  // 1; -5 and -6 give -3 with the same residuals.
  if (d >= 0) {
    *code = (d + f - 1) / f;
    *residual = d + f - *code * f - 1;
  } else {
    *code = -((-d + f - 1) / f);
    *residual = f + *code * f - d - 1;
  }
  *predictor = v;
}

void GenPFrame(const Coding& c, BitBuffer* out, Frame* frame, const Frame& past,
               const StopCheck* stop, RowGate* gate) {
  const dsp::Table& dsp = c.Dsp();
  const int qscale = c.config.qscaleP;
  const int fCode = c.config.fCode;
  const bool reconstruct = c.config.reference == ReferenceKind::kDecoded;

  WritePictureStart(c, out, *frame, qscale);
  // Intra and predicted macroblocks both write into the decoded planes, so these must exist before
  // the loop.
  if (reconstruct) Frame_AllocDecoded(c, frame, true);
  Frame_AllocBlockRow(c, frame);

  DcPredictors dc;
  int predX = 0;
  int predY = 0;
  int addrIncr = 1;

  // The vector carries over from one macroblock to the next as the search's
  // starting point, also past intra macroblocks.
  int my = 0;
  int mx = 0;
  LumBlock current;
  ZigBlock zig[6];
  Block decoded[6];
  const int slice = c.blocksPerSlice;
  const int rows = c.height / 8;
  const int columns = c.width / 8;
  int index = 0;
  for (int by = 0; by < rows; by += 2) {
    GateBefore(gate, by / 2);
    BlockifyRow(c, frame, by);
    for (int bx = 0; bx < columns; bx += 2, ++index) {
      AskStop(stop);
      // Position within the slice length, counted in coding order. With 99 macroblocks and a
      // length of 49, k is 0 at index 0, 49 and 98.
      const int k = index % slice;
      const int cy = by / 2;
      const int cx = bx / 2;
      CopyLumBlock(dsp, frame->srcY, by, bx, &current);

      bool intra = false;
      std::int32_t zeroError = 0;
      if (ZeroMotionSufficient(c, current, past, by, bx, &zeroError)) {
        my = mx = 0;
      } else {
        PMotionSearch(c, current, past, by, bx, &my, &mx);
        // Settled before the intra test, so that the test sees the vector that would really be
        // coded.
        if (ZeroMotionBetter(c, current, past, by, bx, my, mx, zeroError)) my = mx = 0;
        intra = DoIntraCode(c, current, past, by, bx, my, mx) != 0;
      }

      if (intra) {
        // The header takes addrIncr, which accounts for the macroblocks skipped just before. The
        // DC predictors run on through consecutive intra macroblocks, as the continue below passes
        // by the reset.
        CodeIntraMacroblock(c, out, frame, by, bx, PictureType::kP, addrIncr, qscale, &dc,
                            reconstruct);
        addrIncr = 1;
        // A decoder resets its vector predictors after an intra macroblock, so these must follow.
        predX = predY = 0;
        continue;
      }

      // Any macroblock that is not intra, skipped ones included, restarts the DC prediction for
      // the next intra one.
      dc.Reset();
      ComputeDiffDCTs(dsp, frame, past, by, bx, my, mx, 63);
      MacroblockHeader header;
      header.pictureType = PictureType::kP;
      header.addressIncrement = static_cast<unsigned>(addrIncr);
      header.forwardFCode = fCode;
      MotionCodes& motion = header.forwardMotion;
      // Runs for zero vectors too: it leaves the predictors at zero, as the decoder has them after
      // a macroblock without a vector.
      ComputeMotionCode(c, mx, &predX, &motion.codeX, &motion.residualX);
      ComputeMotionCode(c, my, &predY, &motion.codeY, &motion.residualY);

      Block* blocks[6] = {&frame->lumDct[by][bx],     &frame->lumDct[by][bx + 1],
                          &frame->lumDct[by + 1][bx], &frame->lumDct[by + 1][bx + 1],
                          &frame->cbDct[cy][cx],      &frame->crDct[cy][cx]};
      int pattern = 63;
      for (int i = 0; i < 6; ++i) {
        // A block with no levels left loses its bit: if only the first and last are empty, 63
        // becomes 30.
        if (Quantize(dsp, blocks[i], &zig[i], qscale, 0) == 0) pattern &= ~kPatternBit[i];
      }

      const bool zeroVector = my == 0 && mx == 0;
      // A macroblock that may not be skipped (first or last of its slice, last
      // of the picture) but has nothing to code is written as motion
      // compensated with the zero vector and no coded block: the decoder
      // copies the reference unchanged.
      const bool forced = zeroVector && pattern == 0 &&
                          (k == 0 || k == slice - 1 || c.IsLastMacroblock(by, bx));

      // Done before the choice of header below, so skipped macroblocks are rebuilt as well and the
      // decoded planes have no gaps.
      if (reconstruct) {
        for (int i = 0; i < 6; ++i) {
          if (pattern & kPatternBit[i]) {
            Dequantize(dsp, &zig[i], &decoded[i], qscale, 0);
            InverseDct(&decoded[i]);
          } else {
            decoded[i] = Block{};
          }
        }
        AddMotionBlock(dsp, &decoded[0], past.recY, by, bx, my, mx);
        AddMotionBlock(dsp, &decoded[1], past.recY, by, bx + 1, my, mx);
        AddMotionBlock(dsp, &decoded[2], past.recY, by + 1, bx, my, mx);
        AddMotionBlock(dsp, &decoded[3], past.recY, by + 1, bx + 1, my, mx);
        // Chrominance planes have half the size, so the vector is halved; the division truncates
        // toward zero, -3 becoming -1, as MPEG-1 decoders do.
        AddMotionBlock(dsp, &decoded[4], past.recCb, cy, cx, my / 2, mx / 2);
        AddMotionBlock(dsp, &decoded[5], past.recCr, cy, cx, my / 2, mx / 2);
        BlockToData(dsp, &frame->recY, decoded[0], by, bx);
        BlockToData(dsp, &frame->recY, decoded[1], by, bx + 1);
        BlockToData(dsp, &frame->recY, decoded[2], by + 1, bx);
        BlockToData(dsp, &frame->recY, decoded[3], by + 1, bx + 1);
        BlockToData(dsp, &frame->recCb, decoded[4], cy, cx);
        BlockToData(dsp, &frame->recCr, decoded[5], cy, cx);
      }

      if (!zeroVector) {
        header.forward = true;
        header.pattern = pattern;
      } else if (pattern != 0) {
        // No vector is sent in this case, so the codes computed above are cleared.
        header.forwardMotion = MotionCodes{};
        header.pattern = pattern;
      } else if (forced) {
        // The zero vector is coded against the predictor, which may still
        // hold the previous macroblock's vector.
        header.forward = true;
        WriteMacroblockHeader(out, header);
        addrIncr = 1;
        continue;
      } else {
        // After three skipped macroblocks the next header written carries an increment of 4.
        ++addrIncr;  // skipped
        continue;
      }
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
