#include "library/encode.h"

#include <climits>

#include "core/failure.h"
#include "library/messages.h"
#include "library/output_file.h"
#include "library/settings.h"
#include "stream/encoder.h"

namespace reelcast {

namespace {

constexpr std::size_t kMaxSide = 4095;

}  // namespace

void FailUnlessCodableSize(std::size_t width, std::size_t height, bool keepSize) {
  // Cropping to multiples of 16 (or padding to them) must leave a picture,
  // and the sequence header must be able to describe it.
  const std::size_t smallest = keepSize ? 1 : 16;
  if (width < smallest || height < smallest) Fail(kTooSmall);
  if (width > kMaxSide || height > kMaxSide) Fail(kTooLarge);
}

int PictureCount(const Settings& settings, int frames) {
  if (settings.repeatCount > INT_MAX / frames) Fail(kTooManyPictures);
  return settings.repeatCount * frames;
}

void EncodeMovieWith(FrameSource& source, int frames, int realWidth, int realHeight,
                       const Settings& settings, const char* outputFileName,
                       const PictureCodedCallback& onPictureCoded, const StopCallback& shouldStop,
                       TemporaryFileRecord* temporaries) {
  const int numInputFiles = PictureCount(settings, frames);
  const int count = settings.threads > 0 ? settings.threads : DefaultThreadCount();
  Encoder encoder(MakeConfig(settings, numInputFiles), realWidth, realHeight, dsp::Default(),
                  count);
  // The check runs on this thread alone: between the pictures and
  // macroblocks it codes itself, while it waits for the other threads, and
  // while a named pipe waits for its reader.
  const StopCheck stop = [&shouldStop] {
    if (shouldStop && shouldStop()) Fail(kInterrupted);
  };
  OutputFile output(outputFileName, stop, temporaries);
  encoder.Encode(numInputFiles, output.TakeFile(), source, onPictureCoded, stop);
  output.Commit();
}

}  // namespace reelcast
