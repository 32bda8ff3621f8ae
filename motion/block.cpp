// Pixel arithmetic of motion estimation. The matching errors are the
// innermost loop of every search: each resolves its reference plane and
// top-left sample once, walks the rows through one row pointer, sums a row
// without branches other than the absolute value, and compares with the
// bound once per row. Nothing here allocates; temporary predictions live in
// fixed-size local blocks.
#include "motion/block.h"

#include <cstdint>
#include <cstdlib>

#include "bitstream/mfwddct.h"
#include "stream/fsize.h"

namespace reelcast {

namespace {

// Integer part of a vector component in half-pixel units: floor(v / 2),
// i.e. v / 2 truncated, minus one when v is negative and odd.
constexpr int IntPart(int v) { return v / 2 - ((v < 0 && (v & 1) != 0) ? 1 : 0); }
constexpr bool HalfFlag(int v) { return (v & 1) != 0; }

static_assert(IntPart(-3) == -2 && IntPart(-2) == -1 && IntPart(-1) == -1 && IntPart(0) == 0 &&
              IntPart(1) == 0 && IntPart(3) == 1);

// The first reference sample of a 16 x 16 luminance block displaced by
// (my, mx), and the distance between rows. The half flags pick the plane
// that already holds the interpolated samples.
struct LumSource {
  const std::uint8_t* origin;
  std::ptrdiff_t stride;
};

inline LumSource ResolveLum(const Frame& ref, int by, int bx, int my, int mx) {
  const Plane* plane;
  if (HalfFlag(my)) {
    plane = HalfFlag(mx) ? &ref.halfHV : &ref.halfV;
  } else {
    plane = HalfFlag(mx) ? &ref.halfH : ref.refY;
  }
  const int row = 8 * by + IntPart(my);
  const int col = 8 * bx + IntPart(mx);
  return {(*plane)[row] + col, plane->Stride()};
}

// An 8 x 8 prediction interpolated from the plane itself: sample (i, j) is
// the rounded mean of the one, two or four samples the vector falls between.
// Sink(i, j, value) receives each sample.
template <typename Sink>
inline void Predict8(const Plane& plane, int by, int bx, int my, int mx, Sink&& sink) {
  const int r0 = 8 * by + IntPart(my);
  const int c0 = 8 * bx + IntPart(mx);
  const std::uint8_t* origin = plane[r0] + c0;
  const std::ptrdiff_t stride = plane.Stride();
  const bool halfX = HalfFlag(mx), halfY = HalfFlag(my);
  if (!halfX && !halfY) {
    for (int i = 0; i < 8; ++i) {
      const std::uint8_t* p = origin + i * stride;
      for (int j = 0; j < 8; ++j) sink(i, j, p[j]);
    }
  } else if (halfX && !halfY) {
    for (int i = 0; i < 8; ++i) {
      const std::uint8_t* p = origin + i * stride;
      for (int j = 0; j < 8; ++j) sink(i, j, (p[j] + p[j + 1] + 1) >> 1);
    }
  } else if (!halfX && halfY) {
    for (int i = 0; i < 8; ++i) {
      const std::uint8_t* p = origin + i * stride;
      const std::uint8_t* q = p + stride;
      for (int j = 0; j < 8; ++j) sink(i, j, (p[j] + q[j] + 1) >> 1);
    }
  } else {
    for (int i = 0; i < 8; ++i) {
      const std::uint8_t* p = origin + i * stride;
      const std::uint8_t* q = p + stride;
      for (int j = 0; j < 8; ++j) sink(i, j, (p[j] + p[j + 1] + q[j] + q[j + 1] + 2) >> 2);
    }
  }
}

// The reference plane a B prediction reads: 2 is Cr, 3 is Cb, and 0 (the
// only other kind the coders pass) is luminance.
const Plane& PlaneOfKind(const Frame& frame, int kind) {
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

std::int32_t LumMotionError(const LumBlock& current, const Frame& ref, int by, int bx, int my, int mx,
                            std::int32_t best) {
  const LumSource src = ResolveLum(ref, by, bx, my, mx);
  std::int32_t sum = 0;
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t* row = src.origin + i * src.stride;
    const std::int32_t* cur = current[i];
    std::int32_t rowSum = 0;
    for (int j = 0; j < 16; ++j) rowSum += std::abs(row[j] - cur[j]);
    sum += rowSum;
    if (sum > best) return sum;
  }
  return sum;
}

std::int32_t LumAddMotionError(const LumBlock& current, const LumBlock& fixed, const Frame& ref, int by,
                               int bx, int my, int mx, std::int32_t best) {
  const LumSource src = ResolveLum(ref, by, bx, my, mx);
  std::int32_t sum = 0;
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t* row = src.origin + i * src.stride;
    const std::int32_t* cur = current[i];
    const std::int32_t* fix = fixed[i];
    std::int32_t rowSum = 0;
    for (int j = 0; j < 16; ++j) rowSum += std::abs(((row[j] + fix[j] + 1) >> 1) - cur[j]);
    sum += rowSum;
    if (sum > best) return sum;
  }
  return sum;
}

std::int32_t LumBlockMAD(const LumBlock& first, const LumBlock& second, std::int32_t best) {
  std::int32_t sum = 0;
  for (int i = 0; i < 16; ++i) {
    const std::int32_t* a = first[i];
    const std::int32_t* b = second[i];
    std::int32_t rowSum = 0;
    for (int j = 0; j < 16; ++j) rowSum += std::abs(a[j] - b[j]);
    sum += rowSum;
    if (sum > best) return sum;
  }
  return sum;
}

void ComputeMotionLumBlock(const Frame& ref, int by, int bx, int my, int mx, LumBlock* out) {
  const LumSource src = ResolveLum(ref, by, bx, my, mx);
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t* row = src.origin + i * src.stride;
    std::int32_t* dst = (*out)[i];
    for (int j = 0; j < 16; ++j) dst[j] = row[j];
  }
}

