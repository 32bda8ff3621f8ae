#include "stream/picture_plan.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/failure.h"

namespace reelcast {

std::vector<PictureType> ParsePattern(const char* text) {
  if (text == nullptr || (text[0] != 'i' && text[0] != 'I')) {
    FailInternal("Picture plan: the frame pattern does not start with an I picture.");
  }
  std::vector<PictureType> pattern =
      AllocateOrFail([&] { return std::vector<PictureType>(std::strlen(text)); });
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    switch (text[k]) {
      case 'B':
      case 'b':
        pattern[k] = PictureType::kB;
        break;
      case 'I':
      case 'i':
        pattern[k] = PictureType::kI;
        break;
      case 'P':
      case 'p':
        pattern[k] = PictureType::kP;
        break;
      default:
        FailInternal("Picture plan: the frame pattern holds a letter other than I, P and B.");
    }
  }
  return pattern;
}

PicturePlan::PicturePlan(std::vector<PictureType> pattern, int gopSize, int pictures,
                         const PlanTiming& timing)
    : pattern_(std::move(pattern)),
      gopSize_(gopSize),
      pictures_(pictures),
      timing_(timing),
      gopCredit_(gopSize) {
  if (pattern_.empty() || pattern_[0] != PictureType::kI) {
    FailInternal("Picture plan: the frame pattern does not start with an I picture.");
  }
  if (timing_.frames.picturesNumerator < timing_.frames.picturesDenominator ||
      timing_.frames.picturesDenominator < 1) {
    timing_.frames.picturesNumerator = 1;
    timing_.frames.picturesDenominator = 1;
  }
  if (timing_.timeCodeRate < 1) timing_.timeCodeRate = 30;
}

PicturePlan::PicturePlan(std::vector<PictureType> pattern, int gopSize, PictureExists exists,
                         const PlanTiming& timing)
    : PicturePlan(std::move(pattern), gopSize, 0, timing) {
  exists_ = std::move(exists);
}

int PicturePlan::SceneStart(int frame) const {
  if (!cut_) return 0;
  while (askedThrough_ < frame) {
    ++askedThrough_;
    if (cut_(askedThrough_)) cuts_.push_back(askedThrough_);
  }
  const auto after = std::upper_bound(cuts_.begin(), cuts_.end(), frame);
  return after == cuts_.begin() ? 0 : *(after - 1);
}

PictureType PicturePlan::FrameType(int frame) const {
  return pattern_[static_cast<std::size_t>(frame - SceneStart(frame)) % pattern_.size()];
}

PictureType PicturePlan::TypeOf(int number) const {
  if (Repeats()) {
    const int frame = FrameOf(number);
    if (FirstPicture(frame) == number) {
      return FrameType(frame) == PictureType::kI ? PictureType::kI : PictureType::kP;
    }
    // The sequence ends on a reference: the last frame's last repeat.
    return number == FirstPicture(frame + 1) - 1 && !FrameExists(frame + 1) ? PictureType::kP
                                                                            : PictureType::kB;
  }
  const PictureType type = FrameType(number);
  // Pictures as they come end on a reference: the last one is predicted.
  if (type == PictureType::kB && exists_ && !Exists(number + 1)) return PictureType::kP;
  return type;
}

int PicturePlan::NextReference(int number) const {
  for (int n = number; Exists(n); ++n) {
    if (TypeOf(n) != PictureType::kB) return n;
  }
  return -1;
}

bool PicturePlan::Next(PlannedPicture* picture) {
  PlannedPicture p;
  if (previousRef_ >= 0 && nextB_ < previousRef_) {
    // The B pictures displayed before the latest reference.
    p.number = nextB_++;
    p.type = PictureType::kB;
    p.past = pastRef_;
    p.future = previousRef_;
  } else {
    const int number = NextReference(scan_);
    if (number < 0) return false;
    p.number = number;
    p.type = TypeOf(number);
    p.past = p.type == PictureType::kP ? previousRef_ : -1;
    const int following = NextReference(number + 1);
    p.lastReference = following < 0;
    // Predicted from by the B pictures before it, by the next reference
    // when that is a P picture, and by the B pictures between them.
    p.referenced = number > previousRef_ + 1 ||
                   (following >= 0 && (TypeOf(following) == PictureType::kP || following > number + 1));
    // A new scene opens a group of its own, however soon after the last.
    const bool cut = p.type == PictureType::kI && StartsScene(FrameOf(number));
    if (p.type == PictureType::kI && (gopCredit_ >= gopSize_ || cut)) {
      p.gopHeader = true;
      p.gop.closed = number == coded_;
      const int rate = timing_.timeCodeRate;
      p.gop.timeCode.pictures = coded_ % rate;
      p.gop.timeCode.seconds = coded_ / rate % 60;
      p.gop.timeCode.minutes = coded_ / (rate * 60) % 60;
      p.gop.timeCode.hours = coded_ / (rate * 3600);
      gopCredit_ = std::max(gopCredit_ - gopSize_, 0);
      lastGopStart_ = gopStart_;
      gopStart_ = number;
      // The B pictures coded after it and shown before it open the group.
      gopFirst_ = previousRef_ + 1;
    }
    chain_ = p.type == PictureType::kP ? chain_ + 1 : 0;
    p.chainPosition = chain_;
    pastRef_ = previousRef_;
    nextB_ = previousRef_ + 1;
    previousRef_ = number;
    scan_ = number + 1;
  }
  const int frame = FrameOf(p.number);
  p.repeat = FirstPicture(frame) != p.number;
  // The last frame, shown last and longest, keeps the P scale.
  p.atBPosition = Repeats() && !p.repeat && FrameType(frame) == PictureType::kB && FrameExists(frame + 1);
  // By group: from the group's first picture in display order. Otherwise
  // B pictures displayed before their group's I picture, coded after its
  // group header, still count from the start of the group before.
  const int base = timing_.frames.temporalReferencesByGroup ? gopFirst_
                   : p.number >= gopStart_                  ? gopStart_
                                                            : lastGopStart_;
  p.temporalReference = (p.number - base) % 1024;
  if (p.temporalReference < 0) p.temporalReference += 1024;
  p.codingIndex = coded_++;
  ++gopCredit_;
  *picture = p;
  return true;
}

}  // namespace reelcast
