// The host entry point: argument checks and their messages, the file name,
// the options vector, the frame pattern, the settings a call makes, and how
// the output file is written and put in place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bitstream/bitio.h"
#include "gateway/reelcast.h"
#include "gateway/settings.h"
#include "host_testing.h"
#include "mex.h"
#include "stream/mpeg.h"

namespace {

namespace fs = std::filesystem;
using reelcast_host::ArrayPtr;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- Building call arguments ---------------------------------------------

ArrayPtr Text(const std::string& text) { return ArrayPtr(mxCreateString(text.c_str())); }

ArrayPtr Doubles(std::size_t rows, std::size_t columns, const std::vector<double>& values) {
  ArrayPtr a(mxCreateDoubleMatrix(rows, columns, mxREAL));
  for (std::size_t i = 0; i < values.size(); ++i) mxGetPr(a.get())[i] = values[i];
  return a;
}

ArrayPtr Row(const std::vector<double>& values) { return Doubles(1, values.size(), values); }
ArrayPtr Empty() { return ArrayPtr(mxCreateDoubleMatrix(0, 0, mxREAL)); }

ArrayPtr Sparse(ArrayPtr a) {
  reelcast_host::SetSparse(a.get(), true);
  return a;
}

mxArray* Uint8(std::size_t rows, std::size_t columns, std::size_t planes = 1) {
  const mwSize dims[] = {rows, columns, planes};
  return mxCreateNumericArray(planes == 1 ? 2 : 3, dims, mxUINT8_CLASS, mxREAL);
}

mxArray* BlackWhite() {
  mxArray* map = mxCreateDoubleMatrix(2, 3, mxREAL);
  for (int c = 0; c < 3; ++c) mxGetPr(map)[2 * c + 1] = 1.0;
  return map;
}

// A structure-array movie of indexed black frames, width x height pixels.
ArrayPtr Movie(std::size_t frames = 1, std::size_t width = 16, std::size_t height = 16) {
  const char* names[] = {"cdata", "colormap"};
  ArrayPtr movie(mxCreateStructMatrix(1, frames, 2, names));
  for (std::size_t e = 0; e < frames; ++e) {
    mxSetField(movie.get(), e, "cdata", Uint8(height, width));
    mxSetField(movie.get(), e, "colormap", BlackWhite());
  }
  return movie;
}

// A one-frame movie whose first element's field holds value (null removes
// nothing but leaves the field empty).
ArrayPtr MovieWithField(const char* field, mxArray* value) {
  ArrayPtr movie = Movie();
  mxSetField(movie.get(), 0, field, value);
  return movie;
}

ArrayPtr CdataOnly(mxArray* cdata) {
  const char* names[] = {"cdata"};
  ArrayPtr movie(mxCreateStructMatrix(1, 1, 1, names));
  mxSetField(movie.get(), 0, "cdata", cdata);
  return movie;
}

// The text of the call's error, empty when the call returned.
std::string Call(int nlhs, const std::vector<ArrayPtr>& arguments) {
  std::vector<const mxArray*> prhs;
  for (const ArrayPtr& a : arguments) prhs.push_back(a.get());
  mxArray* plhs[1] = {nullptr};
  try {
    mexFunction(nlhs, plhs, static_cast<int>(prhs.size()), prhs.data());
  } catch (const reelcast_host::HostError& error) {
    return error.what();
  }
  return "";
}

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

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

std::set<std::string> Entries(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename());
  return names;
}

bool IsStream(const std::string& bytes) {
  return bytes.size() > 8 && bytes.compare(0, 4, std::string("\0\0\1\xb3", 4)) == 0 &&
         bytes.compare(bytes.size() - 4, 4, std::string("\0\0\1\xb7", 4)) == 0;
}

// A fresh directory for the files of one test, removed afterwards.
class Workspace : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/rcgatewayXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

// ---- Argument checks ------------------------------------------------------

struct RefusalCase {
  const char* what;
  int nlhs;
  std::function<std::vector<ArrayPtr>(const std::string& name)> args;
  const char* message;
};

