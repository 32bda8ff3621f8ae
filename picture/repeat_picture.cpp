/*
 * Builds the picture from headers alone, without touching source planes or transform blocks.
 */
#include "picture/repeat_picture.h"

#include "bitstream/headers.h"
#include "picture/i_picture.h"

namespace reelcast {

void CodeRepeatPicture(const Coding& c, BitBuffer* out, const PictureRecord& picture) {
  const int qscale = picture.type == PictureType::kB ? c.config.qscaleB : c.config.qscaleP;
  WritePictureStart(c, out, picture, qscale);
  const int macroblocks = (c.width / 16) * (c.height / 16);
  MacroblockHeader header;
  header.pictureType = picture.type;
  header.forward = true;  // the zero vector against a predictor of zero
  header.forwardFCode = c.config.fCode;
  header.addressIncrement = 1;
  WriteMacroblockHeader(out, header);
  // In a picture of one macroblock the first is also the last, already written.
  if (macroblocks > 1) {
    // Counts from macroblock 0 to the last: 352x288 has 396, so an increment of 395 skips 394.
    header.addressIncrement = static_cast<unsigned>(macroblocks - 1);
    WriteMacroblockHeader(out, header);
  }
  WriteSliceEnd(out);
}

}  // namespace reelcast
