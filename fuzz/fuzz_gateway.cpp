// Fuzz target for the host entry point: calls of random argument count,
// with arguments of random class and shape built through our own host
// (structure movies with random fields among them, function handles and
// objects), given to mexFunction.
//
// Every call must either return or end with the host's error call (never
// ask the host for data an array does not hold, where Octave aborts); it must
// leave no descriptor open and, when it fails, no new file in its directory
// and an earlier file of the same name byte for byte as it was. The files
// go to a private directory, emptied after every call.
//
// Build and run: tests/sanitize/fuzz_gateway.sh (clang, libFuzzer,
// AddressSanitizer and UndefinedBehaviorSanitizer).
#include <dirent.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "host_testing.h"
#include "mex.h"

namespace {

using reelcast_host::ArrayPtr;

std::string workDir;

// Largest array a call is given, in elements, so that one call stays quick.
constexpr std::size_t kMaxElements = 1 << 16;
// Most pictures a call may be asked to encode (repeat count included),
// unless it asks for so many that the count overflows and is refused.
constexpr int kMaxPictures = 6;

std::set<std::string> Entries() {
  std::set<std::string> names;
  if (DIR* d = opendir(workDir.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        names.insert(e->d_name);
      }
    }
    closedir(d);
  }
  return names;
}

int OpenDescriptors() {
  int count = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++count;
    closedir(d);
  }
  return count;
}

void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* d = opendir(path.c_str())) {
      std::vector<std::string> names;
      while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
          names.push_back(e->d_name);
        }
      }
      closedir(d);
      for (const std::string& n : names) RemoveTree(path + "/" + n);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

void EmptyWorkDir() {
  for (const std::string& n : Entries()) RemoveTree(workDir + "/" + n);
}

std::string Contents(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

// The work directory goes before the abort, which skips the exit handler.
[[noreturn]] void Finding(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "fuzz_gateway: %s %s\n", what, detail.c_str());
  if (!workDir.empty()) RemoveTree(workDir);
  std::abort();
}

// ---- Values ------------------------------------------------------------------

double Value(FuzzedDataProvider& in) {
  static const double kSpecial[] = {0.0,
                                    1.0,
                                    -1.0,
                                    0.5,
                                    2.0,
                                    7.0,
                                    8.0,
                                    16.0,
                                    31.0,
                                    31.5,
                                    40.0,
                                    255.0,
                                    256.0,
                                    512.0,
                                    1e12,
                                    -1e12,
                                    2147483648.0,
                                    -2147483649.0,
                                    std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(),
                                    std::numeric_limits<double>::denorm_min()};
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return in.PickValueInArray(kSpecial);
    case 1:
      return in.ConsumeFloatingPointInRange(-2.0, 300.0);
    case 2:
      return in.ConsumeFloatingPoint<double>();
    default:
      return static_cast<double>(in.ConsumeIntegralInRange(-4, 260));
  }
}

constexpr mxClassID kNumericClasses[] = {mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS,
                                         mxUINT8_CLASS,  mxINT16_CLASS,  mxUINT16_CLASS,
                                         mxINT32_CLASS,  mxUINT32_CLASS, mxINT64_CLASS,
                                         mxUINT64_CLASS, mxLOGICAL_CLASS};

template <typename T>
T Saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<T>::lowest())) {
    return std::numeric_limits<T>::lowest();
  }
  if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// Stores v as element i of a numeric or logical array of its class.
