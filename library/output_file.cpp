// The output file name and the output file.
#include "library/output_file.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "core/failure.h"
#include "library/messages.h"
#include "library/output_system.h"

namespace reelcast {

namespace {

namespace os = output_system;

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of(os::kSeparators);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.find_last_of(os::kSeparators);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name suffix for one attempt: mixed from the process, the thread, the
// time and the attempt, so that encodes running at once on several threads
// keep no shared state and rarely meet.
std::uint64_t NameSuffix(int attempt) {
  std::uint64_t z =
      os::ProcessNumber() << 32 ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id())) ^
      (static_cast<std::uint64_t>(attempt) + 1) * 0x9e3779b97f4a7c15ULL;
  // splitmix64's mixing
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// A failure of the output file: the fixed text, then the file as the caller
// named it and the reason.
[[noreturn]] void FailFor(const ErrorText& text, const std::string& path,
                          const std::string& reason) {
  Fail(text, " " + path + ": " + reason + ".");
}

}  // namespace

bool AddDefaultExtension(char* name, std::size_t capacity) {
  const char* slash = std::strrchr(name, '/');
  if (std::strchr(slash != nullptr ? slash + 1 : name, '.') != nullptr) return true;
  const std::size_t length = std::strlen(name);
  if (length + 4 >= capacity) return false;
  std::memcpy(name + length, ".mpg", 5);
  return true;
}

bool ExpandHome(char* name, std::size_t capacity) {
  if (name[0] != '~' || name[1] != '/') return true;
  std::string home;
  if (const char* variable = std::getenv("HOME"); variable != nullptr && variable[0] != '\0') {
    home = variable;
  } else {
    home = os::UserHome();
  }
  if (home.empty()) return true;
  // "~/clip" under the home "/" is "/clip", not "//clip".
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (home == "/") home.clear();
  const std::string expanded = home + (name + 1);
  if (expanded.size() >= capacity) return false;
  std::memcpy(name, expanded.c_str(), expanded.size() + 1);
  return true;
}

bool NamesSpecialFile(const char* name) { return os::IsSpecialFile(name); }

std::string TemporaryName(const std::string& target, int attempt) {
  const std::string base = BaseOf(target);
  std::size_t keep = base.size() < 200 ? base.size() : 200;
  while (keep > 0 && keep < base.size() && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) {
    --keep;
  }
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "%012llx.tmp",
                static_cast<unsigned long long>(NameSuffix(attempt) & 0xffffffffffffULL));
  return DirectoryOf(target) + "/." + base.substr(0, keep) + "." + suffix;
}

void TemporaryFileRecord::RemoveAll() {
  const MutexLock lock(&mutex_);
  for (const std::string& name : names_) os::Remove(name);
  names_.clear();
  closed_ = true;
}

void TemporaryFileRecord::Run(const std::function<void()>& act) {
  const MutexLock lock(&mutex_);
  FailIfClosed();
  act();
}

bool TemporaryFileRecord::NoteIf(const std::string& name, const std::function<bool()>& make) {
  const MutexLock lock(&mutex_);
  FailIfClosed();
  if (!make()) return false;
  names_.push_back(name);
  return true;
}

void TemporaryFileRecord::ForgetAfter(const std::string& name, const std::function<void()>& act) {
  const MutexLock lock(&mutex_);
  FailIfClosed();
  act();
  Forget(name);
}

void TemporaryFileRecord::RemoveNoted(const std::string& name) {
  const MutexLock lock(&mutex_);
  if (closed_) return;
  os::Remove(name);
  Forget(name);
}

void TemporaryFileRecord::FailIfClosed() const {
  if (closed_) Fail(kInterrupted);
}

void TemporaryFileRecord::Forget(const std::string& name) {
  for (auto it = names_.begin(); it != names_.end(); ++it) {
    if (*it == name) {
      names_.erase(it);
      return;
    }
  }
}

