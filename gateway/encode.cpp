#include "gateway/encode.h"

#include <climits>
#include <cmath>

#include "bitstream/failure.h"
#include "gateway/messages.h"
#include "gateway/reelcast.h"
#include "gateway/settings.h"
#include "stream/frame.h"

namespace reelcast {

namespace {

constexpr std::size_t kMaxSide = 4095;

}  // namespace

void check_frame_size(std::size_t width, std::size_t height) {
  // Cropping to multiples of 16 must leave a picture, and the sequence
  // header must be able to describe it.
  if (width < 16 || height < 16) Fail(kTooSmall);
  if (width > kMaxSide || height > kMaxSide) Fail(kTooLarge);
}

void encode_movie(FrameSource& source, int frames, int realWidth, int realHeight,
                  const double* options, int n_options, const char* outputFileName,
                  const PictureCodedCallback& onPictureCoded, const CancelCheck& shouldStop) {
  // An endless repeat count would run for years; NaN means nothing.
  if (n_options > 0 && !std::isfinite(options[0])) Fail(kRepeatNotFinite);
  const EncoderOptions decoded = decode_options(options, n_options, realWidth, realHeight);
  if (decoded.repeatCount > INT_MAX / frames) Fail(kTooManyPictures);
  const int numInputFiles = decoded.repeatCount * frames;

  SetGOPSize(6);
  SetFramePattern(choose_frame_pattern(numInputFiles));
  SetPixelSearch("HALF");
  SetPQScale(decoded.qscaleP);
  SetIQScale(decoded.qscaleI);
  SetBQScale(decoded.qscaleB);
  SetPSearchAlg(decoded.psearch);
  SetBSearchAlg(decoded.bsearch);
  SetSearchRange(decoded.searchRange);
  SetReferenceFrameType(decoded.reference);
  SetSlicesPerFrame(1);
  SetFCode();

  FrameStoreScope frameStore;
  OutputFile output(outputFileName);
  GenMPEGStream(numInputFiles, output.TakeFile(), source, onPictureCoded, shouldStop);
  output.Commit();
}

}  // namespace reelcast
