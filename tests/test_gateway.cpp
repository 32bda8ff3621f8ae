// The host entry point: argument checks and their messages, the file name,
// the options vector, the frame pattern, the settings a call makes, and how
// the output file is written and put in place.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <pwd.h>
#if defined(__linux__)
#include <sched.h>
#endif
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bitstream/bitio.h"
#include "core/failure.h"
#include "gateway/struct_movie.h"
#include "library/colour_planes.h"
#include "library/encode.h"
#include "library/output_file.h"
#include "library/settings.h"
#include "host_testing.h"
#include "mex.h"
#include "library/encode.h"
#include "stream/encoder.h"
#include "stream/picture_plan.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
using reelcast_host::ArrayPtr;

// NaN and the infinities are option values a caller can really pass, and converting them to int
// with a plain cast is undefined in C++, so the option tests feed them in on purpose.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- Building call arguments ---------------------------------------------

ArrayPtr Text(const std::string& text) { return ArrayPtr(mxCreateString(text.c_str())); }

// Values are copied in storage order, which is by column, so a matrix with several rows is filled
// column after column. There must be no more values than rows times columns; elements without a
// value stay zero.
ArrayPtr Doubles(std::size_t rows, std::size_t columns, const std::vector<double>& values) {
  ArrayPtr a(mxCreateDoubleMatrix(rows, columns, mxREAL));
  for (std::size_t i = 0; i < values.size(); ++i) mxGetPr(a.get())[i] = values[i];
  return a;
}

ArrayPtr Row(const std::vector<double>& values) { return Doubles(1, values.size(), values); }
ArrayPtr Empty() { return ArrayPtr(mxCreateDoubleMatrix(0, 0, mxREAL)); }

// Returns a bare pointer, so that mxSetField or an ArrayPtr can take ownership. The new array is
// zero-filled, which makes it an image of colormap index 0 throughout. With one plane only the
// first two dimensions are passed on.
mxArray* Uint8(std::size_t rows, std::size_t columns, std::size_t planes = 1) {
  const mwSize dims[] = {rows, columns, planes};
  return mxCreateNumericArray(planes == 1 ? 2 : 3, dims, mxUINT8_CLASS, mxREAL);
}

// Storage is by column, so element 2 * c + 1 is the second row of column c: elements 1, 3 and 5
// become 1. The first row stays 0, 0, 0 (black) and the second is 1, 1, 1 (white), so a
// zero-filled image shows black.
mxArray* BlackWhite() {
  mxArray* map = mxCreateDoubleMatrix(2, 3, mxREAL);
  for (int c = 0; c < 3; ++c) mxGetPr(map)[2 * c + 1] = 1.0;
  return map;
}

// A structure-array movie of indexed black frames, width x height pixels.
ArrayPtr Movie(std::size_t frames = 1, std::size_t width = 16, std::size_t height = 16) {
  // These two field names are the ones CallWith later overwrites to plant a bad value. Each frame
  // gets arrays of its own, because the structure array owns what is stored in its fields and two
  // frames must not share one.
  const char* names[] = {"cdata", "colormap"};
  ArrayPtr movie(mxCreateStructMatrix(1, frames, 2, names));
  for (std::size_t e = 0; e < frames; ++e) {
    mxSetField(movie.get(), e, "cdata", Uint8(height, width));
    mxSetField(movie.get(), e, "colormap", BlackWhite());
  }
  return movie;
}

// The text of the call's error, empty when the call returned; the error's
// identifier in *identifier when asked for.
std::string Call(int nlhs, const std::vector<ArrayPtr>& arguments,
                 std::string* identifier = nullptr) {
  // The pointers are borrowed: the caller's vector keeps ownership and frees the arrays after the
  // call, whether it returned or threw.
  std::vector<const mxArray*> prhs;
  for (const ArrayPtr& a : arguments) prhs.push_back(a.get());
  // A MEX function may set plhs[0] even when nlhs is 0, so one slot is there for every call.
  mxArray* plhs[1] = {nullptr};
  try {
    mexFunction(nlhs, plhs, static_cast<int>(prhs.size()), prhs.data());
  } catch (const reelcast_host::HostError& error) {
    // Written on an error alone. After a call that returns, the string keeps its old content,
    // which is why tests that loop declare a new one for each round.
    if (identifier != nullptr) *identifier = error.identifier();
    return error.what();
  }
  return "";
}

// The arguments are moved in one by one, because a braced initializer list would copy its elements
// and these are owning pointers.
std::vector<ArrayPtr> Args(ArrayPtr movie, ArrayPtr colormap, ArrayPtr name) {
  std::vector<ArrayPtr> args;
  args.push_back(std::move(movie));
  args.push_back(std::move(colormap));
  args.push_back(std::move(name));
  return args;
}

std::vector<ArrayPtr> Args(ArrayPtr movie, ArrayPtr colormap, ArrayPtr name, ArrayPtr options) {
  std::vector<ArrayPtr> args = Args(std::move(movie), std::move(colormap), std::move(name));
  args.push_back(std::move(options));
  return args;
}

// Binary mode keeps line-end translation out of the comparison. A file that cannot be opened reads
// as an empty string, so a missing output shows up as a mismatch and not as an exception.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces what the file held. The temporary stream is closed at the end of the statement, so the
// bytes are on file before the code under test looks at them.
void Write(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// Lists one level only, with directories and links included, so a temporary file left behind makes
// the set differ from the expected one. Names are taken as UTF-8 on every platform and copied byte
// by byte, since char8_t strings do not compare with std::string.
std::set<std::string> Entries(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::u8string name = entry.path().filename().u8string();
    names.insert(std::string(name.begin(), name.end()));
  }
  return names;
}

// An MPEG video stream opens with the sequence header code 00 00 01 B3 and closes with the
// sequence end code 00 00 01 B7. The length 4 is spelt out because the literals begin with zero
// bytes and would otherwise be read as empty strings. More than 8 bytes means there is something
// between the two codes.
bool IsStream(const std::string& bytes) {
  return bytes.size() > 8 && bytes.compare(0, 4, std::string("\0\0\1\xb3", 4)) == 0 &&
         bytes.compare(bytes.size() - 4, 4, std::string("\0\0\1\xb7", 4)) == 0;
}

// A fresh directory for the files of one test, removed afterwards.
class Workspace : public testing::Test {
 protected:
  // create_directory returns false for a directory that exists already, so remains of another run
  // stop the test here and do not end up in the sets that Entries returns.
  void SetUp() override {
    dir_ = reelcast::test::ScratchName("rcgateway");
    ASSERT_TRUE(fs::create_directory(dir_));
  }
  // Links inside the directory are removed as links and not followed, so the targets of links that
  // tests make to places outside stay.
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

// ---- Refusals ---------------------------------------------------------------
// The refusal of every argument slot, each with its message and identifier,
// is in the table of test_reliability.cpp; these are the cases a table row
// cannot arrange.

class Refusals : public Workspace {};

// The name has a dot, so no ".mpg" is added and the call is really aimed at the directory itself.
TEST_F(Refusals, ADirectoryCannotBeWritten) {
  fs::create_directory(Path("sub.d"));
  const std::string refusal = "Could not open output file. " + Path("sub.d") + ": ";
#if defined(_WIN32)
  // rfind with position 0 can match at the start alone, so this is a test for the prefix. The
  // reason after it is the system's own wording, which is left unchecked here.
  EXPECT_EQ(Call(0, Args(Movie(), Empty(), Text(Path("sub.d")))).rfind(refusal, 0), 0u);
#else
  EXPECT_EQ(Call(0, Args(Movie(), Empty(), Text(Path("sub.d")))),
            refusal + std::strerror(EISDIR) + ".");
#endif
  // Neither the directory nor its parent may hold a leftover: a temporary file could have been
  // made in either before the refusal.
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"sub.d"});
  EXPECT_TRUE(fs::is_empty(Path("sub.d")));
}

