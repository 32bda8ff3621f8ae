// Blocks of samples and coefficients shared by the transforms, the quantizer
// and the picture coders.
#pragma once

#include <cstdint>

namespace reelcast {

// An 8 x 8 block in row-major order: samples, differences or DCT
// coefficients (element [v][u]: vertical frequency v, horizontal frequency u).
struct alignas(32) Block {
  std::int16_t v[8][8];
  std::int16_t* operator[](int row) { return v[row]; }
  const std::int16_t* operator[](int row) const { return v[row]; }
  std::int16_t* data() { return &v[0][0]; }
  const std::int16_t* data() const { return &v[0][0]; }
};

// 64 quantized levels in zigzag order: element i belongs to natural
// position dsp::kZigzag[i].
struct alignas(32) ZigBlock {
  std::int16_t v[64];
  std::int16_t& operator[](int i) { return v[i]; }
  const std::int16_t& operator[](int i) const { return v[i]; }
};

// Picture coding types; the values are those of the stream syntax.
enum class PictureType : int { kI = 1, kP = 2, kB = 3 };

}  // namespace reelcast
