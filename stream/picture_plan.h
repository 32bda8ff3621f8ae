// The picture plan of one encode: which pictures are coded in which order,
// with which references, and what the group of pictures and picture headers
// carry. Worked out from the frame pattern, the group size and the number
// of pictures alone, before and independently of any coding.
#pragma once

#include <functional>
#include <vector>

#include "bitstream/headers.h"
#include "core/types.h"
#include "core/frame_timing.h"

namespace reelcast {

// A frame pattern from its text: letters I, P and B in either case, the
// first an I. Fails (an internal check) otherwise.
std::vector<PictureType> ParsePattern(const char* text);

struct PlannedPicture {
  int number = 0;               // display order
  int codingIndex = 0;          // position in coding order
  PictureType type = PictureType::kI;
  int past = -1;                // display number of the past reference (P, B), or -1
  int future = -1;              // display number of the future reference (B), or -1
  bool gopHeader = false;       // a group of pictures header comes first
  GopHeader gop;                // its contents, when gopHeader
  int temporalReference = 0;
  bool referenced = false;      // a later picture of the plan predicts from it
  // A repeat: a picture that shows its past reference again, every
  // macroblock copied (a B picture predicted forward only, or the last
  // picture of the sequence as a P picture). Its source is not read.
  bool repeat = false;
  // A P picture at a B position of the pattern (frames with repeats are
  // all references): coded with the B pictures' quantizer scale.
  bool atBPosition = false;
  // The last reference of the sequence: displayed last.
  bool lastReference = false;
  // How far down its group's chain of references a P picture is: 1 for
  // the P picture predicted from the I picture, 2 for the one predicted
  // from that, and so on; 0 for I and B pictures.
  int chainPosition = 0;
};

// How the plan times pictures: frame k is shown from picture
// frames.FirstPicture(k) on (its own picture, then its repeats), time
// codes count pictures at timeCodeRate a second, and temporal references
// count as frames.temporalReferencesByGroup says.
struct PlanTiming {
  FrameTiming frames;
  int timeCodeRate = 30;
};

// The pictures 0 to pictures - 1 in coding order: each I or P picture of
// the pattern (repeated over the sequence), then the B pictures displayed
// before it since the previous reference. B pictures after the last
// reference are not coded. A group of pictures header goes before an I
// picture once gopSize pictures have been coded since the last one (and
// before the first picture); it is closed when every picture displayed
// before its I picture is coded already. Time codes count the pictures
// coded before the header at the timing's time code rate (30 a second
// unless asked otherwise).
//
// With repeats (more pictures than frames) the plan numbers pictures, not
// frames: frame k is picture FirstPicture(k) (k * m with m pictures a
// frame), followed by its repeats up to the next frame's picture, all B
// pictures that copy it except the very last picture of the sequence, a P
// picture. Every frame is then a reference (a B picture
// could not be shown again by a copy): the pattern's B positions become P
// pictures coded with the B quantizer scale, except the last frame's (as
// without repeats, where the last picture is a P picture). The pattern and the frame
// count count frames; the group size and the time codes, pictures.
//
// A plan of pictures as they come does not know the count beforehand: it
// asks `exists` whether picture n is there (the call may wait until that
// is known), never past the reference after the one it plans, and it
// codes the last picture as a P picture where the pattern has a B, so
// that the sequence ends on a reference. Where the pattern puts a
// reference on the last picture anyway, it plans exactly what the plan of
// that many pictures plans.
//
// A plan may be told where the scenes cut (SetCuts): a frame that starts a
// new scene is coded as an I picture that opens a group of pictures of its
// own, and the pattern starts again from it. Frames are asked about in
// display order, each once, only once they are there, from frame 1 on.
class PicturePlan {
 public:
  using PictureExists = std::function<bool(int number)>;
  // Whether frame (at least 1) shows another scene than the frame before it.
  using FrameCut = std::function<bool(int frame)>;

  // Fail (an internal check) for a pattern that does not start with an I
  // picture.
  PicturePlan(std::vector<PictureType> pattern, int gopSize, int pictures,
              const PlanTiming& timing = {});
  PicturePlan(std::vector<PictureType> pattern, int gopSize, PictureExists exists,
              const PlanTiming& timing = {});

  // Before the first Next.
  void SetCuts(FrameCut cut) { cut_ = std::move(cut); }

  // The next picture in coding order; false after the last.
  bool Next(PlannedPicture* picture);

 private:
  PictureType TypeOf(int number) const;
  // The pattern's type of a frame, counted from the scene it belongs to.
  PictureType FrameType(int frame) const;
  // The first frame of frame's scene: 0, or the latest cut up to frame.
  int SceneStart(int frame) const;
  bool StartsScene(int frame) const { return frame > 0 && SceneStart(frame) == frame; }
  // The first reference (I or P) at or after number and before the end, or
  // -1.
  int NextReference(int number) const;

  // Whether picture number is there: its frame is.
  bool Exists(int number) const { return FrameExists(FrameOf(number)); }
  bool Repeats() const {
    return timing_.frames.picturesNumerator != timing_.frames.picturesDenominator;
  }
  int FrameOf(int number) const { return static_cast<int>(timing_.frames.FrameOf(number)); }
  int FirstPicture(int frame) const { return static_cast<int>(timing_.frames.FirstPicture(frame)); }
  bool FrameExists(int frame) const { return exists_ ? exists_(frame) : frame < pictures_; }

  std::vector<PictureType> pattern_;
  int gopSize_;
  int pictures_;  // frames
  PlanTiming timing_;
  PictureExists exists_;  // set for pictures as they come
  FrameCut cut_;
  // The frames asked about so far (1 to askedThrough_) and those that cut,
  // in order: each is asked once, when the plan first looks at its type.
  mutable int askedThrough_ = 0;
  mutable std::vector<int> cuts_;
  int coded_ = 0;
  int gopCredit_;
  int gopStart_ = 0;      // display number of the latest group's I picture
  int lastGopStart_ = 0;  // and of the group's before it
  int gopFirst_ = 0;      // the first display number of the latest group
  int previousRef_ = -1;  // the latest reference handed out
  int pastRef_ = -1;      // the reference before it
  int nextB_ = 0;         // next B picture of the run before previousRef_
  int scan_ = 0;          // where the search for the next reference goes on
  int chain_ = 0;         // chainPosition of previousRef_
};

}  // namespace reelcast
