// The host entry point: checks the call's arguments, decodes the options,
// makes the encoder settings and writes the movie to the output file.
#include "gateway/reelcast.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <thread>
#include <vector>

#include "bitstream/failure.h"
#include "gateway/convert.h"
#include "gateway/encode.h"
#include "gateway/image_movie.h"
#include "gateway/messages.h"
#include "gateway/output_system.h"
#include "gateway/packed_movie.h"
#include "mex.h"
#if defined(HAVE_OCTAVE)
#include <octave/quit.h>
#else
// MATLAB's interrupt check, exported by its libut; its mex.h does not
// declare it.
extern "C" bool utIsInterruptPending(void);
#endif
#include "stream/frame.h"
#include "stream/encoder.h"

namespace reelcast {

namespace {

// The smallest search range passed on: the settings work with four times
// the range, which must stay a 32-bit value.
constexpr int kMinSearchRange = INT_MIN / 4;

int QuantizerScale(double v, int fallback) {
  return (v >= 1.0 && v <= 31.0) ? static_cast<int>(v) : fallback;
}

namespace os = output_system;

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of(os::kSeparators);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.find_last_of(os::kSeparators);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name suffix for one attempt: mixed from the process, the thread, the
// time and the attempt, so that encodes running at once on several threads
// keep no shared state and rarely meet.
std::uint64_t NameSuffix(int attempt) {
  std::uint64_t z =
      os::ProcessNumber() << 32 ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id())) ^
      (static_cast<std::uint64_t>(attempt) + 1) * 0x9e3779b97f4a7c15ULL;
  // splitmix64's mixing
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Creates a new file with a name of its own in directory, never over an
// existing file, with the permissions of the file it is to replace (or
// those a plain open for writing gives). Returns it, or null when no new
// file may be made there.
std::FILE* CreateTemporary(const std::string& directory, const std::string& base,
                           const os::Place& replaced, std::string* path) {
  // At most 200 bytes of the name, cut before a character (UTF-8), so that
  // the temporary name is still text on hosts that need that (Windows).
  std::size_t keep = base.size() < 200 ? base.size() : 200;
  while (keep > 0 && keep < base.size() && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) {
    --keep;
  }
  const std::string stem = "/." + base.substr(0, keep) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%012llx.tmp",
                  static_cast<unsigned long long>(NameSuffix(attempt) & 0xffffffffffffULL));
    const std::string candidate = directory + stem + suffix;
    os::Created how = os::Created::kRefused;
    std::FILE* file = os::CreateNew(candidate, replaced, &how);
    if (file != nullptr) {
      *path = candidate;
      return file;
    }
    if (how == os::Created::kNoStream) Fail(kCouldNotOpen);
    if (how != os::Created::kNameTaken) return nullptr;
  }
  return nullptr;
}

}  // namespace

int trunc_to_int(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0) return INT_MAX;
  if (v <= -2147483649.0) return INT_MIN;
  return static_cast<int>(v);
}

EncoderOptions decode_options(const double* options, int n_options, int realWidth, int realHeight) {
  EncoderOptions o;
  if (n_options > 0) {
    o.repeatCount = trunc_to_int(options[0]);
    if (o.repeatCount < 1) o.repeatCount = 1;
  }
  if (n_options > 1) {
    switch (trunc_to_int(options[1])) {
      case 1:
        o.psearch = "SUBSAMPLE";
        break;
      case 2:
        o.psearch = "EXHAUSTIVE";
        break;
      default:
        o.psearch = "LOGARITHMIC";
    }
  }
  if (n_options > 2) {
    switch (trunc_to_int(options[2])) {
      case 0:
        o.bsearch = "SIMPLE";
        break;
      case 2:
        o.bsearch = "EXHAUSTIVE";
        break;
      default:
        o.bsearch = "CROSS2";
    }
  }
  if (n_options > 3) o.reference = trunc_to_int(options[3]) == 1 ? "DECODED" : "ORIGINAL";
  if (n_options > 4) {
    int range = trunc_to_int(options[4]);
    if (range > realWidth / 2) range = realWidth / 2;
    if (range > realHeight / 2) range = realHeight / 2;
    if (range < kMinSearchRange) range = kMinSearchRange;
    o.searchRange = range;
  }
  if (n_options > 5) o.qscaleI = QuantizerScale(options[5], 8);
  if (n_options > 6) o.qscaleP = QuantizerScale(options[6], 10);
  if (n_options > 7) o.qscaleB = QuantizerScale(options[7], 25);
  if (n_options > 8) {
    const int threads = trunc_to_int(options[8]);
    o.threads = threads < 1 ? 0 : threads > kMaxThreads ? kMaxThreads : threads;
  }
  return o;
}

