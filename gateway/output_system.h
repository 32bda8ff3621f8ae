// The system calls behind the output file (gateway/reelcast.cpp decides
// what to write where; these only do it), one implementation for POSIX
// hosts (output_system_posix.cpp) and one for Windows
// (output_system_windows.cpp). Paths are UTF-8 text; on Windows they are
// used as wide (UTF-16) names, so every Unicode name works.
#pragma once

#include <cstdint>
#include <cstdio>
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
bool Resolve(const std::string& path, Place* place);

// True when the existing file at path may be opened for writing. Nothing in
// it changes.
bool CanWrite(const std::string& path);

// How CreateNew went.
enum class Created {
  kOpen,       // the file is made and open
  kNameTaken,  // a file of that name is in the way
  kRefused,    // no new file may be made there
  kNoStream,   // the file was made, but no stream could be had for it; it is removed again
};

// Creates a new file at path, never over an existing one, open for writing
// (binary) and not inherited by child processes; it takes the permission
// bits of `replaced` when that is a regular file, else those a plain open
// would give. Null, with *how saying why, when it cannot be had.
std::FILE* CreateNew(const std::string& path, const Place& replaced, Created* how);

// Opens path for writing as a plain open would (devices and pipes
// included), truncating a file. Null on failure.
std::FILE* OpenForWriting(const std::string& path);

// Puts the closed file `from` in the place of `to` in one step, replacing
// an existing file. False, with `to` as it was, when it cannot.
bool Replace(const std::string& from, const std::string& to);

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

}  // namespace reelcast::output_system
