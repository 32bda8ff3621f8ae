// The plot movie of tests/plot_drawing.h as the encoder's pictures.
#pragma once

#include "core/coding.h"
#include "core/picture_record.h"
#include "stream/frame_writer.h"
#include "tests/plot_drawing.h"

namespace reelcast::test {

// Fills frame's source planes with p (checked to cover coding's size).
inline void FillFrame(const PlotFrame& p, PictureRecord* frame, const Coding& coding) {
  CheckFrameCovers(coding, p.width, p.height);
  for (int r = 0; r < coding.height; ++r) {
    for (int c = 0; c < coding.width; ++c) frame->srcY[r][c] = p.y[static_cast<std::size_t>(r) * p.width + c];
  }
  for (int r = 0; r < coding.height / 2; ++r) {
    for (int c = 0; c < coding.width / 2; ++c) {
      frame->srcCb[r][c] = p.cb[static_cast<std::size_t>(r) * (p.width / 2) + c];
      frame->srcCr[r][c] = p.cr[static_cast<std::size_t>(r) * (p.width / 2) + c];
    }
  }
}

// One plot frame as a writer's picture.
class PlotPicture : public PictureInput {
 public:
  PlotPicture(int width, int height, int k) : width_(width), height_(height), k_(k) {}
  void Convert(PictureRecord* frame, const Coding& coding) override {
    FillFrame(DrawPlot(width_, height_, k_), frame, coding);
  }

 private:
  int width_, height_, k_;
};

}  // namespace reelcast::test