TEST_F(Refusals, AFileTheCallerMayNotWriteStaysRefused) {
  // Its directory allows a new file, which must not be put in its place.
  fs::permissions(dir_, fs::perms::all);
  const std::string path = Path("locked.mpg");
  Write(path, "earlier");
  // Read-only for everyone (on Windows: the read-only attribute).
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The fixed text, then the file and the system's reason.
  const std::string refusal = "Could not open output file. " + path + ": ";
#if defined(_WIN32)
  // As above, the prefix alone is compared, since the wording of the reason belongs to the system.
  EXPECT_EQ(Call(0, Args(Movie(), Empty(), Text(path))).rfind(refusal, 0), 0u);
  EXPECT_EQ(Contents(path), "earlier");
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"locked.mpg"});
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);  // so it can be removed
#else
  // Gives a bool and makes no assertion itself, because it may run in a forked child, whose
  // assertion failures would not reach the parent's test result. The exit status carries the
  // answer instead.
  auto attempt = [&] {
    return Call(0, Args(Movie(), Empty(), Text(path))) == refusal + std::strerror(EACCES) + "." &&
           Contents(path) == "earlier" && Entries(dir_) == std::set<std::string>{"locked.mpg"};
  };
  if (geteuid() != 0) {
    EXPECT_TRUE(attempt());
    return;
  }
  // Root may write any file: try as an ordinary user.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user id is no longer root's, the process has lost the right
    // to change its group. The directory was opened to everybody above, so the ordinary user could
    // create a file there and the refusal must come from the file's own permissions.
    const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
    // _exit leaves without running destructors or exit handlers, so the child does not remove the
    // workspace the parent still needs or print buffered output twice. Should dropping root fail,
    // attempt is not run and the status is 1.
    _exit(dropped && attempt() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit status, so it counts as a failure too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
}

// ---- Arguments of every class ---------------------------------------------------
// Function handles and objects hold no data: the host aborts the session
// when a plug-in asks for it (a HostPanic from our host, which Call does
// not catch). Every slot checks the class first and refuses them with its
// own identifier, and nothing is left behind for the next call.

enum class Slot { kMovie, kColormap, kName, kOptions, kCdata, kLaterCdata, kFrameColormap };

// A call of an indexed 16 x 16 movie of two frames with `value` in `slot`.
std::vector<ArrayPtr> CallWith(Slot slot, ArrayPtr value, const std::string& name) {
  ArrayPtr movie = Movie(2);
  // For the three slots inside the movie, release hands the array to the structure, which frees it
  // with the rest. Exactly one slot matches in a call, so value is given away once.
  if (slot == Slot::kCdata) mxSetField(movie.get(), 0, "cdata", value.release());
  if (slot == Slot::kLaterCdata) mxSetField(movie.get(), 1, "cdata", value.release());
  if (slot == Slot::kFrameColormap) mxSetField(movie.get(), 0, "colormap", value.release());
  std::vector<ArrayPtr> args;
  // For the movie slot the ready-made movie is not passed on and is freed when this function ends.
  // In the other slots the remaining arguments are valid, so a refusal can only be due to value.
  args.push_back(slot == Slot::kMovie ? std::move(value) : std::move(movie));
  args.push_back(slot == Slot::kColormap ? std::move(value) : Empty());
  args.push_back(slot == Slot::kName ? std::move(value) : Text(name));
  args.push_back(slot == Slot::kOptions ? std::move(value) : Row({1}));
  return args;
}

class HostileClasses : public Workspace {};

// Tries seven slots with four values each, 28 calls in all, and checks after each that the refusal
// is the slot's own and that the earlier output file is untouched.
TEST_F(HostileClasses, EverySlotRefusesAFunctionHandleOrAnObjectByItsClass) {
  struct SlotCase {
    const char* what;
    Slot slot;
    const char* identifier;
    const char* emptyIdentifier;  // for an empty object array
  };
  // The two identifiers differ for cdata alone: an empty object array there is reported as a
  // missing image, while one with elements is reported by its class.
  const SlotCase slots[] = {
      {"movie", Slot::kMovie, "reelcast:notAMovie", "reelcast:notAMovie"},
      {"colormap", Slot::kColormap, "reelcast:colormapArgument", "reelcast:colormapArgument"},
      {"file name", Slot::kName, "reelcast:fileNameNotString", "reelcast:fileNameNotString"},
      {"options", Slot::kOptions, "reelcast:optionsArgument", "reelcast:optionsArgument"},
      {"first cdata", Slot::kCdata, "reelcast:cdataClass", "reelcast:noCdata"},
      {"later cdata", Slot::kLaterCdata, "reelcast:cdataClass", "reelcast:noCdata"},
      // An empty colormap is none (grey levels) only when it is numeric.
      {"frame colormap", Slot::kFrameColormap, "reelcast:colormapClass", "reelcast:colormapClass"},
  };
  struct ValueCase {
    const char* what;
    mxArray* (*make)();
    bool empty;
  };
  // Makers and not ready arrays, since each call takes ownership of its value and frees it.
  // Lambdas without captures convert to plain function pointers, which keeps the table an ordinary
  // array.
  const ValueCase values[] = {
      {"function handle", [] { return reelcast_host::CreateFunctionHandle(); }, false},
      {"object", [] { return reelcast_host::CreateObject(); }, false},
      {"object array", [] { return reelcast_host::CreateObject(1, 16); }, false},
      {"empty object array", [] { return reelcast_host::CreateObject(0, 0); }, true},
  };
  const std::string name = Path("out.mpg");
  Write(name, "earlier");
  // The baseline is taken before the loop makes its first argument, so that the comparison after
  // it catches arrays leaked by the refusals.
  const std::size_t arrays = reelcast_host::LiveArrays();
  for (const SlotCase& slot : slots) {
    for (const ValueCase& value : values) {
      SCOPED_TRACE(std::string(slot.what) + ", " + value.what);
      std::string identifier;
      try {
        // A panic is caught here, inside the loop, so that it is reported with the slot and value
        // from SCOPED_TRACE and the remaining pairs still run.
        Call(0, CallWith(slot.slot, ArrayPtr(value.make()), name), &identifier);
      } catch (const reelcast_host::HostPanic& panic) {
        ADD_FAILURE() << "the host was asked for data it does not hold: " << panic.message();
      }
      // If the call had wrongly succeeded, identifier would still be empty and this comparison
      // would fail, so a separate check of the message is not needed.
      EXPECT_EQ(identifier, value.empty ? slot.emptyIdentifier : slot.identifier);
      EXPECT_EQ(Contents(name), "earlier");
      EXPECT_EQ(Entries(dir_), std::set<std::string>{"out.mpg"});
    }
  }
  // Back to the baseline: the arguments and whatever the call had allocated before it threw are
  // freed in all 28 cases.
  EXPECT_EQ(reelcast_host::LiveArrays(), arrays);
  // The next call encodes.
  EXPECT_EQ(Call(0, Args(Movie(), Empty(), Text(name))), "");
  EXPECT_TRUE(IsStream(Contents(name)));
}

