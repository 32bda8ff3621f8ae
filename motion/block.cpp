// Pixel arithmetic of motion estimation. The matching errors are the
// innermost loop of every search: each resolves its reference plane and
// top-left sample once, walks the rows through one row pointer, sums a row
// without branches other than the absolute value, and compares with the
// bound once per row. The sums, copies and predictions run on the vector
// routines of dsp/, which give the same results as the plain loops kept
// here for blocks outside 8 bits. Nothing here allocates; temporary
// predictions live in fixed-size local blocks.
#include "motion/block.h"

#include <cstdint>
#include <cstdlib>

#include "bitstream/fdct.h"
#include "dsp/dsp.h"
#include "motion/dsp_match.h"

namespace reelcast {

namespace {

// Integer part of a vector component in half-pixel units: floor(v / 2),
// i.e. v / 2 truncated, minus one when v is negative and odd.
constexpr int IntPart(int v) { return v / 2 - ((v < 0 && (v & 1) != 0) ? 1 : 0); }
constexpr bool HalfFlag(int v) { return (v & 1) != 0; }

static_assert(IntPart(-3) == -2 && IntPart(-2) == -1 && IntPart(-1) == -1 && IntPart(0) == 0 &&
              IntPart(1) == 0 && IntPart(3) == 1);

// Where an 8 x 8 prediction interpolated from the plane itself starts: the
// sample at the integer parts of the vector, and the half flags that say
// whether each prediction sample is the rounded mean of one, two or four
// samples from there.
struct PredictSource {
  const std::uint8_t* sample;
  std::ptrdiff_t stride;
  bool halfY, halfX;
};

inline PredictSource Locate8(const Plane& plane, int by, int bx, int my, int mx) {
  const int r0 = 8 * by + IntPart(my);
  const int c0 = 8 * bx + IntPart(mx);
  return {plane[r0] + c0, plane.Stride(), HalfFlag(my), HalfFlag(mx)};
}

// The reference plane a B prediction reads: 2 is Cr, 3 is Cb, and 0 (the
// only other kind the coders pass) is luminance.
const Plane& PlaneOfKind(const PictureRecord& frame, int kind) {
  switch (kind) {
    case 2:
      return *frame.refCr;
    case 3:
      return *frame.refCb;
    default:
      return *frame.refY;
  }
}

}  // namespace

std::int32_t LumMotionError(const dsp::Table& dsp, const LumBlock& current, const PictureRecord& ref, int by, int bx, int my, int mx,
                            std::int32_t best) {
  const LumOrigin src = LocateLum(ref, by, bx, my, mx);
  dsp::Block8 current8;
  if (dsp.narrow16(&current.v[0][0], &current8.v[0][0])) {
    return dsp.sad16(&current8.v[0][0], src.sample, src.stride, best);
  }
  std::int32_t sum = 0;
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t* row = src.sample + i * src.stride;
    const std::int32_t* cur = current[i];
    std::int32_t rowSum = 0;
    for (int j = 0; j < 16; ++j) rowSum += std::abs(row[j] - cur[j]);
    sum += rowSum;
    if (sum > best) return sum;
  }
  return sum;
}

std::int32_t LumAddMotionError(const dsp::Table& dsp, const LumBlock& current, const LumBlock& fixed, const PictureRecord& ref, int by,
                               int bx, MotionVector v, std::int32_t best) {
  const LumOrigin src = LocateLum(ref, by, bx, v.y, v.x);
  dsp::Block8 current8, fixed8;
  if (dsp.narrow16(&current.v[0][0], &current8.v[0][0]) &&
      dsp.narrow16(&fixed.v[0][0], &fixed8.v[0][0])) {
    return dsp.sad16Avg(&current8.v[0][0], &fixed8.v[0][0], src.sample, src.stride, best);
  }
  std::int32_t sum = 0;
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t* row = src.sample + i * src.stride;
    const std::int32_t* cur = current[i];
    const std::int32_t* fix = fixed[i];
    std::int32_t rowSum = 0;
    for (int j = 0; j < 16; ++j) rowSum += std::abs(((row[j] + fix[j] + 1) >> 1) - cur[j]);
    sum += rowSum;
    if (sum > best) return sum;
  }
  return sum;
}

std::int32_t LumBlockMAD(const dsp::Table& dsp, const LumBlock& first, const LumBlock& second, std::int32_t best) {
  return dsp.mad16(&first.v[0][0], &second.v[0][0], best);
}

void ComputeMotionLumBlock(const dsp::Table& dsp, const PictureRecord& ref, int by, int bx, int my, int mx, LumBlock* out) {
  const LumOrigin src = LocateLum(ref, by, bx, my, mx);
  dsp.widen16(src.sample, src.stride, &out->v[0][0]);
}

void ComputeMotionBlock(const dsp::Table& dsp, const Plane& plane, int by, int bx, int my, int mx, Block* out) {
  const PredictSource src = Locate8(plane, by, bx, my, mx);
  dsp.predict8(src.sample, src.stride, src.halfY, src.halfX, out->data());
}

void AddMotionBlock(const dsp::Table& dsp, Block* residual, const Plane& plane, int by, int bx, int my, int mx) {
  // 16-bit wrap-around, no clamping: BlockToData clamps when it stores.
  const PredictSource src = Locate8(plane, by, bx, my, mx);
  dsp.predictAdd8(src.sample, src.stride, src.halfY, src.halfX, residual->data());
}

