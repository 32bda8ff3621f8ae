// What every call of the host entry point promises, whatever it is given:
// it either writes a complete stream or fails with its exact message; it
// never brings the host down; it closes every descriptor it opened and
// releases every host array it made; and a call that fails leaves its
// directory as it was, with no new file, no temporary file, and an earlier
// file of the same name byte for byte unchanged.
//
// One table, one row a case. Each row runs twice: to a new name, and over
// an earlier file of the same name. Rows that need an ordinary user (root
// may write anywhere) run in a child process that gives up root; rows that
// need a mount or a file size limit arrange it themselves and say when they
// cannot (as root in a build that requires every tool, a mount that fails
// is a failure).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host_testing.h"
#include "mex.h"
#include "tests/required_tools.h"

namespace {

namespace fs = std::filesystem;
using reelcast_host::ArrayPtr;
using Arguments = std::vector<ArrayPtr>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Used as both the group and the user id that the child process takes in CallAsNobody.
constexpr uid_t kNobodyId = 65534;

// ---- Messages -------------------------------------------------------------------

// What a refused call reports: the identifier and the text. A row that
// encodes has neither (nullptr).
// A refusal of the output file names the file and the system's reason
// (error, an errno value) after its text; for a regular file that is not
// written in place, the reason says that no new file could be made beside
// it, which replacing it whole needs.
enum class Beside {
  kNo,        // the reason alone
  kYes,       // no new file beside the file
  kIfEarlier  // no new file beside the file when the run put an earlier file there
};

struct Refusal {
  const char* identifier = nullptr;
  const char* message = nullptr;
  int error = 0;
  Beside beside = Beside::kNo;
  constexpr Refusal(std::nullptr_t) {}
  constexpr Refusal(const char* id, const char* text, int e = 0, Beside b = Beside::kNo)
      : identifier(id), message(text), error(e), beside(b) {}
  bool encodes() const { return message == nullptr; }
  // As Call reports an outcome: empty when the call returned. file is the
  // file name the call was given; earlier, whether the run put a file there.
  std::string Outcome(const std::string& file = "", bool earlier = false) const {
    if (encodes()) return "";
    std::string text = message;
    if (error != 0) {
      std::string reason = std::strerror(error);
      if (beside == Beside::kYes || (beside == Beside::kIfEarlier && earlier)) {
        reason = "no new file can be made beside it to replace it with (" + reason + ")";
      }
      text += " " + file + ": " + reason + ".";
    }
    return text + " [" + identifier + "]";
  }
};

// The refusal r for the system's reason error.
constexpr Refusal Because(const Refusal& r, int error, Beside beside = Beside::kNo) {
  return Refusal(r.identifier, r.message, error, beside);
}


constexpr Refusal kReturnsNothing{"reelcast:returnsNothing",
                      "REELCAST returns nothing."};
constexpr Refusal kTooMany{"reelcast:tooManyArguments",
                      "Too many arguments."};
constexpr Refusal kTooFew{"reelcast:tooFewArguments",
                      "Too few arguments."};
constexpr Refusal kNameNotString{"reelcast:fileNameNotString",
                      "Third argument (file name) must be a string."};
constexpr Refusal kNameTooLong{"reelcast:fileNameTooLong",
                      "File name is too long: at most 1023 characters, with \".mpg\" when it is added."};
constexpr Refusal kNameHasNul{"reelcast:fileNameHasNul",
                      "File name must not contain a NUL character."};
constexpr Refusal kTooSmall{"reelcast:movieTooSmall",
                      "Movie is too small."};
constexpr Refusal kTooLarge{"reelcast:movieTooLarge",
                      "Movie frames must be at most 4095 pixels wide and high."};
constexpr Refusal kNoFrames{"reelcast:noFrames",
                      "The movie has no frames."};
constexpr Refusal kPackedNotReal{"reelcast:packedNotReal",
                      "A packed movie matrix must be a real, full double matrix."};
constexpr Refusal kColormapArgument{"reelcast:colormapArgument",
                      "Second argument (colormap) must be a real numeric array."};
constexpr Refusal kNotVector{"reelcast:optionsNotVector",
                      "Fourth argument must be a vector"};
constexpr Refusal kOptionsArgument{"reelcast:optionsArgument",
                      "Fourth argument (options) must be a real numeric vector."};
constexpr Refusal kTooManyPictures{"reelcast:tooManyPictures",
                      "Too many pictures: the repeat count times the number of movie frames exceeds 2147483647."};
constexpr Refusal kNotAMovie{"reelcast:notAMovie",
                      "First argument must be a movie: a structure array with a \"cdata\" field, a packed movie "
                      "matrix, or an image array of uint8, single or double (height x width x 3 x frames, or "
                      "height x width x 1 x frames indexed)."};
constexpr Refusal kImageNeedsColormap{"reelcast:imageNeedsColormap",
                      "An indexed image array needs a colormap as second argument: an n x 3 matrix (red, green, "
                      "blue)."};
constexpr Refusal kNoCdata{"reelcast:noCdata",
                      "Every movie frame needs a non-empty \"cdata\" image."};
constexpr Refusal kCdataClass{"reelcast:cdataClass",
                      "A movie frame's \"cdata\" must be a real uint8, uint16, single, double or logical array."};
constexpr Refusal kCdataDimensions{"reelcast:cdataDimensions",
                      "A movie frame's \"cdata\" must have two dimensions (indexed, or grey levels) or three "
                      "(truecolour)."};
constexpr Refusal kCdataPlanes{"reelcast:cdataPlanes",
                      "A truecolour \"cdata\" must have three colour planes (red, green, blue)."};
constexpr Refusal kColormapClass{"reelcast:colormapClass",
                      "A movie frame's \"colormap\" must be a real numeric matrix."};
constexpr Refusal kColormapColumns{"reelcast:colormapColumns",
                      "A movie frame's \"colormap\" must have three columns (red, green, blue)."};
constexpr Refusal kNameEmpty{"reelcast:fileNameEmpty", "File name must not be empty."};
constexpr Refusal kNameNotRow{"reelcast:fileNameNotRow",
                      "Third argument (file name) must be a single row of characters."};
constexpr Refusal kRepeatNotFinite{"reelcast:repeatNotFinite",
                      "The repeat count (option index 0) must be a finite number."};
constexpr Refusal kInterrupted{"reelcast:interrupted", "Interrupted."};
constexpr Refusal kCouldNotOpen{"reelcast:openFailed",
                      "Could not open output file."};
constexpr Refusal kCouldNotReplace{"reelcast:replaceFailed",
                      "Could not put the finished output file in place."};
constexpr Refusal kWriteError{"reelcast:writeFailed",
                      "Error while writing to output file."};
constexpr Refusal kSearchRange{"reelcast:searchRange",
                      "Error: invalid search range."};

// The refusal of a movie whose frame `frame` (from 1) is width x height
// while the first frame is firstWidth x firstHeight.
Refusal SameSize(int frame, int width, int height, int firstWidth, int firstHeight) {
  // A deque leaves its existing elements where they are on push_back, so pointers handed out
  // earlier stay valid when a later row adds a text. Being a local static, it is constructed on
  // the first call, which happens while kCases is still being initialized.
  static std::deque<std::string> texts;  // the rows keep pointers into them
  // SameSize(2, 48, 32, 32, 32) yields "All movie frames must have the same size: frame 2 is
  // 48x32, frame 1 is 32x32."
  texts.push_back("All movie frames must have the same size: frame " + std::to_string(frame) +
                  " is " + std::to_string(width) + "x" + std::to_string(height) + ", frame 1 is " +
                  std::to_string(firstWidth) + "x" + std::to_string(firstHeight) + ".");
  return {"reelcast:frameSizesDiffer", texts.back().c_str()};
}

// ---- Arrays -----------------------------------------------------------------------

ArrayPtr Own(mxArray* a) { return ArrayPtr(a); }
// The length comes from the string, not from a terminator, so a NUL inside the text reaches the
// array; the row with a NUL in its file name depends on that. The bytes go in one per element, so
// the host's character arrays must hold one-byte characters.
ArrayPtr Text(const std::string& text) {
  const mwSize dims[] = {1, text.size()};
  ArrayPtr a(mxCreateCharArray(2, dims));
  if (!text.empty()) std::memcpy(mxGetData(a.get()), text.data(), text.size());
  return a;
}
// A 0 x 0 double serves as the colormap or options argument that a row leaves unset. Passed as the
// movie it is expected to give kNoFrames, and as the file name kNameNotString.
ArrayPtr Empty() { return Own(mxCreateDoubleMatrix(0, 0, mxREAL)); }

ArrayPtr Row(const std::vector<double>& values) {
  ArrayPtr a(mxCreateDoubleMatrix(1, values.size(), mxREAL));
  for (std::size_t i = 0; i < values.size(); ++i) mxGetPr(a.get())[i] = values[i];
  return a;
}

// Same values as Row but n x 1. The packed movie rows use it, and so does the row that checks that
// options may be a column as well as a row.
ArrayPtr Column(const std::vector<double>& values) {
  ArrayPtr a(mxCreateDoubleMatrix(values.size(), 1, mxREAL));
  for (std::size_t i = 0; i < values.size(); ++i) mxGetPr(a.get())[i] = values[i];
  return a;
}

// Returns a raw pointer, so the caller has to wrap it in Own or hand it to a cell or structure
// field. Dimensions are given rows first: an image is {height, width} or {height, width, 3}.
mxArray* Numeric(mxClassID classId, std::vector<mwSize> dims, mxComplexity c = mxREAL) {
  return mxCreateNumericArray(dims.size(), dims.data(), classId, c);
}

// Turns the sparse mark on for an array made by the ordinary constructors and returns the same
// pointer, so that the call can be nested inside Own or Frame.
mxArray* Sparse(mxArray* a) {
  reelcast_host::SetSparse(a, true);
  return a;
}

// The content is passed raw because, by the MEX interface, a cell takes over the array stored in
// it. Without content the cell keeps its single element unset, which is enough for rows that
// merely need an argument of the wrong class.
mxArray* Cell(mxArray* content = nullptr) {
  mxArray* cell = mxCreateCellMatrix(1, 1);
  if (content != nullptr) mxSetCell(cell, 0, content);
  return cell;
}

mxArray* OneField(const char* name, mxArray* value) {
  const char* names[] = {name};
  mxArray* s = mxCreateStructMatrix(1, 1, 1, names);
  mxSetField(s, 0, name, value);
  return s;
}

// A colormap of `rows` greys from black to white.
mxArray* Greys(std::size_t rows) {
  mxArray* map = mxCreateDoubleMatrix(rows, 3, mxREAL);
  for (std::size_t j = 0; j < rows; ++j) {
    for (int c = 0; c < 3; ++c) {
      // Arrays are stored column by column, so row j of colour c is at j + c * rows. Greys(4) puts
      // 0, 1/3, 2/3 and 1 in each column. A single row is set to 0, since the formula would divide
      // zero by zero.
      mxGetPr(map)[j + c * rows] = rows > 1 ? static_cast<double>(j) / (rows - 1) : 0.0;
    }
  }
  return map;
}

// Samples of a smooth pattern with some noise, the same on every run.
double Pattern(std::size_t i, unsigned seed) {
  // The result is a slow ramp, one step every 7 samples, plus noise of 0 to 31, wrapped to 0..255.
  // For i = 0 and seed = 1, h is 40503, the shift and xor make its low five bits 19, and the
  // result is 19. Values are whole numbers, so the casts to uint8 lose nothing. No random source
  // is used, which lets a stream be measured once and encoded again with the same length.
  std::uint32_t h = static_cast<std::uint32_t>(i) * 2654435761u + seed * 40503u;
  h ^= h >> 13;
  return static_cast<double>((i / 7 + (h & 31)) % 256);
}

// An indexed uint8 frame through a 256-grey colormap.
mxArray* IndexedCdata(std::size_t width, std::size_t height, unsigned seed = 1) {
  // Samples take values up to 255, so the frame needs a colormap of 256 rows to stay inside it.
  // The row that pairs it with Greys(2) goes past the end on purpose and still expects a stream.
  mxArray* cdata = Numeric(mxUINT8_CLASS, {height, width});
  auto* p = static_cast<std::uint8_t*>(mxGetData(cdata));
  for (std::size_t i = 0; i < width * height; ++i) p[i] = static_cast<std::uint8_t>(Pattern(i, seed));
  return cdata;
}

// A truecolour uint8 frame.
mxArray* TruecolourCdata(std::size_t width, std::size_t height, unsigned seed = 1) {
  mxArray* cdata = Numeric(mxUINT8_CLASS, {height, width, 3});
  auto* p = static_cast<std::uint8_t*>(mxGetData(cdata));
  // The index runs through the red plane, then green, then blue. For 32 x 32 pixels samples 0 to
  // 1023 are red, and the pattern continues across the plane borders, so the three planes differ.
  for (std::size_t i = 0; i < width * height * 3; ++i) {
    p[i] = static_cast<std::uint8_t>(Pattern(i, seed));
  }
  return cdata;
}

// A movie whose element e holds cdata(e) and colormap(e); null leaves the
// field empty.
ArrayPtr MovieOf(std::size_t frames, const std::function<mxArray*(std::size_t)>& cdata,
                 const std::function<mxArray*(std::size_t)>& colormap) {
  // Zero frames give a structure that has both fields and no elements, which is how Indexed(0)
  // reaches the refusal for a movie without frames.
  const char* names[] = {"cdata", "colormap"};
  ArrayPtr movie(mxCreateStructMatrix(1, frames, 2, names));
  for (std::size_t e = 0; e < frames; ++e) {
    mxSetField(movie.get(), e, "cdata", cdata(e));
    // The function itself may be null, as in the row "colormap missing". It is tested first
    // because calling an empty std::function throws.
    mxSetField(movie.get(), e, "colormap", colormap ? colormap(e) : nullptr);
  }
  return movie;
}

// Indexed frames of width x height pixels.
ArrayPtr Indexed(std::size_t frames = 1, std::size_t width = 32, std::size_t height = 32) {
  // The element number is the seed, so each frame has different noise and later pictures have
  // something to code. Capturing the sizes by reference is fine here because MovieOf runs the
  // functions before it returns.
  return MovieOf(
      frames, [&](std::size_t e) { return IndexedCdata(width, height, static_cast<unsigned>(e)); },
      [](std::size_t) { return Greys(256); });
}

// Truecolour frames of width x height pixels.
ArrayPtr Truecolour(std::size_t frames = 1, std::size_t width = 32, std::size_t height = 32) {
  // The colormap field holds a 0 x 0 matrix: truecolour frames must encode without a usable
  // colormap.
  return MovieOf(
      frames,
      [&](std::size_t e) { return TruecolourCdata(width, height, static_cast<unsigned>(e)); },
      [](std::size_t) { return mxCreateDoubleMatrix(0, 0, mxREAL); });
}

// A one-frame movie whose cdata is the given array, with a grey colormap.
ArrayPtr Frame(mxArray* cdata, mxArray* colormap = nullptr) {
  // The given pointers are stored as they are, not copied, so the frame count must stay 1: a
  // second frame would hold the same arrays as the first. The default grey map is created only
  // when no colormap is passed.
  return MovieOf(
      1, [&](std::size_t) { return cdata; },
      [&](std::size_t) { return colormap != nullptr ? colormap : Greys(256); });
}

// A double cdata: truecolour values in 0..1, or 1-based indices.
mxArray* DoubleCdata(std::size_t width, std::size_t height, std::size_t planes) {
  // Planes must be 1 or 3. Any other value gets an array of three planes while the loop below
  // still runs over width * height * planes samples, so 4 would write past its end.
  mxArray* cdata = Numeric(mxDOUBLE_CLASS, planes == 1 ? std::vector<mwSize>{height, width}
                                                        : std::vector<mwSize>{height, width, 3});
  double* p = mxGetPr(cdata);
  for (std::size_t i = 0; i < width * height * planes; ++i) {
    // Indexed doubles count from 1, so the pattern's 0..255 is shifted to 1..256, which matches
    // the rows of Greys(256). Truecolour values are scaled to 0..1 instead.
    p[i] = planes == 1 ? 1.0 + Pattern(i, 3) : Pattern(i, 3) / 255.0;
  }
  return cdata;
}

// The order is that of the entry point's arguments: movie, colormap, file name. The arrays are
// moved in one at a time because an initializer list would copy them.
Arguments Call3(ArrayPtr movie, ArrayPtr colormap, ArrayPtr name) {
  Arguments a;
  a.push_back(std::move(movie));
  a.push_back(std::move(colormap));
  a.push_back(std::move(name));
  return a;
}

Arguments Call4(ArrayPtr movie, ArrayPtr colormap, ArrayPtr name, ArrayPtr options) {
  Arguments a = Call3(std::move(movie), std::move(colormap), std::move(name));
  a.push_back(std::move(options));
  return a;
}

// ---- The place a row writes to ---------------------------------------------

std::string Contents(const std::string& path) {
  // A path that cannot be opened yields an empty string and no error, so callers see length 0 and
  // IsStream answers false for it.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const std::string& bytes) {
  // Replaces whatever the path held. The temporary stream is closed at the end of the statement,
  // so the bytes are in the file before a row goes on to change its mode.
  std::ofstream(path, std::ios::binary) << bytes;
}

bool IsStream(const std::string& bytes) {
  // An MPEG-1 video stream opens with the sequence header code 00 00 01 B3 and closes with the
  // sequence end code 00 00 01 B7. The explicit length 4 is needed because the literals begin with
  // a NUL. More than 8 bytes are required so that the two codes cannot overlap and something lies
  // between them.
  return bytes.size() > 8 && bytes.compare(0, 4, std::string("\0\0\1\xb3", 4)) == 0 &&
         bytes.compare(bytes.size() - 4, 4, std::string("\0\0\1\xb7", 4)) == 0;
}

int OpenDescriptors() {
  // The count includes ".", ".." and the descriptor that opendir itself holds, so it is useful
  // only as a difference. With three descriptors open it gives 6 before and after a call that
  // closes everything, and 7 after a call that leaves one open.
  int count = 0;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (readdir(d) != nullptr) ++count;
  closedir(d);
  return count;
}

// Every entry under a directory: the bytes of regular files, a mark for
// anything else. Mounted file systems under it are included.
using Snapshot = std::map<std::string, std::string>;

Snapshot Take(const std::string& root) {
  Snapshot s;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::end(it); it.increment(ec)) {
    const fs::path& p = it->path();
    const auto status = fs::symlink_status(p);
    // Keys are relative to the workspace, for example "small/out.mpg", so a failure names the
    // entry without the temporary prefix.
    std::string key = p.lexically_relative(root).string();
    // Links are tested first, and from symlink_status, so a link is recorded by its target's name
    // and not by the target's contents. A link to /dev/full is thus never read, and a call that
    // put a regular file in the link's place shows up as a change.
    if (fs::is_symlink(status)) {
      s[key] = "link to " + fs::read_symlink(p).string();
      it.disable_recursion_pending();
    } else if (fs::is_regular_file(status)) {
      s[key] = Contents(p.string());
    } else if (fs::is_directory(status)) {
      s[key] = "directory";
    } else {
      // The entry is marked without being opened: reading a device or a pipe could block or go on
      // without end.
      s[key] = "special";
    }
  }
  return s;
}