// A cdata of the wrong class is refused for its class before its size is
// read: a cell holding the frame's image is 1 x 1, which is no reason to
// call the movie too small.
TEST_F(HostileClasses, ACdataOfAnotherClassIsRefusedBeforeItsSize) {
  // The image inside the cell would be acceptable by itself, so what is refused is the wrapping.
  // setting a cell's element hands the image over to the cell, as with structure fields.
  auto cellOf = [] {
    mxArray* cell = mxCreateCellMatrix(1, 1);
    mxSetCell(cell, 0, Uint8(16, 16));
    return cell;
  };
  // Large enough to pass a size check, where tiny would fail one. Both must end in the same class
  // error, which shows that size plays no part in the choice.
  auto bigCell = [] { return mxCreateCellMatrix(32, 48); };
  auto tiny = [] { return mxCreateNumericMatrix(2, 2, mxINT16_CLASS, mxREAL); };
  auto text = [] { return mxCreateString("not an image"); };
  // The unary plus turns each lambda into a function pointer. Without it the four have different
  // types and the braced list could not be deduced.
  for (auto make : {+cellOf, +bigCell, +tiny, +text}) {
    for (Slot slot : {Slot::kCdata, Slot::kLaterCdata}) {
      std::string identifier;
      Call(0, CallWith(slot, ArrayPtr(make()), Path("out.mpg")), &identifier);
      EXPECT_EQ(identifier, "reelcast:cdataClass");
    }
  }
  EXPECT_TRUE(Entries(dir_).empty());
}

// ---- File name ---------------------------------------------------------------

TEST(FileName, MpgIsAddedWhenTheLastComponentHasNoDot) {
  // Only what follows the last slash counts: the dot in "data.v2/movie" is in a directory name, so
  // ".mpg" is still added. A trailing dot or a leading one is enough to leave the name alone, and
  // an empty last component, as in "out/", becomes ".mpg".
  const struct {
    const char* given;
    const char* used;
  } cases[] = {{"clip", "clip.mpg"},
               {"out/clip", "out/clip.mpg"},
               {"clip.m1v", "clip.m1v"},
               {"./out/clip", "./out/clip.mpg"},
               {"./clip", "./clip.mpg"},
               {"data.v2/movie", "data.v2/movie.mpg"},
               {"a.b/clip", "a.b/clip.mpg"},
               {"a.b/clip.", "a.b/clip."},
               {"/abs/dir/.hidden", "/abs/dir/.hidden"},
               {"out/", "out/.mpg"},
               {"", ".mpg"}};
  for (const auto& c : cases) {
    // The name is extended in place, so the buffer needs room beyond the given text, and the
    // function is told the whole capacity, closing NUL included.
    char buffer[reelcast::kFileNameBuffer];
    std::strcpy(buffer, c.given);
    EXPECT_TRUE(reelcast::AddDefaultExtension(buffer, sizeof buffer)) << c.given;
    EXPECT_STREQ(buffer, c.used);
  }
}

#if !defined(_WIN32)
// The home folder from the user database, and $HOME set and unset, are
// POSIX things; Windows runs leave these tests out.

