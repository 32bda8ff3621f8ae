// The weighing of bits against distortion that the coders' choices by rate
// and distortion share: a choice costs its distortion, the sum of squared
// differences between the source and the reconstruction (in 8-bit sample
// units), plus lambda times its bits. One lambda for every choice a picture
// makes at one quantizer scale.
#pragma once

#include <cstdint>

namespace reelcast {

// lambda over the square of the quantizer scale. The quantizer's steps are
// twice the scale, so the squared error a coefficient is left with grows
// with the square of the scale; the factor itself is measured: the one that
// gave the fewest bits at equal PSNR over the contents of bench/quality.py.
inline constexpr double kLambdaPerSquaredScale = 0.7;

// The lambda of choices coded at quantizer scale qscale (1 to 31).
inline double RdLambda(int qscale) {
  return kLambdaPerSquaredScale * static_cast<double>(qscale) * static_cast<double>(qscale);
}

// What a choice costs: its squared error and its bits, weighed by lambda.
inline double RdCost(std::int64_t squaredError, int bits, double lambda) {
  return static_cast<double>(squaredError) + lambda * static_cast<double>(bits);
}

}  // namespace reelcast