// The bytes put in an earlier file, which a failed call must keep.
const std::string kEarlier = std::string("\0\1\2 an earlier file \xff\n", 23);

struct Place {
  std::string dir;          // the workspace: watched, removed afterwards
  std::string out;          // the default output name, in dir
  bool earlier = false;     // this run puts an earlier file at the output name
  bool asNobody = false;    // the row runs as an ordinary user
  rlim_t fileSizeLimit = RLIM_INFINITY;  // the call's file size limit
  std::string skip;         // why the row cannot be arranged here
  std::vector<std::function<void()>> undo;  // after the call, last first

  // Puts the earlier file at path, when this run has one.
  void PutEarlier(const std::string& path) {
    // Rows can call this unconditionally and serve both runs: in the run to a new name it does
    // nothing. Rows flagged kOwnName must call it or write the file themselves, because the test
    // then puts nothing at the output name.
    if (earlier) Write(path, kEarlier);
  }
  // A subdirectory of the workspace.
  std::string Sub(const std::string& name) const {
    const std::string path = dir + "/" + name;
    fs::create_directories(path);
    return path;
  }
};

// A path of exactly `length` characters in the workspace, in directories
// of at most 200 characters each (a single name may not exceed 255), ending
// in ".mpg" or in a name without any dot. Its directories are made.
std::string PathOfLength(Place& place, std::size_t length, bool dot) {
  std::string path = place.dir;
  const std::string tail = dot ? ".mpg" : "";
  // Each pass adds 201 characters, and the loop stops once the rest fits in a slash, at most 200
  // letters and the tail. From a 25-character workspace and length 1023 with ".mpg", the path
  // grows to 226, 427, 628 and 829; a slash, 189 letters and the tail then complete 1023. The
  // length must exceed that of the workspace path, since the subtraction is unsigned.
  while (length - path.size() > 201 + tail.size()) {
    path += "/" + std::string(200, 'd');
    fs::create_directories(path);
  }
  path += "/";
  path += std::string(length - path.size() - tail.size(), 'n') + tail;
  return path;
}

