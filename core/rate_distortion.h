// The weighing of bits against distortion that the coders' choices by rate
// and distortion share: a choice costs its distortion, the sum of squared
// differences between the source and the reconstruction (in 8-bit sample
// units), plus lambda times its bits. One lambda for every choice a picture
// makes, by its type and quantizer scale.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace reelcast {

// lambda over the square of the quantizer scale, by picture type. The
// quantizer's steps are twice the scale, so the squared error a coefficient
// is left with grows with the square of the scale. The factors are
// measured (bench/quality.py, its five contents at 640x480, luma BD-rate
// against ffmpeg at the same scales): the factors of I and P pictures above
// the one of B pictures, which no picture predicts from. P 1.0 and B 0.4
// save 1.5 to 3 % more but leave P pictures more than 1 dB below the B
// pictures beside them (tests/test_writer_quality.cpp). B 0.5 (was 0.6,
// measured again once B macroblocks weighed their skips' bits and tried
// more predictions) takes fewer bits on all five contents, 0.1 to 1.3 %;
// 0.4 and 0.45 fewer still on three but more on the life game. I 1.6 under the
// writer's flat intra matrix: against 1.2, 0.8 % fewer bits at equal luma
// PSNR on testsrc2, 1.4 % on noise, 0.1 to 0.3 % on the others (0.9 took
// 0.1 to 0.8 % more; 2.0 fewer on luma but more on all planes of testsrc2).
inline constexpr double kLambdaPerSquaredScaleI = 1.6;
inline constexpr double kLambdaPerSquaredScaleP = 0.9;
inline constexpr double kLambdaPerSquaredScaleB = 0.5;

// The lambda of the choices of a picture of type coded at quantizer scale
// qscale (1 to 31).
inline double RdLambda(PictureType type, int qscale) {
  const double factor = type == PictureType::kI   ? kLambdaPerSquaredScaleI
                        : type == PictureType::kP ? kLambdaPerSquaredScaleP
                                                  : kLambdaPerSquaredScaleB;
  return factor * static_cast<double>(qscale) * static_cast<double>(qscale);
}

// What a choice costs: its squared error and its bits, weighed by lambda.
inline double RdCost(std::int64_t squaredError, int bits, double lambda) {
  return static_cast<double>(squaredError) + lambda * static_cast<double>(bits);
}

}  // namespace reelcast
