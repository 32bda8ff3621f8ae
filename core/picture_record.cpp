#include "core/picture_record.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "core/failure.h"

namespace reelcast {

namespace {

// Blocks of samples of a megabyte and more are mapped from the system on
// their own, on huge pages where it has them, rounded up to whole ones: a
// 720p record's source planes then cost one page fault instead of 340, the
// motion searches, which read 16 rows at a time, miss the address
// translation cache far less, and the block goes back to the system when
// it is freed. With many pictures in flight this is worth the rounding.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeFrom = std::size_t{1} << 20;

#if defined(__linux__)
// bytes (a multiple of kHugePage) mapped at a multiple of kHugePage, or
// null: the mapping is made one huge page longer and trimmed at both ends.
std::uint8_t* MapHuge(std::size_t bytes) {
  const std::size_t span = bytes + kHugePage;
  void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) munmap(mapped, aligned - start);
  const std::size_t after = start + span - (aligned + bytes);
  if (after > 0) munmap(reinterpret_cast<void*>(aligned + bytes), after);
  std::uint8_t* samples = reinterpret_cast<std::uint8_t*>(aligned);
  madvise(samples, bytes, MADV_HUGEPAGE);
  return samples;
}
#endif

// A zero-filled block of bytes.
std::shared_ptr<std::uint8_t> AllocateSamples(std::size_t bytes) {
#if defined(__linux__)
  if (bytes >= kHugeFrom) {
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    if (std::uint8_t* samples = MapHuge(rounded)) {
      // A fresh mapping reads as zeros. The shared pointer unmaps the block
      // itself when it cannot be made.
      return std::shared_ptr<std::uint8_t>(samples,
                                           [rounded](std::uint8_t* p) { munmap(p, rounded); });
    }
  }
#endif
  void* samples = std::calloc(bytes, 1);
  if (samples == nullptr) throw std::bad_alloc();
  return std::shared_ptr<std::uint8_t>(static_cast<std::uint8_t*>(samples),
                                       [](std::uint8_t* p) { std::free(p); });
}

// One spare row's worth of samples after each plane keeps wide vector loads
// of its last row inside the allocation; planes start on cache lines.
std::size_t PaddedSize(int width, int height) {
  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) + 32;
  return (size + 63) / 64 * 64;
}

}  // namespace

void Plane::Allocate(int width, int height) {
  Plane* self = this;
  AllocateTogether(&self, &width, &height, 1);
}

void Plane::AllocateTogether(Plane* const* planes, const int* widths, const int* heights,
                             int count) {
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) total += PaddedSize(widths[i], heights[i]);
  std::shared_ptr<std::uint8_t> storage = AllocateOrFail([&] { return AllocateSamples(total); });
  std::uint8_t* at = storage.get();
  for (int i = 0; i < count; ++i) {
    Plane& plane = *planes[i];
    plane.storage_ = storage;
    plane.data_ = at;
    plane.width_ = plane.stride_ = widths[i];
    plane.height_ = heights[i];
    at += PaddedSize(widths[i], heights[i]);
  }
}

void Plane::Release() {
  storage_.reset();
  data_ = nullptr;
  width_ = height_ = stride_ = 0;
}

void BlockArray::Allocate(int columns, int rows) {
  const std::size_t count = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
  data_ = AllocateOrFail([&] { return std::make_unique<Block[]>(count); });
  columns_ = columns;
  rows_ = rows;
  rowMask_ = rows > 0 && (rows & (rows - 1)) == 0 ? rows - 1 : ~0;
}

void BlockArray::Release() {
  data_.reset();
  columns_ = rows_ = rowMask_ = 0;
}

namespace {

void CheckAllocation(const Coding& coding) {
  if (coding.allocationCheck != nullptr) AllocateOrFail(*coding.allocationCheck);
}

// Allocates three planes together, so that a record holds either all of a
// group or none of it.
void AllocateGroup(Plane* a, Plane* b, Plane* c, int widthA, int heightA, int widthBC,
                   int heightBC) {
  Plane* const planes[3] = {a, b, c};
  const int widths[3] = {widthA, widthBC, widthBC};
  const int heights[3] = {heightA, heightBC, heightBC};
  Plane::AllocateTogether(planes, widths, heights, 3);
}

}  // namespace

void AllocateSourcePlanes(const Coding& coding, PictureRecord* record) {
  if (!record->srcY.Allocated()) {
    CheckAllocation(coding);
    AllocateGroup(&record->srcY, &record->srcCr, &record->srcCb, coding.width, coding.height,
                  coding.width / 2, coding.height / 2);
  }
  if (coding.config.reference == ReferenceKind::kOriginal) {
    record->refY = &record->srcY;
    record->refCr = &record->srcCr;
    record->refCb = &record->srcCb;
  }
}

