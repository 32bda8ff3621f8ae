/*
 * Keeps the open writers under numeric handles and stops two of them from writing the same file.
 * Each OpenWriter carries a key made from its resolved path, which CheckFree compares before a new
 * writer is added. A writer leaves the table by Remove, by Sweep once it is orphaned and its
 * coding has ended, or by Clear when the table goes.
 */
#include "gateway/writer_table.h"

#include <chrono>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "gateway/writer_input.h"

namespace reelcast {

std::string WriterFileKey(const char* fileName) {
  namespace fs = std::filesystem;
  // Going through char8_t makes the path read the bytes as UTF-8 whatever the locale.
  const std::u8string name(reinterpret_cast<const char8_t*>(fileName));
  std::error_code error;
  fs::path path(name);
  // A character device gets an empty key, which CheckFree lets pass, so several writers may name
  // the same one.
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

OpenWriter::OpenWriter(const char* fileName, const Settings& options, const StopCallback& stop)
    : keepSize_(options.keepSize), key_(WriterFileKey(fileName)), writer_(fileName, options, stop) {}

void OpenWriter::Write(const WriterFrames& frames, const StopCallback& stop) {
  if (Closing() || Finished()) Raise(ErrorCode::kWriterNotOpen);
  for (int k = 0; k < frames.count(); ++k) {
    // Asked before each frame, so frames already handed to writer_ stay there when the call is
    // interrupted.
    if (stop && stop()) Raise(ErrorCode::kInterrupted);
    writer_.Write(frames.frame(k), stop);
  }
}

void OpenWriter::Close(const StopCallback& stop) { writer_.Close(stop); }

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
  // The mixed bits fill the upper half, leaving the lower 32 for the counter in Add, so handles
  // from another load of the table are unlikely to match.
  load_ = ((drawn ^ now ^ (now >> 32)) & 0xffffffffULL) << 32;
}

WriterTable::~WriterTable() { Clear(); }

void WriterTable::CheckFree(const std::string& key, const char* fileName) const {
  if (key.empty()) return;
  for (const auto& [handle, entry] : open_) {
    if (entry.writer->Key() == key) {
      Raise(ErrorCode::kWriterFileInUse, std::string(" (") + fileName + ")");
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
  // The table keeps ownership; the pointer is valid only until the entry is erased.
  return it == open_.end() ? nullptr : it->second.writer.get();
}

void WriterTable::Remove(std::uint64_t handle) { open_.erase(handle); }

void WriterTable::Orphan(std::uint64_t handle) {
  const auto it = open_.find(handle);
  if (it != open_.end()) it->second.orphan = true;
}

void WriterTable::Sweep() {
  for (auto it = open_.begin(); it != open_.end();) {
    // An orphan still coding is left for a later Sweep, so its Close is not called early.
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
      // Closes writers whether or not they are orphaned or done. The destructor runs this, so no
      // exception may leave the loop.
      entry.writer->Close({});
    } catch (...) {
      // As in Sweep.
    }
  }
  open_.clear();
}

}  // namespace reelcast
