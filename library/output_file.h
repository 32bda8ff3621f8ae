// The output file name and the output file, kept free of the host
// interface.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "bitstream/bitio.h"
#include "library/settings.h"
#include "include/reelcast/settings.h"
#include "core/stop_check.h"
#include "core/thread_safety.h"

namespace reelcast {

inline constexpr std::size_t kFileNameBuffer = 1024;

// Appends ".mpg" to a NUL-terminated name held in a buffer of `capacity`
// bytes when its last path component (the text after the last '/') has no
// '.'. False, with the name unchanged, when the extension does not fit.
bool AddDefaultExtension(char* name, std::size_t capacity);

// Replaces a leading "~/" of a NUL-terminated name, held in a buffer of
// `capacity` bytes, with the home directory: $HOME, or the user's entry in
// the password database when $HOME is unset or empty. Any other name, and a
// name when no home directory is known, stays as it is. False, with the
// name unchanged, when the expanded name does not fit.
bool ExpandHome(char* name, std::size_t capacity);

// True when name is an existing device, pipe or socket (a symbolic link is
// followed): such a name is written as it is, without ".mpg".
bool NamesSpecialFile(const char* name);

// The named temporary files of the output files of a program that removes
// them itself when a signal ends it (reelcast-encode): an OutputFile given
// a record notes the name of its temporary file there, under the record's
// lock, for as long as the file has that name, so that RemoveAll on another
// thread meets no file half made or half put in place.
class TemporaryFileRecord {
 public:
  TemporaryFileRecord() = default;
  TemporaryFileRecord(const TemporaryFileRecord&) = delete;
  TemporaryFileRecord& operator=(const TemporaryFileRecord&) = delete;

  // Removes every file noted, and from then on no output file given this
  // record makes or names one (it fails with "Interrupted." instead). For a
  // program about to end; not for a signal handler.
  void RemoveAll() EXCLUDES(mutex_);

 private:
  friend class OutputFile;
  // Each runs under the lock and, but for RemoveNoted, fails with
  // "Interrupted." before anything when the record is closed. Run runs act;
  // NoteIf runs make and notes name when make made it (true); ForgetAfter
  // runs act and then forgets name. RemoveNoted removes the file name and
  // forgets it, unless the record is closed (which removed it already).
  void Run(const std::function<void()>& act) EXCLUDES(mutex_);
  bool NoteIf(const std::string& name, const std::function<bool()>& make) EXCLUDES(mutex_);
  void ForgetAfter(const std::string& name, const std::function<void()>& act) EXCLUDES(mutex_);
  void RemoveNoted(const std::string& name) EXCLUDES(mutex_);
  void FailIfClosed() const REQUIRES(mutex_);
  void Forget(const std::string& name) REQUIRES(mutex_);

  Mutex mutex_;
  std::vector<std::string> names_ GUARDED_BY(mutex_);
  bool closed_ GUARDED_BY(mutex_) = false;
};

// The name of a temporary file beside target for one attempt (from 0): in
// target's directory, hidden, with at most 200 bytes of target's name, cut
// between characters (UTF-8), so that it is still text on hosts that need
// that (Windows).
std::string TemporaryName(const std::string& target, int attempt);

// The output file of one call. A movie replaces an earlier file only whole:
// the stream is written to a new file beside the file that `path` names (a
// symbolic link is followed to the file it names), which Commit puts over
// that file in one step once the stream is complete; until then an earlier
// file of that name stays untouched. On Linux the new file is unnamed
// (O_TMPFILE) where the file system has such files: it goes with the
// process however the process ends, and Commit names it beside the target
// and renames it over the target. Elsewhere it is a named temporary file,
// removed by the destructor when Commit did not put it in place. A path
// that names a device or a pipe is opened and written directly (a named
// pipe waits for its reader); a regular file is never written in place:
// where no new file may be made beside it (a full disk, no free inodes, a
// read-only directory or file system, a quota) it is refused.
class OutputFile {
 public:
  // Fails with "Could not open output file." and the file and the reason
  // when the place cannot be written. stop, when given, is called while a
  // named pipe waits for its reader, every few tens of milliseconds, and
  // ends the waiting by throwing. record, when given, notes every named
  // temporary file the output file makes.
  explicit OutputFile(const char* path, const StopCheck& stop = {},
                      TemporaryFileRecord* record = nullptr);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The open stream, for the stream driver, which closes it.
  FilePtr TakeFile();
  // Puts the finished stream in place; the file must be closed already.
  // Fails with "Could not put the finished output file in place." and the
  // file and the reason when it cannot.
  void Commit();
  // True when the stream goes straight to a device or a pipe.
  bool WritesDirectly() const { return direct_; }
  // The named temporary file; empty when the stream is written directly or
  // to an unnamed file.
  const std::string& TemporaryPath() const { return temporary_; }

 private:
  // Gives the unnamed file a name: the target's, where no file has it
  // (true), else a temporary one beside it (false, in temporary_).
  bool NameUnnamed();

  FilePtr file_;
  std::string path_;  // as the caller named it, for messages
  std::string target_;
  std::string temporary_;
  int unnamed_ = -1;  // the unnamed file's own descriptor
  bool direct_ = false;
  bool committed_ = false;
  // The caller's record, else one of this file's own, never closed: every
  // named temporary file is made, named and put away under its lock.
  TemporaryFileRecord ownRecord_;
  TemporaryFileRecord* record_ = nullptr;
};

}  // namespace reelcast
