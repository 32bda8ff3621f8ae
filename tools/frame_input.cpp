/*
 * Supplies the encoder with RGB24 pixels from one raw byte stream or from binary PPM files, one a
 * frame. OpenRawInput and OpenPpmInput examine the whole input first and return an InputMovie,
 * whose FrameRows makes a reader for a frame by its index; raw input that is not a regular file is
 * first copied to a temporary file so that it can be read at offsets. RawFrameReader instead reads
 * raw input once from front to back and learns where it ends only on arrival. Row readers borrow
 * names, descriptors and file records from their movie, so the movie must outlive them.
 */
#include "tools/frame_input.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "tools/input_system.h"

namespace reelcast::cli {

namespace {

namespace sys = input_system;

// Chunk in which input that can be read only once is copied.
constexpr std::size_t kSpoolChunk = std::size_t{1} << 20;

std::string Describe(const std::string& name) {
  return name == "-" ? std::string("standard input") : name;
}

[[noreturn]] void FailInput(const std::string& message) { throw InputError(message); }

// Takes the reason from errno, so it must follow the failed call before anything else can change
// errno.
[[noreturn]] void FailErrno(const std::string& name, const char* doing) {
  FailInput(Describe(name) + ": " + doing + ": " + std::strerror(errno));
}

// A descriptor closed on destruction (unless it is standard input).
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  // The source is left at -1, so a descriptor has one owner and is closed once.
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    // Without this test a self-assignment would close the descriptor it is meant to keep.
    if (this != &other) {
      Reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  ~Descriptor() { Reset(); }
  int get() const { return fd_; }

 private:
  void Reset() {
    // The comparison passes over -1 (nothing held) as well as descriptors 0 to 2, so standard
    // input stays open when a movie read from it goes away.
    if (fd_ > STDERR_FILENO) close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// What an input of `size` bytes that ends in the middle of a frame holds.
std::string PartialFrame(const std::string& name, long long size, int width, int height) {
  // Widened before multiplying, since the product can exceed an int. For 10x10 pixels a frame is
  // 300 bytes, so 700 bytes are reported as 2 frames and 100 bytes more. Width and height must be
  // positive, or the division below is by zero.
  const long long frameBytes = static_cast<long long>(width) * height * 3;
  const long long frames = size / frameBytes;
  return Describe(name) + ": ends in the middle of a frame: " + std::to_string(size) +
         " bytes are " + std::to_string(frames) + (frames == 1 ? " frame of " : " frames of ") +
         std::to_string(width) + "x" + std::to_string(height) + " pixels (" +
         std::to_string(frameBytes) + " bytes each) and " + std::to_string(size % frameBytes) +
         " bytes more";
}

// The same of an input whose complete frames are encoded without the rest.
std::string PartialFrameLeftOut(const std::string& name, long long size, int width, int height) {
  return PartialFrame(name, size, width, height) + ", which are left out";
}

// An input of `size` bytes that ends before its first frame is complete.
[[noreturn]] void FailNoCompleteFrame(const std::string& name, long long size, int width,
                                      int height) {
  const long long frameBytes = static_cast<long long>(width) * height * 3;
  FailInput(Describe(name) + ": ends in the middle of its first frame: " + std::to_string(size) +
            " of the " + std::to_string(frameBytes) + " bytes of a frame of " +
            std::to_string(width) + "x" + std::to_string(height) + " pixels");
}

// Reads exactly count bytes at offset; false when the input ends first.
bool ReadAt(int fd, unsigned char* buffer, std::size_t count, off_t offset) {
  while (count > 0) {
    const long long got = sys::ReadAt(fd, buffer, count, offset);
    // A signal can interrupt the call before any byte arrives; that is no failure, so the same
    // read is tried again.
    if (got < 0 && errno == EINTR) continue;
    // Zero is the end of the input and a negative result an error; the caller gets false for both.
    if (got <= 0) return false;
    // A read may deliver less than was asked, so buffer, count and offset advance together and the
    // loop asks for the rest.
    buffer += got;
    count -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

bool WriteAll(int fd, const unsigned char* buffer, std::size_t count) {
  while (count > 0) {
    const ssize_t put = write(fd, buffer, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    buffer += put;
    count -= static_cast<std::size_t>(put);
  }
  return true;
}

// A new file without a name in the temporary directory, open for reading
// and writing; it disappears with its descriptor.
Descriptor AnonymousFile(const std::string& name) {
  const std::string dir = sys::TemporaryDirectory();
  const int fd = sys::AnonymousFile(dir);
  if (fd < 0) FailErrno(name, ("cannot make a temporary file in " + dir).c_str());
  return Descriptor(fd);
}

// Copies everything from fd into a temporary file; returns it and its size.
Descriptor Spool(int fd, const std::string& name, off_t* size) {
  Descriptor spool = AnonymousFile(name);
  std::vector<unsigned char> chunk;
  try {
    chunk.resize(kSpoolChunk);
  } catch (const std::bad_alloc&) {
    // A failed allocation is reported through Raise with an error code, not as an InputError.
    Raise(ErrorCode::kOutOfMemory);
  }
  off_t total = 0;
  for (;;) {
    const ssize_t got = read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) FailErrno(name, "cannot read");
    // Zero bytes mean the writing end has closed; an input that is empty from the start gives a
    // size of 0, which OpenRawInput rejects.
    if (got == 0) break;
    if (!WriteAll(spool.get(), chunk.data(), static_cast<std::size_t>(got))) {
      FailErrno(name,
                ("cannot copy the input to a temporary file in " + sys::TemporaryDirectory()).c_str());
    }
    total += got;
  }
  *size = total;
  // The file position is now at the end of the copy, which does no harm because frames are read at
  // explicit offsets.
  return spool;
}

// A raw frame's rows, read with positioned reads (several threads may read
// one descriptor at once).
class RawRows final : public RgbRows {
 public:
  RawRows(int fd, off_t offset, std::size_t rowBytes, const std::string& name, int frame)
      : fd_(fd), offset_(offset), rowBytes_(rowBytes), name_(name), frame_(frame) {}
  void Read(int firstRow, int rowCount, std::uint8_t* rows) override {
    // Rows lie one after another without padding. With 4 pixels a row (12 bytes) and a frame at
    // offset 48, row 1 starts at 60. The cast keeps the product in off_t.
    const off_t at = offset_ + static_cast<off_t>(rowBytes_) * firstRow;
    if (!ReadAt(fd_, rows, rowBytes_ * static_cast<std::size_t>(rowCount), at)) {
      // The size was checked when the movie was opened, so a short read here is put down to a
      // change since then. Frames are counted from 1 in messages.
      FailInput(Describe(name_) + ": frame " + std::to_string(frame_ + 1) +
                " cannot be read: the input changed while it was encoded");
    }
  }

 private:
  int fd_;
  off_t offset_;
  std::size_t rowBytes_;
  // Refers to the name held by the RawInput, as fd_ is its descriptor: the reader must not outlive
  // that movie.
  const std::string& name_;
  int frame_;
};

// A movie of raw frames stored back to back in one seekable file, starting at base_. It owns the
// descriptor that all its row readers share.
class RawInput final : public InputMovie {
 public:
  RawInput(std::string name, Descriptor fd, off_t base, int width, int height, int frames,
           std::string incompleteFrame)
      : InputMovie(width, height, frames, std::move(incompleteFrame)),
        name_(std::move(name)),
        fd_(std::move(fd)),
        base_(base) {}

  std::unique_ptr<RgbRows> FrameRows(int index) override {
    // Computed in off_t so that offsets past the range of int come out right: at 352x288 a frame
    // is 304128 bytes, and frame 10000 starts about 3 GB in.
    const off_t frameBytes = static_cast<off_t>(width()) * height() * 3;
    return std::make_unique<RawRows>(fd_.get(), base_ + index * frameBytes,
                                     static_cast<std::size_t>(width()) * 3, name_, index);
  }

 private:
  std::string name_;
  Descriptor fd_;
  off_t base_;
};

// What remains of a checked PPM file: where it is and the byte at which its pixels start, so the
// header is not parsed again.
struct PpmFrame {
  std::string path;
  long long dataOffset;
};

// A PPM file's image, its file opened on the first band (and closed with
// the reader).
class PpmRows final : public RgbRows {
 public:
  PpmRows(const PpmFrame& file, std::size_t rowBytes) : file_(file), rowBytes_(rowBytes) {}
  void Read(int firstRow, int rowCount, std::uint8_t* rows) override {
    // Opening on first use means that a movie of thousands of files holds no descriptors by
    // itself, only one for each reader in use. The first call changes fd_ without a lock, so calls
    // on one reader must not overlap.
    if (fd_.get() < 0) fd_ = Descriptor(open(file_.path.c_str(), sys::kReadOnly));
    if (fd_.get() < 0) FailErrno(file_.path, "cannot open");
    const off_t at = static_cast<off_t>(file_.dataOffset) + static_cast<off_t>(rowBytes_) * firstRow;
    if (!ReadAt(fd_.get(), rows, rowBytes_ * static_cast<std::size_t>(rowCount), at)) {
      FailInput(file_.path + ": cannot be read: the file changed while it was encoded");
    }
  }

 private:
  // Refers to an element of the movie's list, so the PpmInput must outlive the reader.
  const PpmFrame& file_;
  std::size_t rowBytes_;
  Descriptor fd_;
};

class PpmInput final : public InputMovie {
 public:
  // The base class is initialized before files_, so the size is taken before the list is moved
  // from. The count must fit an int, which OpenPpmInput checks.
  PpmInput(std::vector<PpmFrame> files, int width, int height)
      : InputMovie(width, height, static_cast<int>(files.size())), files_(std::move(files)) {}

  std::unique_ptr<RgbRows> FrameRows(int index) override {
    return std::make_unique<PpmRows>(files_[static_cast<std::size_t>(index)],
                                     static_cast<std::size_t>(width()) * 3);
  }

 private:
  std::vector<PpmFrame> files_;
};

// The characters are listed out, so the answer does not depend on the locale; EOF is not among
// them.
bool IsPpmSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips white space and comments (from # to the end of the line).
int SkipSpace(std::FILE* file) {
  int c = std::getc(file);
  for (;;) {
    // The inner loop stops at the line end without passing it; the next round then skips it as
    // white space. At EOF the next round returns EOF.
    if (c == '#') {
      while (c != EOF && c != '\n' && c != '\r') c = std::getc(file);
    } else if (IsPpmSpace(c)) {
      c = std::getc(file);
    } else {
      return c;
    }
  }
}

// A decimal header field after white space; -1 when there is none. The
// last field (maxval) ends with exactly one white-space character.
long long ReadField(std::FILE* file, bool last = false) {
  int c = SkipSpace(file);
  if (c < '0' || c > '9') return -1;
  long long value = 0;
  while (c >= '0' && c <= '9') {
    value = value * 10 + (c - '0');
    // Checked after each digit, so value is at most INT_MAX before the next multiplication and a
    // long run of digits cannot overflow it. Callers may cast the result to int.
    if (value > INT_MAX) return -1;
    c = std::getc(file);
  }
  // The field ends at white space (the one after maxval ends the header) or
  // at a comment.
  if (c == '#' && !last) {
    // Put back so that the next call's SkipSpace sees the # and skips the whole comment.
    std::ungetc(c, file);
    return value;
  }
  // Digits followed by anything else, such as "12x" or the end of the file, make the field
  // invalid. After maxval a # is refused too, since the next byte already belongs to the image.
  if (!IsPpmSpace(c)) return -1;
  return value;
}

}  // namespace

std::unique_ptr<InputMovie> OpenRawInput(const std::string& name, int width, int height) {
  Descriptor fd;
  if (name == "-") {
    sys::BinaryStandardInput();
    fd = Descriptor(STDIN_FILENO);
  } else {
    fd = Descriptor(open(name.c_str(), sys::kReadOnly));
    if (fd.get() < 0) FailErrno(name, "cannot open");
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0) FailErrno(name, "cannot examine");
  if (S_ISDIR(st.st_mode)) FailInput(Describe(name) + ": is a directory");

  off_t base = 0;
  off_t size = 0;
  // Only a regular file has a size known in advance and can be read at offsets; a pipe or a
  // terminal goes through Spool.
  if (S_ISREG(st.st_mode)) {
    // Standard input redirected from a file is read from where it stands.
    if (name == "-") {
      // If another program has already read 100 bytes of the redirected file, frames start at byte
      // 100. A failed lseek gives -1 and counts as 0.
      const off_t at = lseek(fd.get(), 0, SEEK_CUR);
      base = at > 0 ? at : 0;
    }
    size = st.st_size > base ? st.st_size - base : 0;
  } else {
    // From here fd is the temporary file; the assignment closes the former descriptor unless it is
    // a standard one. The copy starts at 0, so base stays 0.
    fd = Spool(fd.get(), name, &size);
  }

  // At 352x288 a frame is 304128 bytes, so an input of 700000 bytes gives 2 frames and 91744 bytes
  // left out. Width and height must be positive.
  const off_t frameBytes = static_cast<off_t>(width) * height * 3;
  if (size == 0) FailInput(Describe(name) + ": holds no frames");
  if (size < frameBytes) FailNoCompleteFrame(name, size, width, height);
  if (size / frameBytes > INT_MAX) FailInput(Describe(name) + ": holds too many frames");
  std::string incomplete;
  // An incomplete last frame does not fail the input: the message travels with the movie and the
  // complete frames are used.
  if (size % frameBytes != 0) incomplete = PartialFrameLeftOut(name, size, width, height);
  return std::make_unique<RawInput>(name, std::move(fd), base, width, height,
                                    static_cast<int>(size / frameBytes), std::move(incomplete));
}

// Opens the input but reads nothing. If the constructor throws, the destructor does not run, so
// the failing paths below close the descriptor themselves.
RawFrameReader::RawFrameReader(const std::string& name, int width, int height)
    : name_(name), width_(width), height_(height) {
  if (name == "-") {
    sys::BinaryStandardInput();
    fd_ = STDIN_FILENO;
  } else {
    fd_ = open(name.c_str(), sys::kReadOnly);
    if (fd_ < 0) FailErrno(name, "cannot open");
  }
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    // close may change errno, so the reason for the fstat failure is kept across it.
    const int error = errno;
    if (fd_ > STDERR_FILENO) close(fd_);
    errno = error;
    FailErrno(name, "cannot examine");
  }
  if (S_ISDIR(st.st_mode)) {
    if (fd_ > STDERR_FILENO) close(fd_);
    FailInput(Describe(name) + ": is a directory");
  }
}

RawFrameReader::~RawFrameReader() {
  if (fd_ > STDERR_FILENO) close(fd_);
}

// Fills frame with the next frameBytes() bytes and returns true, or returns false at the end of
// the input. After false the buffer may hold part of a frame and is not to be used.
bool RawFrameReader::Next(std::uint8_t* frame) {
  const std::size_t frameBytes = this->frameBytes();
  std::size_t got = 0;
  while (got < frameBytes) {
    // A pipe often delivers less than a frame at a time, so reading goes on until the frame is
    // full or the input ends.
    const ssize_t n = read(fd_, frame + got, frameBytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailErrno(name_, "cannot read");
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == 0) {
    // An end on a frame boundary is normal, except before the first frame, when there would be
    // nothing to encode.
    if (frames_ == 0) FailInput(Describe(name_) + ": holds no frames");
    return false;
  }
  if (got < frameBytes) {
    // Complete frames so far plus the tail give the size of the whole input, so the message reads
    // as OpenRawInput's would.
    const long long size =
        frames_ * static_cast<long long>(frameBytes) + static_cast<long long>(got);
    if (frames_ == 0) FailNoCompleteFrame(name_, size, width_, height_);
    // The frames before it are the movie.
    incompleteFrame_ = PartialFrameLeftOut(name_, size, width_, height_);
    return false;
  }
  // Tested before counting, so frames_ cannot overflow.
  if (frames_ == INT_MAX) FailInput(Describe(name_) + ": holds too many frames");
  ++frames_;
  return true;
}

PpmHeader ReadPpmHeader(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) FailErrno(path, "cannot open");
  if (!S_ISREG(st.st_mode)) FailInput(path + ": is not a regular file");
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) FailErrno(path, "cannot open");
  // Closes the file on each way out, including the exceptions thrown below.
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{file};

  PpmHeader header;
  const int p = std::getc(file);
  const int six = std::getc(file);
  if (p != 'P' || six != '6') FailInput(path + ": is not a binary PPM file (P6)");
  // White space (or a comment) separates the magic number from the width.
  const int after = std::getc(file);
  if (after != '#' && !IsPpmSpace(after)) FailInput(path + ": has a damaged PPM header");
  // Returned to the stream because a # here must be seen by SkipSpace as the start of a comment.
  std::ungetc(after, file);
  const long long width = ReadField(file);
  const long long height = ReadField(file);
  // With an invalid width or height, maxval is not read and the one test below reports the damage.
  const long long maxval = width > 0 && height > 0 ? ReadField(file, true) : -1;
  if (width <= 0 || height <= 0 || maxval <= 0) FailInput(path + ": has a damaged PPM header");
  if (maxval != 255) {
    FailInput(path + ": has maxval " + std::to_string(maxval) +
              "; only 8-bit PPM files (maxval 255) are read");
  }
  // ReadField has consumed exactly one white-space character after maxval, so the position is the
  // first pixel byte. For "P6", "4 2" and "255", each on its own line, that is 11.
  const long offset = std::ftell(file);
  if (offset < 0) FailErrno(path, "cannot read");
  header.width = static_cast<int>(width);
  header.height = static_cast<int>(height);
  header.dataOffset = offset;

  // Unsigned because two dimensions near INT_MAX give about 1.38e19 bytes, which fits 64 unsigned
  // bits but not signed ones.
  const unsigned long long imageBytes =
      static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) * 3;
  const unsigned long long size = static_cast<unsigned long long>(st.st_size);
  const unsigned long long start = static_cast<unsigned long long>(offset);
  if (size < start || size - start < imageBytes) {
    FailInput(path + ": ends inside its image (" + std::to_string(size - start) + " of " +
              std::to_string(imageBytes) + " bytes)");
  }
  // The size must match exactly: a 4x2 image needs 24 bytes, so with a header of 11 the file has
  // to be 35 bytes long.
  if (size - start > imageBytes) {
    FailInput(path + ": holds more than one image (" + std::to_string(size - start - imageBytes) +
              " bytes after the first); give one image a file");
  }
  return header;
}

// Reads the header of each file before returning, so a damaged or wrongly sized one is found
// before any frame is encoded. Frames keep the order of names, and a name given twice gives two
// frames.
std::unique_ptr<InputMovie> OpenPpmInput(const std::vector<std::string>& names) {
  if (names.empty()) FailInput("no PPM files given");
  if (names.size() > static_cast<std::size_t>(INT_MAX)) FailInput("too many PPM files");
  std::vector<PpmFrame> files;
  files.reserve(names.size());
  PpmHeader first;
  for (const std::string& name : names) {
    const PpmHeader header = ReadPpmHeader(name);
    // The list is empty only for the first file, which sets the size the others must have.
    if (files.empty()) {
      first = header;
    } else if (header.width != first.width || header.height != first.height) {
      FailInput(name + ": is " + std::to_string(header.width) + "x" +
                std::to_string(header.height) + " pixels, but " + files.front().path + " is " +
                std::to_string(first.width) + "x" + std::to_string(first.height) +
                ": all frames must have the same size");
    }
    files.push_back(PpmFrame{name, header.dataOffset});
  }
  return std::make_unique<PpmInput>(std::move(files), first.width, first.height);
}

}  // namespace reelcast::cli
