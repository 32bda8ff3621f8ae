// How a movie's frame rate is coded. An MPEG-1 stream has one of eight
// picture rates R (23.976, 24, 25, 29.97, 30, 50, 59.94 and 60 a second);
// a frame rate r up to 60 is shown exactly by giving frame k the pictures
// from round(k * R / r) on: its own picture, then repeats that copy it.
//
// - r is one of the eight (the NTSC ones also in their usual decimal
//   spellings, within 0.02%): coded as it is, one picture a frame.
// - Some of the eight is a whole multiple m of r (again the NTSC ones
//   within 0.02%): the lowest such, m pictures a frame (10 as 30 with two
//   repeats, 12 as 24, 5 as 25, 1 as 24, 7.5 as 30, 14.985 as 29.97).
// - Otherwise frames alternate between the two whole numbers of pictures
//   about R / r (40 at 60: 2, 1, 2, 1, ...), on the one of the eight
//   whose pictures put the frames nearest their times, among equally
//   near ones the simpler alternation, then the lower rate (40, 45, 9, 11
//   and 7 at 60): no frame is off its time by more than half a picture
//   period, and the average rate is exact.
//
// Rates above 60 have no such coding (kHighestFrameRate); rates so low
// that a frame would take more than kMostPicturesPerFrame pictures are
// coded at that many pictures a frame of the lowest rate (about 0.0067
// frames a second): those are the only rates the stream holds otherwise
// than asked (FrameTiming::approximated).
#pragma once

#include <cstdint>

#include "include/reelcast/settings.h"

namespace reelcast {

inline constexpr int kMostPicturesPerFrame = 3600;

struct FrameTiming {
  int pictureRateCode = 5;  // picture_rate of the sequence header: 5, 30 a second
  // Pictures a frame, picturesNumerator / picturesDenominator in lowest
  // terms, at least 1: frame k starts at picture FirstPicture(k).
  std::int64_t picturesNumerator = 1;
  std::int64_t picturesDenominator = 1;
  // The frames a second the stream holds, and whether that differs from
  // the rate asked for (beyond the decimal spellings of the NTSC rates).
  double heldRate = 30.0;
  bool approximated = false;
  // Temporal references count from 0 at each group of pictures in display
  // order (a system stream's form); otherwise (the bare stream, as
  // reelcast writes it) the B pictures coded after a group header but
  // shown before its I picture count on from the group before.
  bool temporalReferencesByGroup = false;

  // The picture frame k starts at: round(k * numerator / denominator).
  std::int64_t FirstPicture(std::int64_t frame) const;
  // The frame picture n shows.
  std::int64_t FrameOf(std::int64_t picture) const;
};

// The timing of frameRate frames a second; frameRate > 0 and finite. A
// rate above kHighestFrameRate is coded at one picture a frame of 60 a
// second (approximated); the writer refuses such rates before they come
// here.
FrameTiming TimingForRate(double frameRate);

// A picture rate as the fraction numerator / denominator pictures a
// second.
struct PictureRate {
  std::int64_t numerator = 30;
  std::int64_t denominator = 1;
  double PerSecond() const {
    return static_cast<double>(numerator) / static_cast<double>(denominator);
  }
};

// Whether code is one of the eight picture_rate codes, 1 to 8 (others are
// forbidden or reserved).
inline bool IsPictureRateCode(int code) { return code >= 1 && code <= 8; }
// The rate of picture_rate code 1 to 8 (24000 / 1001, 24, 25, 30000 /
// 1001, 30, 50, 60000 / 1001, 60 pictures a second).
PictureRate PictureRateOf(int code);
// The whole pictures a second a time code counts for code 1 to 8 (24, 24,
// 25, 30, 30, 50, 60, 60), without dropping any.
int TimeCodeRateOf(int code);

}  // namespace reelcast