// Mounts a tmpfs of `bytes` bytes at dir, or says why it cannot.
bool MountSmallFileSystem(Place& place, const std::string& dir, std::size_t bytes,
                          const std::string& more = "") {
  fs::create_directories(dir);
  const std::string options = "size=" + std::to_string(bytes) + more;
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    place.skip = std::string("cannot mount a tmpfs here (") + std::strerror(errno) + ")";
    // Root may mount; where the build requires every tool, not being able
    // to is a failure.
    if (reelcast::test::kToolsRequired && geteuid() == 0) ADD_FAILURE() << place.skip;
    return false;
  }
  place.undo.push_back([dir] { umount2(dir.c_str(), MNT_DETACH); });
  return true;
}

// Fills the file system holding dir until at most `left` bytes are free.
void Fill(const std::string& dir, std::size_t left) {
  const std::string filler = dir + "/filler.bin";
  std::FILE* f = std::fopen(filler.c_str(), "wb");
  if (f == nullptr) return;
  // Without buffering, a refused write shows at once in what fwrite returns. With a buffer the
  // loop would count pages as written that the file system had not yet accepted.
  std::setvbuf(f, nullptr, _IONBF, 0);
  const std::string page(4096, 'f');
  // Page by page until the file system refuses, then give back what the
  // row wants free.
  while (std::fwrite(page.data(), 1, page.size(), f) == page.size()) {
  }
  std::fclose(f);
  const auto size = fs::file_size(filler);
  // A filler of 61440 bytes with left = 4096 is cut to 57344, which frees one page. With left = 0
  // it stays whole. A filler no larger than the wanted space is emptied, so the subtraction cannot
  // wrap.
  fs::resize_file(filler, size > left ? size - left : 0);
}

// Limits the size of every file the call writes to `bytes`: the call runs
// in a child process with that limit and SIGXFSZ's default action, which
// ends a process that writes past the limit unless the plug-in keeps the
// signal from it (the write must fail instead).
void LimitFileSize(Place& place, rlim_t bytes) { place.fileSizeLimit = bytes; }

// Runs the entry point in this process the way a host would and turns the outcome into one string:
// empty when it returned, otherwise the error text and its identifier. The changes in open
// descriptors and live arrays go to the two out parameters. Exceptions other than HostError are
// not caught and pass to the caller.
std::string Call(int nlhs, const Arguments& args, int* descriptorsLeft, long* arraysLeft) {
  std::vector<const mxArray*> prhs;
  for (const ArrayPtr& a : args) prhs.push_back(a.get());
  mxArray* plhs[1] = {nullptr};
  // Both counts are taken after the arguments have been built, so the arrays of the row itself
  // cancel out and the difference shows what the call left behind.
  const int fds = OpenDescriptors();
  const std::size_t arrays = reelcast_host::LiveArrays();
  std::string message;
  try {
    mexFunction(nlhs, plhs, static_cast<int>(prhs.size()), prhs.data());
  } catch (const reelcast_host::HostError& error) {
    message = error.what();
    if (message.empty()) message = "(an empty message)";
    message += " [" + error.identifier() + "]";
  }
  *descriptorsLeft = OpenDescriptors() - fds;
  *arraysLeft = static_cast<long>(reelcast_host::LiveArrays()) - static_cast<long>(arrays);
  // No row expects this text, so a call that hands back a result fails its comparison even when it
  // encodes correctly.
  if (plhs[0] != nullptr) message += " (and a result was returned)";
  return message;
}

// The call run in a child process, by an ordinary user when asNobody,
// under a file size limit of limit bytes; the same outcome.
std::string CallInChild(int nlhs, const Arguments& args, bool asNobody, rlim_t limit,
                        int* descriptorsLeft, long* arraysLeft) {
  int channel[2];
  if (pipe(channel) != 0) return "(no pipe)";
  const pid_t child = fork();
  if (child < 0) return "(no child)";
  if (child == 0) {
    close(channel[0]);
    std::string report;
    struct rlimit limited;
    getrlimit(RLIMIT_FSIZE, &limited);
    limited.rlim_cur = limit;
    signal(SIGXFSZ, SIG_DFL);
    if (asNobody && (setgid(kNobodyId) != 0 || setuid(kNobodyId) != 0)) {
      report = "0 0 (cannot become an ordinary user)";
    } else if (limit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &limited) != 0) {
      report = "0 0 (cannot limit the file size)";
    } else {
      int fds = 0;
      long arrays = 0;
      const std::string message = Call(nlhs, args, &fds, &arrays);
      report = std::to_string(fds) + " " + std::to_string(arrays) + " " + message;
    }
    const ssize_t written = write(channel[1], report.data(), report.size());
    _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  close(channel[1]);
  std::string report;
  char buffer[512];
  ssize_t n;
  while ((n = read(channel[0], buffer, sizeof buffer)) > 0) report.append(buffer, n);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) {
    return "(the child process died of signal " + std::to_string(WTERMSIG(status)) + ")";
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "(the child process failed)";
  const std::size_t first = report.find(' ');
  const std::size_t second = report.find(' ', first + 1);
  *descriptorsLeft = std::stoi(report.substr(0, first));
  *arraysLeft = std::stol(report.substr(first + 1, second - first - 1));
  std::string message = report.substr(second + 1);
  return message;
}

// ---- The table ------------------------------------------------------------------

enum Flags : unsigned {
  kNone = 0,
  // Two things follow from this flag: the test puts no earlier file at place.out, and a row that
  // also expects a stream runs once instead of twice.
  kOwnName = 1,    // the row writes somewhere of its own, not to place.out
  kNobody = 2,     // run by an ordinary user (in a child process when root)
  kNoStream = 4,   // succeeds without leaving a file in the workspace (a device)
};

// One row of the table. The argument function is called anew for every run, so each run gets its
// own arrays and its own arranged directory. A null message makes the test look for a new stream,
// a refusal makes it look for an unchanged directory.
struct Case {
  const char* what;
  int nlhs;
  std::function<Arguments(Place&)> args;
  Refusal message;  // nullptr: the call encodes a stream
  unsigned flags = kNone;
};

using P = Place&;

// Options on a one-frame indexed movie of 48 x 32.
Case Opt(const char* what, std::vector<double> options, Refusal message = nullptr) {
  // The options are captured by value because the function outlives this call. Rows that give no
  // refusal state that the odd value is accepted and a complete stream still comes out.
  return {what, 0,
          [options](P p) { return Call4(Indexed(1, 48, 32), Empty(), Text(p.out), Row(options)); },
          message};
}

// The number of bytes of the stream of a movie, written to a scratch file.
std::size_t StreamLength(const std::function<Arguments(const std::string&)>& args,
                         const std::string& scratch) {
  const Arguments a = args(scratch);
  int fds = 0;
  long arrays = 0;
  // A refused call counts as length 0, which callers treat as no stream. The counts of descriptors
  // and arrays are ignored here; the run that follows checks them.
  if (!Call(0, a, &fds, &arrays).empty()) return 0;
  const std::size_t length = Contents(scratch).size();
  // The scratch file is removed before the test takes its first snapshot, so it is not mistaken
  // for something the call produced.
  fs::remove(scratch);
  return length;
}

// A movie whose stream ends in single tail bytes (its length is not a
// multiple of 4): one frame, with the I quantizer scale chosen for it.
std::function<Arguments(const std::string&)> TailMovie(const std::string& scratchDir,
                                                       std::size_t* length) {
  for (int q = 1; q <= 31; ++q) {
    auto args = [q](const std::string& name) {
      return Call4(Indexed(1, 48, 32), Empty(), Text(name), Row({1, 0, 1, 0, 10, static_cast<double>(q)}));
    };
    const std::size_t n = StreamLength(args, scratchDir + "/probe.mpg");
    if (n % 4 != 0) {
      *length = n;
      // The function holds its own copy of q, so calling it later with the real output name
      // encodes the same movie at the same scale and gives a stream of the measured length.
      return args;
    }
  }
  *length = 0;
  return nullptr;
}

// For a stream of 1234 bytes, where 1234 % 4 = 2, the limits are 1233 for kLastTailByte, 1232 for
// kEveryTailByte and 1234 for kExactLength. The first two must fail with the write error; the last
// must encode.
enum class Limit { kLastTailByte, kEveryTailByte, kExactLength };

// A stream whose file may not grow past a limit near its length. The rows
// that fail do so only in the bytes that the flush writes one by one.
Arguments TailLimited(P p, Limit limit) {
  std::size_t length = 0;
  auto args = TailMovie(p.Sub("probe"), &length);
  // Cleans up after the trial encodes before the snapshot of the workspace is taken.
  fs::remove_all(p.dir + "/probe");
  if (!args) {
    p.skip = "no quantizer scale gives a stream that ends in single bytes";
    return {};
  }
  const std::size_t shortBy =
      limit == Limit::kLastTailByte ? 1 : limit == Limit::kEveryTailByte ? length % 4 : 0;
  p.PutEarlier(p.out);
  // Set last: the trial encodes above write whole streams and would themselves fail under the
  // limit. It stays in force until the test runs the undo steps after the call.
  LimitFileSize(p, length - shortBy);
  return args(p.out);
}

// A movie of five frames (I, P and B pictures) interrupted at a check:
// the first, the one in the middle of the encode, or the last; past the
// last, the call encodes. The host answers the interrupt check from then
// on until the row ends.
enum class Stop { kFirst, kMiddle, kLast, kPastLast };

