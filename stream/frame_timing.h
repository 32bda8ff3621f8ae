// How a movie's frame rate is coded. An MPEG-1 stream has one of eight
// picture rates (23.976, 24, 25, 29.97, 30, 50, 59.94 and 60 a second). A
// frame rate that is one of them (the NTSC rates also in their usual
// decimal spellings, within 0.02%) is coded directly. A slower rate is
// coded at the smallest of the eight that is a whole multiple m of it,
// each frame shown by its own picture and m - 1 repeats that copy it (10 as
// 30 with two repeats, 12 as 24, 5 as 25, 1 as 24). A rate that has no such
// multiple gets the nearest timing: the picture rate and the number of
// pictures a frame (1 to kMostPicturesPerFrame) whose time a frame, m /
// rate, is nearest to the asked for one (by ratio; among equally near ones
// the lower picture rate): 7 is coded as 50 with 7 pictures a frame (7.14
// frames a second), 13.3 as 25 with 2 (12.5), 100 as 60 with 1.
#pragma once

namespace reelcast {

inline constexpr int kMostPicturesPerFrame = 3600;

struct FrameTiming {
  int pictureRateCode = 5;   // picture_rate of the sequence header: 5, 30 a second
  int picturesPerFrame = 1;  // the frame's picture and its repeats
};

// The timing of frameRate frames a second; frameRate > 0 and finite.
FrameTiming TimingForRate(double frameRate);

// Pictures a second of picture_rate code 1 to 8.
double PictureRateOf(int code);
// The whole pictures a second a time code counts for code 1 to 8 (24, 24,
// 25, 30, 30, 50, 60, 60), without dropping any.
int TimeCodeRateOf(int code);

}  // namespace reelcast
