// The few system calls of reelcast-encode's input that differ between POSIX
// hosts and Windows (MinGW-w64), behind one set of names. Everything else
// (read, write, lseek, fstat, stat, isatty) is the same call on both.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#if defined(_WIN32)
// WIN32_LEAN_AND_MEAN and NOMINMAX come from the build (tools/CMakeLists.txt).
#include <io.h>
#include <windows.h>
#endif

namespace reelcast::cli::input_system {

// Flags that open a file for reading, binary and not inherited by programs
// started later.
#if defined(_WIN32)
inline constexpr int kReadOnly = O_RDONLY | _O_BINARY | _O_NOINHERIT;
#else
inline constexpr int kReadOnly = O_RDONLY | O_CLOEXEC;
#endif

// Standard input as bytes: Windows would otherwise translate line ends.
inline void BinaryStandardInput() {
#if defined(_WIN32)
  _setmode(STDIN_FILENO, _O_BINARY);
#endif
}

// Reads up to count bytes at offset without moving the file position; the
// bytes read, 0 at the end, -1 with errno set.
inline long long ReadAt(int fd, unsigned char* buffer, std::size_t count, long long offset) {
#if defined(_WIN32)
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<unsigned long long>(offset) & 0xffffffffu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
  DWORD got = 0;
  const DWORD asked = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
  if (!ReadFile(handle, buffer, asked, &got, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    errno = EIO;
    return -1;
  }
  return got;
#else
  return pread(fd, buffer, count, static_cast<off_t>(offset));
#endif
}

// The folder for temporary files: TMPDIR, else the system's.
inline std::string TemporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  if (dir != nullptr && *dir != '\0') return dir;
#if defined(_WIN32)
  const char* temp = std::getenv("TEMP");
  return temp != nullptr && *temp != '\0' ? temp : ".";
#else
  return "/tmp";
#endif
}

// A new file in dir, open for reading and writing, that disappears when its
// descriptor is closed (it has no name, or loses it at once). -1 with errno
// set when none can be made.
inline int AnonymousFile(const std::string& dir) {
#if defined(_WIN32)
  char name[MAX_PATH];
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (GetTempFileNameA(dir.c_str(), "rce", 0, name) == 0) break;
    // GetTempFileName made the file; it is opened again to be removed on
    // close.
    const HANDLE handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      TRUNCATE_EXISTING,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      DeleteFileA(name);
      continue;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd < 0) CloseHandle(handle);
    return fd;
  }
  errno = EACCES;
  return -1;
#else
#ifdef O_TMPFILE
  const int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string pattern = dir + "/reelcast-encode-XXXXXX";
  const int made = mkstemp(pattern.data());
  if (made >= 0) unlink(pattern.c_str());
  return made;
#endif
}

}  // namespace reelcast::cli::input_system