void Store(mxArray* a, std::size_t i, double v) {
  void* data = mxGetData(a);
  switch (mxGetClassID(a)) {
    case mxDOUBLE_CLASS:
      static_cast<double*>(data)[i] = v;
      break;
    case mxSINGLE_CLASS:
      static_cast<float*>(data)[i] = static_cast<float>(v);
      break;
    case mxINT8_CLASS:
      static_cast<std::int8_t*>(data)[i] = Saturate<std::int8_t>(v);
      break;
    case mxUINT8_CLASS:
      static_cast<std::uint8_t*>(data)[i] = Saturate<std::uint8_t>(v);
      break;
    case mxINT16_CLASS:
      static_cast<std::int16_t*>(data)[i] = Saturate<std::int16_t>(v);
      break;
    case mxUINT16_CLASS:
      static_cast<std::uint16_t*>(data)[i] = Saturate<std::uint16_t>(v);
      break;
    case mxINT32_CLASS:
      static_cast<std::int32_t*>(data)[i] = Saturate<std::int32_t>(v);
      break;
    case mxUINT32_CLASS:
      static_cast<std::uint32_t*>(data)[i] = Saturate<std::uint32_t>(v);
      break;
    case mxINT64_CLASS:
      static_cast<std::int64_t*>(data)[i] = Saturate<std::int64_t>(v);
      break;
    case mxUINT64_CLASS:
      static_cast<std::uint64_t*>(data)[i] = Saturate<std::uint64_t>(v);
      break;
    case mxLOGICAL_CLASS:
      static_cast<mxLogical*>(data)[i] = v != 0.0;
      break;
    default:
      break;
  }
}

// Element i of a numeric or logical array, as a double.
double Load(const mxArray* a, std::size_t i) {
  const void* data = mxGetData(a);
  switch (mxGetClassID(a)) {
    case mxDOUBLE_CLASS:
      return static_cast<const double*>(data)[i];
    case mxSINGLE_CLASS:
      return static_cast<const float*>(data)[i];
    case mxINT8_CLASS:
      return static_cast<const std::int8_t*>(data)[i];
    case mxUINT8_CLASS:
      return static_cast<const std::uint8_t*>(data)[i];
    case mxINT16_CLASS:
      return static_cast<const std::int16_t*>(data)[i];
    case mxUINT16_CLASS:
      return static_cast<const std::uint16_t*>(data)[i];
    case mxINT32_CLASS:
      return static_cast<const std::int32_t*>(data)[i];
    case mxUINT32_CLASS:
      return static_cast<const std::uint32_t*>(data)[i];
    case mxINT64_CLASS:
      return static_cast<double>(static_cast<const std::int64_t*>(data)[i]);
    case mxUINT64_CLASS:
      return static_cast<double>(static_cast<const std::uint64_t*>(data)[i]);
    case mxLOGICAL_CLASS:
      return static_cast<const mxLogical*>(data)[i] != 0 ? 1.0 : 0.0;
    default:
      return 0.0;
  }
}

// Dimensions, rows first: mostly small, sometimes one long side, sometimes
// empty; never more than kMaxElements elements.
std::vector<mwSize> Dimensions(FuzzedDataProvider& in, int maxDims) {
  const int count = in.ConsumeIntegralInRange(1, maxDims);
  std::vector<mwSize> dims;
  std::size_t total = 1;
  for (int i = 0; i < count; ++i) {
    mwSize d;
    switch (in.ConsumeIntegralInRange(0, 7)) {
      case 0:
        d = 0;
        break;
      case 1:
        d = in.PickValueInArray<mwSize>({15, 16, 17, 31, 32, 33, 48});
        break;
      case 2:
        d = in.PickValueInArray<mwSize>({4095, 4096});
        break;
      case 3:
        d = 3;
        break;
      default:
        d = in.ConsumeIntegralInRange<mwSize>(1, 40);
    }
    if (d != 0 && total * d > kMaxElements) d = std::max<std::size_t>(1, kMaxElements / total);
    total *= d == 0 ? 1 : d;
    dims.push_back(d);
  }
  if (dims.size() == 1) dims.push_back(in.ConsumeIntegralInRange<mwSize>(0, 3));
  return dims;
}

void FillValues(FuzzedDataProvider& in, mxArray* a) {
  const std::size_t n = mxGetNumberOfElements(a);
  if (n == 0) return;
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      break;  // all zero
    case 1: {
      const double v = Value(in);
      for (std::size_t i = 0; i < n; ++i) Store(a, i, v);
      break;
    }
    case 2:
      for (std::size_t i = 0; i < n; ++i) Store(a, i, static_cast<double>((i * 37) % 256));
      break;
    default:
      for (std::size_t i = 0; i < n && in.remaining_bytes() > 0; ++i) Store(a, i, Value(in));
  }
}