ArrayPtr Movie3d(std::size_t planes, std::size_t fourth) {
  const mwSize dims[] = {16, 16, planes, fourth};
  return CdataOnly(mxCreateNumericArray(fourth == 1 ? 3 : 4, dims, mxUINT8_CLASS, mxREAL));
}

const RefusalCase kRefusals[] = {
    {"a result asked for comes first", 1,
     [](const std::string&) {
       std::vector<ArrayPtr> args;
       args.emplace_back(mxCreateCellMatrix(1, 1));
       return args;
     },
     "REELCAST returns nothing."},
    {"five arguments", 0,
     [](const std::string& n) {
       auto args = Args(Movie(), Empty(), Text(n), Row({1}));
       args.push_back(Row({1}));
       return args;
     },
     "Too many arguments."},
    {"two arguments", 0,
     [](const std::string&) {
       std::vector<ArrayPtr> args;
       args.push_back(Movie());
       args.push_back(Empty());
       return args;
     },
     "Too few arguments."},
    {"no arguments", 0, [](const std::string&) { return std::vector<ArrayPtr>(); },
     "Too few arguments."},
    {"file name not a string", 0,
     [](const std::string&) { return Args(Movie(), Empty(), Row({1})); },
     "Third argument (file name) must be a string."},
    {"file name of 1024 characters", 0,
     [](const std::string&) {
       return Args(Movie(), Empty(), Text(std::string(1020, 'a') + ".mpg"));
     },
     "File name is too long: at most 1023 characters, with \".mpg\" when it is added."},
    {"file name of 1020 characters without a dot", 0,
     [](const std::string&) { return Args(Movie(), Empty(), Text(std::string(1020, 'a'))); },
     "File name is too long: at most 1023 characters, with \".mpg\" when it is added."},
    {"file name with a NUL", 0,
     [](const std::string& n) {
       const std::string text = n + std::string("\0x", 2);
       const mwSize dims[] = {1, text.size()};
       ArrayPtr name(mxCreateCharArray(2, dims));
       std::memcpy(mxGetData(name.get()), text.data(), text.size());
       return Args(Movie(), Empty(), std::move(name));
     },
     "File name must not contain a NUL character."},
    {"packed movie of width 7", 0,
     [](const std::string& n) {
       return Args(Doubles(2, 1, {7, 8}), Empty(), Text(n));
     },
     "Movie is too small."},
    {"packed movie of height 7", 0,
     [](const std::string& n) {
       return Args(Doubles(2, 1, {8, 7}), Empty(), Text(n));
     },
     "Movie is too small."},
    {"packed movie of one element", 0,
     [](const std::string& n) { return Args(Row({20}), Empty(), Text(n)); }, "Movie is too small."},
    {"packed movie of 8 x 8", 0,
     [](const std::string& n) {
       return Args(Doubles(2, 1, {8, 8}), Empty(), Text(n));
     },
     "Movie is too small."},
    {"empty double movie", 0, [](const std::string& n) { return Args(Empty(), Empty(), Text(n)); },
     "The movie has no frames."},
    {"complex packed movie", 0,
     [](const std::string& n) {
       return Args(ArrayPtr(mxCreateDoubleMatrix(400, 1, mxCOMPLEX)), Empty(), Text(n));
     },
     "A packed movie matrix must be a real, full double matrix."},
    {"sparse packed movie", 0,
     [](const std::string& n) {
       return Args(Sparse(Doubles(2, 1, {16, 16})), Empty(), Text(n));
     },
     "A packed movie matrix must be a real, full double matrix."},
    {"colormap argument a cell", 0,
     [](const std::string& n) {
       return Args(Movie(), ArrayPtr(mxCreateCellMatrix(1, 1)), Text(n));
     },
     "Second argument (colormap) must be a real numeric array."},
    {"colormap argument complex", 0,
     [](const std::string& n) {
       return Args(Movie(), ArrayPtr(mxCreateDoubleMatrix(2, 3, mxCOMPLEX)), Text(n));
     },
     "Second argument (colormap) must be a real numeric array."},
    {"colormap argument sparse", 0,
     [](const std::string& n) {
       return Args(Movie(), Sparse(Doubles(1, 3, {0, 0, 0})), Text(n));
     },
     "Second argument (colormap) must be a real numeric array."},
    {"colormap argument text", 0,
     [](const std::string& n) { return Args(Movie(), Text("gray"), Text(n)); },
     "Second argument (colormap) must be a real numeric array."},
    {"options a 2 x 2 matrix", 0,
     [](const std::string& n) {
       return Args(Movie(), Empty(), Text(n), Doubles(2, 2, {1, 1, 1, 1}));
     },
     "Fourth argument must be a vector"},
    {"options text", 0,
     [](const std::string& n) { return Args(Movie(), Empty(), Text(n), Text("ab")); },
     "Fourth argument (options) must be a real numeric vector."},
    {"options a cell", 0,
     [](const std::string& n) {
       return Args(Movie(), Empty(), Text(n), ArrayPtr(mxCreateCellMatrix(1, 2)));
     },
     "Fourth argument (options) must be a real numeric vector."},
    {"options complex", 0,
     [](const std::string& n) {
       return Args(Movie(), Empty(), Text(n), ArrayPtr(mxCreateDoubleMatrix(1, 2, mxCOMPLEX)));
     },
     "Fourth argument (options) must be a real numeric vector."},
    {"options sparse", 0,
     [](const std::string& n) {
       return Args(Movie(), Empty(), Text(n), Sparse(Row({1, 1})));
     },
     "Fourth argument (options) must be a real numeric vector."},
    {"movie a cell", 0,
     [](const std::string& n) {
       return Args(ArrayPtr(mxCreateCellMatrix(1, 1)), Empty(), Text(n));
     },
     "First argument must be a movie: a structure array with a \"cdata\" field, a packed movie "
     "matrix, or an image array of uint8, single or double (height x width x 3 x frames, or "
     "height x width x 1 x frames indexed)."},
    {"movie an indexed uint8 image without a colormap", 0,
     [](const std::string& n) { return Args(ArrayPtr(Uint8(16, 16)), Empty(), Text(n)); },
     "An indexed image array needs a colormap as second argument: an n x 3 matrix (red, green, "
     "blue)."},
    {"movie without a cdata field", 0,
     [](const std::string& n) {
       const char* names[] = {"colormap"};
       return Args(ArrayPtr(mxCreateStructMatrix(1, 1, 1, names)), Empty(), Text(n));
     },
     "First argument must be a movie: a structure array with a \"cdata\" field, a packed movie "
     "matrix, or an image array of uint8, single or double (height x width x 3 x frames, or "
     "height x width x 1 x frames indexed)."},
    {"movie of no frames", 0, [](const std::string& n) { return Args(Movie(0), Empty(), Text(n)); },
     "The movie has no frames."},
    {"frame without cdata", 0,
     [](const std::string& n) {
       ArrayPtr movie = Movie(2);
       mxSetField(movie.get(), 1, "cdata", nullptr);
       return Args(std::move(movie), Empty(), Text(n));
     },
     "Every movie frame needs a non-empty \"cdata\" image."},
    {"frame with empty cdata", 0,
     [](const std::string& n) {
       return Args(MovieWithField("cdata", Uint8(0, 0)), Empty(), Text(n));
     },
     "Every movie frame needs a non-empty \"cdata\" image."},
    {"frames of different sizes", 0,
     [](const std::string& n) {
       ArrayPtr movie = Movie(2);
       mxSetField(movie.get(), 1, "cdata", Uint8(16, 32));
       return Args(std::move(movie), Empty(), Text(n));
     },
     "All movie frames must have the same size"},
    {"frames 15 pixels wide", 0,
     [](const std::string& n) { return Args(Movie(1, 15, 16), Empty(), Text(n)); },
     "Movie is too small."},
    {"frames 15 pixels high", 0,
     [](const std::string& n) { return Args(Movie(1, 16, 15), Empty(), Text(n)); },
     "Movie is too small."},
    {"frames 4096 pixels wide", 0,
     [](const std::string& n) { return Args(Movie(1, 4096, 16), Empty(), Text(n)); },
     "Movie frames must be at most 4095 pixels wide and high."},
    {"frames 4096 pixels high", 0,
     [](const std::string& n) { return Args(Movie(1, 16, 4096), Empty(), Text(n)); },
     "Movie frames must be at most 4095 pixels wide and high."},
    {"int16 cdata", 0,
     [](const std::string& n) {
       return Args(MovieWithField("cdata", mxCreateNumericMatrix(16, 16, mxINT16_CLASS, mxREAL)),
                   Empty(), Text(n));
     },
     "A movie frame's \"cdata\" must be a real uint8, single or double array."},
    {"logical cdata", 0,
     [](const std::string& n) {
       return Args(MovieWithField("cdata", mxCreateLogicalMatrix(16, 16)), Empty(), Text(n));
     },
     "A movie frame's \"cdata\" must be a real uint8, single or double array."},
    {"complex cdata", 0,
     [](const std::string& n) {
       return Args(MovieWithField("cdata", mxCreateNumericMatrix(16, 16, mxUINT8_CLASS, mxCOMPLEX)),
                   Empty(), Text(n));
     },
     "A movie frame's \"cdata\" must be a real uint8, single or double array."},
    {"sparse cdata", 0,
     [](const std::string& n) {
       mxArray* cdata = mxCreateDoubleMatrix(16, 16, mxREAL);
       reelcast_host::SetSparse(cdata, true);
       return Args(MovieWithField("cdata", cdata), Empty(), Text(n));
     },
     "A movie frame's \"cdata\" must be a real uint8, single or double array."},
    {"cdata of two colour planes", 0,
     [](const std::string& n) { return Args(Movie3d(2, 1), Empty(), Text(n)); },
     "A truecolour \"cdata\" must have three colour planes (red, green, blue)."},
    {"cdata of four colour planes", 0,
     [](const std::string& n) { return Args(Movie3d(4, 1), Empty(), Text(n)); },
     "A truecolour \"cdata\" must have three colour planes (red, green, blue)."},
    {"cdata of four dimensions", 0,
     [](const std::string& n) { return Args(Movie3d(3, 2), Empty(), Text(n)); },
     "A movie frame's \"cdata\" must have two dimensions (indexed) or three (truecolour)."},
    {"indexed frame without a colormap field", 0,
     [](const std::string& n) { return Args(CdataOnly(Uint8(16, 16)), Empty(), Text(n)); },
     "An indexed movie frame needs a non-empty \"colormap\"."},
    {"indexed frame with an empty colormap", 0,
     [](const std::string& n) {
       return Args(MovieWithField("colormap", mxCreateDoubleMatrix(0, 3, mxREAL)), Empty(),
                   Text(n));
     },
     "An indexed movie frame needs a non-empty \"colormap\"."},
    {"indexed frame with a text colormap", 0,
     [](const std::string& n) {
       return Args(MovieWithField("colormap", mxCreateString("abc")), Empty(), Text(n));
     },
     "A movie frame's \"colormap\" must be a real numeric matrix."},
    {"indexed frame with a complex colormap", 0,
     [](const std::string& n) {
       return Args(MovieWithField("colormap", mxCreateDoubleMatrix(2, 3, mxCOMPLEX)), Empty(),
                   Text(n));
     },
     "A movie frame's \"colormap\" must be a real numeric matrix."},
    {"indexed frame with a two-column colormap", 0,
     [](const std::string& n) {
       return Args(MovieWithField("colormap", mxCreateDoubleMatrix(2, 2, mxREAL)), Empty(),
                   Text(n));
     },
     "A movie frame's \"colormap\" must have three columns (red, green, blue)."},
    {"repeat count overflowing the picture count", 0,
     [](const std::string& n) { return Args(Movie(2), Empty(), Text(n), Row({1073741824.0})); },
     "Too many pictures: the repeat count times the number of movie frames exceeds 2147483647."},
    {"a repeat count of 1e12 saturates and overflows", 0,
     [](const std::string& n) { return Args(Movie(2), Empty(), Text(n), Row({1e12})); },
     "Too many pictures: the repeat count times the number of movie frames exceeds 2147483647."},
    {"a search range the vector codes cannot cover", 0,
     [](const std::string& n) {
       return Args(Movie(1, 1024, 1024), Empty(), Text(n), Row({1, 2, 1, 0, 512}));
     },
     "Error: invalid search range."},
    {"a place that cannot be written", 0,
     [](const std::string& n) { return Args(Movie(), Empty(), Text(n + "/missing/out.mpg")); },
     "Could not open output file."},
};