void ComputeMotionBlock(const Plane& plane, int by, int bx, int my, int mx, Block* out) {
  Predict8(plane, by, bx, my, mx,
           [out](int i, int j, int value) { (*out)[i][j] = static_cast<std::int16_t>(value); });
}

void AddMotionBlock(Block* residual, const Plane& plane, int by, int bx, int my, int mx) {
  // 16-bit wrap-around, no clamping: BlockToData clamps when it stores.
  Predict8(plane, by, bx, my, mx, [residual](int i, int j, int value) {
    (*residual)[i][j] = static_cast<std::int16_t>((*residual)[i][j] + value);
  });
}

void ComputeBMotionLumBlock(const Frame& past, const Frame& future, int by, int bx, int mode, int fmy,
                            int fmx, int bmy, int bmx, LumBlock* out) {
  switch (mode) {
    case 0:
      ComputeMotionLumBlock(past, by, bx, fmy, fmx, out);
      return;
    case 1:
      ComputeMotionLumBlock(future, by, bx, bmy, bmx, out);
      return;
    default: {  // 2: interpolated
      LumBlock backward;
      ComputeMotionLumBlock(past, by, bx, fmy, fmx, out);
      ComputeMotionLumBlock(future, by, bx, bmy, bmx, &backward);
      for (int i = 0; i < 16; ++i) {
        std::int32_t* dst = (*out)[i];
        const std::int32_t* b = backward[i];
        for (int j = 0; j < 16; ++j) dst[j] = (dst[j] + b[j] + 1) / 2;
      }
      return;
    }
  }
}

void ComputeBMotionBlock(const Frame& past, const Frame& future, int by, int bx, int mode, int fmy, int fmx,
                         int bmy, int bmx, Block* out, int kind) {
  switch (mode) {
    case 0:
      ComputeMotionBlock(PlaneOfKind(past, kind), by, bx, fmy, fmx, out);
      return;
    case 1:
      ComputeMotionBlock(PlaneOfKind(future, kind), by, bx, bmy, bmx, out);
      return;
    default: {  // 2: interpolated
      Block backward;
      ComputeMotionBlock(PlaneOfKind(past, kind), by, bx, fmy, fmx, out);
      ComputeMotionBlock(PlaneOfKind(future, kind), by, bx, bmy, bmx, &backward);
      for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
          (*out)[i][j] = static_cast<std::int16_t>(((*out)[i][j] + backward[i][j] + 1) / 2);
      return;
    }
  }
}