mxArray* Numeric(FuzzedDataProvider& in, mxClassID classId, const std::vector<mwSize>& dims) {
  const bool complex = classId != mxLOGICAL_CLASS && in.ConsumeIntegralInRange(0, 15) == 0;
  mxArray* a =
      mxCreateNumericArray(dims.size(), dims.data(), classId, complex ? mxCOMPLEX : mxREAL);
  FillValues(in, a);
  if (dims.size() == 2 && in.ConsumeIntegralInRange(0, 15) == 0) reelcast_host::SetSparse(a, true);
  return a;
}

mxArray* Text(FuzzedDataProvider& in, std::size_t length) {
  const mwSize dims[] = {1, length};
  mxArray* a = mxCreateCharArray(2, dims);
  char* data = static_cast<char*>(mxGetData(a));
  for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<char>(in.ConsumeIntegral<char>());
  return a;
}

mxArray* Colormap(FuzzedDataProvider& in) {
  const mwSize rows = in.ConsumeIntegralInRange<mwSize>(0, 300);
  const mwSize columns = in.ConsumeIntegralInRange(0, 7) == 0 ? in.ConsumeIntegralInRange(0, 4) : 3;
  const mwSize dims[] = {rows, columns};
  mxArray* map = mxCreateNumericArray(2, dims, in.ConsumeIntegralInRange(0, 5) == 0
                                                   ? in.PickValueInArray(kNumericClasses)
                                                   : mxDOUBLE_CLASS,
                                      mxREAL);
  const std::size_t n = mxGetNumberOfElements(map);
  if (in.ConsumeBool()) {
    for (std::size_t i = 0; i < n; ++i) Store(map, i, static_cast<double>(i % 97) / 96.0);
  } else {
    for (std::size_t i = 0; i < n && in.remaining_bytes() > 0; ++i) Store(map, i, Value(in));
  }
  return map;
}

mxArray* Array(FuzzedDataProvider& in, int depth);

// A frame image: mostly uint8 of two or three dimensions.
mxArray* Cdata(FuzzedDataProvider& in, const std::vector<mwSize>& size) {
  std::vector<mwSize> dims = size;
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return Array(in, 1);
    case 1:
      dims = Dimensions(in, 4);
      break;
    case 2:
    case 3:
      dims.push_back(3);
      break;
    default:
      break;
  }
  std::size_t total = 1;
  for (mwSize d : dims) total *= d;
  if (total > kMaxElements) dims = {16, 16};
  const mxClassID classId = in.ConsumeIntegralInRange(0, 5) == 0
                                ? in.PickValueInArray(kNumericClasses)
                                : mxUINT8_CLASS;
  return Numeric(in, classId, dims);
}

// A structure array: most often a movie of a few frames of one size, with
// fields in any order, some of them missing or of the wrong kind.
mxArray* Struct(FuzzedDataProvider& in, int depth) {
  static const char* const kFieldNames[] = {"cdata", "colormap", "image", "map", "cdata2"};
  std::vector<const char*> names;
  for (const char* n : kFieldNames) {
    if (in.ConsumeIntegralInRange(0, 3) != 0 || (n == kFieldNames[0] && in.ConsumeBool())) {
      names.push_back(n);
    }
  }
  const mwSize m = in.ConsumeIntegralInRange(0, 6) == 0 ? 0 : 1;
  const mwSize n = in.ConsumeIntegralInRange<mwSize>(m == 0 ? 0 : 1, 4);
  mxArray* s = mxCreateStructMatrix(in.ConsumeBool() ? m : n, in.ConsumeBool() ? n : m,
                                    static_cast<int>(names.size()), names.data());
  std::vector<mwSize> size{in.PickValueInArray<mwSize>({16, 17, 32, 33, 48}),
                           in.PickValueInArray<mwSize>({16, 17, 32, 33, 48})};
  if (in.ConsumeIntegralInRange(0, 15) == 0) size = Dimensions(in, 2);
  const std::size_t elements = mxGetNumberOfElements(s);
  for (std::size_t e = 0; e < elements; ++e) {
    for (const char* name : names) {
      if (in.ConsumeIntegralInRange(0, 15) == 0) continue;  // left empty
      mxArray* value;
      if (std::strcmp(name, "cdata") == 0) {
        value = Cdata(in, size);
      } else if (std::strcmp(name, "colormap") == 0) {
        value = in.ConsumeIntegralInRange(0, 7) == 0 ? Array(in, depth + 1) : Colormap(in);
      } else {
        value = Array(in, depth + 1);
      }
      mxSetField(s, e, name, value);
    }
  }
  return s;
}

