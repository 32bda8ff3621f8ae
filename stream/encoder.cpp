#include "stream/encoder.h"

#include <utility>
#include <vector>

#include "stream/picture_jobs.h"
#include "stream/picture_plan.h"
#include "stream/picture_scheduler.h"

namespace reelcast {

Encoder::Encoder(const Config& config, int frameWidth, int frameHeight, const dsp::Table& table,
                 int threads, int window)
    : coding_(MakeCoding(config, frameWidth, frameHeight, table)),
      threads_(threads < 1 ? 1 : threads),
      window_(window < 0 ? 0 : window) {}

void Encoder::Encode(int pictures, FilePtr file, FrameSource& source,
                     const PictureCodedCallback& onPictureCoded, const PollCallback& poll) {
  EncodePlan(PicturePlan(coding_.config.pattern, coding_.config.gopSize, pictures),
             std::move(file), source, onPictureCoded, poll);
}

void Encoder::EncodeAsTheyCome(const PicturePlan::PictureExists& exists, FilePtr file,
                               FrameSource& source, const PictureCodedCallback& onPictureCoded,
                               const PollCallback& poll) {
  EncodePlan(PicturePlan(coding_.config.pattern, coding_.config.gopSize, exists), std::move(file),
             source, onPictureCoded, poll);
}

void Encoder::EncodePlan(PicturePlan plan, FilePtr file, FrameSource& source,
                         const PictureCodedCallback& onPictureCoded, const PollCallback& poll) {
  StreamOutput output(file.get());
  output.Append(SequenceStart(coding_));
  if (threads_ == 1) {
    EncodeHere(std::move(plan), source, &output, onPictureCoded, poll);
  } else {
    EncodeOnThreads(coding_, threads_, window_, std::move(plan), source, &output, onPictureCoded, poll);
  }
  output.Append(SequenceEnd());
  output.Finish();
  CloseFile(std::move(file));
}

// One picture after the other on the calling thread, in coding order.
void Encoder::EncodeHere(PicturePlan plan, FrameSource& source, StreamOutput* output,
                         const PictureCodedCallback& onPictureCoded, const PollCallback& poll) {
  // The two latest references and the B picture between them.
  FramePool pool(coding_, 3);
  Frame* older = nullptr;  // the reference before the latest one
  Frame* newer = nullptr;  // the latest reference

  PlannedPicture planned;
  while (plan.Next(&planned)) {
    if (poll) poll();
    Frame* frame = pool.Take(planned.number, planned.type);
    frame->temporalReference = planned.temporalReference;
    source.Convert(frame, planned.number, coding_);
    const bool isB = planned.type == PictureType::kB;
    output->Append(
        CodePicture(coding_, planned, frame, isB ? older : newer, isB ? newer : nullptr, &poll));
    // A reference's half-pixel planes are made once, before any picture
    // that predicts from it.
    PrepareReference(coding_, planned, frame);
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