// Sets $HOME (or unsets it, for null) for the life of the object.
class HomeVariable {
 public:
  explicit HomeVariable(const char* value) {
    // The old value is copied into a string, as the pointer from getenv may no longer be valid
    // after setenv changes the variable.
    if (const char* old = std::getenv("HOME")) saved_ = old, had_ = true;
    if (value != nullptr) {
      setenv("HOME", value, 1);
    } else {
      unsetenv("HOME");
    }
  }
  // Puts back the earlier state exactly: a variable that was unset is unset again and not left as
  // an empty string.
  ~HomeVariable() {
    if (had_) {
      setenv("HOME", saved_.c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

 private:
  std::string saved_;
  // Tells an unset variable from one set to an empty string, which saved_ alone cannot do.
  bool had_ = false;
};

// Covers three rules: only "~/" at the very start is replaced, an unset or empty HOME falls back
// to the user database, and the join has one slash. With HOME "/home/someone/" the name
// "~/out/clip" becomes "/home/someone/out/clip", and with "/" the name "~/clip" becomes "/clip".
TEST(FileName, ALeadingTildeSlashIsTheHomeDirectory) {
  const struct passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  const std::string database = entry->pw_dir;
  const struct {
    const char* home;  // null: unset
    const char* given;
    std::string used;
  } cases[] = {{"/home/someone", "~/clip.mpg", "/home/someone/clip.mpg"},
               {"/home/someone/", "~/out/clip", "/home/someone/out/clip"},
               {"/", "~/clip", "/clip"},
               {"/home/someone", "~", "~"},
               {"/home/someone", "~other/clip", "~other/clip"},
               {"/home/someone", "a/~/clip", "a/~/clip"},
               {"/home/someone", "./~/clip", "./~/clip"},
               {nullptr, "~/clip", database + "/clip"},
               {"", "~/clip", database + "/clip"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.given) + " with HOME " + (c.home ? c.home : "unset"));
    // Lives for one round of the loop, so each case starts from the environment the test was
    // started with.
    HomeVariable home(c.home);
    char buffer[reelcast::kFileNameBuffer];
    std::strcpy(buffer, c.given);
    EXPECT_TRUE(reelcast::ExpandHome(buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), c.used);
  }
  // An expansion that does not fit leaves the name as it was.
  const std::string longHome = "/" + std::string(1015, 'h');
  // The home has 1016 characters and replaces the tilde before "/clip.mpg", which has 9. That
  // makes 1025, more than the 1023 characters the buffer holds beside its closing NUL.
  HomeVariable home(longHome.c_str());
  char buffer[reelcast::kFileNameBuffer];
  std::strcpy(buffer, "~/clip.mpg");
  EXPECT_FALSE(reelcast::ExpandHome(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "~/clip.mpg");
}
#endif

TEST(FileName, MpgIsAddedOnlyWhenItFits) {
  char buffer[reelcast::kFileNameBuffer];
  // 1019 characters and the four of ".mpg" make 1023, which with the closing NUL fills the buffer
  // to its last byte.
  const std::string fits(1019, 'a');
  std::strcpy(buffer, fits.c_str());
  EXPECT_TRUE(reelcast::AddDefaultExtension(buffer, sizeof buffer));
  EXPECT_EQ(std::strlen(buffer), 1023u);
  // One character more gives 1024, leaving no place for the closing NUL. The function must answer
  // false and leave the name whole, not cut the extension short.
  const std::string tooLong(1020, 'a');
  std::strcpy(buffer, tooLong.c_str());
  EXPECT_FALSE(reelcast::AddDefaultExtension(buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer), tooLong);
}

// ---- Options ---------------------------------------------------------------

TEST(Options, TruncationSaturatesAndTakesNaNAsZero) {
  // The cases near the limits pin down where saturation starts: 2147483647.9 truncates to INT_MAX
  // and is still in range, while 2147483648.0 is the first value past it. At the lower end
  // -2147483648.9 truncates to INT_MIN.
  const struct {
    double v;
    int expected;
  } cases[] = {{2.7, 2},
               {-2.7, -2},
               {kNaN, 0},
               {1e12, INT_MAX},
               {-1e12, INT_MIN},
               {kInf, INT_MAX},
               {-kInf, INT_MIN},
               {2147483647.9, INT_MAX},
               {-2147483648.9, INT_MIN},
               {2147483648.0, INT_MAX}};
  for (const auto& c : cases) EXPECT_EQ(reelcast::TruncToInt(c.v), c.expected) << c.v;
}

// One row of the decoding table. The options are positional: repeat count, P search, B search,
// reference, search range, the I, P and B quantizer scales, threads. The function in expect
// changes a default Settings, so a row states only what its options should alter.
struct OptionCase {
  const char* what;
  std::vector<double> options;
  // The picture size matters for the search range alone, which is limited by the smaller side.
  int width, height;
  std::function<void(reelcast::Settings*)> expect;  // changes from the defaults
};

TEST(Options, DecodingTable) {
  using O = reelcast::Settings;
  // To reach a later element a row must fill the earlier ones, and mostly uses the values that
  // mean the defaults: 1, 0, 1, 0, 10, 8, 10, 25. A given range is cut to half the smaller side:
  // 40 in 64 x 48 gives 24, and in 30 x 100 gives 15. Minus infinity ends at INT_MIN / 4, which
  // can still be doubled into half pixels. Quantizers are checked before truncation, so 31.5 falls
  // back to the default and does not become 31.
  const OptionCase cases[] = {
      {"none", {}, 64, 48, [](O*) {}},
      {"repeat 2", {2}, 64, 48, [](O* o) { o->repeatCount = 2; }},
      {"repeat 0", {0}, 64, 48, [](O*) {}},
      {"repeat -3", {-3}, 64, 48, [](O*) {}},
      {"repeat NaN", {kNaN}, 64, 48, [](O*) {}},
      {"repeat 2.9", {2.9}, 64, 48, [](O* o) { o->repeatCount = 2; }},
      {"repeat 1e12", {1e12}, 64, 48, [](O* o) { o->repeatCount = INT_MAX; }},
      {"P search 1", {1, 1}, 64, 48, [](O* o) { o->psearch = reelcast::PSearch::kSubsample; }},
      {"P search 1.9", {1, 1.9}, 64, 48, [](O* o) { o->psearch = reelcast::PSearch::kSubsample; }},
      {"P search 2", {1, 2}, 64, 48, [](O* o) { o->psearch = reelcast::PSearch::kExhaustive; }},
      {"P search 0", {1, 0}, 64, 48, [](O*) {}},
      {"P search 5", {1, 5}, 64, 48, [](O*) {}},
      {"B search 1", {1, 1, 1}, 64, 48, [](O* o) { o->psearch = reelcast::PSearch::kSubsample; }},
      {"B search 0",
       {1, 1, 0},
       64,
       48,
       [](O* o) {
         // The second element is 1 here, so the P search changes along with the B search under
         // test.
         o->psearch = reelcast::PSearch::kSubsample;
         o->bsearch = reelcast::BSearch::kSimple;
       }},
      {"B search -0.5", {1, 0, -0.5}, 64, 48, [](O* o) { o->bsearch = reelcast::BSearch::kSimple; }},
      {"B search NaN", {1, 0, kNaN}, 64, 48, [](O* o) { o->bsearch = reelcast::BSearch::kSimple; }},
      {"B search 2", {1, 0, 2}, 64, 48, [](O* o) { o->bsearch = reelcast::BSearch::kExhaustive; }},
      {"reference 1", {1, 0, 1, 1}, 64, 48, [](O* o) { o->reference = reelcast::ReferenceKind::kDecoded; }},
      {"reference 2", {1, 0, 1, 2}, 64, 48, [](O*) {}},
      {"range 40 in 64 x 48", {1, 0, 1, 0, 40}, 64, 48, [](O* o) { o->searchRange = 24; }},
      {"range 40 in 30 x 100", {1, 0, 1, 0, 40}, 30, 100, [](O* o) { o->searchRange = 15; }},
      {"range 7", {1, 0, 1, 0, 7}, 64, 48, [](O* o) { o->searchRange = 7; }},
      {"range -3", {1, 0, 1, 0, -3}, 64, 48, [](O* o) { o->searchRange = -3; }},
      {"range -inf", {1, 0, 1, 0, -kInf}, 64, 48, [](O* o) { o->searchRange = INT_MIN / 4; }},
      {"range NaN", {1, 0, 1, 0, kNaN}, 64, 48, [](O* o) { o->searchRange = 0; }},
      {"default range not clamped", {1, 0, 1, 0}, 16, 16, [](O*) {}},
      {"quantizers 0", {1, 0, 1, 0, 10, 0, 0, 0}, 64, 48, [](O*) {}},
      {"quantizers 0.5", {1, 0, 1, 0, 10, 0.5, 0.5, 0.5}, 64, 48, [](O*) {}},
      {"quantizers 31.5", {1, 0, 1, 0, 10, 31.5, 31.5, 31.5}, 64, 48, [](O*) {}},
      {"quantizers 40", {1, 0, 1, 0, 10, 40, 40, 40}, 64, 48, [](O*) {}},
      {"quantizers NaN", {1, 0, 1, 0, 10, kNaN, kNaN, kNaN}, 64, 48, [](O*) {}},
      {"quantizers 31",
       {1, 0, 1, 0, 10, 31, 31, 31},
       64,
       48,
       [](O* o) { o->qscaleI = o->qscaleP = o->qscaleB = 31; }},
      {"quantizers 12.9, 1, 2",
       {1, 0, 1, 0, 10, 12.9, 1, 2},
       64,
       48,
       [](O* o) {
         // 12.9 lies within 1 to 31 and is then truncated to 12. The three scales differ so that a
         // mix-up of their order would show.
         o->qscaleI = 12;
         o->qscaleP = 1;
         o->qscaleB = 2;
       }},
      {"threads 99, values past the ninth ignored",
       {3, 0, 1, 0, 10, 8, 10, 25, 99, 99},
       64,
       48,
       [](O* o) {
         // The tenth value repeats the ninth's 99, yet the row expects nothing beyond these two
         // changes. The thread count is above the machine's likely number of processors but below
         // the cap of 256, so it is kept as given.
         o->repeatCount = 3;
         o->threads = 99;
       }},
      {"threads 1.9", {1, 0, 1, 0, 10, 8, 10, 25, 1.9}, 64, 48, [](O* o) { o->threads = 1; }},
      {"threads 0", {1, 0, 1, 0, 10, 8, 10, 25, 0}, 64, 48, [](O*) {}},
      {"threads -4", {1, 0, 1, 0, 10, 8, 10, 25, -4}, 64, 48, [](O*) {}},
      {"threads NaN", {1, 0, 1, 0, 10, 8, 10, 25, kNaN}, 64, 48, [](O*) {}},
      {"threads 1e9", {1, 0, 1, 0, 10, 8, 10, 25, 1e9}, 64, 48, [](O* o) { o->threads = 256; }},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from the defaults, so any field the row does not mention is checked to have kept its
    // default.
    O expected;
    c.expect(&expected);
    const O got = reelcast::DecodeOptions(c.options.data(), static_cast<int>(c.options.size()),
                                           c.width, c.height);
    EXPECT_EQ(got.repeatCount, expected.repeatCount);
    EXPECT_EQ(got.psearch, expected.psearch);
    EXPECT_EQ(got.bsearch, expected.bsearch);
    EXPECT_EQ(got.reference, expected.reference);
    EXPECT_EQ(got.searchRange, expected.searchRange);
    // reelcast's decisions: a scale out of range or left out is its default.
    EXPECT_EQ(ScalesOf(got).i, ScalesOf(expected).i);
    // The scales are read through ScalesOf and not from the members, so the comparison is of the
    // scales that apply once defaults have been filled in.
    EXPECT_EQ(ScalesOf(got).p, ScalesOf(expected).p);
    EXPECT_EQ(got.threads, expected.threads);
    EXPECT_EQ(ScalesOf(got).b, ScalesOf(expected).b);
  }
}

TEST(FramePattern, ChosenFromThePictureCount) {
  // Indexed by the number of pictures, so entry 0 is only a filler and the loop starts at 1.
  const char* const expected[] = {nullptr,        "IBBPBBPBBPBB", "IPPPPPPPPPPP", "IBPBPBPBPBPB",
                                  "IBBPBBPBBPBB", "IBPBPBPBPBPB", "IPPPPPPPPPPP", "IBBPBBPBBPBB",
                                  "IPPPPPPPPPPP", "IBPBPBPBPBPB", "IBBPBBPBBPBB", "IBPBPBPBPBPB",
                                  "IPPPPPPPPPPP"};
  for (int n = 1; n <= 12; ++n) EXPECT_STREQ(reelcast::ChooseFramePattern(n), expected[n]) << n;
  // What counts is the number of pictures after repeating, not the number of frames: three frames
  // alone would give IBPBPBPBPBPB.
  EXPECT_STREQ(reelcast::ChooseFramePattern(3 * 2), "IPPPPPPPPPPP");  // 3 frames, repeat 2
}

// ---- Calls that encode --------------------------------------------------------

class Encoding : public Workspace {};

// The call itself shows only that a stream comes out. The settings are checked on a configuration
// built here from the same options, picture size and picture count, so the two lists of numbers
// must be kept alike.
TEST_F(Encoding, ACallMakesEverySettingFromItsOptions) {
  const std::string path = Path("set.mpg");
  ASSERT_EQ(Call(0, Args(Movie(1, 64, 48), Empty(), Text(path), Row({1, 1, 0, 1, 40, 5, 6, 7}))),
            "");
  // The configuration the call's options make, for its one picture.
  const double given[] = {1, 1, 0, 1, 40, 5, 6, 7};
  reelcast::Config s = reelcast::MakeConfig(reelcast::DecodeOptions(given, 8, 64, 48), 1);
  EXPECT_EQ(s.gopSize, 6);
  EXPECT_FALSE(s.fullPel);
  EXPECT_EQ(s.psearch, reelcast::PSearch::kSubsample);
  EXPECT_EQ(s.bsearch, reelcast::BSearch::kSimple);
  EXPECT_EQ(s.reference, reelcast::ReferenceKind::kDecoded);
  EXPECT_EQ(s.searchRange, 48);  // 24 pixels, in half pixels
  EXPECT_EQ(s.qscaleI, 5);
  EXPECT_EQ(s.qscaleP, 6);
  EXPECT_EQ(s.qscaleB, 7);
  EXPECT_EQ(s.slicesPerPicture, 1);
  // In MPEG-1 video a motion vector code f covers half-pixel distances below 16 * 2^(f - 1). A
  // range of 48 is too far for code 2, which ends below 32, and fits code 3, which ends below 64.
  EXPECT_EQ(s.fCode, 3);
  // The configuration is made for one picture, and for that count the pattern is the one with two
  // B pictures.
  EXPECT_EQ(s.pattern, reelcast::ParsePattern("IBBPBBPBBPBB"));
  EXPECT_TRUE(IsStream(Contents(path)));

  // Without options every setting takes its default.
  ASSERT_EQ(Call(0, Args(Movie(1, 64, 48), Empty(), Text(path))), "");
  // A null pointer is allowed together with a count of 0, which is how a call without the options
  // argument is expressed.
  s = reelcast::MakeConfig(reelcast::DecodeOptions(nullptr, 0, 64, 48), 1);
  EXPECT_EQ(s.psearch, reelcast::PSearch::kLogarithmic);
  EXPECT_EQ(s.bsearch, reelcast::BSearch::kCross2);
  EXPECT_EQ(s.reference, reelcast::ReferenceKind::kOriginal);
  // The default of 10 pixels, in half pixels. It lies between 16 and 32, hence the vector code 2
  // below.
  EXPECT_EQ(s.searchRange, 20);
  EXPECT_EQ(s.qscaleI, 8);
  EXPECT_EQ(s.qscaleP, 10);
  EXPECT_EQ(s.qscaleB, 25);
  EXPECT_EQ(s.fCode, 2);
}

TEST_F(Encoding, OptionsOfOtherNumericClassesAreConverted) {
  // A column here, while the doubles below are a row: both shapes must give the same options.
  ArrayPtr options(mxCreateNumericMatrix(8, 1, mxINT16_CLASS, mxREAL));
  const std::int16_t values[] = {1, 2, 2, 0, 3, 9, 11, 12};
  // The bytes are copied unconverted, so the element type of values has to match the int16 class
  // of the array.
  std::memcpy(mxGetData(options.get()), values, sizeof values);
  ASSERT_EQ(Call(0, Args(Movie(), Empty(), Text(Path("int.mpg")), std::move(options))), "");
  // The same values as doubles make the same stream; other values another.
  ASSERT_EQ(Call(0, Args(Movie(), Empty(), Text(Path("double.mpg")),
                         Row({1, 2, 2, 0, 3, 9, 11, 12}))),
            "");
  ASSERT_EQ(Call(0, Args(Movie(), Empty(), Text(Path("other.mpg")),
                         Row({1, 2, 2, 0, 3, 10, 11, 12}))),
            "");
  EXPECT_EQ(Contents(Path("int.mpg")), Contents(Path("double.mpg")));
  EXPECT_NE(Contents(Path("int.mpg")), Contents(Path("other.mpg")));
}

TEST_F(Encoding, TheNinthOptionPicksTheThreadsAndTheBytesStayTheSame) {
  // A function, because Args takes ownership of the movie and every call therefore needs a new
  // one. Its content is the same each time, so the streams can be compared.
  const auto movie = [] { return Movie(13, 96, 64); };
  ASSERT_EQ(Call(0, Args(movie(), Empty(), Text(Path("one.mpg")),
                         Row({1, 0, 1, 1, 10, 8, 10, 25, 1}))),
            "");
  const std::string one = Contents(Path("one.mpg"));
  ASSERT_TRUE(IsStream(one));
  // Besides plain counts, 0 stands for the default number of threads and 1e9 is cut to 256, so
  // both ends of the option are run for real.
  for (double threads : {2.0, 7.0, 0.0, 1e9}) {
    SCOPED_TRACE(threads);
    ASSERT_EQ(Call(0, Args(movie(), Empty(), Text(Path("many.mpg")),
                           Row({1, 0, 1, 1, 10, 8, 10, 25, threads}))),
              "");
    EXPECT_EQ(Contents(Path("many.mpg")), one);
  }
  // Without the ninth element: every processor, the same bytes again.
  ASSERT_EQ(Call(0, Args(movie(), Empty(), Text(Path("default.mpg")), Row({1, 0, 1, 1}))), "");
  // The elements left out default to 10, 8, 10 and 25, the values written out in the first call,
  // so the thread count is all that differs.
  EXPECT_EQ(Contents(Path("default.mpg")), one);
}

#if defined(__linux__)
// Processor affinity and fork: Linux only.
TEST(DefaultThreads, AreTheProcessorsOfTheAffinity) {
  // In a child, whose affinity may be narrowed without touching this
  // process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit status, with a code of its own for each step: 10 and 12 for
  // the system calls, 11 and 13 for a wrong count. The parent's last check prints the code that
  // came back.
  if (child == 0) {
    cpu_set_t all;
    CPU_ZERO(&all);
    if (sched_getaffinity(0, sizeof all, &all) != 0) _exit(10);
    // The allowed processors may outnumber the limit, so the expectation is capped in the same way
    // as the count.
    if (reelcast::DefaultThreadCount() != std::min(CPU_COUNT(&all), reelcast::kMaxThreads)) {
      _exit(11);
    }
    // The first processor of the set alone.
    cpu_set_t one;
    CPU_ZERO(&one);
    // The processor is taken from the set the process already has, since the system may refuse one
    // that it is not allowed to use.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(12);
    // This is the second request in the same process, so it also shows that the count follows the
    // affinity at the time of asking.
    _exit(reelcast::DefaultThreadCount() == 1 ? 0 : 13);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WEXITSTATUS has a meaning only for a child that exited normally, so this check has to stop the
  // test if it fails.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

TEST_F(Encoding, TheFrameIsCroppedToMultiplesOf16AndNothingIsPrinted) {
  const std::string path = Path("crop");
  // Output printed through the host by earlier tests in the process would otherwise be counted
  // against this one.
  reelcast_host::ClearPrinted();
  testing::internal::CaptureStdout();
  // The message is kept and checked later, because a fatal assertion at this point would leave the
  // test with standard output still captured.
  const std::string message = Call(0, Args(Movie(1, 100, 75), Empty(), Text(path)));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(reelcast_host::Printed(), "");
  ASSERT_EQ(message, "");
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"crop.mpg"});
  const std::string bytes = Contents(path + ".mpg");
  ASSERT_TRUE(IsStream(bytes));
  // Sequence header: 12 bits of width, 12 of height: 96 x 64.
  EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 0x06);
  // The 12-bit values are packed without a gap: 96 is 060 and 64 is 040 in hexadecimal, which
  // together give the bytes 06 00 40. This middle byte holds the last digit of the width and the
  // first of the height. The frame of 100 x 75 is thus cut down, not padded.
  EXPECT_EQ(static_cast<unsigned char>(bytes[5]), 0x00);
  EXPECT_EQ(static_cast<unsigned char>(bytes[6]), 0x40);
}

#if !defined(_WIN32)
// With $HOME, the current directory and /dev/null: POSIX hosts only.

// Every regular file under a directory, by relative name.
std::set<std::string> FilesUnder(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    // is_regular_file looks through a link at its target, so links have to be ruled out
    // separately.
    if (entry.is_regular_file() && !entry.is_symlink()) {
      names.insert(entry.path().lexically_relative(directory).string());
    }
  }
  return names;
}

// Runs in the workspace as the current directory, with HOME at its "home".
class FileNames : public Workspace {
 protected:
  // The base class comes first, as it makes the directory that the rest works in. The old current
  // directory is saved before the change, so that TearDown can return to it.
  void SetUp() override {
    Workspace::SetUp();
    ASSERT_NE(getcwd(saved_, sizeof saved_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    fs::create_directories(Path("home"));
    fs::create_directories(Path("out"));
    fs::create_directories(Path("data.v2"));
    home_ = std::make_unique<HomeVariable>(Path("home").c_str());
  }
  void TearDown() override {
    // Undoes SetUp in reverse: HOME is restored, and the process leaves the workspace before it is
    // deleted, since some systems refuse to remove a current directory.
    home_.reset();
    ASSERT_EQ(chdir(saved_), 0);
    Workspace::TearDown();
  }
  char saved_[4096];
  // Held by pointer so that the change of HOME can begin in SetUp and end in TearDown, not with
  // the fixture's construction and destruction.
  std::unique_ptr<HomeVariable> home_;
};

TEST_F(FileNames, EachNameWritesTheFileItNames) {
  // A link without a dot in its name that leads to a device: it shows that the default extension
  // is held back for an existing device, also when reached through a link.
  fs::create_symlink("/dev/null", Path("nulldev"));
  const struct {
    const char* given;
    const char* written;  // relative to the workspace; null: no new file
  } cases[] = {{"clip", "clip.mpg"},
               {"clip.m1v", "clip.m1v"},
               {"out/clip", "out/clip.mpg"},
               {"./out/clip", "out/clip.mpg"},
               {"data.v2/movie", "data.v2/movie.mpg"},
               {"data.v2/movie.v1", "data.v2/movie.v1"},
               {"~/clip", "home/clip.mpg"},
               {"~/clip.m1v", "home/clip.m1v"},
               {"nulldev", nullptr},
               {"/dev/null", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    std::string identifier;
    EXPECT_EQ(Call(0, Args(Movie(), Empty(), Text(c.given)), &identifier), "") << identifier;
    const std::set<std::string> expected =
        c.written != nullptr ? std::set<std::string>{c.written} : std::set<std::string>{};
    EXPECT_EQ(FilesUnder(dir_), expected);
    if (c.written != nullptr) {
      EXPECT_TRUE(IsStream(Contents(Path(c.written))));
      // Each round expects its own file as the only one, so the file must go before the next name
      // is tried.
      fs::remove(Path(c.written));
    }
  }
  // Rules out that the extension was added to the device's name and a file made beside it.
  EXPECT_FALSE(fs::exists("/dev/null.mpg"));
  struct stat st;
  // Putting a finished file in place by renaming would have turned the device into a regular file,
  // which is possible when the tests run as root.
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}
#endif

// ---- The output file ---------------------------------------------------------

class OutputFiles : public Workspace {};

#if !defined(_WIN32)
// Permission bits and the umask exist on POSIX hosts only.
TEST_F(OutputFiles, ANewFileHonoursTheUmask) {
  // A new file starts from 0666, and taking away the bits of 027 leaves 0640. The result differs
  // from what the common umask 022 gives, which is 0644.
  const mode_t saved = umask(027);
  const std::string message = Call(0, Args(Movie(), Empty(), Text(Path("new.mpg"))));
  // The umask belongs to the whole process, so it is restored before the first assertion that
  // could leave the test.
  umask(saved);
  ASSERT_EQ(message, "");
  struct stat st;
  ASSERT_EQ(stat(Path("new.mpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(OutputFiles, AReplacedFileKeepsItsPermissions) {
  const std::string path = Path("kept.mpg");
  Write(path, "earlier");
  // Narrower than what a new file gets under a common umask, so a replacement that did not take
  // over the old permissions would be noticed.
  chmod(path.c_str(), 0600);
  ASSERT_EQ(Call(0, Args(Movie(), Empty(), Text(path))), "");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(IsStream(Contents(path)));
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"kept.mpg"});
}
#endif

TEST_F(OutputFiles, AStreamNotCommittedLeavesTheEarlierFileAndNoTemporaryFile) {
  const std::string path = Path("old.mpg");
  Write(path, "earlier contents");
  {
    reelcast::OutputFile output(path.c_str());
    // An ordinary file goes through a temporary one, which is the condition for the rest of the
    // test.
    ASSERT_FALSE(output.WritesDirectly());
    // A named temporary file beside the target, or (Linux) an unnamed one.
    if (!output.TemporaryPath().empty()) {
      EXPECT_EQ(fs::path(output.TemporaryPath()).parent_path(), fs::path(dir_));
    }
    // TakeFile hands the open file over to the caller. As file is declared after output, it is
    // destroyed first, so the stream is closed by the time the uncommitted output cleans up.
    reelcast::FilePtr file = output.TakeFile();
    std::fputs("partial stream", file.get());
    // An unnamed temporary file does not show in the directory, so there is one entry; a named one
    // makes it two.
    EXPECT_EQ(Entries(dir_).size(), output.TemporaryPath().empty() ? 1u : 2u);
  }
  EXPECT_EQ(Contents(path), "earlier contents");
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"old.mpg"});
}

TEST_F(OutputFiles, CommitPutsTheStreamInPlace) {
  const std::string path = Path("old.mpg");
  Write(path, "earlier contents");
  {
    reelcast::OutputFile output(path.c_str());
    reelcast::FilePtr file = output.TakeFile();
    std::fputs("new stream", file.get());
    // Closing comes before Commit, so that buffered bytes are written out and the file is complete
    // when it takes the target's place.
    reelcast::CloseFile(std::move(file));
    // Closing the stream changes nothing at the target. The switch happens in Commit alone.
    EXPECT_EQ(Contents(path), "earlier contents");
    output.Commit();
  }
  EXPECT_EQ(Contents(path), "new stream");
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"old.mpg"});
}

#if !defined(_WIN32)
// File size limits, symbolic links an ordinary user may make, devices under
// /dev and named pipes are POSIX things. On Windows, a failed write is
// covered by the uncommitted stream above, and the NUL device below.
TEST_F(OutputFiles, AWriteFailureLeavesTheEarlierFileByteIdentical) {
  const std::string path = Path("old.mpg");
  // The length is given because the first byte is zero and would end a plain C string at once. The
  // 20 bytes include the literal's closing NUL.
  const std::string earlier("\0\1\2 earlier bytes \xff", 20);
  Write(path, earlier);
  // Let no file grow past 16 bytes while the call runs.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise it again
  // without special rights.
  limited.rlim_cur = 16;
  // By default SIGXFSZ ends the process. When it is ignored, the write that passes the limit fails
  // with an error instead, which is the case wanted here.
  void (*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const std::string message = Call(0, Args(Movie(), Empty(), Text(path)));
  // Limit and handler are restored before anything is checked, because they apply to the whole
  // process, including a report file the test program may be writing.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, savedHandler);
  EXPECT_EQ(message, "Error while writing to output file.");
  EXPECT_EQ(Contents(path), earlier);
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"old.mpg"});
}