void ComputeDiffDCTBlock(Block* current, const Block& prediction) {
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      (*current)[i][j] = static_cast<std::int16_t>((*current)[i][j] - prediction[i][j]);
  mp_fwd_dct_block(current);
}

void ComputeDiffDCTs(Frame* current, const Frame& ref, int by, int bx, int my, int mx, int pattern) {
  Block prediction;
  const Plane& lum = *ref.refY;
  if (pattern & 0x20) {
    ComputeMotionBlock(lum, by, bx, my, mx, &prediction);
    ComputeDiffDCTBlock(&current->lumDct[by][bx], prediction);
  }
  if (pattern & 0x10) {
    ComputeMotionBlock(lum, by, bx + 1, my, mx, &prediction);
    ComputeDiffDCTBlock(&current->lumDct[by][bx + 1], prediction);
  }
  if (pattern & 0x08) {
    ComputeMotionBlock(lum, by + 1, bx, my, mx, &prediction);
    ComputeDiffDCTBlock(&current->lumDct[by + 1][bx], prediction);
  }
  if (pattern & 0x04) {
    ComputeMotionBlock(lum, by + 1, bx + 1, my, mx, &prediction);
    ComputeDiffDCTBlock(&current->lumDct[by + 1][bx + 1], prediction);
  }
  // Chrominance: the vector halved, truncating toward zero, in half-pixel
  // units of the chrominance plane.
  const int cmy = my / 2;
  const int cmx = mx / 2;
  const int cby = by >> 1;
  const int cbx = bx >> 1;
  if (pattern & 0x02) {
    ComputeMotionBlock(*ref.refCb, cby, cbx, cmy, cmx, &prediction);
    ComputeDiffDCTBlock(&current->cbDct[cby][cbx], prediction);
  }
  if (pattern & 0x01) {
    ComputeMotionBlock(*ref.refCr, cby, cbx, cmy, cmx, &prediction);
    ComputeDiffDCTBlock(&current->crDct[cby][cbx], prediction);
  }
}

void BlockToData(Plane* plane, const Block& block, int by, int bx) {
  for (int i = 0; i < 8; ++i) {
    std::uint8_t* dst = (*plane)[8 * by + i] + 8 * bx;
    for (int j = 0; j < 8; ++j) {
      const int v = block[i][j];
      dst[j] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
}

namespace {

void CopyBlock(const Plane& plane, int r, int c, Block* out) {
  for (int i = 0; i < 8; ++i) {
    const std::uint8_t* src = plane[8 * r + i] + 8 * c;
    for (int j = 0; j < 8; ++j) (*out)[i][j] = src[j];
  }
}

}  // namespace

void BlockifyFrame(Frame* frame) {
  const int lumRows = Fsize_y() / 8, lumCols = Fsize_x() / 8;
  for (int r = 0; r < lumRows; ++r)
    for (int c = 0; c < lumCols; ++c) CopyBlock(frame->srcY, r, c, &frame->lumDct[r][c]);
  const int chromRows = Fsize_y() / 16, chromCols = Fsize_x() / 16;
  for (int r = 0; r < chromRows; ++r)
    for (int c = 0; c < chromCols; ++c) {
      CopyBlock(frame->srcCr, r, c, &frame->crDct[r][c]);
      CopyBlock(frame->srcCb, r, c, &frame->cbDct[r][c]);
    }
}

void CopyLumBlock(const Plane& plane, int by, int bx, LumBlock* out) {
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t* src = plane[8 * by + i] + 8 * bx;
    std::int32_t* dst = (*out)[i];
    for (int j = 0; j < 16; ++j) dst[j] = src[j];
  }
}

}  // namespace reelcast
