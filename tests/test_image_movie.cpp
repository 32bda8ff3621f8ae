// Movies given as one numeric array: images and image stacks give the
// bytes of the structure-array movie of the same frames, and arrays of any
// other shape or class, or indexed images without a colormap, are refused
// before a file is made.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "core/failure.h"
#include "gateway/image_movie.h"
#include "host_call.h"
#include "host_testing.h"
#include "mex.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
using reelcast_host::ArrayPtr;

// Feeds image arrays to the gateway's entry point and checks either the bytes it writes or the
// text it refuses with. For accepted input, each array is cut into a structure-array movie of the
// same frames, both go through the entry point with equal options, and the two files must match
// byte for byte. Refused input must give an exact message and leave the fixture's scratch
// directory empty. A last test builds the image source directly, without the entry point, and
// checks its error code as well as its text.
constexpr const char* kNotAMovie =
    "First argument must be a movie: a structure array with a \"cdata\" field, a packed movie "
    "matrix, or an image array of uint8, single or double (height x width x 3 x frames, or "
    "height x width x 1 x frames indexed).";
// Expected for a missing, an empty and a wrongly shaped colormap alike; the comparison covers the
// whole text, so a change of wording in the gateway has to be repeated here.
constexpr const char* kNeedsColormap =
    "An indexed image array needs a colormap as second argument: an n x 3 matrix (red, green, "
    "blue).";

// Sample i of an array: smooth content with some noise, the same on every
// run, moving from frame to frame so that P and B pictures predict.
double Pattern(std::size_t i, std::size_t frame) {
  // The hash depends on i alone, so a sample keeps its noise of 0 to 15 from frame to frame while
  // the ramp under it moves on by 3. For i = 10 in frame 1 the ramp gives 2 + 3, the noise 12, the
  // sample 17.
  std::uint32_t h = static_cast<std::uint32_t>(i) * 2654435761u;
  h ^= h >> 13;
  return static_cast<double>((i / 5 + 3 * frame + (h & 15)) % 256);
}

std::size_t Count(const std::vector<mwSize>& dims) {
  // Starting from 1 makes this a plain product: a zero dimension gives 0, and Filled then writes
  // nothing.
  std::size_t n = 1;
  for (mwSize d : dims) n *= d;
  return n;
}

// A numeric array whose element i is value(i), stored in its class.
mxArray* Filled(mxClassID classId, const std::vector<mwSize>& dims,
                const std::function<double(std::size_t)>& value) {
  mxArray* a = mxCreateNumericArray(dims.size(), dims.data(), classId, mxREAL);
  for (std::size_t i = 0; i < Count(dims); ++i) {
    const double v = value(i);
    switch (classId) {
      case mxUINT8_CLASS:
        // The value must lie in 0 to 255 once truncated, since converting a double outside the
        // range of uint8 is undefined; the uint8 cases keep to this by using Pattern.
        static_cast<std::uint8_t*>(mxGetData(a))[i] = static_cast<std::uint8_t>(v);
        break;
      case mxSINGLE_CLASS:
        static_cast<float*>(mxGetData(a))[i] = static_cast<float>(v);
        break;
      default:
        // Other classes are written as doubles, so a class with smaller elements would need a case
        // of its own before it could be passed here.
        mxGetPr(a)[i] = v;
    }
  }
  return a;
}

// A colormap of `rows` colours, none two alike in neighbouring rows.
mxArray* Colours(std::size_t rows) {
  mxArray* map = mxCreateDoubleMatrix(rows, 3, mxREAL);
  for (std::size_t j = 0; j < rows; ++j) {
    // Columns follow one another in memory: red at j, green at j + rows, blue at j + 2 * rows. Row
    // 1 becomes 97/255, 101/255 and 242/255.
    mxGetPr(map)[j] = static_cast<double>((j * 97) % 256) / 255;
    mxGetPr(map)[j + rows] = static_cast<double>((j * 41 + 60) % 256) / 255;
    // The remainder is taken before the subtraction, so the unsigned result cannot wrap: j = 20
    // gives 260 % 256 = 4, then 251.
    mxGetPr(map)[j + 2 * rows] = static_cast<double>((255 - j * 13 % 256)) / 255;
  }
  return map;
}

mxArray* Copy(const mxArray* a) {
  const std::size_t count = mxGetNumberOfElements(a);
  // Sizes are right for uint8, single and double; anything else is counted as 8 bytes an element.
  const std::size_t bytes = count == 0 ? 0 : count * (mxIsUint8(a) ? 1 : mxIsSingle(a) ? 4 : 8);
  mxArray* c =
      mxCreateNumericArray(mxGetNumberOfDimensions(a), mxGetDimensions(a), mxGetClassID(a), mxREAL);
  if (bytes > 0) std::memcpy(mxGetData(c), mxGetData(a), bytes);
  return c;
}