class Refusals : public Workspace {};

TEST_F(Refusals, EachCallFailsWithItsMessageAndTouchesNoFile) {
  reelcast_host::ClearPrinted();
  const std::string name = Path("out.mpg");
  for (const RefusalCase& c : kRefusals) {
    SCOPED_TRACE(c.what);
    const std::vector<ArrayPtr> args = c.args(name);
    EXPECT_EQ(Call(c.nlhs, args), c.message);
    EXPECT_TRUE(Entries(dir_).empty());
  }
  EXPECT_EQ(reelcast_host::Printed(), "");
}

TEST_F(Refusals, ADirectoryCannotBeWritten) {
  fs::create_directory(Path("sub.d"));
  EXPECT_EQ(Call(0, Args(Movie(), Empty(), Text(Path("sub.d")))), "Could not open output file.");
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"sub.d"});
  EXPECT_TRUE(fs::is_empty(Path("sub.d")));
}

TEST_F(Refusals, AFileTheCallerMayNotWriteStaysRefused) {
  // Its directory allows a new file, which must not be put in its place.
  chmod(dir_.c_str(), 0777);
  const std::string path = Path("locked.mpg");
  Write(path, "earlier");
  chmod(path.c_str(), 0444);
  auto attempt = [&] {
    return Call(0, Args(Movie(), Empty(), Text(path))) == "Could not open output file." &&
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
    const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
    _exit(dropped && attempt() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// ---- File name ---------------------------------------------------------------

TEST(FileName, MpgIsAddedToNamesWithoutADot) {
  const struct {
    const char* given;
    const char* used;
  } cases[] = {{"clip", "clip.mpg"},
               {"out/clip", "out/clip.mpg"},
               {"clip.m1v", "clip.m1v"},
               {"./out/clip", "./out/clip"},
               {"", ".mpg"},
               {"a.b/clip", "a.b/clip"}};
  for (const auto& c : cases) {
    char buffer[reelcast::kFileNameBuffer];
    std::strcpy(buffer, c.given);
    EXPECT_TRUE(reelcast::add_default_extension(buffer, sizeof buffer)) << c.given;
    EXPECT_STREQ(buffer, c.used);
  }
}

TEST(FileName, MpgIsAddedOnlyWhenItFits) {
  char buffer[reelcast::kFileNameBuffer];
  const std::string fits(1019, 'a');
  std::strcpy(buffer, fits.c_str());
  EXPECT_TRUE(reelcast::add_default_extension(buffer, sizeof buffer));
  EXPECT_EQ(std::strlen(buffer), 1023u);
  const std::string tooLong(1020, 'a');
  std::strcpy(buffer, tooLong.c_str());
  EXPECT_FALSE(reelcast::add_default_extension(buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer), tooLong);
}

// ---- Options ---------------------------------------------------------------

TEST(Options, TruncationSaturatesAndTakesNaNAsZero) {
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
  for (const auto& c : cases) EXPECT_EQ(reelcast::trunc_to_int(c.v), c.expected) << c.v;
}

struct OptionCase {
  const char* what;
  std::vector<double> options;
  int width, height;
  std::function<void(reelcast::EncoderOptions*)> expect;  // changes from the defaults
};

TEST(Options, DecodingTable) {
  using O = reelcast::EncoderOptions;
  const OptionCase cases[] = {
      {"none", {}, 64, 48, [](O*) {}},
      {"repeat 2", {2}, 64, 48, [](O* o) { o->repeatCount = 2; }},
      {"repeat 0", {0}, 64, 48, [](O*) {}},
      {"repeat -3", {-3}, 64, 48, [](O*) {}},
      {"repeat NaN", {kNaN}, 64, 48, [](O*) {}},
      {"repeat 2.9", {2.9}, 64, 48, [](O* o) { o->repeatCount = 2; }},
      {"repeat 1e12", {1e12}, 64, 48, [](O* o) { o->repeatCount = INT_MAX; }},
      {"P search 1", {1, 1}, 64, 48, [](O* o) { o->psearch = "SUBSAMPLE"; }},
      {"P search 1.9", {1, 1.9}, 64, 48, [](O* o) { o->psearch = "SUBSAMPLE"; }},
      {"P search 2", {1, 2}, 64, 48, [](O* o) { o->psearch = "EXHAUSTIVE"; }},
      {"P search 0", {1, 0}, 64, 48, [](O*) {}},
      {"P search 5", {1, 5}, 64, 48, [](O*) {}},
      {"B search 1", {1, 1, 1}, 64, 48, [](O* o) { o->psearch = "SUBSAMPLE"; }},
      {"B search 0",
       {1, 1, 0},
       64,
       48,
       [](O* o) {
         o->psearch = "SUBSAMPLE";
         o->bsearch = "SIMPLE";
       }},
      {"B search -0.5", {1, 0, -0.5}, 64, 48, [](O* o) { o->bsearch = "SIMPLE"; }},
      {"B search NaN", {1, 0, kNaN}, 64, 48, [](O* o) { o->bsearch = "SIMPLE"; }},
      {"B search 2", {1, 0, 2}, 64, 48, [](O* o) { o->bsearch = "EXHAUSTIVE"; }},
      {"reference 1", {1, 0, 1, 1}, 64, 48, [](O* o) { o->reference = "DECODED"; }},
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
         o->qscaleI = 12;
         o->qscaleP = 1;
         o->qscaleB = 2;
       }},
      {"values past the eighth ignored",
       {3, 0, 1, 0, 10, 8, 10, 25, 99, 99},
       64,
       48,
       [](O* o) { o->repeatCount = 3; }},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.what);
    O expected;
    c.expect(&expected);
    const O got = reelcast::decode_options(c.options.data(), static_cast<int>(c.options.size()),
                                           c.width, c.height);
    EXPECT_EQ(got.repeatCount, expected.repeatCount);
    EXPECT_STREQ(got.psearch, expected.psearch);
    EXPECT_STREQ(got.bsearch, expected.bsearch);
    EXPECT_STREQ(got.reference, expected.reference);
    EXPECT_EQ(got.searchRange, expected.searchRange);
    EXPECT_EQ(got.qscaleI, expected.qscaleI);
    EXPECT_EQ(got.qscaleP, expected.qscaleP);
    EXPECT_EQ(got.qscaleB, expected.qscaleB);
  }
}