TEST_F(OutputFiles, ASymbolicLinkIsFollowedAndStays) {
  fs::create_directory(Path("real"));
  Write(Path("real/target.mpg"), "earlier");
  // A relative link target is resolved from the directory of the link, not from the current
  // directory.
  fs::create_symlink("real/target.mpg", Path("hop.mpg"));
  fs::create_symlink("hop.mpg", Path("link.mpg"));  // a chain of two links
  ASSERT_EQ(Call(0, Args(Movie(), Empty(), Text(Path("link.mpg")))), "");
  EXPECT_TRUE(fs::is_symlink(Path("link.mpg")));
  EXPECT_EQ(fs::read_symlink(Path("link.mpg")), "hop.mpg");
  EXPECT_TRUE(fs::is_symlink(Path("hop.mpg")));
  EXPECT_TRUE(IsStream(Contents(Path("real/target.mpg"))));
  // The temporary file may have been made beside the real target, so both that directory and the
  // one with the links are checked for leftovers.
  EXPECT_EQ(Entries(Path("real")), std::set<std::string>{"target.mpg"});
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{"hop.mpg", "link.mpg", "real"}));
}

TEST_F(OutputFiles, ADanglingLinkGetsTheFileItNames) {
  // The link's target does not exist yet. The stream must create it under that name and not
  // replace the link with a file.
  fs::create_symlink(Path("named.mpg"), Path("link.mpg"));
  ASSERT_EQ(Call(0, Args(Movie(), Empty(), Text(Path("link.mpg")))), "");
  EXPECT_TRUE(fs::is_symlink(Path("link.mpg")));
  EXPECT_TRUE(fs::is_regular_file(Path("named.mpg")));
  EXPECT_TRUE(IsStream(Contents(Path("named.mpg"))));
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{"link.mpg", "named.mpg"}));
}

