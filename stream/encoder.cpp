#include "stream/encoder.h"

#include <exception>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "stream/picture_jobs.h"
#include "stream/picture_plan.h"
#include "stream/picture_scheduler.h"

namespace reelcast {

namespace {

// The frames of a source as pictures: a frame's own picture is converted
// from it, its repeats from nothing (they read no source).
class FramesAsPictures : public FrameSource {
 public:
  FramesAsPictures(FrameSource& frames, const FrameTiming& timing) : frames_(frames), timing_(timing) {}
  void Convert(PictureRecord* frame, int pictureNumber, const Coding& coding) override {
    const std::int64_t k = timing_.FrameOf(pictureNumber);
    if (timing_.FirstPicture(k) == pictureNumber) frames_.Convert(frame, static_cast<int>(k), coding);
  }
  bool ConvertsConcurrently() const override { return frames_.ConvertsConcurrently(); }
  bool ConvertsAgain() const override { return frames_.ConvertsAgain(); }
  void Stop() override { frames_.Stop(); }

 private:
  FrameSource& frames_;
  const FrameTiming timing_;
};

}  // namespace

Encoder::Encoder(const Config& config, int frameWidth, int frameHeight, const dsp::Table& table,
                 int threads, int window, const FrameTiming& timing)
    : coding_(MakeCoding(config, frameWidth, frameHeight, table)),
      timing_(timing),
      threads_(threads < 1 ? 1 : threads),
      window_(window < 0 ? 0 : window) {}

PlanTiming Encoder::Timing() const {
  PlanTiming timing;
  timing.frames = timing_;
  timing.timeCodeRate = TimeCodeRateOf(timing_.pictureRateCode);
  return timing;
}

void Encoder::Encode(int pictures, FilePtr file, FrameSource& source,
                     const PictureCodedCallback& onPictureCoded, const StopCheck& stop) {
  ElementaryOutput output(file.get());
  EncodePlan(PicturePlan(coding_.config.pattern, coding_.config.gopSize, pictures, Timing()),
             &output, source, onPictureCoded, stop, {});
  CloseFile(std::move(file));
}

void Encoder::EncodeAsTheyCome(const PicturePlan::PictureExists& exists, PictureOutput* output,
                               FrameSource& source, const PictureCodedCallback& onPictureCoded,
                               const StopCheck& stop,
                               const ShortOfMemoryCallback& onShortOfMemory,
                               const PicturePlan::FrameCut& cut) {
  PicturePlan plan(coding_.config.pattern, coding_.config.gopSize, exists, Timing());
  if (cut) plan.SetCuts(cut);
  EncodePlan(std::move(plan), output, source, onPictureCoded, stop, onShortOfMemory);
}

void Encoder::EncodePlan(PicturePlan plan, PictureOutput* output, FrameSource& frames,
                         const PictureCodedCallback& onPictureCoded, const StopCheck& stop,
                         const ShortOfMemoryCallback& onShortOfMemory) {
  FramesAsPictures pictures(frames, timing_);
  const bool repeats = timing_.picturesNumerator != timing_.picturesDenominator;
  FrameSource& source = repeats ? pictures : frames;
  output->Header(SequenceStart(coding_, timing_.pictureRateCode));
  // Where no worker can be had (the system out of threads or of memory for
  // them), every picture is coded here: the bytes are the same.
  if (threads_ == 1 ||
      !EncodeOnThreads(coding_, threads_, window_, &plan, source, output,
                       {onPictureCoded, stop, onShortOfMemory})) {
    EncodeHere(std::move(plan), source, output, onPictureCoded, stop, onShortOfMemory);
  }
  output->End(SequenceEnd());
}

// One picture after the other on the calling thread, in coding order.
void Encoder::EncodeHere(PicturePlan plan, FrameSource& source, PictureOutput* output,
                         const PictureCodedCallback& onPictureCoded, const StopCheck& stop,
                         const ShortOfMemoryCallback& onShortOfMemory) {
  // The two latest references and the B picture between them.
  PicturePool pool(coding_, 3);
  PictureRecord* older = nullptr;  // the reference before the latest one
  PictureRecord* newer = nullptr;  // the latest reference

  // Runs a step of a picture that may be run again, from the start, when it
  // fails for want of memory: first after the idle record is given back,
  // then as onShortOfMemory says.
  const auto retrying = [&](const auto& step) {
    bool roomMade = false;
    for (;;) {
      try {
        return step();
      } catch (...) {
        if (!ShortOfMemory(std::current_exception())) throw;
      }
      if (!roomMade) {
        pool.ReleaseIdle();
        roomMade = true;
        continue;
      }
      if (!onShortOfMemory) Fail(kOutOfMemory);
      onShortOfMemory();
    }
  };

  PlannedPicture planned;
  while (plan.Next(&planned)) {
    if (stop) stop();
    PictureRecord* frame = retrying([&] { return pool.Take(planned.number, planned.type); });
    frame->temporalReference = planned.temporalReference;
    if (source.ConvertsAgain()) {
      retrying([&] { source.Convert(frame, planned.number, coding_); });
    } else {
      source.Convert(frame, planned.number, coding_);
    }
    const bool isB = planned.type == PictureType::kB;
    WritePiece(output, planned, retrying([&] {
                 return CodePicture(coding_, planned, frame, isB ? older : newer,
                                    isB ? newer : nullptr, &stop);
               }));
    // A reference's half-pixel planes are made once, before any picture
    // that predicts from it.
    retrying([&] { PrepareReference(coding_, planned, frame); });
    if (onPictureCoded) onPictureCoded(*frame, planned.codingIndex + 1);
    if (isB) {
      pool.Give(frame);
    } else {
      // Every picture that predicts from the older reference is coded.
      pool.Give(older);
      older = newer;
      newer = frame;
    }
  }
}

}  // namespace reelcast