// Any argument: numbers, text, function handles and objects (which hold no
// data the host would give), and at the top levels cells and structures.
mxArray* Array(FuzzedDataProvider& in, int depth) {
  switch (depth > 1 ? in.ConsumeIntegralInRange(0, 5) : in.ConsumeIntegralInRange(0, 8)) {
    case 0:
      return Numeric(in, mxDOUBLE_CLASS, Dimensions(in, 3));
    case 1:
      return Numeric(in, in.PickValueInArray(kNumericClasses), Dimensions(in, 4));
    case 2:
      return Text(in, in.ConsumeIntegralInRange<std::size_t>(0, 12));
    case 3:
      return mxCreateDoubleMatrix(0, 0, mxREAL);
    case 4:
      return reelcast_host::CreateFunctionHandle();
    case 5: {
      const std::vector<mwSize> dims = Dimensions(in, 2);
      return reelcast_host::CreateObject(dims[0], dims[1]);
    }
    case 6: {
      mxArray* cell = mxCreateCellMatrix(1, in.ConsumeIntegralInRange<mwSize>(0, 2));
      for (std::size_t i = 0; i < mxGetNumberOfElements(cell); ++i) {
        mxSetCell(cell, i, Array(in, depth + 1));
      }
      return cell;
    }
    default:
      return Struct(in, depth);
  }
}

// The file name: the private directory, then a name of safe characters (no
// '/', so the call stays in the directory), sometimes long, sometimes
// holding a NUL; or an argument of another kind.
mxArray* FileName(FuzzedDataProvider& in, bool* named, std::string* path) {
  *named = false;
  if (in.ConsumeIntegralInRange(0, 9) == 0) {
    mxArray* other = Array(in, 0);
    if (!mxIsChar(other)) return other;
    mxDestroyArray(other);  // text would name a file anywhere
    return mxCreateDoubleMatrix(1, 1, mxREAL);
  }
  std::string name;
  switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0:
      name = "out";
      break;
    case 1:
      name = "out.mpg";
      break;
    case 2:
      name = in.PickValueInArray({".", "..", "", "keep.mpg", "keep"});
      break;
    case 3: {
      // Around the lengths where the name or its ".mpg" no longer fits.
      const std::size_t full = in.ConsumeIntegralInRange<std::size_t>(1015, 1030);
      const std::size_t prefix = workDir.size() + 1;
      name.assign(full > prefix ? full - prefix : 1, 'a');
      if (in.ConsumeBool()) name.back() = '.';
      break;
    }
    default: {
      const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, 16);
      static const char kChars[] = "abcXYZ019._-~ \t%";
      for (std::size_t i = 0; i < length; ++i) {
        name.push_back(in.ConsumeIntegralInRange(0, 40) == 0
                           ? '\0'
                           : kChars[in.ConsumeIntegralInRange<std::size_t>(0, sizeof kChars - 2)]);
      }
    }
  }
  *path = workDir + "/" + name;
  const mwSize dims[] = {1, path->size()};
  mxArray* a = mxCreateCharArray(2, dims);
  std::memcpy(mxGetData(a), path->data(), path->size());
  *named = true;
  return a;
}