Arguments Interrupted(P p, Stop stop) {
  // On one thread (the ninth option), where the checks come in a fixed
  // order.
  auto args = [](const std::string& name) {
    // Five frames with this pattern of options, encoded twice with identical settings. The second
    // encode must ask for interrupts as often as the first, or the chosen check would not be the
    // one the row names.
    return Call4(Indexed(5, 48, 32), Empty(), Text(name), Row({1, 2, 2, 0, 10, 8, 10, 25, 1}));
  };
  // How often a whole encode asks.
  reelcast_host::InterruptAfterChecks(0);
  if (StreamLength(args, p.dir + "/probe.mpg") == 0) p.skip = "the movie does not encode";
  // Read straight after the trial encode, which had to run to its end for the number to be that of
  // a whole encode.
  const std::size_t checks = reelcast_host::InterruptChecks();
  // With 20 checks in a whole encode, the four stops are 1, 10, 20 and 21. The last is never
  // reached, so that call has to finish its stream.
  const std::size_t at = stop == Stop::kFirst    ? 1
                         : stop == Stop::kMiddle ? checks / 2
                         : stop == Stop::kLast   ? checks
                                                 : checks + 1;
  p.PutEarlier(p.out);
  // Armed after the trial encode and the earlier file are done, so that the next encode it can
  // stop is the one under test.
  reelcast_host::InterruptAfterChecks(at);
  // The setting belongs to the host, not to the row. Left on, it could interrupt the rows that
  // follow.
  p.undo.push_back([] { reelcast_host::InterruptAfterChecks(0); });
  return args(p.out);
}

// The file name a call is given (its third argument), when it is text.
std::string FileNameOf(const Arguments& args) {
  if (args.size() < 3 || !mxIsChar(args[2].get())) return "";
  char name[4096] = {};
  mxGetString(args[2].get(), name, sizeof name);
  return name;
}

// A call that writes to a named pipe nobody reads, with an interrupt from
// the host at its third check. Should the call wait where no check is asked
// (in the kernel's open), a reader comes after 10 s and the call encodes:
// the row fails instead of hanging.
Arguments PipeWithoutReader(P p) {
  const std::string pipe = p.dir + "/pipe.mpg";
  if (mkfifo(pipe.c_str(), 0666) != 0) {
    p.skip = "cannot make a named pipe";
    return {};
  }
  struct Watch {
    std::atomic<bool> done{false};
    std::thread reader;
  };
  auto watch = std::make_shared<Watch>();
  watch->reader = std::thread([watch, pipe] {
    for (int k = 0; k < 1000 && !watch->done.load(); ++k) usleep(10000);
    if (watch->done.load()) return;
    const int fd = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    char buffer[4096];
    while (!watch->done.load()) {
      if (fd < 0 || read(fd, buffer, sizeof buffer) <= 0) usleep(1000);
    }
    if (fd >= 0) close(fd);
  });
  reelcast_host::InterruptAfterChecks(3);
  p.undo.push_back([watch] {
    reelcast_host::InterruptAfterChecks(0);
    watch->done.store(true);
    watch->reader.join();
  });
  return Call3(Indexed(), Empty(), Text(pipe));
}

// A call that writes to an unnamed pipe by its name under /proc/self/fd
// (as /dev/stdout names one), which only the system can follow: written as
// named, read here to the end.
Arguments PipeThroughProc(P p) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    p.skip = "no pipe";
    return {};
  }
  auto reader = std::make_shared<std::thread>([in = ends[0]] {
    char buffer[4096];
    while (read(in, buffer, sizeof buffer) > 0) {
    }
  });
  p.undo.push_back([reader, ends] {
    close(ends[1]);
    reader->join();
    close(ends[0]);
  });
  return Call3(Indexed(), Empty(), Text("/proc/self/fd/" + std::to_string(ends[1])));
}