void ComputeBMotionLumBlock(const dsp::Table& dsp, const BReferences& refs, int by, int bx,
                            const BPrediction& prediction, LumBlock* out) {
  const PictureRecord& past = refs.past;
  const PictureRecord& future = refs.future;
  const MotionVector f = prediction.forward;
  const MotionVector b = prediction.backward;
  switch (prediction.mode) {
    case 0:
      ComputeMotionLumBlock(dsp, past, by, bx, f.y, f.x, out);
      return;
    case 1:
      ComputeMotionLumBlock(dsp, future, by, bx, b.y, b.x, out);
      return;
    default: {  // 2: interpolated, (forward + backward + 1) / 2 of samples
      const LumOrigin forward = LocateLum(past, by, bx, f.y, f.x);
      const LumOrigin backward = LocateLum(future, by, bx, b.y, b.x);
      dsp.avgWiden16(forward.sample, forward.stride, backward.sample, backward.stride,
                                &out->v[0][0]);
      return;
    }
  }
}

void ComputeBMotionBlock(const dsp::Table& dsp, const BReferences& refs, int by, int bx,
                         const BPrediction& prediction, Block* out, int kind) {
  const PictureRecord& past = refs.past;
  const PictureRecord& future = refs.future;
  const MotionVector f = prediction.forward;
  const MotionVector b = prediction.backward;
  switch (prediction.mode) {
    case 0:
      ComputeMotionBlock(dsp, PlaneOfKind(past, kind), by, bx, f.y, f.x, out);
      return;
    case 1:
      ComputeMotionBlock(dsp, PlaneOfKind(future, kind), by, bx, b.y, b.x, out);
      return;
    default: {  // 2: interpolated; both predictions are samples 0..255
      Block backward;
      ComputeMotionBlock(dsp, PlaneOfKind(past, kind), by, bx, f.y, f.x, out);
      ComputeMotionBlock(dsp, PlaneOfKind(future, kind), by, bx, b.y, b.x, &backward);
      dsp.avg8x8(out->data(), backward.data());
      return;
    }
  }
}

void ComputeDiffDCTBlock(const dsp::Table& dsp, Block* current, const Block& prediction) {
  dsp.sub8x8(current->data(), prediction.data());
  ForwardDct(dsp, current);
}

void ComputeDiffDCTs(const dsp::Table& dsp, PictureRecord* current, const PictureRecord& ref, int by, int bx, int my, int mx, int pattern) {
  Block prediction;
  const Plane& lum = *ref.refY;
  if (pattern & 0x20) {
    ComputeMotionBlock(dsp, lum, by, bx, my, mx, &prediction);
    ComputeDiffDCTBlock(dsp, &current->lumDct[by][bx], prediction);
  }
  if (pattern & 0x10) {
    ComputeMotionBlock(dsp, lum, by, bx + 1, my, mx, &prediction);
    ComputeDiffDCTBlock(dsp, &current->lumDct[by][bx + 1], prediction);
  }
  if (pattern & 0x08) {
    ComputeMotionBlock(dsp, lum, by + 1, bx, my, mx, &prediction);
    ComputeDiffDCTBlock(dsp, &current->lumDct[by + 1][bx], prediction);
  }
  if (pattern & 0x04) {
    ComputeMotionBlock(dsp, lum, by + 1, bx + 1, my, mx, &prediction);
    ComputeDiffDCTBlock(dsp, &current->lumDct[by + 1][bx + 1], prediction);
  }
  // Chrominance: the vector halved, truncating toward zero, in half-pixel
  // units of the chrominance plane.
  const int cmy = my / 2;
  const int cmx = mx / 2;
  const int cby = by >> 1;
  const int cbx = bx >> 1;
  if (pattern & 0x02) {
    ComputeMotionBlock(dsp, *ref.refCb, cby, cbx, cmy, cmx, &prediction);
    ComputeDiffDCTBlock(dsp, &current->cbDct[cby][cbx], prediction);
  }
  if (pattern & 0x01) {
    ComputeMotionBlock(dsp, *ref.refCr, cby, cbx, cmy, cmx, &prediction);
    ComputeDiffDCTBlock(dsp, &current->crDct[cby][cbx], prediction);
  }
}

void BlockToData(const dsp::Table& dsp, Plane* plane, const Block& block, int by, int bx) {
  dsp.store8(block.data(), (*plane)[8 * by] + 8 * bx, plane->Stride());
}

void BlockifyRow(const Coding& coding, PictureRecord* frame, int by) {
  const dsp::Table& dsp = coding.Dsp();
  const int lumCols = coding.width / 8;
  const std::ptrdiff_t lumStride = frame->srcY.Stride();
  for (int r = by; r < by + 2; ++r)
    for (int c = 0; c < lumCols; ++c)
      dsp.widen8(frame->srcY[8 * r] + 8 * c, lumStride, frame->lumDct[r][c].data());
  const int chromCols = coding.width / 16;
  const int r = by / 2;
  for (int c = 0; c < chromCols; ++c) {
    dsp.widen8(frame->srcCr[8 * r] + 8 * c, frame->srcCr.Stride(), frame->crDct[r][c].data());
    dsp.widen8(frame->srcCb[8 * r] + 8 * c, frame->srcCb.Stride(), frame->cbDct[r][c].data());
  }
}

void CopyLumBlock(const dsp::Table& dsp, const Plane& plane, int by, int bx, LumBlock* out) {
  dsp.widen16(plane[8 * by] + 8 * bx, plane.Stride(), &out->v[0][0]);
}

}  // namespace reelcast
