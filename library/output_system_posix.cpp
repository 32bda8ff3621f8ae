// The output file's system calls on POSIX hosts.
#if !defined(_WIN32)

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "library/output_system.h"

namespace reelcast::output_system {

namespace {

// How long a writer waits for a named pipe's reader between two calls of
// its wait function: short against the second in which Ctrl-C must stop a
// call.
constexpr auto kReaderPoll = std::chrono::milliseconds(20);

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// strerror_r comes in two forms: the GNU one returns the text, the XSI one
// fills the buffer.
[[maybe_unused]] std::string TextOf(const char* text, const char*, int) { return text; }
[[maybe_unused]] std::string TextOf(int result, const char* buffer, int error) {
  return result == 0 ? buffer : "error " + std::to_string(error);
}

// The system's text for errno value error.
std::string ReasonOf(int error) {
  char buffer[256] = {};
  return TextOf(strerror_r(error, buffer, sizeof buffer), buffer, error);
}

void SetReason(std::string* reason, int error) {
  if (reason != nullptr) *reason = ReasonOf(error);
}

// The permission bits of the file a new file replaces, where there is one.
void KeepMode(int fd, const Place& replaced) {
  if (replaced.kind == Kind::kRegular && fchmod(fd, replaced.mode & 0777) != 0) {
    // The new file keeps the permissions a plain open gives.
  }
}

}  // namespace

bool Resolve(const std::string& path, Place* place, std::string* reason) {
  std::string current = path;
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        SetReason(reason, errno);
        return false;
      }
      // The system's own links (/dev/stdout, /proc/self/fd/N) may name a
      // pipe or a socket that has no path ("pipe:[1234]"), which only the
      // system can follow: written as named, as a device is.
      if (hops > 0 && stat(path.c_str(), &st) == 0) {
        place->path = path;
        place->kind = Kind::kOther;
        return true;
      }
      place->path = current;
      place->kind = Kind::kMissing;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      place->path = current;
      place->kind = S_ISREG(st.st_mode) ? Kind::kRegular : Kind::kOther;
      place->mode = st.st_mode;
      return true;
    }
    std::vector<char> text(256);
    ssize_t length;
    while ((length = readlink(current.c_str(), text.data(), text.size())) >= 0 &&
           static_cast<std::size_t>(length) == text.size()) {
      text.resize(text.size() * 2);
    }
    if (length <= 0) {
      SetReason(reason, length < 0 ? errno : ENOENT);
      return false;
    }
    const std::string link(text.data(), static_cast<std::size_t>(length));
    current = link[0] == '/' ? link : DirectoryOf(current) + "/" + link;
  }
  SetReason(reason, ELOOP);
  return false;
}

bool CanWrite(const std::string& path, std::string* reason) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    SetReason(reason, errno);
    return false;
  }
  close(fd);
  return true;
}

Created CreateUnnamed(const std::string& directory, const Place& replaced, NewFile* made,
                      std::string* reason) {
#if defined(O_TMPFILE)
  // Naming the file later needs the process's descriptors under /proc (or
  // a privilege); without /proc a named file is made from the start.
  if (access("/proc/self/fd", X_OK) != 0) return Created::kUnsupported;
  const int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Kernels without O_TMPFILE see a directory opened for writing.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return Created::kUnsupported;
    SetReason(reason, errno);
    return Created::kRefused;
  }
  KeepMode(fd, replaced);
  const int second = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  std::FILE* file = second >= 0 ? fdopen(second, "wb") : nullptr;
  if (file == nullptr) {
    SetReason(reason, errno);
    if (second >= 0) close(second);
    close(fd);
    return Created::kRefused;
  }
  made->file = file;
  made->unnamed = fd;
  return Created::kOpen;
#else
  (void)directory;
  (void)replaced;
  (void)made;
  (void)reason;
  return Created::kUnsupported;
#endif
}

Created CreateNew(const std::string& path, const Place& replaced, NewFile* made,
                  std::string* reason) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return Created::kNameTaken;
    SetReason(reason, errno);
    return Created::kRefused;
  }
  KeepMode(fd, replaced);
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    SetReason(reason, errno);
    close(fd);
    unlink(path.c_str());
    return Created::kRefused;
  }
  made->file = file;
  made->unnamed = -1;
  return Created::kOpen;
}

Created Link(int unnamed, const std::string& path, std::string* reason) {
#if defined(O_TMPFILE)
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", unnamed);
  if (linkat(AT_FDCWD, link, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return Created::kOpen;
  }
  const int error = errno;
  if (error == EEXIST) return Created::kNameTaken;
  // The descriptor itself, where /proc is gone but the process may do so.
  if (linkat(unnamed, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return Created::kOpen;
  if (errno == EEXIST) return Created::kNameTaken;
  SetReason(reason, error);
  return Created::kRefused;
#else
  (void)unnamed;
  (void)path;
  SetReason(reason, ENOSYS);
  return Created::kRefused;
#endif
}

void CloseUnnamed(int unnamed) {
  if (unnamed >= 0) close(unnamed);
}

std::FILE* OpenSpecial(const std::string& path, const std::function<void()>& wait,
                       std::string* reason) {
  struct stat st;
  const bool fifo = stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  // A named pipe opened without O_NONBLOCK would wait in the kernel for a
  // reader, where nothing can stop it; opened with it, it is refused
  // (ENXIO) until a reader is there, and the waiting happens here. Never
  // O_TRUNC: this is no regular file, and must not cut one that took its
  // place meanwhile.
  const int flags = O_WRONLY | O_CLOEXEC | (fifo ? O_NONBLOCK : 0);
  int fd;
  while ((fd = open(path.c_str(), flags)) < 0) {
    if (errno == EINTR) continue;
    if (!fifo || errno != ENXIO) {
      SetReason(reason, errno);
      return nullptr;
    }
    if (wait) wait();
    std::this_thread::sleep_for(kReaderPoll);
  }
  if (fstat(fd, &st) != 0 || S_ISREG(st.st_mode)) {
    // Replaced by a regular file since it was looked at: not written in
    // place.
    close(fd);
    SetReason(reason, EEXIST);
    return nullptr;
  }
  // The stream is written as to any file: a write waits for the reader.
  if (fifo) {
    const int status = fcntl(fd, F_GETFL);
    if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
      SetReason(reason, errno);
      close(fd);
      return nullptr;
    }
  }
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    SetReason(reason, errno);
    close(fd);
  }
  return file;
}

bool Replace(const std::string& from, const std::string& to, std::string* reason) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  SetReason(reason, errno);
  return false;
}

void Remove(const std::string& path) { unlink(path.c_str()); }

std::string UserHome() {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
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

FileSizeSignalBlock::FileSizeSignalBlock() {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGXFSZ);
  if (pthread_sigmask(SIG_BLOCK, &only, &saved_) == 0) blocked_ = !sigismember(&saved_, SIGXFSZ);
}

FileSizeSignalBlock::~FileSizeSignalBlock() {
  if (!blocked_) return;
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGXFSZ);
  // A write past the limit left the signal pending for this thread; taken
  // here, it is not delivered (and does not end the process) when the
  // thread unblocks it.
  sigset_t pending;
  if (sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ)) {
#if defined(__APPLE__)
    int taken = 0;
    sigwait(&only, &taken);
#else
    const struct timespec now = {0, 0};
    sigtimedwait(&only, nullptr, &now);
#endif
  }
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

}  // namespace reelcast::output_system

#endif
