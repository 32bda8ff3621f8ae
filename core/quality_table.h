// The quantizer scales a Quality (0 to 100, higher is better) stands for
// under the writer's rate-distortion decisions: one row of scales for each
// five steps of Quality, each row finer than the one below it in at least
// one of its scales and coarser in none, so that the pictures get better
// and the files larger as Quality rises. The rows were chosen by coding the
// benchmark's contents at every row (see the README's table of Quality).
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
    {31, 31, 31}, {26, 31, 31}, {22, 28, 31}, {20, 25, 31}, {18, 22, 29}, {16, 20, 26},
    {14, 18, 23}, {13, 16, 20}, {12, 14, 18}, {11, 13, 16}, {10, 12, 15}, {9, 11, 14},
    {8, 10, 13},  {7, 9, 12},   {6, 8, 10},   {5, 7, 9},    {4, 6, 8},    {4, 5, 7},
    {3, 4, 5},    {2, 3, 4},    {1, 2, 2}};

// The scales of quality, clamped to 0..100; a Quality between two rows
// takes the row below it.
constexpr QuantizerScales ScalesForQuality(int quality) {
  if (quality < kLowestQuality) quality = kLowestQuality;
  if (quality > kHighestQuality) quality = kHighestQuality;
  return kQualityRows[quality / 5];
}

}  // namespace reelcast
