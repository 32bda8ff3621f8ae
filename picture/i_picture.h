// I pictures, and the intra coding every picture type shares.
#pragma once

#include "bitstream/bitio.h"
#include "picture/picture_context.h"
#include "picture/row_driver.h"

namespace reelcast {

// Codes context.picture as an I picture: its picture header (temporal
// reference from the picture), one slice, and, under decoded references,
// its reconstruction. The stop check is asked before each row.
void CodeIPicture(const PictureContext& context);

void EncodeYDC(int dc, int* predictor, BitBuffer* out);
void EncodeCDC(int dc, int* predictor, BitBuffer* out);
// The bits those two write for level dc against predictor.
int IntraDcBits(int dc, int predictor, bool luminance);

// Codes the macroblock at (by, bx) of s's picture intra, as every picture
// type does: writes the intra macroblock header (s's type and address
// increment), then transforms, quantizes (by rate under s.ByRate()) and
// writes its six blocks, their DC levels coded against s.dc. Under s's
// reconstruction, also decodes the macroblock into the picture's recY,
// recCb, recCr.
void CodeIntraMacroblock(PictureState& s, int by, int bx);

}  // namespace reelcast
