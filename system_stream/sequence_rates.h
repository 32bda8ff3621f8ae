// The timing and rate fields of an MPEG-1 video sequence header as a system
// stream needs them: the picture period that the picture rate code gives,
// in ticks of the 90 kHz system clock, and the bit rate and video buffer
// size computed from what was coded, written over the header's fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/frame_timing.h"

namespace reelcast::system_stream {

// The 90 kHz system clock of time stamps and clock references.
inline constexpr std::int64_t kClockHz = 90000;

// The time of `pictures` picture periods in 90 kHz ticks, rounded to the
// nearest tick (periods of 3753.75 ticks at 23.976 pictures per second
// alternate between 3753 and 3754 without drift). pictures >= 0.
std::int64_t TicksOf(std::int64_t pictures, PictureRate rate);

// The two fields written at the end.
struct SequenceRates {
  std::uint32_t bitRate = 0x3FFFF;  // bit_rate field, units of 400 bit/s
  std::uint32_t vbvBufferSize = 16;  // vbv_buffer_size field, units of 16384 bits
};

// bit_rate: the coded size over the duration (pictures / rate), rounded up
// to the next 400 bit/s, at least 1 and at most 0x3FFFE (0x3FFFF marks a
// variable bit rate). vbv_buffer_size: the largest picture rounded up to
// the next 16384 bits, clamped to 1..1023. With no pictures both keep the
// values a fresh SequenceRates holds.
SequenceRates ComputeSequenceRates(std::uint64_t codedBytes, std::uint64_t pictures,
                                   std::uint64_t largestPictureBytes, PictureRate rate);

// Offset of the first byte holding bit_rate in a sequence header that
// starts with its start code, and the number of bytes RewriteSequenceRates
// changes from there.
inline constexpr std::size_t kRateFieldOffset = 8;
inline constexpr std::size_t kRateFieldBytes = 4;

// Writes bit_rate and vbv_buffer_size (and the marker bit between them)
// into the four bytes at kRateFieldOffset of a sequence header; the low
// three bits of the last byte (constrained_parameters_flag and the matrix
// load flags) stay as they are.
void RewriteSequenceRates(std::uint8_t fields[kRateFieldBytes], const SequenceRates& rates);

}  // namespace reelcast::system_stream
