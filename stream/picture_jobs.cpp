#include "stream/picture_jobs.h"

#include <utility>

#include "bitstream/headers.h"
#include "dsp/dsp.h"
#include "picture/b_picture.h"
#include "picture/i_picture.h"
#include "picture/p_picture.h"
#include "picture/repeat_picture.h"

namespace reelcast {

std::vector<unsigned char> CodePicture(const Coding& coding, const PlannedPicture& plan,
                                       PictureRecord* frame, const PictureRecord* past, const PictureRecord* future,
                                       const StopCheck* stop, RowGate* gate) {
  auto piece = NewBitBuffer();
  if (plan.gopHeader) WriteGopHeader(piece.get(), plan.gop);
  if (plan.repeat) {
    CodeRepeatPicture(coding, piece.get(), *frame);
    return TakeBytes(std::move(piece));
  }
  // A frame at a B position of the pattern that is shown longer than a
  // picture is a P picture. reelcast's rules code it with the B scale; the
  // writer's own decisions with the P scale, as the frames next to it (a
  // frame held a second at a coarser scale would blink).
  if (plan.atBPosition) {
    Coding atB = coding;
    if (coding.config.decisions == Decisions::kClassic) atB.config.qscaleP = coding.config.qscaleB;
    CodePPicture({atB, piece.get(), frame, past, nullptr, stop, gate, plan.chainPosition});
    return TakeBytes(std::move(piece));
  }
  const PictureContext context{coding, piece.get(), frame, past, future, stop, gate, plan.chainPosition};
  switch (plan.type) {
    case PictureType::kI:
      CodeIPicture(context);
      break;
    case PictureType::kP:
      CodePPicture(context);
      break;
    case PictureType::kB:
      CodeBPicture(context);
      break;
  }
  return TakeBytes(std::move(piece));
}

void PrepareReference(const Coding& coding, const PlannedPicture& plan, PictureRecord* frame) {
  // A repeat is only ever copied, by repeats.
  if (plan.type != PictureType::kB && plan.referenced && !plan.repeat) {
    ComputeHalfPixelData(coding, frame);
  }
}

std::vector<unsigned char> SequenceStart(const Coding& coding, int pictureRateCode) {
  auto piece = NewBitBuffer();
  SequenceHeader sequence;
  sequence.width = coding.frameWidth;
  sequence.height = coding.frameHeight;
  sequence.pictureRate = pictureRateCode;
  if (coding.config.decisions == Decisions::kRateDistortion) {
    sequence.intraMatrix = dsp::kWriterIntraMatrix.data();
  }
  WriteSequenceHeader(piece.get(), sequence);
  return TakeBytes(std::move(piece));
}

std::vector<unsigned char> SequenceEnd() {
  auto piece = NewBitBuffer();
  WriteSequenceEnd(piece.get());
  return TakeBytes(std::move(piece));
}

}  // namespace reelcast