TEST(FramePattern, ChosenFromThePictureCount) {
  const char* const expected[] = {nullptr,        "IBBPBBPBBPBB", "IPPPPPPPPPPP", "IBPBPBPBPBPB",
                                  "IBBPBBPBBPBB", "IBPBPBPBPBPB", "IPPPPPPPPPPP", "IBBPBBPBBPBB",
                                  "IPPPPPPPPPPP", "IBPBPBPBPBPB", "IBBPBBPBBPBB", "IBPBPBPBPBPB",
                                  "IPPPPPPPPPPP"};
  for (int n = 1; n <= 12; ++n) EXPECT_STREQ(reelcast::choose_frame_pattern(n), expected[n]) << n;
  EXPECT_STREQ(reelcast::choose_frame_pattern(3 * 2), "IPPPPPPPPPPP");  // 3 frames, repeat 2
}

// ---- Calls that encode --------------------------------------------------------

class Encoding : public Workspace {};

TEST_F(Encoding, ACallMakesEverySettingFromItsOptions) {
  const std::string path = Path("set.mpg");
  ASSERT_EQ(Call(0, Args(Movie(1, 64, 48), Empty(), Text(path), Row({1, 1, 0, 1, 40, 5, 6, 7}))),
            "");
  const reelcast::EncoderSettings& s = reelcast::Settings();
  EXPECT_EQ(s.gopSize, 6);
  EXPECT_EQ(s.pixelFullSearch, 0);
  EXPECT_EQ(s.psearchAlg, reelcast::kPSearchSubsample);
  EXPECT_EQ(s.bsearchAlg, reelcast::kBSearchSimple);
  EXPECT_EQ(s.referenceFrame, reelcast::kReferenceDecoded);
  EXPECT_EQ(s.searchRange, 48);  // 24 pixels, in half pixels
  EXPECT_EQ(s.qscaleI, 5);
  EXPECT_EQ(s.qscaleP, 6);
  EXPECT_EQ(s.qscaleB, 7);
  EXPECT_EQ(s.slicesPerFrame, 1);
  EXPECT_EQ(s.fCode, 3);
  std::string pattern = reelcast::FramePattern();
  for (char& c : pattern) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(pattern, "IBBPBBPBBPBB");
  EXPECT_TRUE(IsStream(Contents(path)));

  // Without options every setting takes its default again.
  ASSERT_EQ(Call(0, Args(Movie(1, 64, 48), Empty(), Text(path))), "");
  EXPECT_EQ(s.psearchAlg, reelcast::kPSearchLogarithmic);
  EXPECT_EQ(s.bsearchAlg, reelcast::kBSearchCross2);
  EXPECT_EQ(s.referenceFrame, reelcast::kReferenceOriginal);
  EXPECT_EQ(s.searchRange, 20);
  EXPECT_EQ(s.qscaleI, 8);
  EXPECT_EQ(s.qscaleP, 10);
  EXPECT_EQ(s.qscaleB, 25);
  EXPECT_EQ(s.fCode, 2);
}