const Case kCases[] = {
    // The argument count and the result.
    {"a result asked for", 1, [](P p) { return Call3(Indexed(), Empty(), Text(p.out)); },
     kReturnsNothing},
    {"a result asked for, with five bad arguments", 1,
     [](P) {
       // Five cells are wrong in number and in class at once. The expected refusal is still the
       // one about the result, so that check has to come before any look at the arguments.
       Arguments a;
       for (int i = 0; i < 5; ++i) a.push_back(Own(Cell()));
       return a;
     },
     kReturnsNothing},
    {"five arguments", 0,
     [](P p) {
       Arguments a = Call4(Indexed(), Empty(), Text(p.out), Row({1}));
       a.push_back(Row({1}));
       return a;
     },
     kTooMany},
    {"two arguments", 0,
     [](P) {
       Arguments a;
       a.push_back(Indexed());
       a.push_back(Empty());
       return a;
     },
     kTooFew},
    {"no arguments", 0, [](P) { return Arguments(); }, kTooFew},

    // The file name argument of every other class.
    {"file name a cell", 0,
     [](P p) { return Call3(Indexed(), Empty(), Own(Cell(mxCreateString(p.out.c_str())))); },
     kNameNotString},
    {"file name logical", 0,
     [](P) { return Call3(Indexed(), Empty(), Own(mxCreateLogicalMatrix(1, 4))); },
     kNameNotString},
    {"file name int16", 0,
     [](P) { return Call3(Indexed(), Empty(), Own(Numeric(mxINT16_CLASS, {1, 4}))); },
     kNameNotString},
    {"file name complex", 0,
     [](P) { return Call3(Indexed(), Empty(), Own(Numeric(mxDOUBLE_CLASS, {1, 4}, mxCOMPLEX))); },
     kNameNotString},
    {"file name sparse", 0,
     [](P) { return Call3(Indexed(), Empty(), Own(Sparse(mxCreateDoubleMatrix(1, 4, mxREAL)))); },
     kNameNotString},
    {"file name a structure", 0,
     [](P p) { return Call3(Indexed(), Empty(), Own(OneField("name", mxCreateString(p.out.c_str())))); },
     kNameNotString},
    {"file name empty double", 0, [](P) { return Call3(Indexed(), Empty(), Empty()); },
     kNameNotString},
    {"file name a double row", 0, [](P) { return Call3(Indexed(), Empty(), Row({1, 2})); },
     kNameNotString},
    {"file name empty", 0, [](P) { return Call3(Indexed(), Empty(), Text("")); }, kNameEmpty},
    {"file name an empty character matrix of 2 rows", 0,
     [](P) {
       // A matrix of 2 x 0 has two rows but no characters. It has to be reported as empty and not
       // as having the wrong shape.
       const mwSize dims[] = {2, 0};
       return Call3(Indexed(), Empty(), Own(mxCreateCharArray(2, dims)));
     },
     kNameEmpty},
    {"file name a character matrix of 2 rows", 0,
     [](P p) {
       // Two copies of the name, one a row: read column by column it would
       // interleave them.
       const mwSize dims[] = {2, p.out.size()};
       ArrayPtr name(mxCreateCharArray(2, dims));
       auto* chars = static_cast<char*>(mxGetData(name.get()));
       // Column i holds the same character in both rows, so "/tmp" is stored as "//ttmmpp".
       for (std::size_t i = 0; i < p.out.size(); ++i) chars[2 * i] = chars[2 * i + 1] = p.out[i];
       return Call3(Indexed(), Empty(), std::move(name));
     },
     kNameNotRow},
    {"file name a column", 0,
     [](P p) {
       // The characters lie in memory exactly as in a row, so nothing but the dimensions tells the
       // two apart.
       const mwSize dims[] = {p.out.size(), 1};
       ArrayPtr name(mxCreateCharArray(2, dims));
       std::memcpy(mxGetData(name.get()), p.out.data(), p.out.size());
       return Call3(Indexed(), Empty(), std::move(name));
     },
     kNameNotRow},
    {"file name of three dimensions", 0,
     [](P) {
       // The first dimension is 1, so a check that looked just at the number of rows would let
       // this name through.
       const mwSize dims[] = {1, 4, 2};
       return Call3(Indexed(), Empty(), Own(mxCreateCharArray(3, dims)));
     },
     kNameNotRow},

    // File names at the length limit, with and without a dot.
    {"name of 1023 characters with a dot", 0,
     [](P p) { return Call3(Indexed(), Empty(), Text(PathOfLength(p, 1023, true))); }, nullptr,
     kOwnName},
    {"name of 1024 characters with a dot", 0,
     [](P p) { return Call3(Indexed(), Empty(), Text(PathOfLength(p, 1024, true))); }, kNameTooLong,
     kOwnName},
    {"name of 1019 characters without a dot gets .mpg", 0,
     [](P p) { return Call3(Indexed(), Empty(), Text(PathOfLength(p, 1019, false))); }, nullptr,
     kOwnName},
    {"name of 1020 characters without a dot", 0,
     [](P p) { return Call3(Indexed(), Empty(), Text(PathOfLength(p, 1020, false))); },
     kNameTooLong, kOwnName},
    {"name of 1023 characters without a dot", 0,
     [](P p) { return Call3(Indexed(), Empty(), Text(PathOfLength(p, 1023, false))); },
     kNameTooLong, kOwnName},
    {"name of 1024 characters without a dot", 0,
     [](P p) { return Call3(Indexed(), Empty(), Text(PathOfLength(p, 1024, false))); },
     kNameTooLong, kOwnName},
    {"name with a NUL character", 0,
     [](P p) { return Call3(Indexed(), Empty(), Text(p.out + std::string("\0x", 2))); },
     kNameHasNul},

    // Places that cannot be written.
    {"a directory as the file name", 0,
     [](P p) { return Call3(Indexed(), Empty(), Text(p.Sub("sub.d"))); },
     Because(kCouldNotOpen, EISDIR), kOwnName},
    {"a directory without a dot gets .mpg and is written", 0,
     [](P p) {
       // The name has no dot, so the output becomes "plain.mpg" beside the directory. The
       // directory itself stays, and the stream is the single new entry.
       p.Sub("plain");
       return Call3(Indexed(), Empty(), Text(p.dir + "/plain"));
     },
     nullptr, kOwnName},
    {"a directory named like the output", 0,
     [](P p) { return Call3(Indexed(), Empty(), Text(p.Sub("clip.mpg"))); },
     Because(kCouldNotOpen, EISDIR), kOwnName},
    {"a directory that does not exist", 0,
     [](P p) { return Call3(Indexed(), Empty(), Text(p.dir + "/missing/out.mpg")); },
     Because(kCouldNotOpen, ENOENT), kOwnName},
    {"a file as a directory", 0,
     [](P p) {
       Write(p.dir + "/plain.file", "x");
       return Call3(Indexed(), Empty(), Text(p.dir + "/plain.file/out.mpg"));
     },
     Because(kCouldNotOpen, ENOTDIR), kOwnName},
    {"a symbolic link that names itself", 0,
     [](P p) {
       // The target is relative to the link's own directory, so the link leads back to itself and
       // opening it cannot resolve to a file.
       fs::create_symlink("loop.mpg", p.dir + "/loop.mpg");
       return Call3(Indexed(), Empty(), Text(p.dir + "/loop.mpg"));
     },
     Because(kCouldNotOpen, ELOOP), kOwnName},
    {"a directory that cannot be written", 0,
     [](P p) {
       const std::string locked = p.Sub("locked");
       // The earlier file and its mode have to be in place before the directory loses its write
       // permission. It is made read-only too, so that neither a new file beside it nor writing
       // into it is possible.
       p.PutEarlier(locked + "/out.mpg");
       if (p.earlier) chmod((locked + "/out.mpg").c_str(), 0444);
       chmod(locked.c_str(), 0555);
       return Call3(Indexed(), Empty(), Text(locked + "/out.mpg"));
     },
     Because(kCouldNotOpen, EACCES), kOwnName | kNobody},
    {"a file that cannot be written, in a directory that can", 0,
     [](P p) {
       // The ordinary user may create and rename files here, so the old file could be replaced
       // through its directory. The row demands a refusal all the same: a read-only file has to be
       // respected.
       chmod(p.dir.c_str(), 0777);
       Write(p.out, kEarlier);
       chmod(p.out.c_str(), 0444);
       return Call3(Indexed(), Empty(), Text(p.out));
     },
     Because(kCouldNotOpen, EACCES), kOwnName | kNobody},
    {"a writable file in a directory that cannot be written: refused, not written in place", 0,
     [](P p) {
       const std::string locked = p.Sub("locked");
       // Written in every run, since overwriting an existing file is the point of the row. The
       // directory allows no new file, so the stream must go into the existing one; its bytes then
       // differ from kEarlier and the test counts it as the one changed entry.
       Write(locked + "/out.mpg", kEarlier);
       chmod((locked + "/out.mpg").c_str(), 0666);
       chmod(locked.c_str(), 0555);
       return Call3(Indexed(), Empty(), Text(locked + "/out.mpg"));
     },
     Because(kCouldNotOpen, EACCES, Beside::kYes), kOwnName | kNobody},
    {"a file of another user in a sticky directory cannot be replaced", 0,
     [](P p) {
       // In a sticky directory a file can be renamed over or removed only by its owner, the
       // directory's owner or root. Root creates both here and the call runs as an ordinary user,
       // so writing a new file works and putting it in place does not. The snapshot then shows
       // whether the finished temporary file was cleared away.
       chmod(p.dir.c_str(), 01777);
       Write(p.out, kEarlier);
       chmod(p.out.c_str(), 0666);
       return Call3(Indexed(), Empty(), Text(p.out));
     },
     Because(kCouldNotReplace, EPERM), kOwnName | kNobody},

    // Write faults.
    {"a full device", 0, [](P) { return Call3(Indexed(), Empty(), Text("/dev/./full")); },
     kWriteError, kOwnName | kNoStream},
    {"a full device through a link with a dot", 0,
     [](P p) {
       // Outside the workspace, which is watched: the link is no output.
       fs::create_symlink("/dev/full", p.dir + "/full.dev");
       return Call3(Indexed(), Empty(), Text(p.dir + "/full.dev"));
     },
     kWriteError, kOwnName},
    {"a full device through a link without a dot: no .mpg for a device", 0,
     [](P p) {
       fs::create_symlink("/dev/full", p.dir + "/fulldev");
       return Call3(Indexed(), Empty(), Text(p.dir + "/fulldev"));
     },
     kWriteError, kOwnName},
    {"the null device as named", 0, [](P) { return Call3(Indexed(), Empty(), Text("/dev/null")); },
     nullptr, kOwnName | kNoStream},
    {"the null device through a link without a dot", 0,
     [](P p) {
       fs::create_symlink("/dev/null", p.dir + "/nulldev");
       return Call3(Indexed(), Empty(), Text(p.dir + "/nulldev"));
     },
     nullptr, kOwnName | kNoStream},
    {"the null device", 0, [](P) { return Call3(Indexed(), Empty(), Text("/dev/./null")); },
     nullptr, kOwnName | kNoStream},
    {"a full file system, at a 64 KiB dump", 0,
     [](P p) {
       const std::string small = p.dir + "/small";
       // Half of what the first 64 KiB dump writes.
       if (!MountSmallFileSystem(p, small, 32 * 1024)) return Arguments();
       p.PutEarlier(small + "/out.mpg");
       // Noise at the finest quantizer: about 95 KB of stream.
       return Call4(Truecolour(1, 320, 240), Empty(), Text(small + "/out.mpg"),
                    Row({1, 0, 1, 0, 10, 1}));
     },
     kWriteError, kOwnName},
    {"a full file system, at the flush", 0,
     [](P p) {
       const std::string small = p.dir + "/small";
       if (!MountSmallFileSystem(p, small, 64 * 1024)) return Arguments();
       p.PutEarlier(small + "/out.mpg");
       Fill(small, 4096);
       return Call4(Truecolour(1, 64, 64), Empty(), Text(small + "/out.mpg"),
                    Row({1, 0, 1, 0, 10, 1}));
     },
     kWriteError, kOwnName},
    {"a file system with no room for a new file at all", 0,
     [](P p) {
       const std::string small = p.dir + "/small";
       if (!MountSmallFileSystem(p, small, 64 * 1024)) return Arguments();
       p.PutEarlier(small + "/out.mpg");
       Fill(small, 0);
       return Call3(Indexed(), Empty(), Text(small + "/out.mpg"));
     },
     kWriteError, kOwnName},
    {"a file system without a free inode: refused at the open", 0,
     [](P p) {
       const std::string small = p.dir + "/small";
       // The root directory and one file: the earlier file, or another.
       if (!MountSmallFileSystem(p, small, 1 << 20, ",nr_inodes=2")) return Arguments();
       Write(small + (p.earlier ? "/out.mpg" : "/other"), kEarlier);
       return Call3(Indexed(), Empty(), Text(small + "/out.mpg"));
     },
     Because(kCouldNotOpen, ENOSPC, Beside::kIfEarlier), kOwnName},
    {"a read-only file system", 0,
     [](P p) {
       const std::string small = p.dir + "/small";
       if (!MountSmallFileSystem(p, small, 1 << 20)) return Arguments();
       p.PutEarlier(small + "/out.mpg");
       if (mount("tmpfs", small.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
         p.skip = std::string("cannot make the tmpfs read-only (") + std::strerror(errno) + ")";
       }
       return Call3(Indexed(), Empty(), Text(small + "/out.mpg"));
     },
     Because(kCouldNotOpen, EROFS), kOwnName},
    {"a named pipe without a reader: the wait for one stops at an interrupt", 0,
     [](P p) { return PipeWithoutReader(p); }, kInterrupted, kOwnName},
    {"a pipe through the system's link /proc/self/fd/N", 0,
     [](P p) { return PipeThroughProc(p); }, nullptr, kOwnName | kNoStream},
    {"a file size limit one byte short of the stream: the last tail byte", 0,
     [](P p) { return TailLimited(p, Limit::kLastTailByte); }, kWriteError},
    {"a file size limit that leaves out every tail byte", 0,
     [](P p) { return TailLimited(p, Limit::kEveryTailByte); }, kWriteError},
    {"a file size limit of exactly the stream", 0, [](P p) { return TailLimited(p, Limit::kExactLength); },
     nullptr},
    {"a file size limit in the first 64 KiB dump", 0,
     [](P p) {
       p.PutEarlier(p.out);
       LimitFileSize(p, 1000);
       return Call4(Truecolour(1, 320, 240), Empty(), Text(p.out), Row({1, 0, 1, 0, 10, 1}));
     },
     kWriteError},

    // Interrupts from the host.
    {"interrupted at the first check", 0, [](P p) { return Interrupted(p, Stop::kFirst); },
     kInterrupted},
    {"interrupted half way", 0, [](P p) { return Interrupted(p, Stop::kMiddle); }, kInterrupted},
    {"interrupted at the last check", 0, [](P p) { return Interrupted(p, Stop::kLast); },
     kInterrupted},
    {"an interrupt after the last check comes too late", 0,
     [](P p) { return Interrupted(p, Stop::kPastLast); }, nullptr},

    // The movie argument of every other class.
    {"movie a cell", 0, [](P p) { return Call3(Own(Cell(mxCreateDoubleMatrix(1, 1, mxREAL))), Empty(), Text(p.out)); },
     kNotAMovie},
    {"movie logical", 0,
     [](P p) { return Call3(Own(mxCreateLogicalMatrix(16, 16)), Empty(), Text(p.out)); },
     kNotAMovie},
    {"movie int16", 0,
     [](P p) { return Call3(Own(Numeric(mxINT16_CLASS, {16, 16})), Empty(), Text(p.out)); },
     kNotAMovie},
    {"movie uint8 truecolour image", 0,
     [](P p) { return Call3(Own(TruecolourCdata(16, 16)), Empty(), Text(p.out)); }, nullptr},
    {"movie double image stack", 0,
     [](P p) { return Call3(Own(Numeric(mxDOUBLE_CLASS, {16, 16, 3, 2})), Empty(), Text(p.out)); },
     nullptr},
    {"movie indexed image stack", 0,
     [](P p) { return Call3(Own(Numeric(mxSINGLE_CLASS, {16, 16, 1, 2})), Own(Greys(4)), Text(p.out)); },
     nullptr},
    {"movie indexed image stack without a colormap", 0,
     [](P p) { return Call3(Own(Numeric(mxUINT8_CLASS, {16, 16, 1, 2})), Empty(), Text(p.out)); },
     kImageNeedsColormap},
    {"movie image of two planes", 0,
     [](P p) { return Call3(Own(Numeric(mxUINT8_CLASS, {16, 16, 2})), Empty(), Text(p.out)); },
     kNotAMovie},
    {"movie image stack of five dimensions", 0,
     [](P p) { return Call3(Own(Numeric(mxUINT8_CLASS, {16, 16, 3, 2, 2})), Empty(), Text(p.out)); },
     kNotAMovie},
    {"movie complex image stack", 0,
     [](P p) { return Call3(Own(Numeric(mxDOUBLE_CLASS, {16, 16, 3, 2}, mxCOMPLEX)), Empty(), Text(p.out)); },
     kNotAMovie},
    {"movie image stack of no frames", 0,
     [](P p) { return Call3(Own(Numeric(mxUINT8_CLASS, {16, 16, 3, 0})), Empty(), Text(p.out)); },
     kNoFrames},
    {"movie text", 0, [](P p) { return Call3(Text("movie"), Empty(), Text(p.out)); }, kNotAMovie},
    {"movie complex double", 0,
     [](P p) {
       // A double array that is not a three-plane stack is taken for a packed movie, so the
       // refusal is the one for packed movies, unlike the complex stack above, which is no movie
       // at all.
       return Call3(Own(Numeric(mxDOUBLE_CLASS, {400, 1}, mxCOMPLEX)), Empty(), Text(p.out));
     },
     kPackedNotReal},
    {"movie sparse double", 0,
     [](P p) { return Call3(Own(Sparse(mxCreateDoubleMatrix(400, 1, mxREAL))), Empty(), Text(p.out)); },
     kPackedNotReal},
    {"movie empty double", 0, [](P p) { return Call3(Empty(), Empty(), Text(p.out)); }, kNoFrames},
    {"packed movie of width 7", 0, [](P p) { return Call3(Column({7, 8}), Empty(), Text(p.out)); },
     kTooSmall},
    {"packed movie of height 7", 0, [](P p) { return Call3(Column({8, 7}), Empty(), Text(p.out)); },
     kTooSmall},
    {"packed movie of one element", 0, [](P p) { return Call3(Row({20}), Empty(), Text(p.out)); },
     kTooSmall},
    {"packed movie of 8 x 8: past the first check, too small to crop", 0,
     [](P p) { return Call3(Column({8, 8}), Empty(), Text(p.out)); }, kTooSmall},
    {"movie an indexed uint8 image without a colormap", 0,
     [](P p) { return Call3(Own(Numeric(mxUINT8_CLASS, {16, 16})), Empty(), Text(p.out)); },
     kImageNeedsColormap},
    {"movie structure without cdata", 0,
     [](P p) { return Call3(Own(OneField("image", IndexedCdata(16, 16))), Empty(), Text(p.out)); },
     kNotAMovie},
    {"movie empty structure with cdata", 0,
     [](P p) { return Call3(Indexed(0), Empty(), Text(p.out)); }, kNoFrames},
    {"movie empty structure without fields", 0,
     [](P p) { return Call3(Own(mxCreateStructMatrix(0, 0, 0, nullptr)), Empty(), Text(p.out)); },
     kNoFrames},
    {"movie structure of no fields", 0,
     [](P p) { return Call3(Own(mxCreateStructMatrix(1, 1, 0, nullptr)), Empty(), Text(p.out)); },
     kNotAMovie},
    {"movie structure array of 2 x 2 frames", 0,
     [](P p) {
       const char* names[] = {"cdata", "colormap"};
       ArrayPtr movie(mxCreateStructMatrix(2, 2, 2, names));
       for (std::size_t e = 0; e < 4; ++e) {
         mxSetField(movie.get(), e, "cdata", IndexedCdata(32, 32, static_cast<unsigned>(e)));
         mxSetField(movie.get(), e, "colormap", Greys(256));
       }
       return Call3(std::move(movie), Empty(), Text(p.out));
     },
     nullptr},

    // Frames of the wrong class or shape.
    {"cdata empty", 0, [](P p) { return Call3(Frame(Numeric(mxUINT8_CLASS, {0, 0})), Empty(), Text(p.out)); },
     kNoCdata},
    {"cdata missing in a later frame", 0,
     [](P p) {
       ArrayPtr movie = Indexed(3);
       mxSetField(movie.get(), 2, "cdata", nullptr);
       return Call3(std::move(movie), Empty(), Text(p.out));
     },
     kNoCdata},
    {"cdata int16", 0, [](P p) { return Call3(Frame(Numeric(mxINT16_CLASS, {16, 16})), Empty(), Text(p.out)); },
     kCdataClass},
    {"cdata logical", 0, [](P p) { return Call3(Frame(mxCreateLogicalMatrix(16, 16)), Empty(), Text(p.out)); },
     kCdataClass},
    {"cdata complex", 0,
     [](P p) { return Call3(Frame(Numeric(mxUINT8_CLASS, {16, 16}, mxCOMPLEX)), Empty(), Text(p.out)); },
     kCdataClass},
    {"cdata sparse", 0,
     [](P p) { return Call3(Frame(Sparse(mxCreateDoubleMatrix(16, 16, mxREAL))), Empty(), Text(p.out)); },
     kCdataClass},
    {"cdata text", 0,
     [](P p) {
       const mwSize dims[] = {16, 16};
       return Call3(Frame(mxCreateCharArray(2, dims)), Empty(), Text(p.out));
     },
     kCdataClass},
    {"cdata a cell array", 0, [](P p) { return Call3(Frame(mxCreateCellMatrix(16, 16)), Empty(), Text(p.out)); },
     kCdataClass},
    {"cdata of four dimensions", 0,
     [](P p) { return Call3(Frame(Numeric(mxUINT8_CLASS, {16, 16, 3, 2})), Empty(), Text(p.out)); },
     kCdataDimensions},
    {"cdata of four planes", 0,
     [](P p) { return Call3(Frame(Numeric(mxUINT8_CLASS, {16, 16, 4})), Empty(), Text(p.out)); },
     kCdataPlanes},
    {"cdata of two planes", 0,
     [](P p) { return Call3(Frame(Numeric(mxUINT8_CLASS, {16, 16, 2})), Empty(), Text(p.out)); },
     kCdataPlanes},
    {"cdata of a later frame of another class", 0,
     [](P p) {
       ArrayPtr movie = Indexed(2, 16, 16);
       mxSetField(movie.get(), 1, "cdata", Numeric(mxINT16_CLASS, {16, 16}));
       return Call3(std::move(movie), Empty(), Text(p.out));
     },
     kCdataClass},
    {"cdata double, truecolour in 0..1", 0,
     [](P p) { return Call3(Frame(DoubleCdata(48, 32, 3)), Empty(), Text(p.out)); }, nullptr},
    {"cdata double, 1-based indices", 0,
     [](P p) { return Call3(Frame(DoubleCdata(48, 32, 1)), Empty(), Text(p.out)); }, nullptr},
    {"cdata double with NaN, Inf and negative samples", 0,
     [](P p) {
       mxArray* cdata = DoubleCdata(32, 32, 3);
       const double odd[] = {kNaN, kInf, -kInf, -1.0, 2.0};
       for (std::size_t i = 0; i < 32 * 32 * 3; i += 7) mxGetPr(cdata)[i] = odd[i % 5];
       return Call3(Frame(cdata), Empty(), Text(p.out));
     },
     nullptr},
    {"cdata single", 0,
     [](P p) {
       mxArray* cdata = Numeric(mxSINGLE_CLASS, {32, 32, 3});
       auto* v = static_cast<float*>(mxGetData(cdata));
       for (std::size_t i = 0; i < 32 * 32 * 3; ++i) v[i] = static_cast<float>(Pattern(i, 5) / 255);
       return Call3(Frame(cdata), Empty(), Text(p.out));
     },
     nullptr},
    {"indexed samples past the colormap's rows", 0,
     [](P p) { return Call3(Frame(IndexedCdata(32, 32), Greys(2)), Empty(), Text(p.out)); },
     nullptr},
    {"double indices past the colormap's rows", 0,
     [](P p) {
       mxArray* cdata = DoubleCdata(32, 32, 1);
       for (std::size_t i = 0; i < 32 * 32; i += 3) mxGetPr(cdata)[i] = 1e6;
       return Call3(Frame(cdata, Greys(3)), Empty(), Text(p.out));
     },
     nullptr},
    {"colormap values outside 0..1", 0,
     [](P p) {
       mxArray* map = Greys(256);
       for (std::size_t i = 0; i < 256 * 3; i += 5) mxGetPr(map)[i] = (i % 2 ? -3.0 : 7.0);
       mxGetPr(map)[1] = kNaN;
       return Call3(Frame(IndexedCdata(32, 32), map), Empty(), Text(p.out));
     },
     nullptr},
    {"colormap of 300 rows", 0,
     [](P p) { return Call3(Frame(IndexedCdata(32, 32), Greys(300)), Empty(), Text(p.out)); },
     nullptr},
    {"colormap of uint8", 0,
     [](P p) {
       return Call3(Frame(IndexedCdata(32, 32), Numeric(mxUINT8_CLASS, {4, 3})), Empty(),
                    Text(p.out));
     },
     nullptr},
    // A two-dimensional cdata without a colormap is grey levels.
    {"colormap field absent: grey levels", 0,
     [](P p) { return Call3(Own(OneField("cdata", IndexedCdata(16, 16))), Empty(), Text(p.out)); },
     nullptr},
    {"colormap empty: grey levels", 0,
     [](P p) {
       return Call3(Frame(IndexedCdata(16, 16), mxCreateDoubleMatrix(0, 3, mxREAL)), Empty(),
                    Text(p.out));
     },
     nullptr},
    {"colormap of two columns", 0,
     [](P p) {
       return Call3(Frame(IndexedCdata(16, 16), mxCreateDoubleMatrix(4, 2, mxREAL)), Empty(),
                    Text(p.out));
     },
     kColormapColumns},
    {"colormap missing: grey levels", 0,
     [](P p) {
       return Call3(MovieOf(1, [](std::size_t) { return IndexedCdata(16, 16); }, nullptr), Empty(),
                    Text(p.out));
     },
     nullptr},
    {"colormap a cell", 0,
     [](P p) { return Call3(Frame(IndexedCdata(16, 16), Cell(Greys(4))), Empty(), Text(p.out)); },
     kColormapClass},
    {"colormap complex", 0,
     [](P p) {
       return Call3(Frame(IndexedCdata(16, 16), Numeric(mxDOUBLE_CLASS, {4, 3}, mxCOMPLEX)), Empty(),
                    Text(p.out));
     },
     kColormapClass},
    {"colormap text", 0,
     [](P p) { return Call3(Frame(IndexedCdata(16, 16), mxCreateString("gray")), Empty(), Text(p.out)); },
     kColormapClass},
    {"colormap of four columns", 0,
     [](P p) {
       return Call3(Frame(IndexedCdata(16, 16), mxCreateDoubleMatrix(4, 4, mxREAL)), Empty(),
                    Text(p.out));
     },
     kColormapColumns},
    {"truecolour frame ignores a bad colormap", 0,
     [](P p) { return Call3(Frame(TruecolourCdata(32, 32), mxCreateString("gray")), Empty(), Text(p.out)); },
     nullptr},

    // Frame sizes.
    {"second frame wider", 0,
     [](P p) {
       ArrayPtr movie = Indexed(2);
       mxSetField(movie.get(), 1, "cdata", IndexedCdata(48, 32));
       return Call3(std::move(movie), Empty(), Text(p.out));
     },
     SameSize(2, 48, 32, 32, 32)},
    {"the first frame that differs is named", 0,
     [](P p) {
       ArrayPtr movie = Indexed(4);
       // Two later frames differ from the first. Index 2 is reported as frame 3, because the
       // message counts from 1, and the frame after it is not mentioned.
       mxSetField(movie.get(), 2, "cdata", IndexedCdata(32, 16));
       mxSetField(movie.get(), 3, "cdata", IndexedCdata(16, 32));
       return Call3(std::move(movie), Empty(), Text(p.out));
     },
     SameSize(3, 32, 16, 32, 32)},
    {"last frame taller", 0,
     [](P p) {
       ArrayPtr movie = Indexed(3);
       mxSetField(movie.get(), 2, "cdata", IndexedCdata(32, 48));
       return Call3(std::move(movie), Empty(), Text(p.out));
     },
     SameSize(3, 32, 48, 32, 32)},
    {"indexed and truecolour frames of one size", 0,
     [](P p) {
       ArrayPtr movie = Indexed(2);
       mxSetField(movie.get(), 1, "cdata", TruecolourCdata(32, 32));
       return Call3(std::move(movie), Empty(), Text(p.out));
     },
     nullptr},
    {"frames 15 pixels wide", 0, [](P p) { return Call3(Indexed(1, 15, 32), Empty(), Text(p.out)); },
     kTooSmall},
    {"frames 15 pixels high", 0, [](P p) { return Call3(Indexed(1, 32, 15), Empty(), Text(p.out)); },
     kTooSmall},
    {"frames 4096 pixels wide", 0,
     [](P p) { return Call3(Indexed(1, 4096, 16), Empty(), Text(p.out)); }, kTooLarge},
    {"frames 4096 pixels high", 0,
     [](P p) { return Call3(Indexed(1, 16, 4096), Empty(), Text(p.out)); }, kTooLarge},
    {"frames 16 x 16, the smallest", 0,
     [](P p) { return Call3(Indexed(1, 16, 16), Empty(), Text(p.out)); }, nullptr},
    {"frames 100 x 75, cropped", 0,
     [](P p) { return Call3(Indexed(2, 100, 75), Empty(), Text(p.out)); }, nullptr},

    // The colormap argument of every class: read, never used by structure movies.
    {"colormap argument a cell", 0,
     [](P p) { return Call3(Indexed(), Own(Cell(Greys(4))), Text(p.out)); }, kColormapArgument},
    {"colormap argument logical", 0,
     [](P p) { return Call3(Indexed(), Own(mxCreateLogicalMatrix(4, 3)), Text(p.out)); }, nullptr},
    {"colormap argument int16", 0,
     [](P p) { return Call3(Indexed(), Own(Numeric(mxINT16_CLASS, {4, 3})), Text(p.out)); },
     nullptr},
    {"colormap argument complex", 0,
     [](P p) {
       return Call3(Indexed(), Own(Numeric(mxDOUBLE_CLASS, {4, 3}, mxCOMPLEX)), Text(p.out));
     },
     kColormapArgument},
    {"colormap argument sparse", 0,
     [](P p) { return Call3(Indexed(), Own(Sparse(mxCreateDoubleMatrix(4, 3, mxREAL))), Text(p.out)); },
     kColormapArgument},
    {"colormap argument text", 0, [](P p) { return Call3(Indexed(), Text("gray"), Text(p.out)); },
     kColormapArgument},
    {"colormap argument a structure", 0,
     [](P p) { return Call3(Indexed(), Own(OneField("map", Greys(4))), Text(p.out)); },
     kColormapArgument},

    // The options argument of every class and shape.
    {"options a cell", 0,
     [](P p) { return Call4(Indexed(), Empty(), Text(p.out), Own(Cell(mxCreateDoubleMatrix(1, 1, mxREAL)))); },
     kOptionsArgument},
    {"options logical", 0,
     [](P p) { return Call4(Indexed(), Empty(), Text(p.out), Own(mxCreateLogicalMatrix(1, 3))); },
     nullptr},
    {"options int16", 0,
     [](P p) {
       mxArray* o = Numeric(mxINT16_CLASS, {1, 8});
       const std::int16_t v[] = {2, 1, 0, 1, 3, 4, 5, 6};
       std::memcpy(mxGetData(o), v, sizeof v);
       return Call4(Indexed(), Empty(), Text(p.out), Own(o));
     },
     nullptr},
    {"options complex", 0,
     [](P p) {
       return Call4(Indexed(), Empty(), Text(p.out), Own(Numeric(mxDOUBLE_CLASS, {1, 2}, mxCOMPLEX)));
     },
     kOptionsArgument},
    {"options sparse", 0,
     [](P p) { return Call4(Indexed(), Empty(), Text(p.out), Own(Sparse(mxCreateDoubleMatrix(1, 2, mxREAL)))); },
     kOptionsArgument},
    {"options text", 0, [](P p) { return Call4(Indexed(), Empty(), Text(p.out), Text("fast")); },
     kOptionsArgument},
    {"options a structure", 0,
     [](P p) { return Call4(Indexed(), Empty(), Text(p.out), Own(OneField("q", mxCreateDoubleMatrix(1, 1, mxREAL)))); },
     kOptionsArgument},
    {"options empty", 0, [](P p) { return Call4(Indexed(), Empty(), Text(p.out), Empty()); },
     nullptr},
    {"options 2 x 2", 0,
     [](P p) { return Call4(Indexed(), Empty(), Text(p.out), Own(mxCreateDoubleMatrix(2, 2, mxREAL))); },
     kNotVector},
    {"options 2 x 2 of text: the shape is checked first", 0,
     [](P p) {
       const mwSize dims[] = {2, 2};
       return Call4(Indexed(), Empty(), Text(p.out), Own(mxCreateCharArray(2, dims)));
     },
     kNotVector},
    {"options a column of 8", 0,
     [](P p) { return Call4(Indexed(), Empty(), Text(p.out), Column({1, 1, 1, 1, 10, 8, 10, 25})); },
     nullptr},
    {"options of 1 x 1 x 8", 0,
     [](P p) { return Call4(Indexed(), Empty(), Text(p.out), Own(Numeric(mxDOUBLE_CLASS, {1, 1, 8}))); },
     nullptr},

    // Option values that do not fit, or are not whole.
    Opt("repeat NaN", {kNaN}, kRepeatNotFinite),
    Opt("repeat -Inf", {-kInf}, kRepeatNotFinite),
    Opt("repeat Inf", {kInf}, kRepeatNotFinite),
    Opt("repeat -5", {-5}),
    Opt("repeat 2.5", {2.5}),
    {"repeat Inf on two frames", 0,
     [](P p) { return Call4(Indexed(2), Empty(), Text(p.out), Row({kInf})); }, kRepeatNotFinite},
    {"repeat 2^30 on two frames overflows by one", 0,
     [](P p) { return Call4(Indexed(2), Empty(), Text(p.out), Row({1073741824.0})); },
     kTooManyPictures},
    {"repeat 1e12 on two frames", 0,
     [](P p) { return Call4(Indexed(2), Empty(), Text(p.out), Row({1e12})); }, kTooManyPictures},
    Opt("P search NaN", {1, kNaN}),
    Opt("P search 1e12", {1, 1e12}),
    Opt("P search -1", {1, -1}),
    Opt("P search 1.5", {1, 1.5}),
    Opt("B search Inf", {1, 1, kInf}),
    Opt("B search -Inf", {1, 1, -kInf}),
    Opt("B search 2.9", {1, 2, 2.9}),
    Opt("B search -0.5", {1, 2, -0.5}),
    Opt("reference NaN", {1, 2, 2, kNaN}),
    Opt("reference 1.5", {1, 2, 2, 1.5}),
    Opt("reference -1e12", {1, 2, 2, -1e12}),
    Opt("search range NaN", {1, 2, 2, 1, kNaN}),
    Opt("search range Inf", {1, 2, 2, 1, kInf}),
    Opt("search range -Inf", {1, 2, 2, 1, -kInf}),
    Opt("search range 1e12", {1, 2, 0, 0, 1e12}),
    Opt("search range -7", {1, 1, 1, 0, -7}),
    Opt("search range 2.5", {1, 1, 1, 1, 2.5}),
    Opt("quantizers NaN", {1, 0, 1, 0, 10, kNaN, kNaN, kNaN}),
    Opt("quantizers Inf", {1, 0, 1, 0, 10, kInf, kInf, kInf}),
    Opt("quantizers -Inf", {1, 0, 1, 0, 10, -kInf, -kInf, -kInf}),
    Opt("quantizers 1e12", {1, 0, 1, 0, 10, 1e12, 1e12, 1e12}),
    Opt("quantizers -3", {1, 0, 1, 0, 10, -3, -3, -3}),
    Opt("quantizers 1.5, 30.9, 0.99", {1, 0, 1, 0, 10, 1.5, 30.9, 0.99}),
    Opt("every option NaN", {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}, kRepeatNotFinite),
    Opt("every option after the repeat count NaN", {1, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}),
    Opt("every option after the repeat count -Inf", {1, -kInf, -kInf, -kInf, -kInf, -kInf, -kInf, -kInf}),
    {"every option 3.7 on three frames", 0,
     [](P p) { return Call4(Indexed(3), Empty(), Text(p.out), Row({3.7, 3.7, 3.7, 3.7, 3.7, 3.7, 3.7, 3.7})); },
     nullptr},
    {"a search range the vector codes cannot cover", 0,
     [](P p) { return Call4(Indexed(1, 1024, 1024), Empty(), Text(p.out), Row({1, 0, 1, 0, 512})); },
     kSearchRange},
};

// Gives the test a temporary directory of its own, under which every run gets a numbered
// workspace, and removes it all afterwards even if rows have left directories without write
// permission.
class Reliability : public testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the chosen name into it. The directory is created
    // accessible to its owner alone, hence the chmod below.
    char pattern[] = "/tmp/rcreliabXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    chmod(root_.c_str(), 0755);  // rows run by an ordinary user reach in
  }
  void TearDown() override {
    // Rows leave directories that may not be written; open them up first.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root_, ec); it != fs::end(it);
         it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) {
        // Entries of a directory can be removed only if that directory is writable. Links are left
        // out above because changing permissions through a link would change its target. Errors go
        // to ec; the check after remove_all reports whatever could not be cleared.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
      }
    }
    fs::remove_all(root_, ec);
    EXPECT_FALSE(fs::exists(root_)) << "cannot remove " << root_;
  }
  std::string root_;
};

