#include "picture/p_picture.h"

#include <cstdint>

#include "bitstream/idct.h"
#include "bitstream/headers.h"
#include "bitstream/coefficients.h"
#include "core/types.h"
#include "core/coding.h"
#include "motion/p_search.h"
#include "motion/predictive_search.h"
#include "picture/i_picture.h"
#include "picture/row_driver.h"

namespace reelcast {

void ComputeHalfPixelData(const Coding& c, PictureRecord* picture) {
  AllocateHalfPlanes(c, picture);
  ComputeHalfPixelRows(c, picture, 0, c.height);
}

void ComputeHalfPixelRows(const Coding& c, PictureRecord* picture, int first, int end) {
  const Plane& ref = *picture->refY;
  const int height = c.height;
  const int width = c.width;
  const dsp::HalfRowFn halfRow = c.Dsp().halfRow;
  // Every row gives its halfH row; every row but the last also its halfV
  // and halfHV rows, with the row below.
  for (int y = first; y < end; ++y) {
    if (y < height - 1) {
      halfRow(ref[y], ref[y + 1], width, picture->halfH[y], picture->halfV[y], picture->halfHV[y]);
    } else {
      halfRow(ref[y], nullptr, width, picture->halfH[y], nullptr, nullptr);
    }
  }
}

bool ZeroMotionSufficient(const Coding& c, const LumBlock& current, const PictureRecord& past, int by, int bx,
                          std::int32_t* zeroError) {
  LumBlock colocated;
  CopyLumBlock(c.Dsp(), *past.refY, by, bx, &colocated);
  *zeroError = LumBlockMAD(c.Dsp(), current, colocated, kNoBound);
  return *zeroError <= 256;
}

bool ZeroMotionBetter(const Coding& c, const LumBlock& current, const PictureRecord& past, int by, int bx,
                      int my, int mx, std::int32_t zeroDiff) {
  const std::int32_t error = LumMotionError(c.Dsp(), current, past, by, bx, my, mx, kNoBound);
  if (zeroDiff >= 768) return 11 * error >= 10 * zeroDiff;
  return 2 * error >= zeroDiff;
}

bool IntraBetter(const LumBlock& current, const LumBlock& prediction) {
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

bool DoIntraCode(const Coding& c, const LumBlock& current, const PictureRecord& past, int by, int bx, int my, int mx) {
  LumBlock prediction;
  ComputeMotionLumBlock(c.Dsp(), past, by, bx, my, mx, &prediction);
  return IntraBetter(current, prediction);
}

void ComputeMotionCode(const Coding& c, int v, int* predictor, int* code, int* residual) {
  const int f = 1 << (c.config.fCode - 1);
  int d = v - *predictor;
  if (d < -16 * f) {
    d += 32 * f;
  } else if (d > 16 * f - 1) {
    d -= 32 * f;
  }
  if (d >= 0) {
    *code = (d + f - 1) / f;
    *residual = d + f - *code * f - 1;
  } else {
    *code = -((-d + f - 1) / f);
    *residual = f + *code * f - d - 1;
  }
  *predictor = v;
}

namespace {

// The decisions of a P macroblock: the zero vector when good enough,
// otherwise the search's vector (or zero, when not much worse), intra when
// the prediction is worse than the macroblock's own variance; skipped when
// nothing is left to code on the zero vector. Decided by rate, the vector
// is the predictive search's cheapest.
class PMacroblockCoder {
 public:
  static constexpr bool kStopEachMacroblock = true;
  PMacroblockCoder(PictureState& s, const PictureRecord& past)
      : s_(s),
        past_(past),
        searchState_(s.coding, s.ByRate(), s.lambda) {}
  void Code(const MacroblockPlace& at);

 private:
  // Decodes the macroblock's coded blocks of pattern from the scratch onto
  // its prediction into the picture's reconstruction.
  void Reconstruct(int by, int bx, int pattern);

  PictureState& s_;
  const PictureRecord& past_;
  // The vector carries over from one macroblock to the next as the search's
  // starting point, also past intra macroblocks.
  MotionVector vector_;
  // The predictor of the vector codes; intra macroblocks reset it.
  MotionVector predictor_;
  LumBlock current_;
  // Decided by rate: what the searches keep.
  PredictiveSearchState searchState_;
};

void PMacroblockCoder::Code(const MacroblockPlace& at) {
  const Coding& c = s_.coding;
  const dsp::Table& dsp = s_.dsp;
  const int by = at.by;
  const int bx = at.bx;
  CopyLumBlock(dsp, s_.picture->srcY, by, bx, &current_);

  bool intra = false;
  std::int32_t zeroError = 0;
  MotionVector& v = vector_;
  if (s_.ByRate()) {
    const PredictiveContext context{searchState_.field, kForwardDirection, predictor_, searchState_.bits,
                                    searchState_.lambda16};
    v = PredictiveSearch(MakeSearchBlock(c, current_, by, bx), past_, context).best[0].v;
    intra = DoIntraCode(c, current_, past_, by, bx, v.y, v.x);
  } else if (ZeroMotionSufficient(c, current_, past_, by, bx, &zeroError)) {
    v = {};
  } else {
    PMotionSearch(MakeSearchBlock(c, current_, by, bx), past_, &v);
    if (ZeroMotionBetter(c, current_, past_, by, bx, v.y, v.x, zeroError)) v = {};
    intra = DoIntraCode(c, current_, past_, by, bx, v.y, v.x);
  }

  if (intra) {
    CodeIntraMacroblock(s_, by, bx);
    predictor_ = {};
    return;
  }
  if (s_.ByRate()) searchState_.field.Set(by / 2, bx / 2, kForwardDirection, v);

  s_.dc.Reset();
  ComputeDiffDCTs(dsp, s_.picture, past_, by, bx, v.y, v.x, 63);
  MacroblockHeader header = StartMacroblockHeader(s_);
  header.forwardFCode = c.config.fCode;
  MotionCodes& motion = header.forwardMotion;
  ComputeMotionCode(c, v.x, &predictor_.x, &motion.codeX, &motion.residualX);
  ComputeMotionCode(c, v.y, &predictor_.y, &motion.codeY, &motion.residualY);

  const int pattern = QuantizeInterBlocks(s_, by, bx);
  const bool zeroVector = v.y == 0 && v.x == 0;
  if (s_.reconstruct) Reconstruct(by, bx, pattern);

  if (!zeroVector) {
    header.forward = true;
    header.pattern = pattern;
  } else if (pattern != 0) {
    header.forwardMotion = MotionCodes{};
    header.pattern = pattern;
  } else if (at.mayNotSkip) {
    // A macroblock that may not be skipped but has nothing to code is
    // written as motion compensated with the zero vector and no coded
    // block: the decoder copies the reference unchanged. The zero vector is
    // coded against the predictor, which may still hold the previous
    // macroblock's vector.
    header.forward = true;
    WriteMacroblockHeader(s_.out, header);
    s_.addressIncrement = 1;
    return;
  } else {
    ++s_.addressIncrement;  // skipped
    return;
  }
  WriteInterMacroblock(s_, header, pattern);
}

void PMacroblockCoder::Reconstruct(int by, int bx, int pattern) {
  const dsp::Table& dsp = s_.dsp;
  Block* decoded = s_.decoded;
  for (int i = 0; i < 6; ++i) {
    if (pattern & kPatternBit[i]) {
      Dequantize(dsp, &s_.zig[i], &decoded[i], s_.qscale, 0);
      InverseDct(&decoded[i]);
    } else {
      decoded[i] = Block{};
    }
  }
  const int my = vector_.y;
  const int mx = vector_.x;
  const int cy = by / 2;
  const int cx = bx / 2;
  AddMotionBlock(dsp, &decoded[0], past_.recY, by, bx, my, mx);
  AddMotionBlock(dsp, &decoded[1], past_.recY, by, bx + 1, my, mx);
  AddMotionBlock(dsp, &decoded[2], past_.recY, by + 1, bx, my, mx);
  AddMotionBlock(dsp, &decoded[3], past_.recY, by + 1, bx + 1, my, mx);
  AddMotionBlock(dsp, &decoded[4], past_.recCb, cy, cx, my / 2, mx / 2);
  AddMotionBlock(dsp, &decoded[5], past_.recCr, cy, cx, my / 2, mx / 2);
  PictureRecord* picture = s_.picture;
  BlockToData(dsp, &picture->recY, decoded[0], by, bx);
  BlockToData(dsp, &picture->recY, decoded[1], by, bx + 1);
  BlockToData(dsp, &picture->recY, decoded[2], by + 1, bx);
  BlockToData(dsp, &picture->recY, decoded[3], by + 1, bx + 1);
  BlockToData(dsp, &picture->recCb, decoded[4], cy, cx);
  BlockToData(dsp, &picture->recCr, decoded[5], cy, cx);
}

}  // namespace

void CodePPicture(const PictureContext& context) {
  const Coding& c = context.coding;
  PictureState s(context, PictureType::kP, c.config.qscaleP,
                 c.config.reference == ReferenceKind::kDecoded);
  PMacroblockCoder coder(s, *context.past);
  CodeRows(s, coder);
}

}  // namespace reelcast