void AllocateReconstruction(const Coding& coding, PictureRecord* record, bool makeReference) {
  if (!record->recY.Allocated()) {
    CheckAllocation(coding);
    AllocateGroup(&record->recY, &record->recCr, &record->recCb, coding.width, coding.height,
                  coding.width / 2, coding.height / 2);
  }
  if (makeReference) {
    record->refY = &record->recY;
    record->refCr = &record->recCr;
    record->refCb = &record->recCb;
  }
}

namespace {

// The transform blocks of a record: lumRows rows of luminance blocks and
// half as many of each chroma, unless it has them already.
void AllocateBlockRows(const Coding& coding, PictureRecord* record, int lumRows) {
  if (record->lumDct.Allocated()) return;
  CheckAllocation(coding);
  BlockArray lum, cr, cb;
  lum.Allocate(coding.width / 8, lumRows);
  cr.Allocate(coding.width / 16, lumRows / 2);
  cb.Allocate(coding.width / 16, lumRows / 2);
  record->lumDct = std::move(lum);
  record->crDct = std::move(cr);
  record->cbDct = std::move(cb);
}

}  // namespace

void AllocateBlockRow(const Coding& coding, PictureRecord* record) {
  AllocateBlockRows(coding, record, 2);
}

void AllocateHalfPlanes(const Coding& coding, PictureRecord* record) {
  if (record->halfH.Allocated()) return;
  CheckAllocation(coding);
  // An empty picture (cropped to nothing) gets empty planes rather than
  // negative sizes.
  const int width = std::max(coding.width - 1, 0);
  const int height = std::max(coding.height - 1, 0);
  Plane* const planes[3] = {&record->halfH, &record->halfV, &record->halfHV};
  const int widths[3] = {width, coding.width, width};
  const int heights[3] = {coding.height, height, height};
  Plane::AllocateTogether(planes, widths, heights, 3);
}

void CheckFrameCovers(const Coding& coding, int width, int height) {
  if (width < coding.frameWidth || height < coding.frameHeight) {
    FailInternal("Error: a frame has an incorrect size.");
  }
}

PicturePool::PicturePool(const Coding& coding, int capacity) : coding_(coding), capacity_(capacity) {
  AllocateOrFail([&] { slots_.reserve(static_cast<std::size_t>(capacity)); });
}

PictureRecord* PicturePool::Take(int number, PictureType type) {
  PictureRecord* record = TakeRecord(number, type);
  try {
    AllocateSourcePlanes(coding_, record);
  } catch (...) {
    Give(record);
    throw;
  }
  return record;
}

PictureRecord* PicturePool::TakeRecord(int number, PictureType type) {
  Slot* slot = nullptr;
  const bool reference = type != PictureType::kB;
  for (Slot& s : slots_) {
    if (s.busy) continue;
    if (slot == nullptr) slot = &s;
    if (s.record->halfH.Allocated() == reference) {
      slot = &s;
      break;
    }
  }
  if (slot == nullptr) {
    if (static_cast<int>(slots_.size()) >= capacity_) FailInternal("ERROR: no unused frames to return.");
    Slot fresh;
    fresh.record = AllocateOrFail([] { return std::make_unique<PictureRecord>(); });
    slots_.push_back(std::move(fresh));
    slot = &slots_.back();
  }
  PictureRecord* record = slot->record.get();
  record->type = type;
  record->displayNumber = number;
  record->temporalReference = 0;
  slot->busy = true;
  return record;
}

void PicturePool::Give(PictureRecord* record) {
  if (record == nullptr) return;
  for (Slot& s : slots_) {
    if (s.record.get() == record) s.busy = false;
  }
}

void PicturePool::ReleaseIdle() {
  for (Slot& s : slots_) {
    if (s.busy) continue;
    PictureRecord& f = *s.record;
    for (Plane* plane : {&f.srcY, &f.srcCr, &f.srcCb, &f.recY, &f.recCr, &f.recCb, &f.halfH,
                         &f.halfV, &f.halfHV}) {
      plane->Release();
    }
    f.lumDct.Release();
    f.crDct.Release();
    f.cbDct.Release();
  }
}

int PicturePool::Busy() const {
  int busy = 0;
  for (const Slot& s : slots_) busy += s.busy ? 1 : 0;
  return busy;
}

const PictureRecord* PicturePool::Record(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= slots_.size()) return nullptr;
  return slots_[static_cast<std::size_t>(index)].record.get();
}

}  // namespace reelcast
