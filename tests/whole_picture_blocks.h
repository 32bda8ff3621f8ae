// The transform blocks of a whole picture at once, for tests that look at
// blocks of several rows of macroblocks (the coders hold one row at a time).
#pragma once

#include <utility>

#include "motion/block.h"
#include "core/coding.h"
#include "core/picture_record.h"

namespace reelcast::test {

// Blocks for every row of macroblocks, unless the record has blocks.
inline void AllocWholePictureBlocks(const Coding& coding, PictureRecord* frame) {
  if (frame->lumDct.Allocated()) return;
  const int lumRows = coding.height / 8;
  BlockArray lum, cr, cb;
  lum.Allocate(coding.width / 8, lumRows);
  cr.Allocate(coding.width / 16, lumRows / 2);
  cb.Allocate(coding.width / 16, lumRows / 2);
  frame->lumDct = std::move(lum);
  frame->crDct = std::move(cr);
  frame->cbDct = std::move(cb);
}

// The source planes of every row of macroblocks into the transform blocks.
inline void BlockifyWholePicture(const Coding& coding, PictureRecord* frame) {
  for (int by = 0; by < coding.height / 8; by += 2) BlockifyRow(coding, frame, by);
}

}  // namespace reelcast::test