TEST_F(Encoding, OptionsOfOtherNumericClassesAreConverted) {
  ArrayPtr options(mxCreateNumericMatrix(8, 1, mxINT16_CLASS, mxREAL));
  const std::int16_t values[] = {1, 2, 2, 0, 3, 9, 11, 12};
  std::memcpy(mxGetData(options.get()), values, sizeof values);
  ASSERT_EQ(Call(0, Args(Movie(), Empty(), Text(Path("int.mpg")), std::move(options))), "");
  const reelcast::EncoderSettings& s = reelcast::Settings();
  EXPECT_EQ(s.psearchAlg, reelcast::kPSearchExhaustive);
  EXPECT_EQ(s.bsearchAlg, reelcast::kBSearchExhaustive);
  EXPECT_EQ(s.searchRange, 6);
  EXPECT_EQ(s.qscaleI, 9);
  EXPECT_EQ(s.qscaleB, 12);
}

TEST_F(Encoding, TheFrameIsCroppedToMultiplesOf16AndNothingIsPrinted) {
  const std::string path = Path("crop");
  reelcast_host::ClearPrinted();
  testing::internal::CaptureStdout();
  const std::string message = Call(0, Args(Movie(1, 100, 75), Empty(), Text(path)));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(reelcast_host::Printed(), "");
  ASSERT_EQ(message, "");
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"crop.mpg"});
  const std::string bytes = Contents(path + ".mpg");
  ASSERT_TRUE(IsStream(bytes));
  // Sequence header: 12 bits of width, 12 of height: 96 x 64.
  EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 0x06);
  EXPECT_EQ(static_cast<unsigned char>(bytes[5]), 0x00);
  EXPECT_EQ(static_cast<unsigned char>(bytes[6]), 0x40);
}

