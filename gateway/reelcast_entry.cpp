// The entry point of the reelcast plug-in: checks the call's arguments,
// decodes the options, makes the encoder settings and writes the movie to
// the output file.
#include <climits>
#include <cstdint>
#include <cstring>

#include "gateway/host_call.h"
#include "gateway/host_doubles.h"
#include "gateway/image_movie.h"
#include "gateway/struct_movie.h"
#include "include/reelcast/reelcast.h"
#include "mex.h"

namespace {

using namespace reelcast;

// How the movie argument holds its frames.
enum class MovieFormat { kFrames, kPacked, kImage };

// What one call takes from its arguments, on the host's thread, before the
// encoder runs: pointers into the host's arrays stay valid for the call and
// are only read.
struct Call {
  char outputFileName[reelcast::kHostFileNameBuffer] = {};
  MovieFormat format = MovieFormat::kFrames;
  const mxArray* newMovie = nullptr;
  const double* m = nullptr;
  int m_rows = 0;
  int m_cols = 0;
  const double* cm = nullptr;
  int cm_rows = 0;
  int cm_cols = 0;
  int optionCount = 0;
  const double* options = nullptr;
};

int ClampToInt(std::size_t n) {
  return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

void CheckArguments(int nlhs, int nrhs, const mxArray* prhs[], reelcast::HostDoubles* colormap,
                     reelcast::HostDoubles* optionValues, Call* call) {
  if (nlhs > 0) Raise(ErrorCode::kReturnsNothing);
  if (nrhs > 4) Raise(ErrorCode::kTooManyArguments);
  if (nrhs <= 2) Raise(ErrorCode::kTooFewArguments);
  if (!mxIsChar(prhs[2])) Raise(ErrorCode::kFileNameNotString);
  TakeFileName(prhs[2], call->outputFileName, ErrorCode::kFileNameNotRow);

  const mxArray* movie = prhs[0];
  if (reelcast::IsImageMovie(movie)) {
    // Read, and its frames counted, once the colormap argument is known.
    call->newMovie = movie;
    call->format = MovieFormat::kImage;
    call->m_rows = 1;
  } else if (mxIsDouble(movie) && mxGetNumberOfDimensions(movie) == 2) {
    call->format = MovieFormat::kPacked;
    if (mxIsComplex(movie) || mxIsSparse(movie)) Raise(ErrorCode::kPackedNotReal);
    const std::size_t count = mxGetNumberOfElements(movie);
    if (count == 0) Raise(ErrorCode::kNoFrames);
    if (mxGetN(movie) > static_cast<std::size_t>(INT_MAX)) Raise(ErrorCode::kTooManyPictures);
    call->m = mxGetPr(movie);
    call->m_rows = ClampToInt(mxGetM(movie));
    call->m_cols = static_cast<int>(mxGetN(movie));
    // The width and height words of the first frame column.
    if (call->m_rows < 2 || call->m[0] < 8.0 || call->m[1] < 8.0) Raise(ErrorCode::kMovieTooSmall);
  } else {
    call->newMovie = movie;
    call->format = MovieFormat::kFrames;
    call->m_rows = 1;
    const std::size_t frames = mxGetNumberOfElements(movie);
    if (frames > static_cast<std::size_t>(INT_MAX)) Raise(ErrorCode::kTooManyPictures);
    call->m_cols = static_cast<int>(frames);
  }

  // The colormap of a packed movie; read, and its class checked, whatever
  // the movie format.
  if (!colormap->Read(prhs[1])) Raise(ErrorCode::kColormapArgument);
  call->cm = colormap->data();
  call->cm_rows = ClampToInt(mxGetM(prhs[1]));
  call->cm_cols = ClampToInt(mxGetN(prhs[1]));

  call->optionCount = 0;
  call->options = nullptr;
  if (nrhs == 4) {
    const mxArray* given = prhs[3];
    if (mxGetM(given) > 1 && mxGetN(given) > 1) Raise(ErrorCode::kOptionsNotVector);
    if (!optionValues->Read(given)) Raise(ErrorCode::kOptionsArgument);
    call->optionCount = ClampToInt(optionValues->size());
    call->options = optionValues->data();
  }
}

// Codes a movie the public interface reads: its settings from the options
// vector, for its size, then the encoder's own checks, then the file.
template <typename Movie>
void EncodePublic(const Call& call, Movie& movie, int width, int height, int frames) {
  const Settings settings = SettingsFromOptions(
      call.options, static_cast<std::size_t>(call.optionCount), width, height);
  MovieEncoder encoder(settings, width, height, frames);
  encoder.Encode(movie, call.outputFileName, {}, InterruptRequested);
}

void RunEncoder(const Call& call) {
  using namespace reelcast;
  if (call.format == MovieFormat::kPacked) {
    // Every column is checked before the output file is touched.
    const PackedMovie movie(call.m, static_cast<std::size_t>(call.m_rows),
                            static_cast<std::size_t>(call.m_cols), call.cm,
                            static_cast<std::size_t>(call.cm_rows),
                            static_cast<std::size_t>(call.cm_cols));
    EncodePublic(call, movie, movie.Width(), movie.Height(), movie.Frames());
    return;
  }
  if (call.format == MovieFormat::kImage) {
    ImageMovieSource source(call.newMovie, call.cm, static_cast<std::size_t>(call.cm_rows),
                            static_cast<std::size_t>(call.cm_cols));
    EncodePublic(call, source, source.width(), source.height(), source.frames());
    return;
  }
  const MovieSize size = InspectMovie(call.newMovie, call.m_cols);
  StructMovieSource source(call.newMovie, call.m_cols, size.width, size.height);
  EncodePublic(call, source, size.width, size.height, call.m_cols);
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  (void)plhs;
  reelcast::RunHostCall([&] {
    Call call;
    reelcast::HostDoubles colormap;
    reelcast::HostDoubles optionValues;
    CheckArguments(nlhs, nrhs, prhs, &colormap, &optionValues, &call);
    RunEncoder(call);
  });
}
