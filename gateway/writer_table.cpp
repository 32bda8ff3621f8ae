/*
 * Holds open movie writers between calls and looks them up by a 64-bit handle. The table owns each
 * OpenWriter; the first Write of a writer builds the encoder from the frame size and passes it the
 * output file, and later ones reuse it. Close finishes the encoder and then commits the file,
 * while dropping a table entry destroys the writer without committing.
 */
#include "gateway/writer_table.h"

#include <chrono>
#include <random>

#include "bitstream/failure.h"
#include "dsp/dsp.h"
#include "gateway/encode.h"
#include "gateway/messages.h"
#include "gateway/writer_input.h"

namespace reelcast {

OpenWriter::OpenWriter(const char* fileName, const WriterOptions& options)
    : options_(options), output_(fileName) {}

void OpenWriter::Write(const WriterFrames& frames, const StopCheck& stop) {
  std::unique_ptr<Config> config;
  // Built before broken_ is set, so a throw here leaves the flag and the missing encoder as they
  // were.
  if (!writer_) {
    config = std::make_unique<Config>(writer_config(options_, frames.width(), frames.height()));
  }
  // From here on a failure leaves the stream unfinished.
  broken_ = true;
  if (!writer_) {
    writer_ = std::make_unique<FrameWriter>(*config, frames.width(), frames.height(),
                                            output_.TakeFile(), dsp::Default(),
                                            writer_threads(options_),
                                            writer_stream_settings(options_));
    width_ = frames.width();
    height_ = frames.height();
  }
  for (int k = 0; k < frames.count(); ++k) {
    AskStop(&stop);
    writer_->Write(frames.Copy(k), stop);
  }
  broken_ = false;
}

void OpenWriter::Close(const StopCheck& stop) {
  broken_ = true;
  if (!writer_) Fail(kNoFrames);
  writer_->Close(stop);
  // The encoder is gone before the file is committed. broken_ stays true even after success.
  writer_.reset();
  output_.Commit();
}

WriterTable::WriterTable() {
  std::uint64_t drawn = 0;
  try {
    std::random_device random;
    drawn = random();
  } catch (const std::exception&) {
    // The clock alone, where the system has no random source.
  }
  const auto now =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  load_ = ((drawn ^ now ^ (now >> 32)) & 0xffffffffULL) << 32;
}

WriterTable::~WriterTable() { Clear(); }

std::uint64_t WriterTable::Add(std::unique_ptr<OpenWriter> writer) {
  // The low half starts at 1: with load_ 0x500000000 the first handle is 0x500000001.
  const std::uint64_t handle = load_ | ++next_;
  open_.emplace(handle, std::move(writer));
  return handle;
}

OpenWriter* WriterTable::Find(std::uint64_t handle) const {
  const auto it = open_.find(handle);
  return it == open_.end() ? nullptr : it->second.get();
}

void WriterTable::Remove(std::uint64_t handle) { open_.erase(handle); }

void WriterTable::Clear() { open_.clear(); }

}  // namespace reelcast