TEST_F(Encoding, ANameWithADotIsUsedAsItIs) {
  ASSERT_EQ(Call(0, Args(Movie(), Empty(), Text(Path("clip.m1v")))), "");
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"clip.m1v"});
}

// ---- The output file ---------------------------------------------------------

class OutputFiles : public Workspace {};

TEST_F(OutputFiles, ANewFileHonoursTheUmask) {
  const mode_t saved = umask(027);
  const std::string message = Call(0, Args(Movie(), Empty(), Text(Path("new.mpg"))));
  umask(saved);
  ASSERT_EQ(message, "");
  struct stat st;
  ASSERT_EQ(stat(Path("new.mpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(OutputFiles, AReplacedFileKeepsItsPermissions) {
  const std::string path = Path("kept.mpg");
  Write(path, "earlier");
  chmod(path.c_str(), 0600);
  ASSERT_EQ(Call(0, Args(Movie(), Empty(), Text(path))), "");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(IsStream(Contents(path)));
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"kept.mpg"});
}

TEST_F(OutputFiles, AStreamNotCommittedLeavesTheEarlierFileAndNoTemporaryFile) {
  const std::string path = Path("old.mpg");
  Write(path, "earlier contents");
  {
    reelcast::OutputFile output(path.c_str());
    ASSERT_FALSE(output.TemporaryPath().empty());
    EXPECT_EQ(fs::path(output.TemporaryPath()).parent_path(), fs::path(dir_));
    reelcast::FilePtr file = output.TakeFile();
    std::fputs("partial stream", file.get());
    EXPECT_EQ(Entries(dir_).size(), 2u);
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
    reelcast::CloseFile(std::move(file));
    EXPECT_EQ(Contents(path), "earlier contents");
    output.Commit();
  }
  EXPECT_EQ(Contents(path), "new stream");
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"old.mpg"});
}

