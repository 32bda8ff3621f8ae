#include "gateway/writer_table.h"

#include <chrono>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "core/failure.h"
#include "dsp/dsp.h"
#include "library/encode.h"
#include "library/messages.h"
#include "gateway/writer_input.h"
#include "library/public_frames.h"

namespace reelcast {

std::string WriterFileKey(const char* fileName) {
  namespace fs = std::filesystem;
  const std::u8string name(reinterpret_cast<const char8_t*>(fileName));
  std::error_code error;
  fs::path path(name);
  if (fs::is_character_file(fs::status(path, error))) return std::string();
  // The links of the file itself, as the output follows them to a file
  // that may not exist yet; then those of its folders.
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(path, error)); ++hops) {
    const fs::path link = fs::read_symlink(path, error);
    if (error) break;
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  const fs::path place = fs::weakly_canonical(path, error);
  if (error) return std::string(fileName);
  const std::u8string text = place.generic_u8string();
  return std::string(text.begin(), text.end());
}

OpenWriter::OpenWriter(const char* fileName, const Settings& options, const StopCheck& stop)
    : options_(options), key_(WriterFileKey(fileName)), output_(fileName, stop) {}

void OpenWriter::Write(const WriterFrames& frames, const StopCheck& stop) {
  if (closing_ || finished_) Fail(kWriterNotOpen);
  if (!writer_) {
    // A refusal of the settings, or a failure to make the writer, leaves
    // the output as it was, for the next call.
    const Config config = ConfigForWriter(options_, frames.width(), frames.height());
    if (!file_) file_ = output_.TakeFile();
    writer_ = std::make_unique<FrameWriter>(config, frames.width(), frames.height(),
                                            std::move(file_), dsp::Default(),
                                            WriterThreads(options_),
                                            WriterStreamSettings(options_));
    width_ = frames.width();
    height_ = frames.height();
  }
  for (int k = 0; k < frames.count(); ++k) {
    AskStop(&stop);
    std::unique_ptr<PictureInput> copy =
        AllocateOrFail([&] { return CopyOfFrame(frames.frame(k), &buffers_); });
    try {
      writer_->Write(std::move(copy), stop);
    } catch (...) {
      // The coding's own failure ends the stream; a throw of stop does not.
      if (writer_->Ended()) finished_ = true;
      throw;
    }
  }
}

void OpenWriter::Close(const StopCheck& stop) {
  if (finished_) return;
  closing_ = true;
  if (!writer_) {
    finished_ = true;
    Fail(kNoFrames);
  }
  try {
    writer_->Close(stop);
  } catch (...) {
    // Unless stop threw while the coding goes on, the stream has failed.
    if (writer_->Closed()) finished_ = true;
    throw;
  }
  // A file that cannot be put in place ends the writer too (the temporary
  // goes with it).
  finished_ = true;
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

void WriterTable::CheckFree(const std::string& key, const char* fileName) const {
  if (key.empty()) return;
  for (const auto& [handle, entry] : open_) {
    if (entry.writer->Key() == key) {
      Fail(kWriterFileInUse, std::string(" (") + fileName + ")");
    }
  }
}

std::uint64_t WriterTable::Add(std::unique_ptr<OpenWriter> writer) {
  const std::uint64_t handle = load_ | ++next_;
  open_.emplace(handle, Entry{std::move(writer), false});
  return handle;
}

OpenWriter* WriterTable::Find(std::uint64_t handle) const {
  const auto it = open_.find(handle);
  return it == open_.end() ? nullptr : it->second.writer.get();
}

void WriterTable::Remove(std::uint64_t handle) { open_.erase(handle); }

void WriterTable::Orphan(std::uint64_t handle) {
  const auto it = open_.find(handle);
  if (it != open_.end()) it->second.orphan = true;
}

void WriterTable::Sweep() {
  for (auto it = open_.begin(); it != open_.end();) {
    if (it->second.orphan && it->second.writer->CodingEnded()) {
      try {
        it->second.writer->Close({});
      } catch (...) {
        // Nobody to tell; an earlier file of the name stays as it was.
      }
      it = open_.erase(it);
    } else {
      ++it;
    }
  }
}

void WriterTable::Clear() {
  for (auto& [handle, entry] : open_) {
    try {
      entry.writer->Close({});
    } catch (...) {
      // As in Sweep.
    }
  }
  open_.clear();
}

}  // namespace reelcast