// Keeps a call short. A repeat count (the first option) that fits is cut
// to at most kMaxPictures pictures in all; one whose pictures overflow
// 2^31 - 1 stays, to be refused before anything is encoded. The count is
// read as the gateway reads it: truncated, saturated to 32 bits, NaN and
// counts below 1 taken as 1.
void KeepShort(mxArray* options, std::size_t frames) {
  if (!(mxIsNumeric(options) || mxIsLogical(options)) || mxIsEmpty(options)) return;
  const double repeat = Load(options, 0);
  const double f = static_cast<double>(std::max<std::size_t>(frames, 1));
  double count = std::isnan(repeat) ? 1.0 : std::trunc(repeat);
  count = std::min(std::max(count, 1.0), 2147483647.0);
  if (count * f <= 2147483647.0 && count * f > kMaxPictures) {
    Store(options, 0, std::max(1.0, std::floor(kMaxPictures / f)));
  }
  // The exhaustive B search takes time of the fourth power of the range:
  // it gets a small one.
  const std::size_t n = mxGetNumberOfElements(options);
  if (n > 4 && std::trunc(Load(options, 2)) == 2.0 && !(std::fabs(Load(options, 4)) <= 8.0)) {
    Store(options, 4, 8.0);
  }
}

// The options: random values of a random numeric class, or an argument of
// any kind.
mxArray* Options(FuzzedDataProvider& in, std::size_t frames) {
  mxArray* a;
  if (in.ConsumeIntegralInRange(0, 7) == 0) {
    a = Array(in, 1);
  } else {
    const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 10);
    std::vector<double> values;
    for (std::size_t i = 0; i < count; ++i) values.push_back(Value(in));
    const mxClassID classId = in.ConsumeIntegralInRange(0, 4) == 0
                                  ? in.PickValueInArray(kNumericClasses)
                                  : mxDOUBLE_CLASS;
    const bool column = in.ConsumeBool();
    a = mxCreateNumericMatrix(column ? count : 1, column ? 1 : count, classId, mxREAL);
    for (std::size_t i = 0; i < count; ++i) Store(a, i, values[i]);
  }
  KeepShort(a, frames);
  return a;
}

std::size_t FramesOf(const mxArray* movie) {
  if (mxIsStruct(movie)) return mxGetNumberOfElements(movie);
  const mwSize n = mxGetNumberOfDimensions(movie);
  if (n >= 3) {
    // An image array: its frames are its fourth and later dimensions (an
    // H x W x 3 double is one frame, not the W * 3 columns of a packed
    // movie, so its repeat count must be cut for one frame).
    const mwSize* dims = mxGetDimensions(movie);
    std::size_t frames = 1;
    for (mwSize k = 3; k < n; ++k) frames *= dims[k];
    return frames;
  }
  if (mxIsDouble(movie)) return mxGetN(movie);
  return 1;
}

// What a call is given, on standard error: for reproducing a finding.
void DescribeArray(const mxArray* a, int indent) {
  std::fprintf(stderr, "%*sclass %d dims", indent, "", static_cast<int>(mxGetClassID(a)));
  for (mwSize i = 0; i < mxGetNumberOfDimensions(a); ++i) {
    std::fprintf(stderr, " %zu", mxGetDimensions(a)[i]);
  }
  if (mxIsComplex(a)) std::fprintf(stderr, " complex");
  if (mxIsSparse(a)) std::fprintf(stderr, " sparse");
  if (mxIsDouble(a)) {
    for (std::size_t i = 0; i < mxGetNumberOfElements(a) && i < 10; ++i) {
      std::fprintf(stderr, " %g", mxGetPr(a)[i]);
    }
  }
  std::fprintf(stderr, "\n");
  if (mxIsStruct(a)) {
    static const char* const kNames[] = {"cdata", "colormap", "image", "map", "cdata2"};
    for (std::size_t e = 0; e < mxGetNumberOfElements(a); ++e) {
      for (const char* n : kNames) {
        if (const mxArray* v = mxGetField(a, e, n)) {
          std::fprintf(stderr, "%*s(%zu).%s:\n", indent + 2, "", e, n);
          DescribeArray(v, indent + 4);
        }
      }
    }
  }
}

