// Buffers for the samples of pictures handed to a writer. A buffer goes
// back to its pool when its holder lets it go (on any thread: a picture is
// converted on the encoder's workers) and is handed out again, so that a
// movie of any length is read into the few buffers the writer holds at
// once, and no buffer is filled before its samples are written into it.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "core/thread_safety.h"

namespace reelcast {

class FrameBuffers {
  struct Pool {
    Mutex mutex;
    // Each with its size.
    std::vector<std::pair<std::unique_ptr<unsigned char[]>, std::size_t>> free GUARDED_BY(mutex);
  };

 public:
  // Bytes that belong to one holder; back to the pool on destruction. The
  // pool lives as long as its last buffer.
  class Buffer {
   public:
    Buffer() = default;
    Buffer(Buffer&&) noexcept = default;
    Buffer& operator=(Buffer&& other) noexcept {
      if (this != &other) {
        GiveBack();
        data_ = std::move(other.data_);
        size_ = other.size_;
        pool_ = std::move(other.pool_);
      }
      return *this;
    }
    ~Buffer() { GiveBack(); }
    unsigned char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }

   private:
    friend class FrameBuffers;
    Buffer(std::unique_ptr<unsigned char[]> data, std::size_t size, std::shared_ptr<Pool> pool)
        : data_(std::move(data)), size_(size), pool_(std::move(pool)) {}
    void GiveBack() noexcept {
      if (!data_ || !pool_) return;
      MutexLock lock(&pool_->mutex);
      try {
        pool_->free.emplace_back(std::move(data_), size_);
      } catch (...) {
        // No room to keep it: it is freed instead.
      }
      data_.reset();
    }
    std::unique_ptr<unsigned char[]> data_;
    std::size_t size_ = 0;
    std::shared_ptr<Pool> pool_;
  };

  FrameBuffers() : pool_(AllocateOrFail([] { return std::make_shared<Pool>(); })) {}

  // A buffer of `bytes` bytes, one given back when there is one of that
  // size; its contents are whatever they were. Fails with "Out of Memory.".
  Buffer Take(std::size_t bytes) {
    {
      MutexLock lock(&pool_->mutex);
      for (auto it = pool_->free.begin(); it != pool_->free.end(); ++it) {
        if (it->second == bytes) {
          std::unique_ptr<unsigned char[]> data = std::move(it->first);
          pool_->free.erase(it);
          return Buffer(std::move(data), bytes, pool_);
        }
      }
    }
    return Buffer(AllocateOrFail([&] { return std::unique_ptr<unsigned char[]>(new unsigned char[bytes]); }),
                  bytes, pool_);
  }

  // Buffers waiting to be handed out again.
  std::size_t Free() const {
    MutexLock lock(&pool_->mutex);
    return pool_->free.size();
  }

 private:
  std::shared_ptr<Pool> pool_;
};

}  // namespace reelcast