TEST_F(OutputFiles, DevicesAreWrittenDirectly) {
  {
    reelcast::OutputFile output("/dev/null");
    EXPECT_TRUE(output.TemporaryPath().empty());
  }
  // The dot keeps ".mpg" off the device names.
  ASSERT_EQ(Call(0, Args(Movie(), Empty(), Text("/dev/./null"))), "");
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  // Writes to /dev/full fail for lack of space, which tests the write error on the direct path,
  // where no temporary file is involved. Systems without the device skip this part.
  if (access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(Call(0, Args(Movie(), Empty(), Text("/dev/./full"))),
              "Error while writing to output file.");
  }
}

TEST_F(OutputFiles, APipeIsWrittenDirectlyAsNamed) {
  // No dot: the pipe itself gets the stream, not a new file "fifo1.mpg".
  const std::string path = Path("fifo1");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::string received;
  // Opening a pipe blocks until its other end is opened too, so reading needs a thread of its own,
  // started before the call.
  std::thread reader([&] { received = Contents(path); });
  const std::string message = Call(0, Args(Movie(), Empty(), Text(path)));
  // Releases the reader should the call have ended before opening the pipe.
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
  // O_NONBLOCK makes the open fail at once when nobody has the pipe open for reading, so after a
  // normal call fd is usually negative and there is nothing to close.
  if (fd >= 0) close(fd);
  // The reader fills received, so it may be looked at only after the join.
  reader.join();
  EXPECT_EQ(message, "");
  EXPECT_TRUE(IsStream(received));
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"fifo1"});
}
#endif