TEST_F(Reliability, EveryCallEncodesOrFailsWithItsMessageAndLeavesNoTrace) {
  reelcast_host::ClearPrinted();
  int run = 0;
  std::set<std::string> skipped;
  for (const Case& c : kCases) {
    for (const bool earlier : {false, true}) {
      if (earlier && (c.flags & kOwnName) != 0 && c.message.encodes()) continue;
      SCOPED_TRACE(std::string(c.what) + (earlier ? ", over an earlier file" : ", to a new name"));
      Place place;
      place.dir = root_ + "/run" + std::to_string(run++);
      fs::create_directories(place.dir);
      place.out = place.dir + "/out.mpg";
      place.earlier = earlier;
      place.asNobody = (c.flags & kNobody) != 0;
      if ((c.flags & kOwnName) == 0) place.PutEarlier(place.out);
      if (place.asNobody) chmod(place.dir.c_str(), 0777);

      const Arguments args = c.args(place);
      if (place.skip.empty() && place.asNobody && geteuid() != 0 &&
          c.message.identifier == kCouldNotReplace.identifier) {
        place.skip = "needs a file of another user";
      }
      if (!place.skip.empty()) {
        for (auto it = place.undo.rbegin(); it != place.undo.rend(); ++it) (*it)();
        skipped.insert(std::string(c.what) + ": " + place.skip);
        continue;
      }
      const Snapshot before = Take(place.dir);
      int descriptorsLeft = 0;
      long arraysLeft = 0;
      const bool asNobody = place.asNobody && geteuid() == 0;
      const std::string message =
          asNobody || place.fileSizeLimit != RLIM_INFINITY
              ? CallInChild(c.nlhs, args, asNobody, place.fileSizeLimit, &descriptorsLeft,
                            &arraysLeft)
              : Call(c.nlhs, args, &descriptorsLeft, &arraysLeft);
      const Snapshot after = Take(place.dir);
      for (auto it = place.undo.rbegin(); it != place.undo.rend(); ++it) (*it)();

      EXPECT_EQ(message, c.message.Outcome(FileNameOf(args), earlier));
      EXPECT_EQ(descriptorsLeft, 0) << "descriptors left open";
      EXPECT_EQ(arraysLeft, 0) << "host arrays left behind";
      if (!c.message.encodes()) {
        // Nothing new, nothing changed: no output, no temporary file, the
        // earlier file as it was.
        EXPECT_EQ(after, before);
      } else {
        // Exactly one entry is new or changed, and it holds a stream; no
        // entry is gone.
        std::vector<std::string> changed;
        for (const auto& [name, bytes] : after) {
          const auto old = before.find(name);
          if (old == before.end() || old->second != bytes) changed.push_back(name);
        }
        for (const auto& [name, bytes] : before) EXPECT_EQ(after.count(name), 1u) << name;
        if ((c.flags & kNoStream) != 0) {
          EXPECT_TRUE(changed.empty());
        } else {
          ASSERT_EQ(changed.size(), 1u);
          EXPECT_TRUE(IsStream(after.at(changed[0]))) << changed[0];
        }
      }
    }
  }
  EXPECT_EQ(reelcast_host::Printed(), "");
  for (const std::string& s : skipped) std::printf("skipped: %s\n", s.c_str());
}


