// Pictures that show their past reference again: every macroblock a copy
// of the one in the same place, so a few bytes a picture. Frames shown
// longer than one picture are coded as a reference and such repeats.
#pragma once

#include "bitstream/bitio.h"
#include "core/coding.h"
#include "core/picture_record.h"

namespace reelcast {

// Codes a picture of the given type (P or B) and temporal reference in which
// every macroblock is predicted forward from the past reference with the
// zero vector and has no coded block: the first and the last macroblock of
// the one slice as "predicted, not coded" (they may not be skipped), every
// other one skipped. A B picture's skipped macroblocks take the forward
// zero vector from the one before them, a P picture's the zero vector by
// definition, so the decoder shows the past reference unchanged (a B
// picture never reads its future reference).
void CodeRepeatPicture(const Coding& c, BitBuffer* out, const PictureRecord& picture);

}  // namespace reelcast