// ---- Interrupts ----------------------------------------------------------------

class Interrupts : public Workspace {
 protected:
  // The interrupt setting lives in the host and outlasts the fixture. It is switched off here so
  // that a failed test does not interrupt the calls of later ones.
  void TearDown() override {
    reelcast_host::InterruptAfterChecks(0);
    Workspace::TearDown();
  }
};

// Five frames of 64 x 48 (12 macroblocks each): I, P and B pictures, with
// the slowest searches.
// On one thread (the ninth option), where the checks come in a fixed order.
std::vector<ArrayPtr> FiveFrames(const std::string& name) {
  return Args(Movie(5, 64, 48), Empty(), Text(name), Row({1, 2, 2, 0, 10, 8, 10, 25, 1}));
}

TEST_F(Interrupts, TheHostIsAskedAtEveryMacroblockOfPAndBPictures) {
  reelcast_host::InterruptAfterChecks(0);
  ASSERT_EQ(Call(0, FiveFrames(Path("all.mpg"))), "");
  // Pattern IBPBPB...: two P and two B pictures of 12 macroblocks.
  EXPECT_GE(reelcast_host::InterruptChecks(), 4u * 12u);
}

TEST_F(Interrupts, AnInterruptAtAnyCheckLeavesNoTraceAndTheNextCallWorks) {
  reelcast_host::InterruptAfterChecks(0);
  ASSERT_EQ(Call(0, FiveFrames(Path("reference.mpg"))), "");
  // Read right after the uninterrupted call, before the next InterruptAfterChecks, because setting
  // it starts the count again.
  const std::size_t checks = reelcast_host::InterruptChecks();
  const std::string reference = Contents(Path("reference.mpg"));
  fs::remove(Path("reference.mpg"));
  const std::string path = Path("movie.mpg");
  const std::string earlier("\0an earlier movie\xff", 19);
  Write(path, earlier);
  // Counts from 1, as 0 means no interrupt. Trying every check in turn covers each stage of the
  // encode at which the call can be stopped.
  for (std::size_t at = 1; at <= checks; ++at) {
    SCOPED_TRACE("interrupted at check " + std::to_string(at));
    reelcast_host::InterruptAfterChecks(at);
    std::string identifier;
    EXPECT_EQ(Call(0, FiveFrames(path), &identifier), "Interrupted.");
    EXPECT_EQ(identifier, "reelcast:interrupted");
    // Equal to at and not larger: the count began anew for this round, and nothing asked the host
    // again after it had answered yes.
    EXPECT_EQ(reelcast_host::InterruptChecks(), at);  // it stopped at once
    EXPECT_EQ(Contents(path), earlier);
    EXPECT_EQ(Entries(dir_), std::set<std::string>{"movie.mpg"});
  }
  // One past the last check, so the interrupt is armed and never falls due. Getting the reference
  // stream again shows that the interrupted calls left no state behind that changes the output.
  reelcast_host::InterruptAfterChecks(checks + 1);
  ASSERT_EQ(Call(0, FiveFrames(path)), "");
  EXPECT_EQ(Contents(path), reference);
}