// ---- The command line's temporary file and signals ---------------------------------

// Whether process pid holds an unnamed file (O_TMPFILE) made in dir open.
bool HoldsUnnamedFileIn(pid_t pid, const std::string& dir) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fds, ec)) {
    char target[4096];
    const ssize_t n = readlink(entry.path().c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string link(target, static_cast<std::size_t>(n));
    if (link.rfind(dir + "/#", 0) == 0) return true;
  }
  return false;
}

// The named temporary files of out.mpg in dir.
int NamedTemporaryFiles(const std::string& dir) {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".out.mpg.", 0) == 0) ++count;
  }
  return count;
}

#if defined(REELCAST_ENCODE)

// How the tool is started.
struct ToolRun {
  std::vector<std::string> args;
  std::string dir;           // its working directory
  std::string errors;        // where its standard error goes
  bool withoutProc = false;  // in a mount namespace of its own, /proc hidden: no unnamed files
  rlim_t fileSizeLimit = RLIM_INFINITY;
};

// Starts the tool with its standard input from a pipe, whose write end
// *input gets; its process id.
pid_t StartTool(const ToolRun& run, int* input) {
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid != 0) {
    close(channel[0]);
    *input = channel[1];
    return pid;
  }
  dup2(channel[0], STDIN_FILENO);
  const int errors = open(run.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (errors >= 0) dup2(errors, STDERR_FILENO);
  if (chdir(run.dir.c_str()) != 0) _exit(120);
  // No core files from SIGQUIT; every signal at its default action.
  const struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (run.withoutProc) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/proc", "tmpfs", 0, "size=4096") != 0) {
      _exit(121);
    }
  }
  if (run.fileSizeLimit != RLIM_INFINITY) {
    const struct rlimit limit = {run.fileSizeLimit, run.fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  std::vector<char*> argv;
  std::string program = REELCAST_ENCODE;
  argv.push_back(program.data());
  std::vector<std::string> args = run.args;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

// Waits up to `seconds` for the process to end; its status, or -1 (then
// it is killed).
int WaitFor(pid_t pid, int seconds) {
  for (int k = 0; k < seconds * 100; ++k) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

std::string Frames(int count, int width, int height) {
  std::string bytes(static_cast<std::size_t>(count * width * height * 3), '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(Pattern(i, 7));
  return bytes;
}

// reelcast-encode --stream reading frames from a pipe that stays open: the
// output is open, its stream started, and the tool waits for the next
// frame. Each of the five signals then ends it by that signal, with its
// temporary file gone and the earlier file as it was, whether the
// temporary file is unnamed or, where the system gives no unnamed files,
// named.
TEST_F(Reliability, TheCommandLineEndsBySignalLeavingNoTemporaryFile) {
  struct Signal {
    int number;
    const char* name;
  };
  const Signal kSignals[] = {{SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},
                             {SIGQUIT, "SIGQUIT"}, {SIGPIPE, "SIGPIPE"}};
  int run = 0;
  for (const bool named : {false, true}) {
    if (named && geteuid() != 0) {
      std::printf("skipped: named temporary files need a mount namespace (root)\n");
      continue;
    }
    for (const Signal& sig : kSignals) {
      SCOPED_TRACE(std::string(sig.name) + (named ? ", named temporary file" : ", unnamed"));
      const std::string dir = root_ + "/cli" + std::to_string(run++);
      fs::create_directories(dir);
      Write(dir + "/out.mpg", kEarlier);
      const Snapshot before = Take(dir);
      ToolRun tool;
      tool.args = {"--stream", "-q", "-s", "32x32", "-", "out.mpg"};
      tool.dir = dir;
      tool.errors = root_ + "/errors.txt";
      tool.withoutProc = named;
      int input = -1;
      const pid_t pid = StartTool(tool, &input);
      ASSERT_GT(pid, 0);
      const std::string frames = Frames(4, 32, 32);
      ASSERT_EQ(write(input, frames.data(), frames.size()), static_cast<ssize_t>(frames.size()));
      // Until the output is open.
      bool open = false;
      for (int k = 0; k < 1000 && !open; ++k) {
        open = named ? NamedTemporaryFiles(dir) > 0 : HoldsUnnamedFileIn(pid, dir);
        if (!open) usleep(10000);
      }
      EXPECT_TRUE(open) << "the output did not open";
      EXPECT_EQ(NamedTemporaryFiles(dir), named ? 1 : 0);
      kill(pid, sig.number);
      const int status = WaitFor(pid, 20);
      close(input);
      ASSERT_NE(status, -1) << "the tool did not end";
      const bool bySignal = WIFSIGNALED(status) && WTERMSIG(status) == sig.number;
      const bool byStatus = WIFEXITED(status) && WEXITSTATUS(status) == 128 + sig.number;
      EXPECT_TRUE(bySignal || byStatus) << "status " << status;
      EXPECT_EQ(Take(dir), before);
    }
  }
  fs::remove(root_ + "/errors.txt");
}

// A file size limit below the stream: the write fails (no SIGXFSZ death),
// the tool says so and exits with status 1, and the earlier file stays.
TEST_F(Reliability, TheCommandLineUnderAFileSizeLimitExitsWithStatusOne) {
  for (const bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "--stream" : "whole input");
    const std::string dir = root_ + (stream ? "/stream" : "/whole");
    fs::create_directories(dir);
    Write(dir + "/in.rgb", Frames(6, 64, 64));
    Write(dir + "/out.mpg", kEarlier);
    const Snapshot before = Take(dir);
    ToolRun tool;
    tool.args = {"-q", "-s", "64x64", "--options", "1,0,1,0,10,1", "in.rgb", "out.mpg"};
    if (stream) tool.args.insert(tool.args.begin(), "--stream");
    tool.dir = dir;
    tool.errors = root_ + "/errors.txt";
    tool.fileSizeLimit = 2000;
    int input = -1;
    const pid_t pid = StartTool(tool, &input);
    ASSERT_GT(pid, 0);
    close(input);
    const int status = WaitFor(pid, 60);
    ASSERT_NE(status, -1) << "the tool did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_EQ(Contents(root_ + "/errors.txt"),
              "reelcast-encode: out.mpg: Error while writing to output file.\n");
    EXPECT_EQ(Take(dir), before);
  }
  fs::remove(root_ + "/errors.txt");
}

#endif  // REELCAST_ENCODE

// A call killed (SIGKILL) while it writes its stream leaves nothing behind
// where the output is an unnamed file: the process's own file goes with it.
TEST_F(Reliability, AKilledCallLeavesNoTemporaryFile) {
  const std::string dir = root_ + "/killed";
  fs::create_directories(dir);
  Write(dir + "/out.mpg", kEarlier);
  const Snapshot before = Take(dir);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Noise with the exhaustive searches, repeated for hours.
    const Arguments args = Call4(Truecolour(4, 320, 240), Empty(), Text(dir + "/out.mpg"),
                                 Row({1e6, 2, 2, 0, 10, 1}));
    int fds = 0;
    long arrays = 0;
    Call(0, args, &fds, &arrays);
    _exit(0);
  }
  bool open = false;
  for (int k = 0; k < 2000 && !open; ++k) {
    open = HoldsUnnamedFileIn(child, dir) || NamedTemporaryFiles(dir) > 0;
    if (!open) usleep(10000);
  }
  // Some of the stream written.
  usleep(200000);
  const bool unnamed = HoldsUnnamedFileIn(child, dir);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(open) << "the output did not open";
  if (!unnamed) {
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
    GTEST_SKIP() << "no unnamed files in " << dir;
  }
  EXPECT_EQ(Take(dir), before);
}

}  // namespace
