/*
 * Allocates the sample planes, block arrays and half-pixel planes of picture records, and lends
 * those records out from a pool of bounded size. Each group of planes is allocated at first need
 * and stays with its record when that is given back, so later pictures reuse the memory. Groups
 * are built in locals and moved in only when complete, which lets one member's Allocated() answer
 * for its whole group.
 */
#include "stream/frame.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "bitstream/failure.h"

namespace reelcast {

// The members change only after the allocation succeeds, so a failure leaves the plane as it was.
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

void Frame_AllocYCC(const Coding& coding, Frame* frame) {
  if (!frame->srcY.Allocated()) {
    AllocateGroup(&frame->srcY, &frame->srcCr, &frame->srcCb, coding.width, coding.height,
                  coding.width / 2, coding.height / 2);
  }
  // Set on every call, not just the allocating one, because a reused record may still hold another
  // picture's reference pointers. They point into this same record, so it must stay at its
  // address.
  if (coding.config.reference == ReferenceKind::kOriginal) {
    frame->refY = &frame->srcY;
    frame->refCr = &frame->srcCr;
    frame->refCb = &frame->srcCb;
  }
}

void Frame_AllocDecoded(const Coding& coding, Frame* frame, bool makeReference) {
  if (!frame->recY.Allocated()) {
    AllocateGroup(&frame->recY, &frame->recCr, &frame->recCb, coding.width, coding.height,
                  coding.width / 2, coding.height / 2);
  }
  if (makeReference) {
    frame->refY = &frame->recY;
    frame->refCr = &frame->recCr;
    frame->refCb = &frame->recCb;
  }
}

// A 352 x 240 picture gets 44 x 30 luma blocks and 22 x 15 for each chroma array.
void Frame_AllocBlocks(const Coding& coding, Frame* frame) {
  if (frame->lumDct.Allocated()) return;
  BlockArray lum, cr, cb;
  lum.Allocate(coding.width / 8, coding.height / 8);
  cr.Allocate(coding.width / 16, coding.height / 16);
  cb.Allocate(coding.width / 16, coding.height / 16);
  frame->lumDct = std::move(lum);
  frame->crDct = std::move(cr);
  frame->cbDct = std::move(cb);
}

void Frame_AllocHalf(const Coding& coding, Frame* frame) {
  if (frame->halfH.Allocated()) return;
  // An empty picture (cropped to nothing) gets empty planes rather than
  // negative sizes.
  const int width = std::max(coding.width - 1, 0);
  const int height = std::max(coding.height - 1, 0);
  Plane h, v, hv;
  // For 352 x 240 these are 351 x 240, 352 x 239 and 351 x 239: a half-pixel position needs a
  // neighbour on both sides, so each halved direction has one sample fewer.
  h.Allocate(width, coding.height);
  v.Allocate(coding.width, height);
  hv.Allocate(width, height);
  frame->halfH = std::move(h);
  frame->halfV = std::move(v);
  frame->halfHV = std::move(hv);
}

// Measured against the full frame, not the cropped coded size: with frames 360 wide coded as 352,
// a width of 352 fails. Larger frames pass.
void CheckFrameCovers(const Coding& coding, int width, int height) {
  if (width < coding.frameWidth || height < coding.frameHeight) {
    FailInternal("Error: a frame has an incorrect size.");
  }
}

FramePool::FramePool(const Coding& coding, int capacity) : coding_(coding), capacity_(capacity) {
  AllocateOrFail([&] { slots_.reserve(static_cast<std::size_t>(capacity)); });
}

Frame* FramePool::Take(int number, PictureType type) {
  Frame* frame = TakeRecord(number, type);
  try {
    Frame_AllocYCC(coding_, frame);
  } catch (...) {
    // Without this the record would stay busy and use up a place in the pool for good.
    Give(frame);
    throw;
  }
  return frame;
}

Frame* FramePool::TakeRecord(int number, PictureType type) {
  Slot* slot = nullptr;
  const bool reference = type != PictureType::kB;
  for (Slot& s : slots_) {
    if (s.busy) continue;
    if (slot == nullptr) slot = &s;
    // Half-pixel planes mark a record that has served as a reference. Matching them to the new
    // picture's type keeps B pictures off those records, so fewer records grow such planes;
    // failing a match, the first free one is used.
    if (s.frame->halfH.Allocated() == reference) {
      slot = &s;
      break;
    }
  }
  if (slot == nullptr) {
    if (static_cast<int>(slots_.size()) >= capacity_) FailInternal("ERROR: no unused frames to return.");
    Slot fresh;
    fresh.frame = AllocateOrFail([] { return std::make_unique<Frame>(); });
    slots_.push_back(std::move(fresh));
    slot = &slots_.back();
  }
  // Planes keep the samples of the record's previous picture.
  Frame* frame = slot->frame.get();
  frame->type = type;
  frame->frameNumber = number;
  frame->temporalReference = 0;
  slot->busy = true;
  return frame;
}

void FramePool::Give(Frame* frame) {
  // Null and pointers from outside the pool are ignored.
  if (frame == nullptr) return;
  for (Slot& s : slots_) {
    if (s.frame.get() == frame) s.busy = false;
  }
}

int FramePool::Busy() const {
  int busy = 0;
  for (const Slot& s : slots_) busy += s.busy ? 1 : 0;
  return busy;
}

// Indexes follow creation order, and idle records are returned too.
const Frame* FramePool::Record(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= slots_.size()) return nullptr;
  return slots_[static_cast<std::size_t>(index)].frame.get();
}

}  // namespace reelcast
