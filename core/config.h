// The configuration of one encode: what its Settings ask for, made once by
// MakeConfig before the encode starts and never changed while it runs.
#pragma once

#include <vector>

#include "core/types.h"
#include "include/reelcast/settings.h"

namespace reelcast {

struct Config {
  // Picture types by display number modulo the pattern's length; starts
  // with an I picture.
  std::vector<PictureType> pattern;
  int gopSize = 6;
  ReferenceKind reference = ReferenceKind::kOriginal;
  Decisions decisions = Decisions::kClassic;
  bool fullPel = false;  // false: half-pixel vectors
  PSearch psearch = PSearch::kLogarithmic;
  BSearch bsearch = BSearch::kCross2;
  int searchRange = 20;  // half-pixel units: twice the range in pixels
  int qscaleI = 8;
  int qscaleP = 10;
  int qscaleB = 25;
  int slicesPerPicture = 1;
  int fCode = 1;
  // Frames whose sides are not multiples of 16 are coded at the next
  // multiples, the padding repeating their last column and row, and the
  // stream describes their true size; otherwise they are cropped.
  bool keepSize = false;
};

}  // namespace reelcast