int default_thread_count() {
  int count = 0;
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
#endif
  if (count < 1) count = static_cast<int>(std::thread::hardware_concurrency());
  return count < 1 ? 1 : count > kMaxThreads ? kMaxThreads : count;
}

const char* choose_frame_pattern(int numInputFiles) {
  if ((numInputFiles - 1) % 3 == 0) return "IBBPBBPBBPBB";
  if (numInputFiles % 2 == 1) return "IBPBPBPBPBPB";
  return "IPPPPPPPPPPP";
}

bool add_default_extension(char* name, std::size_t capacity) {
  const char* slash = std::strrchr(name, '/');
  if (std::strchr(slash != nullptr ? slash + 1 : name, '.') != nullptr) return true;
  const std::size_t length = std::strlen(name);
  if (length + 4 >= capacity) return false;
  std::memcpy(name + length, ".mpg", 5);
  return true;
}

bool expand_home(char* name, std::size_t capacity) {
  if (name[0] != '~' || name[1] != '/') return true;
  std::string home;
  if (const char* variable = std::getenv("HOME"); variable != nullptr && variable[0] != '\0') {
    home = variable;
  } else {
    home = os::UserHome();
  }
  if (home.empty()) return true;
  // "~/clip" under the home "/" is "/clip", not "//clip".
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (home == "/") home.clear();
  const std::string expanded = home + (name + 1);
  if (expanded.size() >= capacity) return false;
  std::memcpy(name, expanded.c_str(), expanded.size() + 1);
  return true;
}

bool names_special_file(const char* name) { return os::IsSpecialFile(name); }

OutputFile::OutputFile(const char* path) {
  os::Place target;
  if (os::Resolve(path, &target) && target.kind != os::Kind::kOther) {
    // A file the caller may not write stays refused, as a plain open would
    // refuse it, although a new file could be put in its place.
    if (target.kind == os::Kind::kRegular && !os::CanWrite(target.path)) Fail(kCouldNotOpen);
    std::string temporary;
    std::FILE* file =
        CreateTemporary(DirectoryOf(target.path), BaseOf(target.path), target, &temporary);
    if (file != nullptr) {
      file_.reset(file);
      target_ = target.path;
      temporary_ = temporary;
      return;
    }
  }
  // Devices and pipes, and places with no room for a new file beside the
  // target, are written directly.
  std::FILE* file = os::OpenForWriting(path);
  if (file == nullptr) Fail(kCouldNotOpen);
  file_.reset(file);
}

OutputFile::~OutputFile() {
  file_.reset();
  if (!temporary_.empty() && !committed_) os::Remove(temporary_);
}

FilePtr OutputFile::TakeFile() { return std::move(file_); }

void OutputFile::Commit() {
  if (file_) CloseFile(std::move(file_));
  if (!temporary_.empty() && !os::Replace(temporary_, target_)) Fail(kCouldNotReplace);
  committed_ = true;
}

}  // namespace reelcast