TEST_F(OutputFiles, AWriteFailureLeavesTheEarlierFileByteIdentical) {
  const std::string path = Path("old.mpg");
  const std::string earlier("\0\1\2 earlier bytes \xff", 20);
  Write(path, earlier);
  // Let no file grow past 16 bytes while the call runs.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  limited.rlim_cur = 16;
  void (*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const std::string message = Call(0, Args(Movie(), Empty(), Text(path)));
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, savedHandler);
  EXPECT_EQ(message, "Error while writing to output file.");
  EXPECT_EQ(Contents(path), earlier);
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"old.mpg"});
}

TEST_F(OutputFiles, ASymbolicLinkIsFollowedAndStays) {
  fs::create_directory(Path("real"));
  Write(Path("real/target.mpg"), "earlier");
  fs::create_symlink("real/target.mpg", Path("hop.mpg"));
  fs::create_symlink("hop.mpg", Path("link.mpg"));  // a chain of two links
  ASSERT_EQ(Call(0, Args(Movie(), Empty(), Text(Path("link.mpg")))), "");
  EXPECT_TRUE(fs::is_symlink(Path("link.mpg")));
  EXPECT_EQ(fs::read_symlink(Path("link.mpg")), "hop.mpg");
  EXPECT_TRUE(fs::is_symlink(Path("hop.mpg")));
  EXPECT_TRUE(IsStream(Contents(Path("real/target.mpg"))));
  EXPECT_EQ(Entries(Path("real")), std::set<std::string>{"target.mpg"});
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{"hop.mpg", "link.mpg", "real"}));
}

TEST_F(OutputFiles, ADanglingLinkGetsTheFileItNames) {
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
  if (access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(Call(0, Args(Movie(), Empty(), Text("/dev/./full"))),
              "Error while writing to output file.");
  }
}

TEST_F(OutputFiles, APipeIsWrittenDirectly) {
  const std::string path = Path("pipe.mpg");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = Contents(path); });
  const std::string message = Call(0, Args(Movie(), Empty(), Text(path)));
  // Releases the reader should the call have ended before opening the pipe.
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd >= 0) close(fd);
  reader.join();
  EXPECT_EQ(message, "");
  EXPECT_TRUE(IsStream(received));
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"pipe.mpg"});
}

}  // namespace