TEST_F(Interrupts, TheEncodeAsksItsCheckOnTheCallingThreadOnly) {
  ArrayPtr movie = Movie(5, 64, 48);
  // Made straight from the movie, without the entry point, so that the test can hand the encoder
  // its own check. The movie is declared first and so outlives the source.
  reelcast::StructMovieSource source(movie.get(), 5, 64, 48);
  const double options[] = {1, 2, 2};
  // One thread asks at every row; with more, the calling thread asks while
  // it waits for the others, and stopping stops them.
  for (const auto& [threadCount, stopAt] : {std::pair{1, 20}, std::pair{4, 2}}) {
    SCOPED_TRACE(threadCount);
    std::set<std::thread::id> threads;
    int asked = 0;
    const reelcast::StopCallback check = [&, stopAt = stopAt] {
      threads.insert(std::this_thread::get_id());
      // True for the one request numbered stopAt. A further request after that would raise the
      // count and be seen below.
      return ++asked == stopAt;
    };
    try {
      reelcast::Settings settings = reelcast::SettingsFromOptions(options, 3, 64, 48);
      settings.threads = threadCount;
      reelcast::MovieEncoder(settings, 64, 48, 5).Encode(source, Path("movie.mpg"), {}, check);
      // Reached only when Encode returns normally, which means that the stop was ignored.
      ADD_FAILURE() << "the encode was not stopped";
    } catch (const reelcast::Error& failure) {
      EXPECT_STREQ(failure.what(), "Interrupted.");
      EXPECT_STREQ(failure.identifier(), "reelcast:interrupted");
    }
    EXPECT_EQ(asked, stopAt);
    // A single id, that of this thread: with four threads the workers must not call the check
    // themselves, as a host can be asked on its own thread only.
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_TRUE(Entries(dir_).empty());
    // After the encode nothing asks it.
    EXPECT_EQ(asked, stopAt);
  }
}

TEST_F(OutputFiles, ARelativeNameReplacesAnEarlierFile) {
  const fs::path saved = fs::current_path();
  fs::current_path(dir_);
  Write("relative.mpg", "earlier");
  const std::string message = Call(0, Args(Movie(), Empty(), Text("relative.mpg")));
  // The current directory is put back before the checks, so that a failure cannot leave the
  // process in a directory about to be removed.
  fs::current_path(saved);
  EXPECT_EQ(message, "");
  EXPECT_TRUE(IsStream(Contents(Path("relative.mpg"))));
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"relative.mpg"});
}

TEST_F(OutputFiles, AUtf8NameNamesTheFileAndNoHandleStaysOpen) {
  // UTF-8 text is the name itself, on Windows too (as a wide name).
  const std::u8string name = u8"Stra\u00dfe \u6620\u753b \U0001f3ac.mpg";
  const std::string utf8(name.begin(), name.end());
  // A path made from a u8string is converted to the system's own form, which is wide characters on
  // Windows. Built from the plain bytes it could be read in another encoding there.
  const fs::path path = fs::path(dir_) / fs::path(name);
  std::ofstream(path, std::ios::binary) << "earlier";
  ASSERT_EQ(Call(0, Args(Movie(), Empty(), Text(Path(utf8)))), "");
  EXPECT_EQ(Entries(dir_), std::set<std::string>{utf8});
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(IsStream(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())));
  // The test's own handle must be closed first, or it would itself block the rename that is to
  // show the call left none open.
  in.close();
  // Windows refuses to rename or remove a file that is still open.
  const fs::path moved = fs::path(dir_) / "moved.mpg";
  std::error_code error;
  // The form with an error code does not throw, so a failure is reported with the system's
  // message.
  fs::rename(path, moved, error);
  EXPECT_FALSE(error) << error.message();
  EXPECT_TRUE(fs::remove(moved, error)) << error.message();
}

// True when text is whole UTF-8 characters.
bool IsUtf8(const std::string& text) {
  // The first byte of a character fixes its length: 0xE6, for example, lies from 0xE0 to 0xEF and
  // announces three bytes. A continuation byte in first place gets length 0, which the next line
  // refuses.
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    // The second condition catches a character cut off at the end of the text, the fault that
    // shortening a name by bytes would cause.
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      // Continuation bytes have the form 10xxxxxx, so the top two bits must be 10.
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

TEST_F(OutputFiles, ALongUtf8NameGetsATemporaryFileNamedInWholeCharacters) {
  // 80 three-byte characters: the temporary name keeps only part of them.
  std::string name;
  // 240 bytes, 244 with the extension. File systems commonly allow 255 bytes for a name, so
  // additions for a temporary name leave no room for all of it.
  for (int k = 0; k < 80; ++k) name += "\xe6\x98\xa0";
  const std::string path = Path(name + ".mpg");
  reelcast::OutputFile output(path.c_str());
  // The name an unnamed file (Linux) takes beside the target at the end.
  const std::string temporary =
      output.TemporaryPath().empty() ? reelcast::TemporaryName(path, 0) : output.TemporaryPath();
  EXPECT_TRUE(IsUtf8(temporary)) << temporary;
  EXPECT_EQ(fs::path(temporary).parent_path(), fs::path(dir_));
}

#if defined(_WIN32)
TEST_F(OutputFiles, TheNulDeviceIsWrittenDirectly) {
  {
    // No temporary path means that the device is opened itself. The object goes out of scope
    // without a commit.
    reelcast::OutputFile output("NUL");
    EXPECT_TRUE(output.TemporaryPath().empty());
  }
  // The name already has its extension, so none is added, and the call must succeed with the
  // device's name in this form as well.
  ASSERT_EQ(Call(0, Args(Movie(), Empty(), Text("NUL.mpg"))), "");
  EXPECT_TRUE(Entries(dir_).empty());
}
#endif

}  // namespace
