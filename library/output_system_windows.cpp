// The output file's system calls on Windows. Names arrive as UTF-8 and are
// used as wide (UTF-16) names; text that is not UTF-8 opens nothing.
#if defined(_WIN32)

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "library/output_system.h"
#include "library/windows_api.h"

namespace reelcast::output_system {

namespace {

// The UTF-16 form of UTF-8 text; false when the text is not UTF-8 (or
// holds a NUL).
bool Widen(const std::string& text, std::wstring* wide) {
  wide->clear();
  if (text.empty()) return true;
  if (text.size() > 0x7fffffff) return false;
  const int size = static_cast<int>(text.size());
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) return false;
  wide->resize(static_cast<std::size_t>(length));
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide->data(),
                          length) != length) {
    return false;
  }
  return wide->find(L'\0') == std::wstring::npos;
}

bool Narrow(const std::wstring& wide, std::string* text) {
  text->clear();
  if (wide.empty()) return true;
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size,
                                         nullptr, 0, nullptr, nullptr);
  if (length <= 0) return false;
  text->resize(static_cast<std::size_t>(length));
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, text->data(),
                             length, nullptr, nullptr) == length;
}

// The system's text for a Windows error code, without its line end.
std::string ReasonOf(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason;
  if (length > 0 && text != nullptr) {
    std::wstring wide(text, length);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' ||
                             wide.back() == L'.')) {
      wide.pop_back();
    }
    if (!Narrow(wide, &reason)) reason.clear();
  }
  if (text != nullptr) LocalFree(text);
  return reason.empty() ? "error " + std::to_string(error) : reason;
}

void SetReason(std::string* reason, DWORD error) {
  if (reason != nullptr) *reason = ReasonOf(error);
}

// The C library's text for errno value error.
void SetErrnoReason(std::string* reason, int error) {
  if (reason != nullptr) *reason = std::strerror(error);
}

// A handle closed on destruction.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The path a link leads to, from an open handle of its end.
bool FinalPath(HANDLE handle, std::string* path) {
  std::wstring wide(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle, wide.data(),
                                                   static_cast<DWORD>(wide.size()), 0);
    if (length == 0) return false;
    if (length < wide.size()) {
      wide.resize(length);
      return Narrow(wide, path);
    }
    wide.resize(length + 1);
  }
}

}  // namespace

bool Resolve(const std::string& path, Place* place, std::string* reason) {
  std::wstring wide;
  if (!Widen(path, &wide)) {
    SetReason(reason, ERROR_NO_UNICODE_TRANSLATION);
    return false;
  }
  place->path = path;
  place->mode = 0;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      // Device names (NUL, CON, COM1) have no attributes: written directly.
      place->kind = Kind::kOther;
      return true;
    }
    place->kind = Kind::kMissing;
    return true;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    place->kind = Kind::kOther;
    return true;
  }
  // Opened without access only to learn what it is (a disk file or a
  // device) and, for a link, where it leads.
  const Handle handle(CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) {
    // A link whose end is missing or cannot be reached cannot be followed;
    // anything else that cannot be looked at is opened as named.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      SetReason(reason, GetLastError());
      return false;
    }
    place->kind = Kind::kOther;
    return true;
  }
  if (GetFileType(handle.get()) != FILE_TYPE_DISK) {
    place->kind = Kind::kOther;
    return true;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !FinalPath(handle.get(), &place->path)) {
    SetReason(reason, GetLastError());
    return false;
  }
  place->kind = Kind::kRegular;
  return true;
}

bool CanWrite(const std::string& path, std::string* reason) {
  std::wstring wide;
  if (!Widen(path, &wide)) {
    SetReason(reason, ERROR_NO_UNICODE_TRANSLATION);
    return false;
  }
  // Read-only files refuse writing (Wine run as root would open them).
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetReason(reason, ERROR_ACCESS_DENIED);
    return false;
  }
  const Handle handle(CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) {
    SetReason(reason, GetLastError());
    return false;
  }
  return true;
}

