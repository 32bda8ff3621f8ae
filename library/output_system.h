// The system calls behind the output file (library/output_file.cpp decides
// what to write where; these only do it), one implementation for POSIX
// hosts (output_system_posix.cpp) and one for Windows
// (output_system_windows.cpp). Paths are UTF-8 text; on Windows they are
// used as wide (UTF-16) names, so every Unicode name works. A call that
// fails puts the system's reason in *reason (strerror's text on POSIX).
#pragma once

#if !defined(_WIN32)
#include <signal.h>
#endif

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace reelcast::output_system {

// The characters that end a folder name in a path.
#if defined(_WIN32)
inline constexpr const char* kSeparators = "/\\";
#else
inline constexpr const char* kSeparators = "/";
#endif

enum class Kind { kMissing, kRegular, kOther };

// What a path leads to, symbolic links followed.
struct Place {
  std::string path;  // the place itself, after the links
  Kind kind = Kind::kMissing;
  unsigned mode = 0;  // permission bits of a regular file (POSIX)
};

// Follows symbolic links from path. False when they cannot be followed (a
// link that leads nowhere readable, or in a circle).
bool Resolve(const std::string& path, Place* place, std::string* reason);

// True when the existing file at path may be opened for writing. Nothing in
// it changes.
bool CanWrite(const std::string& path, std::string* reason);

// A new file for the stream, not yet in place.
struct NewFile {
  std::FILE* file = nullptr;  // open for writing (binary), not inherited
  // A second descriptor of an unnamed file (Linux: O_TMPFILE), for Link;
  // -1 for a file that has a name.
  int unnamed = -1;
};

// How making or naming a file went.
enum class Created {
  kOpen,         // done
  kNameTaken,    // a file of that name is in the way
  kUnsupported,  // no unnamed files here: make a named one instead
  kRefused,      // no new file may be made there; *reason says why
};

// Makes an unnamed file in directory, which goes with the process unless
// Link gives it a name, with the permission bits of `replaced` when that is
// a regular file (else those a plain open would give). kUnsupported where
// the system or the file system has no such files, or the process could
// not name one later.
Created CreateUnnamed(const std::string& directory, const Place& replaced, NewFile* made,
                      std::string* reason);

// Creates a new file at path, never over an existing one, with the
// permission bits as CreateUnnamed gives them.
Created CreateNew(const std::string& path, const Place& replaced, NewFile* made,
                  std::string* reason);

// Gives the unnamed file of descriptor `unnamed` (its stream closed) the
// name path, never over an existing file: kOpen, kNameTaken or kRefused.
Created Link(int unnamed, const std::string& path, std::string* reason);

// Closes the descriptor of an unnamed file: without a name, the file goes.
void CloseUnnamed(int unnamed);

// Opens a device or a pipe for writing as named. A named pipe (FIFO) that
// has no reader yet is waited for in short steps, each calling wait, which
// ends the waiting by throwing. Null on failure.
std::FILE* OpenSpecial(const std::string& path, const std::function<void()>& wait,
                       std::string* reason);

// Puts the closed file `from` in the place of `to` in one step, replacing
// an existing file. False, with `to` as it was, when it cannot.
bool Replace(const std::string& from, const std::string& to, std::string* reason);

// Removes the file at path, if it can.
void Remove(const std::string& path);

// The user's home folder from the system's user records (POSIX), or from
// USERPROFILE (Windows); empty when there is none.
std::string UserHome();

// True when path names something that exists and is neither a regular file
// nor a folder: a device or a pipe (links followed).
bool IsSpecialFile(const std::string& path);

// A number that differs between processes, to seed temporary names.
std::uint64_t ProcessNumber();

// While it lives, a write past the process's file size limit fails (EFBIG,
// "Error while writing to output file.") instead of ending the process:
// the limit's signal, SIGXFSZ, is blocked in the calling thread, and
// threads started meanwhile keep it blocked. When it ends, a SIGXFSZ that
// came meanwhile for this thread is taken and the thread's signal mask is
// as it was. The process's handling of signals is left alone, and so is a
// thread that blocked SIGXFSZ itself. Nothing on Windows, which has no such
// signal.
class FileSizeSignalBlock {
 public:
  FileSizeSignalBlock();
  ~FileSizeSignalBlock();
  FileSizeSignalBlock(const FileSizeSignalBlock&) = delete;
  FileSizeSignalBlock& operator=(const FileSizeSignalBlock&) = delete;

 private:
#if !defined(_WIN32)
  sigset_t saved_;
  bool blocked_ = false;
#endif
};

}  // namespace reelcast::output_system
