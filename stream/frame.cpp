#include "stream/frame.h"

#include <cstring>

#include "bitstream/failure.h"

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

}  // namespace reelcast
