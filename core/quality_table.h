// The quantizer scales a Quality (0 to 100, higher is better) stands for
// under the writer's rate-distortion decisions: one row of scales for each
// five steps of Quality, each row finer than the one below it in at least
// one of its scales and coarser in none, so that the pictures get better
// and the files larger as Quality rises. The P scale runs from 31 to 1;
// the I scale is about 0.8 times it, where an I picture is about as good
// as the P pictures after it (which refine the still parts further), and
// the B scale a sixth more (one at least), where B pictures stay within
// 1 dB of the pictures next to them. From 0 to 30 the I scale is finer
// than that (19 at 0): with the writer's flat intra matrix and its I
// pictures' lambda, coarser I pictures there made some files shrink as
// Quality rose.
// bench/quality_table.py measures each row on the benchmark's contents (the
// README's table of Quality).
#pragma once

namespace reelcast {

inline constexpr int kLowestQuality = 0;
inline constexpr int kHighestQuality = 100;
inline constexpr int kDefaultQuality = 75;

struct QuantizerScales {
  int i = 8;
  int p = 10;
  int b = 25;
};

// I, P and B scales of Quality 0, 5, 10, ..., 100.
inline constexpr QuantizerScales kQualityRows[21] = {
    {19, 31, 31}, {19, 30, 31}, {17, 27, 31}, {17, 25, 29}, {17, 23, 27}, {16, 21, 25}, {15, 20, 23},
    {15, 19, 22}, {14, 18, 21}, {13, 17, 20}, {12, 16, 19}, {12, 15, 17}, {11, 14, 16}, {10, 13, 15},
    {10, 12, 14}, {9, 11, 13}, {6, 8, 9}, {4, 6, 7}, {3, 4, 5}, {2, 2, 3}, {1, 1, 1}};

// The scales of quality, clamped to 0..100; a Quality between two rows
// takes the row below it.
constexpr QuantizerScales ScalesForQuality(int quality) {
  if (quality < kLowestQuality) quality = kLowestQuality;
  if (quality > kHighestQuality) quality = kHighestQuality;
  return kQualityRows[quality / 5];
}

}  // namespace reelcast