namespace {

// Attempts at a free temporary name before giving up.
constexpr int kNameAttempts = 100;

}  // namespace

OutputFile::OutputFile(const char* path, const StopCheck& stop, TemporaryFileRecord* record)
    : path_(path), record_(record != nullptr ? record : &ownRecord_) {
  os::Place target;
  std::string reason;
  if (!os::Resolve(path, &target, &reason)) FailFor(kCouldNotOpen, path_, reason);
  if (target.kind == os::Kind::kOther) {
    // Devices and pipes are written as named; a directory is refused here.
    std::FILE* file = os::OpenSpecial(path, stop, &reason);
    if (file == nullptr) FailFor(kCouldNotOpen, path_, reason);
    file_.reset(file);
    direct_ = true;
    return;
  }
  // A file the caller may not write stays refused, as a plain open would
  // refuse it, although a new file could be put in its place.
  if (target.kind == os::Kind::kRegular && !os::CanWrite(target.path, &reason)) {
    FailFor(kCouldNotOpen, path_, reason);
  }
  target_ = target.path;
  os::NewFile made;
  if (os::CreateUnnamed(DirectoryOf(target_), target, &made, &reason) == os::Created::kOpen) {
    file_.reset(made.file);
    unnamed_ = made.unnamed;
    return;
  }
  // A named temporary file; where that cannot be made either, nothing is
  // written, and an earlier file keeps every byte.
  os::Created how = os::Created::kNameTaken;
  for (int attempt = 0; attempt < kNameAttempts && how == os::Created::kNameTaken; ++attempt) {
    const std::string candidate = TemporaryName(target_, attempt);
    if (record_->NoteIf(candidate, [&] {
          how = os::CreateNew(candidate, target, &made, &reason);
          return how == os::Created::kOpen;
        })) {
      file_.reset(made.file);
      temporary_ = candidate;
      return;
    }
  }
  if (how == os::Created::kNameTaken) reason = "every temporary name tried is taken";
  if (target.kind == os::Kind::kRegular) {
    FailFor(kCouldNotOpen, path_,
            "no new file can be made beside it to replace it with (" + reason + ")");
  }
  FailFor(kCouldNotOpen, path_, reason);
}

OutputFile::~OutputFile() {
  file_.reset();
  if (!temporary_.empty() && !committed_) record_->RemoveNoted(temporary_);
  os::CloseUnnamed(unnamed_);
}

FilePtr OutputFile::TakeFile() { return std::move(file_); }

bool OutputFile::NameUnnamed() {
  std::string reason;
  {
    // Straight at the target's name when nothing has it: no other name at
    // all.
    os::Created how = os::Created::kRefused;
    record_->Run([&] { how = os::Link(unnamed_, target_, &reason); });
    if (how == os::Created::kOpen) return true;
    if (how == os::Created::kRefused) FailFor(kCouldNotReplace, path_, reason);
  }
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string candidate = TemporaryName(target_, attempt);
    os::Created how = os::Created::kRefused;
    if (record_->NoteIf(candidate, [&] {
          how = os::Link(unnamed_, candidate, &reason);
          return how == os::Created::kOpen;
        })) {
      temporary_ = candidate;
      return false;
    }
    if (how == os::Created::kRefused) FailFor(kCouldNotReplace, path_, reason);
  }
  FailFor(kCouldNotReplace, path_, "every temporary name tried is taken");
}

void OutputFile::Commit() {
  if (file_) CloseFile(std::move(file_));
  if (!direct_) {
    bool inPlace = false;
    if (unnamed_ >= 0) {
      inPlace = NameUnnamed();
      os::CloseUnnamed(unnamed_);
      unnamed_ = -1;
    }
    if (!inPlace) {
      std::string reason;
      record_->ForgetAfter(temporary_, [&] {
        if (!os::Replace(temporary_, target_, &reason)) FailFor(kCouldNotReplace, path_, reason);
      });
    }
  }
  committed_ = true;
}

}  // namespace reelcast
