#include "system_stream/sequence_rates.h"

#include <algorithm>


namespace reelcast::system_stream {

std::int64_t TicksOf(std::int64_t pictures, PictureRate rate) {
  // pictures * 90000 * denominator / numerator, to the nearest tick; the
  // product stays below 2^63 for any picture count an int can hold.
  const std::int64_t scaled = pictures * kClockHz * rate.denominator;
  return (2 * scaled + rate.numerator) / (2 * rate.numerator);
}

namespace {

std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

}  // namespace

SequenceRates ComputeSequenceRates(std::uint64_t codedBytes, std::uint64_t pictures,
                                   std::uint64_t largestPictureBytes, PictureRate rate) {
  SequenceRates rates;
  if (pictures == 0) return rates;
  // bits / (pictures * denominator / numerator seconds) / 400, rounded up.
  // Counts beyond 2^40 bytes saturate instead of overflowing.
  constexpr std::uint64_t kLargestBytes = std::uint64_t{1} << 40;
  const std::uint64_t bytes = std::min(codedBytes, kLargestBytes);
  const std::uint64_t units =
      CeilDiv(bytes * 8 * static_cast<std::uint64_t>(rate.numerator),
              pictures * static_cast<std::uint64_t>(rate.denominator) * 400);
  rates.bitRate = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(units, 1, 0x3FFFE));
  const std::uint64_t vbv = CeilDiv(std::min(largestPictureBytes, kLargestBytes) * 8, 16384);
  rates.vbvBufferSize = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(vbv, 1, 1023));
  return rates;
}

void RewriteSequenceRates(std::uint8_t fields[kRateFieldBytes], const SequenceRates& rates) {
  // bit_rate (18 bits), marker_bit, vbv_buffer_size (10 bits), then the
  // three flags kept from the header.
  const std::uint32_t bits = (rates.bitRate & 0x3FFFF) << 14 | 1u << 13 |
                             (rates.vbvBufferSize & 0x3FF) << 3 | (fields[3] & 7u);
  fields[0] = static_cast<std::uint8_t>(bits >> 24);
  fields[1] = static_cast<std::uint8_t>(bits >> 16);
  fields[2] = static_cast<std::uint8_t>(bits >> 8);
  fields[3] = static_cast<std::uint8_t>(bits);
}

}  // namespace reelcast::system_stream
