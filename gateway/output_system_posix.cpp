// The output file's system calls on POSIX hosts.
#if !defined(_WIN32)

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "gateway/output_system.h"

namespace reelcast::output_system {

namespace {

// The folder a relative link is read against: "out/run.mpg" gives "out", "/run.mpg" gives "/", and
// a bare "run.mpg" gives ".".
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool Resolve(const std::string& path, Place* place) {
  std::string current = path;
  // The limit ends a circle of links: a chain of 40 is followed to its end, a longer one is
  // refused.
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0) {
      // A missing end is still an answer: place names the spot a dangling link points to.
      if (errno != ENOENT) return false;
      place->path = current;
      place->kind = Kind::kMissing;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      place->path = current;
      place->kind = S_ISREG(st.st_mode) ? Kind::kRegular : Kind::kOther;
      // Holds the file type bits as well; CreateNew masks them off with 0777.
      place->mode = st.st_mode;
      return true;
    }
    std::vector<char> text(256);
    ssize_t length;
    // readlink cuts a long target without an error, so a result that fills the buffer may be
    // incomplete and is read again into twice the space.
    while ((length = readlink(current.c_str(), text.data(), text.size())) >= 0 &&
           static_cast<std::size_t>(length) == text.size()) {
      text.resize(text.size() * 2);
    }
    if (length <= 0) return false;
    const std::string link(text.data(), static_cast<std::size_t>(length));
    current = link[0] == '/' ? link : DirectoryOf(current) + "/" + link;
  }
  return false;
}

bool CanWrite(const std::string& path) {
  // Without O_CREAT or O_TRUNC this probe neither makes a missing file nor empties an existing
  // one.
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::FILE* CreateNew(const std::string& path, const Place& replaced, Created* how) {
  // O_EXCL joins the test and the creation in one step, so two processes cannot both get the same
  // name.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    *how = errno == EEXIST ? Created::kNameTaken : Created::kRefused;
    return nullptr;
  }
  // The replacement keeps the permissions of the file it replaces.
  if (replaced.kind == Kind::kRegular && fchmod(fd, replaced.mode & 0777) != 0) {
    // The new file keeps its own permissions.
  }
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    // A failed fdopen leaves the descriptor open, so it is closed here by hand.
    close(fd);
    unlink(path.c_str());
    *how = Created::kNoStream;
    return nullptr;
  }
  *how = Created::kOpen;
  return file;
}

std::FILE* OpenForWriting(const std::string& path) { return std::fopen(path.c_str(), "wb"); }

bool Replace(const std::string& from, const std::string& to) {
  // rename fails across file systems, so both paths must lie on the same one.
  return std::rename(from.c_str(), to.c_str()) == 0;
}

void Remove(const std::string& path) { unlink(path.c_str()); }

std::string UserHome() {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  // A user without a record gives 0 with found null, so both are tested.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return "";
}

bool IsSpecialFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

std::uint64_t ProcessNumber() { return static_cast<std::uint64_t>(getpid()); }

}  // namespace reelcast::output_system

#endif
