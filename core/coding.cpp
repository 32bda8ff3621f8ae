#include "core/coding.h"

namespace reelcast {

Coding MakeCoding(const Config& config, int frameWidth, int frameHeight, const dsp::Table& table) {
  Coding coding;
  coding.config = config;
  coding.width = config.keepSize ? PaddedSide(frameWidth) : CodedSide(frameWidth);
  coding.height = config.keepSize ? PaddedSide(frameHeight) : CodedSide(frameHeight);
  coding.frameWidth = config.keepSize ? frameWidth : coding.width;
  coding.frameHeight = config.keepSize ? frameHeight : coding.height;
  coding.dsp = &table;
  const int macroblocks = (coding.height / 16) * (coding.width / 16);
  // A slice count below one would leave no slice at all; take the whole
  // picture as one slice then.
  const int slices = config.slicesPerPicture < 1 ? 1 : config.slicesPerPicture;
  coding.blocksPerSlice = slices > macroblocks ? 1 : macroblocks / slices;
  return coding;
}

}  // namespace reelcast