// The structure-array movie of the same frames: frame k's cdata is the
// k-th height x width x planes slice of images, each with colormap.
ArrayPtr FramesOf(const mxArray* images, const mxArray* colormap) {
  const mwSize* dims = mxGetDimensions(images);
  const std::size_t ndims = mxGetNumberOfDimensions(images);
  // Trailing dimensions may be absent: a height x width array counts as one plane and one frame, a
  // height x width x 3 array as one frame.
  const std::size_t planes = ndims > 2 ? dims[2] : 1;
  const std::size_t frames = ndims > 3 ? dims[3] : 1;
  const std::size_t elementBytes = mxIsUint8(images) ? 1 : mxIsSingle(images) ? 4 : 8;
  // Frames lie one after another in the array, so a frame is a contiguous run of bytes. For 32 x
  // 48 x 3 doubles it is 36864 bytes, and frame 2 starts at byte 73728.
  const std::size_t frameBytes = dims[0] * dims[1] * planes * elementBytes;
  const char* names[] = {"cdata", "colormap"};
  ArrayPtr movie(mxCreateStructMatrix(1, frames, 2, names));
  for (std::size_t k = 0; k < frames; ++k) {
    const mwSize frameDims[] = {dims[0], dims[1], planes};
    mxArray* cdata =
        mxCreateNumericArray(planes == 1 ? 2 : 3, frameDims, mxGetClassID(images), mxREAL);
    std::memcpy(mxGetData(cdata), static_cast<const char*>(mxGetData(images)) + k * frameBytes,
                frameBytes);
    mxSetField(movie.get(), k, "cdata", cdata);
    // The structure takes ownership of what is set in its fields, so each frame gets its own copy;
    // one shared colormap would be destroyed once per frame, and the caller still holds the
    // original.
    if (colormap != nullptr) mxSetField(movie.get(), k, "colormap", Copy(colormap));
  }
  return movie;
}

// Calls the entry point with movie, colormap, the file name and options;
// the error's text, empty when the call returned.
std::string Call(const mxArray* movie, const mxArray* colormap, const std::string& name,
                 const std::vector<double>& options = {}) {
  ArrayPtr file(mxCreateString(name.c_str()));
  ArrayPtr optionValues(mxCreateDoubleMatrix(1, options.size(), mxREAL));
  for (std::size_t i = 0; i < options.size(); ++i) mxGetPr(optionValues.get())[i] = options[i];
  // Stands in for a colormap that was not given, because the file name has to stay the third
  // argument.
  ArrayPtr none(mxCreateDoubleMatrix(0, 0, mxREAL));
  const mxArray* prhs[] = {movie, colormap != nullptr ? colormap : none.get(), file.get(),
                           optionValues.get()};
  // Without options the call has three arguments, rather than a fourth that is empty.
  return reelcast::test::CallEntry(
      std::vector<const mxArray*>(std::begin(prhs), std::begin(prhs) + (options.empty() ? 3 : 4)));
}

using reelcast::test::FileContents;

class ImageMovies : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = reelcast::test::ScratchName("rcimages");
    // create_directory returns true only for a directory it has made, so a test cannot start among
    // the files of an earlier run.
    ASSERT_TRUE(fs::create_directory(dir_));
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

struct SameBytesCase {
  const char* what;
  mxClassID classId;
  std::vector<mwSize> dims;
  // Here i counts within one frame, not through the whole stack.
  std::function<double(std::size_t i, std::size_t frame)> value;
  std::size_t colormapRows;  // 0: no colormap given
  std::vector<double> options;
};

double Unit(std::size_t i, std::size_t frame) { return Pattern(i, frame) / 255; }