void Describe(int nlhs, const std::vector<const mxArray*>& prhs) {
  std::fprintf(stderr, "call with nlhs %d, %zu arguments\n", nlhs, prhs.size());
  for (const mxArray* a : prhs) DescribeArray(a, 2);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/rcfuzzgwXXXXXX";
  if (mkdtemp(pattern) == nullptr) Finding("cannot create the work directory");
  workDir = pattern;
  // Relative names, should any reach the call, stay in the directory too.
  if (chdir(workDir.c_str()) != 0) Finding("cannot enter the work directory");
  std::atexit([] {
    EmptyWorkDir();
    rmdir(workDir.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int nlhs = in.ConsumeIntegralInRange(0, 15) == 0 ? 1 : 0;
  const int nrhs = in.ConsumeIntegralInRange(0, 9) == 0 ? in.ConsumeIntegralInRange(0, 5)
                                                        : in.ConsumeIntegralInRange(3, 4);

  // An earlier file, which a failed call must leave as it was.
  const bool earlier = in.ConsumeBool();
  const std::string keep = workDir + "/keep.mpg";
  const std::string keepBytes = "earlier bytes\n";
  if (earlier) {
    if (std::FILE* f = std::fopen(keep.c_str(), "wb")) {
      std::fputs(keepBytes.c_str(), f);
      std::fclose(f);
    }
  }

  std::vector<ArrayPtr> args;
  bool named = false;
  std::string path;
  for (int i = 0; i < nrhs; ++i) {
    if (i == 0) {
      args.emplace_back(in.ConsumeIntegralInRange(0, 3) == 0 ? Array(in, 0) : Struct(in, 0));
    } else if (i == 1) {
      args.emplace_back(in.ConsumeBool() ? mxCreateDoubleMatrix(0, 0, mxREAL) : Array(in, 1));
    } else if (i == 2) {
      args.emplace_back(FileName(in, &named, &path));
    } else if (i == 3) {
      args.emplace_back(Options(in, FramesOf(args[0].get())));
    } else {
      args.emplace_back(Array(in, 1));
    }
  }
  std::vector<const mxArray*> prhs;
  for (const ArrayPtr& a : args) prhs.push_back(a.get());

  if (std::getenv("FUZZ_GATEWAY_VERBOSE") != nullptr) Describe(nlhs, prhs);

  const std::set<std::string> before = Entries();
  const int fds = OpenDescriptors();
  mxArray* plhs[1] = {nullptr};
  bool failed = false;
  std::string message;
  std::string identifier;
  try {
    mexFunction(nlhs, plhs, nrhs, prhs.data());
  } catch (const reelcast_host::HostError& error) {
    failed = true;
    message = error.what();
    identifier = error.identifier();
  } catch (const reelcast_host::HostPanic& panic) {
    // Where Octave aborts the session.
    Finding("the host was asked for data an array does not hold:", panic.message());
  }
  if (plhs[0] != nullptr) Finding("a result was returned");
  if (OpenDescriptors() != fds) Finding("a descriptor was left open", message);
  if (failed) {
    if (message.empty()) Finding("an empty message");
    if (identifier.rfind("reelcast:", 0) != 0) Finding("an error without an identifier", message);
    if (identifier == "reelcast:internal") Finding("a refusal reported as an internal error", message);
    if (Entries() != before) Finding("a failed call changed the directory", message);
    if (earlier && Contents(keep) != keepBytes) Finding("a failed call changed a file", message);
  } else {
    if (nlhs > 0 || nrhs < 3 || nrhs > 4) Finding("a call that must be refused returned");
    // A stream was written: at most one new entry, and nothing removed.
    const std::set<std::string> after = Entries();
    std::size_t added = 0;
    for (const std::string& n : after) added += before.count(n) == 0 ? 1 : 0;
    for (const std::string& n : before) {
      if (after.count(n) == 0) Finding("a call removed a file", n);
    }
    if (added > 1) Finding("a call left more than its output file");
    if (!named) Finding("a call without a file name returned");
  }
  EmptyWorkDir();
  return 0;
}
