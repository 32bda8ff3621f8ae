#include "stream/frame.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "bitstream/failure.h"
#include "gateway/settings.h"
#include "stream/fsize.h"

namespace reelcast {

void Plane::Allocate(int width, int height) {
  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // One spare row's worth of samples at the end keeps wide vector loads of
  // the last row inside the allocation.
  data_ = AllocateOrFail([&] { return std::make_unique<std::uint8_t[]>(size + 32); });
  width_ = width;
  height_ = height;
  stride_ = width;
}

void Plane::Release() {
  data_.reset();
  width_ = height_ = stride_ = 0;
}

void BlockArray::Allocate(int columns, int rows) {
  const std::size_t count = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
  data_ = AllocateOrFail([&] { return std::make_unique<Block[]>(count); });
  columns_ = columns;
  rows_ = rows;
}

void BlockArray::Release() {
  data_.reset();
  columns_ = rows_ = 0;
}

namespace {

inline constexpr int kFrameCount = 3;

// The store: exactly three records, absent before Frame_Init and after
// Frame_Exit. Records never move while the store exists, so the ref aliases
// into their own planes stay valid.
std::unique_ptr<Frame[]> frameMemory;

// Allocates three planes together, so that a record holds either all of a
// group or none of it.
void AllocateGroup(Plane* a, Plane* b, Plane* c, int widthA, int heightA, int widthBC,
                   int heightBC) {
  Plane na, nb, nc;
  na.Allocate(widthA, heightA);
  nb.Allocate(widthBC, heightBC);
  nc.Allocate(widthBC, heightBC);
  *a = std::move(na);
  *b = std::move(nb);
  *c = std::move(nc);
}

}  // namespace

void Frame_Init() {
  frameMemory.reset();
  frameMemory = AllocateOrFail([] { return std::make_unique<Frame[]>(kFrameCount); });
}

void Frame_Exit() { frameMemory.reset(); }

Frame* Frame_Record(int index) {
  if (!frameMemory || index < 0 || index >= kFrameCount) return nullptr;
  return &frameMemory[index];
}

Frame* GetUnusedFrame() {
  if (frameMemory) {
    for (int i = 0; i < kFrameCount; ++i) {
      Frame& frame = frameMemory[i];
      if (frame.busy == 0) {
        frame.busy = 1;
        return &frame;
      }
    }
  }
  FailInternal("ERROR: no unused frames to return.");
}

void ResetFrame(int number, char typeChar, Frame* frame) {
  switch (typeChar) {
    case 'i':
      frame->frameType = kFrameI;
      break;
    case 'p':
      frame->frameType = kFrameP;
      break;
    case 'b':
      frame->frameType = kFrameB;
      break;
    default:
      FailInternal("Error: unsupported frame type.");
  }
  frame->frameNumber = number;
  frame->halfReady = 0;
}

Frame* Frame_New(int number, char typeChar) {
  Frame* frame = GetUnusedFrame();
  try {
    ResetFrame(number, typeChar, frame);
  } catch (...) {
    // Nobody holds a record that was never handed out.
    Frame_Free(frame);
    throw;
  }
  return frame;
}

void Frame_Free(Frame* frame) {
  if (frame != nullptr) frame->busy = 0;
}

void Frame_AllocYCC(Frame* frame) {
  if (frame->srcY.Allocated()) return;
  AllocateGroup(&frame->srcY, &frame->srcCr, &frame->srcCb, Fsize_x(), Fsize_y(), Fsize_x() / 2,
                Fsize_y() / 2);
  if (Settings().referenceFrame == kReferenceOriginal) {
    frame->refY = &frame->srcY;
    frame->refCr = &frame->srcCr;
    frame->refCb = &frame->srcCb;
  }
}

void Frame_AllocDecoded(Frame* frame, int makeReference) {
  if (!frame->recY.Allocated()) {
    AllocateGroup(&frame->recY, &frame->recCr, &frame->recCb, Fsize_x(), Fsize_y(),
                  Fsize_x() / 2, Fsize_y() / 2);
  }
  if (makeReference != 0) {
    frame->refY = &frame->recY;
    frame->refCr = &frame->recCr;
    frame->refCb = &frame->recCb;
  }
}

void Frame_AllocBlocks(Frame* frame) {
  if (frame->lumDct.Allocated()) return;
  BlockArray lum, cr, cb;
  lum.Allocate(Fsize_x() / 8, Fsize_y() / 8);
  cr.Allocate(Fsize_x() / 16, Fsize_y() / 16);
  cb.Allocate(Fsize_x() / 16, Fsize_y() / 16);
  frame->lumDct = std::move(lum);
  frame->crDct = std::move(cr);
  frame->cbDct = std::move(cb);
}

void Frame_AllocHalf(Frame* frame) {
  if (frame->halfH.Allocated()) return;
  // An empty picture (a size not yet fixed, or cropped to nothing) gets
  // empty planes rather than negative sizes.
  const int width = std::max(Fsize_x() - 1, 0);
  const int height = std::max(Fsize_y() - 1, 0);
  Plane h, v, hv;
  h.Allocate(width, Fsize_y());
  v.Allocate(Fsize_x(), height);
  hv.Allocate(width, height);
  frame->halfH = std::move(h);
  frame->halfV = std::move(v);
  frame->halfHV = std::move(hv);
}

}  // namespace reelcast