TEST_F(ImageMovies, GiveTheBytesOfTheStructureArrayMovieOfTheirFrames) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // The value functions reach past the plain range on purpose. The clamped doubles run from -0.2
  // to 1.2 with a NaN at each 97th sample; the double indices run from -0.5 to 294.5 in halves;
  // the 16-row colormap meets indices up to 23, the 30-row one up to 39.
  const SameBytesCase cases[] = {
      {"one uint8 truecolour image", mxUINT8_CLASS, {48, 64, 3}, Pattern, 0, {}},
      {"uint8 truecolour stack, cropped", mxUINT8_CLASS, {40, 50, 3, 4}, Pattern, 0, {1, 2, 0, 1}},
      {"double truecolour stack, values clamped",
       mxDOUBLE_CLASS,
       {32, 48, 3, 4},
       [](std::size_t i, std::size_t f) { return i % 97 == 0 ? kNaN : Unit(i, f) * 1.4 - 0.2; },
       0,
       {}},
      {"single truecolour stack, repeated", mxSINGLE_CLASS, {32, 32, 3, 3}, Unit, 0, {2}},
      {"uint8 indexed stack, 300-row colormap", mxUINT8_CLASS, {32, 48, 1, 4}, Pattern, 300, {}},
      {"one uint8 indexed image, indices past the colormap",
       mxUINT8_CLASS,
       {32, 32},
       [](std::size_t i, std::size_t f) { return std::fmod(Pattern(i, f), 24); },
       16,
       {}},
      {"double indexed stack from 1, 300 rows",
       mxDOUBLE_CLASS,
       {32, 48, 1, 3},
       [](std::size_t i, std::size_t f) { return 1 + Pattern(i, f) + (i % 3) * 20 - 1.5; },
       300,
       {1, 0, 1, 1}},
      {"single indexed stack",
       mxSINGLE_CLASS,
       {48, 32, 1, 2},
       [](std::size_t i, std::size_t f) { return std::fmod(Pattern(i, f), 40); },
       30,
       {}},
  };
  for (const SameBytesCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Counted in elements, to split a running index into sample and frame: with 32 x 48 x 1 frames
    // of 1536 elements, element 3100 is sample 28 of frame 2.
    const std::size_t frameSize = c.dims[0] * c.dims[1] * (c.dims.size() > 2 ? c.dims[2] : 1);
    ArrayPtr images(Filled(c.classId, c.dims,
                           [&](std::size_t i) { return c.value(i % frameSize, i / frameSize); }));
    ArrayPtr colormap(c.colormapRows > 0 ? Colours(c.colormapRows) : nullptr);
    ArrayPtr frames = FramesOf(images.get(), colormap.get());

    // Both calls must succeed before the files are compared, as the names are reused and an
    // earlier case's output may still be there.
    ASSERT_EQ(Call(images.get(), colormap.get(), Path("images.mpg"), c.options), "");
    // No colormap argument is passed, since the frames of an indexed movie carry theirs in their
    // own field.
    ASSERT_EQ(Call(frames.get(), nullptr, Path("frames.mpg"), c.options), "");
    const std::string fromImages = FileContents(Path("images.mpg"));
    // Keeps two empty or nearly empty files from passing as equal.
    EXPECT_GT(fromImages.size(), 100u);
    EXPECT_EQ(fromImages, FileContents(Path("frames.mpg")));
  }
}

TEST_F(ImageMovies, TruecolourImagesLeaveTheColormapArgumentAlone) {
  ArrayPtr images(
      Filled(mxUINT8_CLASS, {32, 32, 3, 2}, [](std::size_t i) { return Pattern(i, 0); }));
  ASSERT_EQ(Call(images.get(), nullptr, Path("a.mpg")), "");
  // The same two-column shape is refused for an indexed image in the next test, so acceptance here
  // shows that truecolour input does not have its colormap's shape checked.
  ArrayPtr twoColumns(mxCreateDoubleMatrix(4, 2, mxREAL));
  ASSERT_EQ(Call(images.get(), twoColumns.get(), Path("b.mpg")), "");
  EXPECT_EQ(FileContents(Path("a.mpg")), FileContents(Path("b.mpg")));
}

struct RefusedCase {
  const char* what;
  // Arrays are made by functions so that each exists only during its own turn of the loop, where
  // an ArrayPtr owns it.
  std::function<mxArray*()> movie;
  std::function<mxArray*()> colormap;  // null: []
  const char* message;
};

mxArray* Zeros(mxClassID classId, std::vector<mwSize> dims, mxComplexity c = mxREAL) {
  return mxCreateNumericArray(dims.size(), dims.data(), classId, c);
}