Created CreateUnnamed(const std::string&, const Place&, NewFile*, std::string*) {
  return Created::kUnsupported;
}

Created CreateNew(const std::string& path, const Place& replaced, NewFile* made,
                  std::string* reason) {
  (void)replaced;  // a new file takes the folder's inherited access rights
  std::wstring wide;
  if (!Widen(path, &wide)) {
    SetReason(reason, ERROR_NO_UNICODE_TRANSLATION);
    return Created::kRefused;
  }
  // Not inherited by child processes: no security attributes.
  const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return Created::kNameTaken;
    SetReason(reason, error);
    return Created::kRefused;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  std::FILE* file = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
  if (file == nullptr) {
    SetErrnoReason(reason, errno);
    if (fd >= 0) {
      _close(fd);  // closes the handle too
    } else {
      CloseHandle(handle);
    }
    DeleteFileW(wide.c_str());
    return Created::kRefused;
  }
  made->file = file;
  made->unnamed = -1;
  return Created::kOpen;
}

Created Link(int, const std::string&, std::string* reason) {
  SetReason(reason, ERROR_NOT_SUPPORTED);
  return Created::kRefused;
}

void CloseUnnamed(int) {}

std::FILE* OpenSpecial(const std::string& path, const std::function<void()>& wait,
                       std::string* reason) {
  (void)wait;  // devices open at once
  std::wstring wide;
  if (!Widen(path, &wide)) {
    SetReason(reason, ERROR_NO_UNICODE_TRANSLATION);
    return nullptr;
  }
  std::FILE* file = _wfopen(wide.c_str(), L"wbN");  // N: not inherited
  if (file == nullptr) SetErrnoReason(reason, errno);
  return file;
}

// The full form of a path (relative names are read against the current
// folder); false when there is none.
bool FullPath(const std::string& path, std::wstring* full) {
  std::wstring wide;
  if (!Widen(path, &wide)) return false;
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()),
                                          buffer.data(), nullptr);
    if (length == 0) return false;
    if (length < buffer.size()) {
      buffer.resize(length);
      *full = buffer;
      return true;
    }
    buffer.resize(length + 1);
  }
}

bool Replace(const std::string& from, const std::string& to, std::string* reason) {
  // Full names: ReplaceFileW refuses relative ones on some systems (Wine).
  std::wstring wideFrom;
  std::wstring wideTo;
  if (!FullPath(from, &wideFrom) || !FullPath(to, &wideTo)) {
    SetReason(reason, GetLastError());
    return false;
  }
  // An existing file keeps its attributes and access rights, as on POSIX
  // the replacement keeps its permissions. Where that cannot be done (no
  // file to replace, a file system without it) the file is moved over it,
  // in one step as well.
  if (ReplaceFileW(wideTo.c_str(), wideFrom.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                   nullptr, nullptr)) {
    return true;
  }
  if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
    return true;
  }
  SetReason(reason, GetLastError());
  return false;
}

void Remove(const std::string& path) {
  std::wstring wide;
  if (Widen(path, &wide)) DeleteFileW(wide.c_str());
}

std::string UserHome() {
  std::wstring wide(32768, L'\0');
  const DWORD length = GetEnvironmentVariableW(L"USERPROFILE", wide.data(),
                                               static_cast<DWORD>(wide.size()));
  if (length == 0 || length >= wide.size()) return "";
  wide.resize(length);
  std::string home;
  return Narrow(wide, &home) ? home : "";
}

bool IsSpecialFile(const std::string& path) {
  Place place;
  if (!Resolve(path, &place, nullptr) || place.kind != Kind::kOther) return false;
  std::wstring wide;
  if (!Widen(path, &wide)) return false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::uint64_t ProcessNumber() { return GetCurrentProcessId(); }

FileSizeSignalBlock::FileSizeSignalBlock() = default;
FileSizeSignalBlock::~FileSizeSignalBlock() = default;

}  // namespace reelcast::output_system

#endif