namespace {

using namespace reelcast;

// How the movie argument holds its frames.
enum class MovieFormat { kFrames, kPacked, kImage };

// What one call takes from its arguments, on the host's thread, before the
// encoder runs: pointers into the host's arrays stay valid for the call and
// are only read.
struct Call {
  char outputFileName[reelcast::kFileNameBuffer] = {};
  MovieFormat format = MovieFormat::kFrames;
  const mxArray* newMovie = nullptr;
  const double* m = nullptr;
  int m_rows = 0;
  int m_cols = 0;
  const double* cm = nullptr;
  int cm_rows = 0;
  int cm_cols = 0;
  int n_options = 0;
  const double* options = nullptr;
};

int ClampToInt(std::size_t n) {
  return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

void take_file_name(const mxArray* name, Call* call) {
  char* outputFileName = call->outputFileName;
  // One row of characters, whole, or a refusal: a name is never cut, and
  // the rows of a character matrix are not run together.
  const std::size_t length = mxGetNumberOfElements(name);
  if (length == 0) Fail(kNameEmpty);
  if (mxGetNumberOfDimensions(name) != 2 || mxGetM(name) != 1) Fail(kNameNotRow);
  if (length >= kFileNameBuffer) Fail(kNameTooLong);
  if (mxGetString(name, outputFileName, static_cast<mwSize>(kFileNameBuffer)) != 0) {
    Fail(kNameTooLong);
  }
  if (std::strlen(outputFileName) < length) Fail(kNameHasNul);
  if (!expand_home(outputFileName, kFileNameBuffer)) Fail(kNameTooLong);
  // A device or a pipe is written as it is named.
  if (names_special_file(outputFileName)) return;
  if (!add_default_extension(outputFileName, kFileNameBuffer)) Fail(kNameTooLong);
}

void check_arguments(int nlhs, int nrhs, const mxArray* prhs[], reelcast::HostDoubles* colormap,
                     reelcast::HostDoubles* optionValues, Call* call) {
  if (nlhs > 0) Fail(kReturnsNothing);
  if (nrhs > 4) Fail(kTooManyArguments);
  if (nrhs <= 2) Fail(kTooFewArguments);
  if (!mxIsChar(prhs[2])) Fail(kNameNotString);
  take_file_name(prhs[2], call);

  const mxArray* movie = prhs[0];
  if (reelcast::is_image_movie(movie)) {
    // Read, and its frames counted, once the colormap argument is known.
    call->newMovie = movie;
    call->format = MovieFormat::kImage;
    call->m_rows = 1;
  } else if (mxIsDouble(movie) && mxGetNumberOfDimensions(movie) == 2) {
    call->format = MovieFormat::kPacked;
    if (mxIsComplex(movie) || mxIsSparse(movie)) Fail(kPackedNotReal);
    const std::size_t count = mxGetNumberOfElements(movie);
    if (count == 0) Fail(kNoFrames);
    if (mxGetN(movie) > static_cast<std::size_t>(INT_MAX)) Fail(kTooManyPictures);
    call->m = mxGetPr(movie);
    call->m_rows = ClampToInt(mxGetM(movie));
    call->m_cols = static_cast<int>(mxGetN(movie));
    // The width and height words of the first frame column.
    if (call->m_rows < 2 || call->m[0] < 8.0 || call->m[1] < 8.0) Fail(kTooSmall);
  } else {
    call->newMovie = movie;
    call->format = MovieFormat::kFrames;
    call->m_rows = 1;
    const std::size_t frames = mxGetNumberOfElements(movie);
    if (frames > static_cast<std::size_t>(INT_MAX)) Fail(kTooManyPictures);
    call->m_cols = static_cast<int>(frames);
  }

  // The colormap of a packed movie; read, and its class checked, whatever
  // the movie format.
  if (!colormap->Read(prhs[1])) Fail(kColormapArgument);
  call->cm = colormap->data();
  call->cm_rows = ClampToInt(mxGetM(prhs[1]));
  call->cm_cols = ClampToInt(mxGetN(prhs[1]));

  call->n_options = 0;
  call->options = nullptr;
  if (nrhs == 4) {
    const mxArray* given = prhs[3];
    if (mxGetM(given) > 1 && mxGetN(given) > 1) Fail(kNotVector);
    if (!optionValues->Read(given)) Fail(kOptionsArgument);
    call->n_options = ClampToInt(optionValues->size());
    call->options = optionValues->data();
  }
}

// Whether the user has asked the host to interrupt the call (Ctrl-C). The
// encoder asks it between rows of macroblocks, on this thread.
bool interrupt_requested() {
#if defined(HAVE_OCTAVE)
  // Octave notes every signal it catches; only its own processing tells an
  // interrupt from the others, and it reports one by throwing. The
  // interrupt is raised again once the call has released everything.
  if (octave_signal_caught == 0) return false;
  try {
    octave_quit();
  } catch (const octave::interrupt_exception&) {
    return true;
  }
  return false;
#else
  // MATLAB's own check (untested: no MATLAB where this is built); our
  // stand-in host answers it for the tests.
  return utIsInterruptPending();
#endif
}

void run_encoder(const Call& call) {
  using namespace reelcast;
  std::int32_t realWidth = 0;
  std::int32_t realHeight = 0;
  if (call.format == MovieFormat::kPacked) {
    ReadPackedSize(call.m, &realWidth, &realHeight);
    check_frame_size(static_cast<std::size_t>(realWidth), static_cast<std::size_t>(realHeight));
    PackedMovie movie;
    movie.m = call.m;
    movie.m_rows = call.m_rows;
    movie.m_cols = call.m_cols;
    movie.cm = call.cm;
    movie.cm_rows = call.cm_rows;
    movie.cm_cols = call.cm_cols;
    movie.realWidth = realWidth;
    movie.realHeight = realHeight;
    // Every column is checked before the output file is touched.
    CheckPackedMovie(movie);
    PackedMovieSource source(movie);
    encode_movie(source, call.m_cols, realWidth, realHeight, call.options, call.n_options,
                 call.outputFileName, {}, interrupt_requested);
    return;
  }
  if (call.format == MovieFormat::kImage) {
    ImageMovieSource source(call.newMovie, call.cm, static_cast<std::size_t>(call.cm_rows),
                            static_cast<std::size_t>(call.cm_cols));
    encode_movie(source, source.frames(), source.width(), source.height(), call.options,
                 call.n_options, call.outputFileName, {}, interrupt_requested);
    return;
  }
  const MovieSize size = inspect_movie(call.newMovie, call.m_cols);
  realWidth = size.width;
  realHeight = size.height;
  StructMovieSource source(call.newMovie, call.m_cols, realWidth, realHeight);
  encode_movie(source, call.m_cols, realWidth, realHeight, call.options, call.n_options,
               call.outputFileName, {}, interrupt_requested);
}

void CopyMessage(char* buffer, std::size_t size, const char* text) {
  std::snprintf(buffer, size, "%s", text);
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  (void)plhs;
  // Filled when the call fails, and reported once everything the call held
  // is released.
  char message[512];
  const char* identifier = reelcast::kInternalId;
  try {
    Call call;
    reelcast::HostDoubles colormap;
    reelcast::HostDoubles optionValues;
    check_arguments(nlhs, nrhs, prhs, &colormap, &optionValues, &call);
    run_encoder(call);
    return;
  } catch (const reelcast::Failure& failure) {
    identifier = failure.identifier();
    CopyMessage(message, sizeof message, failure.what());
  } catch (const std::bad_alloc&) {
    identifier = reelcast::kOutOfMemory.identifier;
    CopyMessage(message, sizeof message, reelcast::kOutOfMemory.message);
  } catch (const std::exception& error) {
    std::snprintf(message, sizeof message, "Internal error in the encoder: %s", error.what());
  }
#if defined(HAVE_OCTAVE)
  // Octave ends an interrupted call as it ends any other: back to the
  // prompt, past the caller's try/catch.
  if (std::strcmp(identifier, reelcast::kInterrupted.identifier) == 0) {
    throw octave::interrupt_exception();
  }
#endif
  // The message is passed as an argument: a name in it may hold '%'.
  mexErrMsgIdAndTxt(identifier, "%s", message);
}