TEST_F(ImageMovies, OtherArraysAndIndexedImagesWithoutAColormapAreRefused) {
  const RefusedCase cases[] = {
      {"indexed uint8 stack, no colormap",
       [] {
         return Zeros(mxUINT8_CLASS, {16, 16, 1, 2});
       },
       nullptr, kNeedsColormap},
      {"indexed double stack, empty colormap",
       [] {
         return Zeros(mxDOUBLE_CLASS, {16, 16, 1, 2});
       },
       [] { return mxCreateDoubleMatrix(0, 3, mxREAL); }, kNeedsColormap},
      {"indexed single image, two-column colormap",
       [] {
         return Zeros(mxSINGLE_CLASS, {16, 16});
       },
       [] { return mxCreateDoubleMatrix(4, 2, mxREAL); }, kNeedsColormap},
      {"indexed stack, colormap of 4 x 3 x 2",
       [] {
         return Zeros(mxUINT8_CLASS, {16, 16, 1, 2});
       },
       [] {
         // The first two dimensions alone would pass for a 4 x 3 colormap; the third is what rules
         // it out.
         return Zeros(mxDOUBLE_CLASS, {4, 3, 2});
       },
       kNeedsColormap},
      {"image 15 pixels high",
       [] {
         return Zeros(mxUINT8_CLASS, {15, 16, 3});
       },
       nullptr, "Movie is too small."},
      {"stack 4096 pixels wide",
       [] {
         return Zeros(mxSINGLE_CLASS, {16, 4096, 3, 2});
       },
       nullptr, "Movie frames must be at most 4095 pixels wide and high."},
      {"stack of no frames",
       [] {
         return Zeros(mxUINT8_CLASS, {16, 16, 3, 0});
       },
       nullptr, "The movie has no frames."},
      {"empty uint8 image",
       [] {
         // Both sides are also below the minimum size, but the expected answer is that there are
         // no frames.
         return Zeros(mxUINT8_CLASS, {0, 0});
       },
       nullptr, "The movie has no frames."},
      {"two colour planes",
       [] {
         return Zeros(mxUINT8_CLASS, {16, 16, 2});
       },
       nullptr, kNotAMovie},
      {"double of two colour planes, not a packed movie",
       [] {
         return Zeros(mxDOUBLE_CLASS, {16, 16, 2});
       },
       nullptr, kNotAMovie},
      {"four colour planes a frame",
       [] {
         return Zeros(mxDOUBLE_CLASS, {16, 16, 4, 2});
       },
       nullptr, kNotAMovie},
      {"five dimensions",
       [] {
         return Zeros(mxUINT8_CLASS, {16, 16, 3, 2, 2});
       },
       nullptr, kNotAMovie},
      {"int16 stack",
       [] {
         return Zeros(mxINT16_CLASS, {16, 16, 3, 2});
       },
       nullptr, kNotAMovie},
      {"uint16 image",
       [] {
         return Zeros(mxUINT16_CLASS, {16, 16, 3});
       },
       nullptr, kNotAMovie},
      {"logical image",
       [] {
         // The shape is that of an indexed image and no colormap is given, yet the class decides
         // the message, not the missing colormap.
         return Zeros(mxLOGICAL_CLASS, {16, 16});
       },
       nullptr, kNotAMovie},
      {"complex single stack",
       [] {
         return Zeros(mxSINGLE_CLASS, {16, 16, 3, 2}, mxCOMPLEX);
       },
       nullptr, kNotAMovie},
      {"sparse single image",
       [] {
         mxArray* a = Zeros(mxSINGLE_CLASS, {16, 16});
         // Only the sparse flag sets this array apart from a single indexed image.
         reelcast_host::SetSparse(a, true);
         return a;
       },
       nullptr, kNotAMovie},
      // Arrays whose data the host would not give.
      {"function handle", [] { return reelcast_host::CreateFunctionHandle(); }, nullptr,
       kNotAMovie},
      {"object array of an image's size",
       [] { return reelcast_host::CreateObject(16, 16); }, nullptr, kNotAMovie},
      {"indexed image, function handle for a colormap",
       [] {
         return Zeros(mxUINT8_CLASS, {16, 16});
       },
       [] { return reelcast_host::CreateFunctionHandle(); },
       "Second argument (colormap) must be a real numeric array."},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    ArrayPtr movie(c.movie());
    ArrayPtr colormap(c.colormap ? c.colormap() : nullptr);
    EXPECT_EQ(Call(movie.get(), colormap.get(), Path("out.mpg")), c.message);
    // The directory is shared by the whole loop, so a file left by one case makes the later ones
    // fail here too; the first failure names the culprit.
    EXPECT_TRUE(fs::is_empty(dir_));
  }
}

// The source itself takes only an image array, before it asks for data.
TEST(ImageMovieSource, RefusesAnArrayThatIsNoImageBeforeReadingIt) {
  std::vector<ArrayPtr> arrays;
  arrays.emplace_back(reelcast_host::CreateFunctionHandle());
  arrays.emplace_back(reelcast_host::CreateObject(16, 16));
  arrays.emplace_back(mxCreateCellMatrix(16, 16));
  arrays.emplace_back(mxCreateStructMatrix(16, 16, 0, nullptr));
  // Has readable data and the shape of a truecolour image; only its class is wrong.
  arrays.emplace_back(Zeros(mxINT16_CLASS, {16, 16, 3}));
  for (const ArrayPtr& a : arrays) {
    SCOPED_TRACE(static_cast<int>(mxGetClassID(a.get())));
    try {
      reelcast::ImageMovieSource source(a.get(), nullptr, 0, 0);
      // Reached only when the constructor does not throw. An exception of a type other than
      // reelcast::Error passes the handler below and fails the test by itself.
      ADD_FAILURE() << "taken as an image movie";
    } catch (const reelcast::Error& error) {
      EXPECT_STREQ(error.what(), kNotAMovie);
      EXPECT_EQ(error.code(), reelcast::ErrorCode::kNotAMovie);
    }
  }
}

}  // namespace
