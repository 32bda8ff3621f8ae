// The frame record, its planes, and the store of exactly three records that
// the stream driver takes pictures from and gives them back to.
#pragma once

#include <cstdint>
#include <memory>

#include "bitstream/types.h"

namespace reelcast {

// A two-dimensional array of 8-bit samples, plane[row][column]; rows lie
// one after another, Stride() samples apart. Zero-filled when allocated.
class Plane {
 public:
  void Allocate(int width, int height);  // fails with "Out of Memory."
  void Release();
  bool Allocated() const { return data_ != nullptr; }
  std::uint8_t* operator[](int row) { return data_.get() + static_cast<std::ptrdiff_t>(row) * stride_; }
  const std::uint8_t* operator[](int row) const {
    return data_.get() + static_cast<std::ptrdiff_t>(row) * stride_;
  }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Stride() const { return stride_; }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
};

// Rows of 8 x 8 blocks, blocks[row][column].
class BlockArray {
 public:
  void Allocate(int columns, int rows);  // fails with "Out of Memory."
  void Release();
  bool Allocated() const { return data_ != nullptr; }
  Block* operator[](int row) { return data_.get() + static_cast<std::ptrdiff_t>(row) * columns_; }
  const Block* operator[](int row) const {
    return data_.get() + static_cast<std::ptrdiff_t>(row) * columns_;
  }
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

 private:
  std::unique_ptr<Block[]> data_;
  int columns_ = 0;
  int rows_ = 0;
};

inline constexpr int kFrameI = 2;
inline constexpr int kFrameP = 3;
inline constexpr int kFrameB = 4;

struct Frame {
  int frameType = 0;    // kFrameI, kFrameP or kFrameB
  int frameNumber = 0;  // display order, from 0 over the whole sequence
  int busy = 0;
  Plane srcY, srcCr, srcCb;  // source: Fsize_y x Fsize_x luma, half that chroma
  Plane recY, recCr, recCb;  // reconstruction (decoded references only)
  // The planes used when this picture serves as a motion reference: the
  // source or the reconstruction planes of this same record. Own nothing.
  Plane* refY = nullptr;
  Plane* refCr = nullptr;
  Plane* refCb = nullptr;
  BlockArray lumDct;  // Fsize_y/8 rows of Fsize_x/8 blocks
  BlockArray crDct;   // Fsize_y/16 rows of Fsize_x/16 blocks
  BlockArray cbDct;
  Plane halfH;   // Fsize_y rows of Fsize_x - 1: half a pixel right
  Plane halfV;   // Fsize_y - 1 rows of Fsize_x: half a pixel down
  Plane halfHV;  // Fsize_y - 1 rows of Fsize_x - 1: right and down
  int halfReady = 0;
};

void Frame_Init();
void Frame_Exit();
Frame* Frame_New(int number, char typeChar);
Frame* GetUnusedFrame();
void ResetFrame(int number, char typeChar, Frame* frame);
void Frame_Free(Frame* frame);

void Frame_AllocYCC(Frame* frame);
void Frame_AllocDecoded(Frame* frame, int makeReference);
void Frame_AllocBlocks(Frame* frame);
void Frame_AllocHalf(Frame* frame);

// The store's records, for inspection (0 to 2); null before Frame_Init.
Frame* Frame_Record(int index);

// Creates the store on construction and releases it, with every plane, on
// destruction, whichever way the call ends.
class FrameStoreScope {
 public:
  FrameStoreScope() { Frame_Init(); }
  ~FrameStoreScope() { Frame_Exit(); }
  FrameStoreScope(const FrameStoreScope&) = delete;
  FrameStoreScope& operator=(const FrameStoreScope&) = delete;
};

}  // namespace reelcast
