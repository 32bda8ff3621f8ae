// The picture record, its planes, and the pool of records that an encoder
// takes pictures from and gives them back to.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/types.h"
#include "core/coding.h"

namespace reelcast {

// A two-dimensional array of 8-bit samples, plane[row][column]; rows lie
// one after another, Stride() samples apart. Zero-filled when allocated.
// Planes allocated together (AllocateTogether) share one block of memory,
// which lives while any of them does.
class Plane {
 public:
  Plane() = default;
  Plane(Plane&&) noexcept = default;
  Plane& operator=(Plane&&) noexcept = default;
  Plane(const Plane&) = delete;
  Plane& operator=(const Plane&) = delete;

  void Allocate(int width, int height);  // fails with "Out of Memory."
  // Allocates count planes of the sizes given (widths[i] x heights[i]) as
  // one block. Fails with "Out of Memory." leaving the planes as they were.
  static void AllocateTogether(Plane* const* planes, const int* widths, const int* heights,
                               int count);
  void Release();
  bool Allocated() const { return data_ != nullptr; }
  std::uint8_t* operator[](int row) { return data_ + static_cast<std::ptrdiff_t>(row) * stride_; }
  const std::uint8_t* operator[](int row) const {
    return data_ + static_cast<std::ptrdiff_t>(row) * stride_;
  }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Stride() const { return stride_; }

 private:
  std::shared_ptr<std::uint8_t> storage_;
  std::uint8_t* data_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
};

// Rows of 8 x 8 blocks, blocks[row][column]. An array whose row count is a
// power of two may be indexed past it: row r lies at r modulo Rows(), so
// that the two block rows of one row of macroblocks (or the one chroma
// row) serve a picture coded a row of macroblocks at a time. Other arrays
// take rows within them.
class BlockArray {
 public:
  void Allocate(int columns, int rows);  // fails with "Out of Memory."
  void Release();
  bool Allocated() const { return data_ != nullptr; }
  Block* operator[](int row) {
    return data_.get() + static_cast<std::ptrdiff_t>(row & rowMask_) * columns_;
  }
  const Block* operator[](int row) const {
    return data_.get() + static_cast<std::ptrdiff_t>(row & rowMask_) * columns_;
  }
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

 private:
  std::unique_ptr<Block[]> data_;
  int columns_ = 0;
  int rows_ = 0;
  int rowMask_ = 0;  // rows - 1 for a power of two, else every bit
};

// Not copied or moved: refY, refCr and refCb point into the record itself.
struct PictureRecord {
  PictureRecord() = default;
  PictureRecord(const PictureRecord&) = delete;
  PictureRecord& operator=(const PictureRecord&) = delete;

  PictureType type = PictureType::kI;
  int displayNumber = 0;      // display order, from 0 over the whole sequence
  int temporalReference = 0;  // the picture header's, 0..1023
  Plane srcY, srcCr, srcCb;   // source: coded height x width luma, half that chroma
  Plane recY, recCr, recCb;   // reconstruction (decoded references only)
  // The planes used when this picture serves as a motion reference: the
  // source or the reconstruction planes of this same record. Own nothing.
  Plane* refY = nullptr;
  Plane* refCr = nullptr;
  Plane* refCb = nullptr;
  BlockArray lumDct;  // height/8 rows of width/8 blocks (or the two of a
                      // row of macroblocks)
  BlockArray crDct;   // height/16 rows of width/16 blocks (or one)
  BlockArray cbDct;
  Plane halfH;   // height rows of width - 1: half a pixel right
  Plane halfV;   // height - 1 rows of width: half a pixel down
  Plane halfHV;  // height - 1 rows of width - 1: right and down
  // The writer's rounded colour: the cb and cr of every pixel of the coded
  // region (coded height x width), which the chroma planes are filtered
  // down from once the frame is filled. Allocated by the first rounded fill.
  Plane pixelCr, pixelCb;
};

// The planes of a record for the coded size of coding, each allocated once
// and kept while the record lives. The source planes become the reference
// under original references; decoded ones make the reconstruction the
// reference when makeReference is set.
void AllocateSourcePlanes(const Coding& coding, PictureRecord* record);
void AllocateReconstruction(const Coding& coding, PictureRecord* record, bool makeReference);
// The transform blocks of one row of macroblocks (nothing when the record
// has blocks): what the picture coders need, as they transform a row of
// macroblocks at a time.
void AllocateBlockRow(const Coding& coding, PictureRecord* record);
void AllocateHalfPlanes(const Coding& coding, PictureRecord* record);

// Fails with "Error: a frame has an incorrect size." when a movie frame of
// width x height pixels does not cover the frame size of coding (the coded
// size when frames are cropped; a larger one is accepted: only its
// top-left region of that size is read).
void CheckFrameCovers(const Coding& coding, int width, int height);

// Records of one encode, at most `capacity` of them handed out at a time.
// A record given back keeps its planes for the next picture it is handed
// out for. Not shared between threads without a lock of the caller's.
class PicturePool {
 public:
  PicturePool(const Coding& coding, int capacity);
  PicturePool(const PicturePool&) = delete;
  PicturePool& operator=(const PicturePool&) = delete;

  // A record for picture number of the type given, with its source planes.
  // References get records that were references before, where there are,
  // and B pictures the others, so that reconstruction and half-pixel planes
  // stay with as few records as may need them. Fails with "ERROR: no unused
  // frames to return." when all are out.
  PictureRecord* Take(int number, PictureType type);
  // The same record without allocating the source planes it may lack: the
  // caller gives it AllocateSourcePlanes before filling it, on a thread of its
  // choice (allocating and first touching 1.4 MB of a 720p picture need not
  // happen under the caller's lock).
  PictureRecord* TakeRecord(int number, PictureType type);
  void Give(PictureRecord* record);  // null is ignored
  // Gives the planes and blocks of the records not handed out back to the
  // system (an allocation has failed); they are made afresh when needed.
  void ReleaseIdle();
  int Busy() const;
  // Record index (0 to capacity - 1) in the order first handed out; null
  // past the records made so far.
  const PictureRecord* Record(int index) const;

 private:
  struct Slot {
    std::unique_ptr<PictureRecord> record;
    bool busy = false;
  };
  const Coding& coding_;
  int capacity_;
  std::vector<Slot> slots_;
};

}  // namespace reelcast
