/*
 * Tells whether an output name leads to the same file as one of several inputs by comparing
 * identities the system reports, not the names. Each name is resolved to a FileId, by one of two
 * platform versions of IdOf, and the output's is compared with each input's in turn until one
 * matches. Nothing is read from or written to the files.
 */
#include "tools/same_file.h"

#include "tools/input_system.h"

namespace reelcast::cli {

namespace {

#if defined(_WIN32)
// Windows has no inode numbers in stat: a file is its volume and its file
// index, read from a handle (links followed).
struct FileId {
  DWORD volume = 0;
  DWORD high = 0;
  DWORD low = 0;
  bool operator==(const FileId&) const = default;
};

bool IdOfHandle(HANDLE handle, FileId* id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return false;
  *id = FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

bool IdOf(const std::string& name, FileId* id) {
  // This handle still belongs to descriptor 0, so it is not closed here, unlike the one opened
  // below.
  if (name == "-") return IdOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(0)), id);
  // Length -1 counts the terminating null too: "a.rgb" gives 6.
  const int size = MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, nullptr, 0);
  if (size <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, wide.data(), size);
  // Access 0 asks for no reading or writing, just enough to query the file; the backup flag lets
  // directories open too.
  const HANDLE handle =
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const bool known = IdOfHandle(handle, id);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return known;
}
#else
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

bool IdOf(const std::string& name, FileId* id) {
  struct stat st;
  // With standard input redirected from a.rgb, fstat gives the device and inode that stat gives
  // for a.rgb, so the two match.
  const int result = name == "-" ? fstat(STDIN_FILENO, &st) : stat(name.c_str(), &st);
  if (result != 0) return false;
  *id = FileId{st.st_dev, st.st_ino};
  return true;
}
#endif

}  // namespace

std::optional<std::string> InputThatIsOutput(const std::vector<std::string>& inputs,
                                             const std::string& output) {
  // The stream goes where the output's links lead, so they are followed.
  FileId out;
  // IdOf takes "-" as standard input, so an output of that name must be turned away before the
  // lookup.
  if (output == "-" || !IdOf(output, &out)) return std::nullopt;
  for (const std::string& input : inputs) {
    FileId in;
    // Ids are compared only after both lookups succeed, so a default id of zeros never counts as a
    // match.
    if (IdOf(input, &in) && in == out) return input;
  }
  return std::nullopt;
}

}  // namespace reelcast::cli
