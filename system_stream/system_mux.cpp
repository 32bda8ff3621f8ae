#include "system_stream/system_mux.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/failure.h"

namespace reelcast::system_stream {

namespace {

// Clock fields hold 33 bits, so a written time wraps after 2^33 ticks, about 26.5 hours, while the
// internal times keep counting.
constexpr std::int64_t kClockMask = (std::int64_t{1} << 33) - 1;
constexpr std::uint32_t kLargestMuxRate = (1u << 22) - 1;
constexpr std::uint32_t kLargestBufferBound = (1u << 13) - 1;

constexpr std::int64_t kStampGap = 63000;  // 0.7 s

constexpr std::size_t kPackHeaderBytes = 12;
constexpr std::size_t kSystemHeaderBytes = 15;  // one stream
constexpr std::size_t kPacketHeaderBytes = 6;   // start code, stream id, length
constexpr std::size_t kBufferFieldBytes = 2;

constexpr ErrorText kNoSequence{kInternalId,
                             "System stream: a picture came before the sequence header.", ErrorKind::kInternal};
constexpr ErrorText kBadHeader{kInternalId,
                             "System stream: a header is not a sequence or GOP header.", ErrorKind::kInternal};
constexpr ErrorText kBadOrder{kInternalId,
                             "System stream: a picture's display number does not fit its place in coding order.", ErrorKind::kInternal};
constexpr ErrorText kFinished{kInternalId,
                             "System stream: the stream was already finished.", ErrorKind::kInternal};
// The rate field of a sequence header holds a forbidden or reserved code.
constexpr ErrorText kNoPictureRate{"reelcast:pictureRate",
                                   "System stream: the sequence header has no valid picture rate.",
                                   ErrorKind::kInternal};

bool StartsWith(std::span<const std::uint8_t> bytes, std::uint8_t code) {
  return bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == code;
}

// Five bytes: the 4-bit prefix, then the 33 clock bits split 3, 15 and 15, each group followed by
// a marker bit of 1. The prefix tells a clock reference or lone stamp (2) from the first (3) and
// second (1) of a pair.
void PutClock(std::uint8_t* out, std::uint8_t prefix, std::int64_t value) {
  const std::uint64_t v = static_cast<std::uint64_t>(value & kClockMask);
  out[0] = static_cast<std::uint8_t>(prefix << 4 | (v >> 29 & 0x0E) | 1);
  out[1] = static_cast<std::uint8_t>(v >> 22);
  out[2] = static_cast<std::uint8_t>((v >> 14 & 0xFE) | 1);
  out[3] = static_cast<std::uint8_t>(v >> 7);
  out[4] = static_cast<std::uint8_t>((v << 1 & 0xFE) | 1);
}

// 22 bits between two marker bits: 7 bits, 8 bits, then 7 bits. A rate above kLargestMuxRate would
// spill into the leading marker.
void PutRate(std::uint8_t* out, std::uint32_t rate) {
  out[0] = static_cast<std::uint8_t>(0x80 | rate >> 15);
  out[1] = static_cast<std::uint8_t>(rate >> 7);
  out[2] = static_cast<std::uint8_t>(rate << 1 | 1);
}

// '01', STD_buffer_scale 1 (units of 1024 bytes), STD_buffer_size; the
// system header's bound has '11' in front instead.
void PutBuffer(std::uint8_t* out, std::uint8_t prefix, std::uint32_t kib) {
  out[0] = static_cast<std::uint8_t>(prefix << 6 | 0x20 | (kib >> 8 & 0x1F));
  out[1] = static_cast<std::uint8_t>(kib);
}

std::uint64_t UncodedPictureBytes(int width, int height) {
  return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3 / 2;
}

// Rounds up to whole KiB: 126720 bytes, an uncoded 352x240 picture, give 124.
std::uint32_t BufferBoundFor(std::uint64_t bytes) {
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>((bytes + 1023) / 1024, 1, kLargestBufferBound));
}

}  // namespace

SystemMux::SystemMux(ByteSink& sink, MuxSettings settings) : sink_(sink), settings_(settings) {
  // The lower limit keeps room for payload in the fullest pack, whose headers take 45 bytes (12 +
  // 15 + 6 + 2 + 10); the upper one keeps the packet length within its 16 bits.
  settings_.packBytes = std::clamp(settings_.packBytes, 64, 65535);
  reorderDelay_ = settings_.reorderDelay;
  // Dropping the known values leaves sequence headers as coded until Finish overwrites them.
  if (sink_.CanOverwrite()) settings_.known.reset();
}

void SystemMux::CheckOpen() const {
  if (finished_) Fail(kFinished);
}

void SystemMux::AddHeader(std::span<const std::uint8_t> bytes) {
  CheckOpen();
  if (StartsWith(bytes, 0xB3) && bytes.size() >= 12) {
    if (!haveSequence_) {
      sequenceHeader_.assign(bytes.begin(), bytes.end());
      width_ = bytes[4] << 4 | bytes[5] >> 4;
      height_ = (bytes[5] & 0x0F) << 8 | bytes[6];
      const int rateCode = bytes[7] & 0x0F;
      if (!IsPictureRateCode(rateCode)) Fail(kNoPictureRate);
      rate_ = PictureRateOf(rateCode);
      haveSequence_ = true;
      muxRate_ = settings_.muxRate;
      if (muxRate_ == 0) {
        // An uncoded picture and the packs' headers around it, every period.
        const std::uint64_t bytesPerPicture =
            UncodedPictureBytes(width_, height_) * 33 / 32 + kPackHeaderBytes + kSystemHeaderBytes + 32;
        // In units of 50 bytes/s, rounded up from the exact rate.
        const std::uint64_t unitsDenominator = static_cast<std::uint64_t>(rate_.denominator) * 50;
        const std::uint64_t units =
            (bytesPerPicture * static_cast<std::uint64_t>(rate_.numerator) + unitsDenominator - 1) / unitsDenominator;
        muxRate_ = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(units, 1, kLargestMuxRate));
      }
      bufferBoundKiB_ = settings_.known && settings_.known->bufferBoundKiB != 0
                            ? std::min(settings_.known->bufferBoundKiB, kLargestBufferBound)
                            : BufferBoundFor(UncodedPictureBytes(width_, height_));
    }
    Patch patch{};
    patch.payloadIndex = unit_.bytes.size() + kRateFieldOffset;
    std::copy_n(bytes.begin() + kRateFieldOffset, kRateFieldBytes, patch.original);
    unit_.patches.push_back(patch);
    const std::size_t at = unit_.bytes.size();
    unit_.bytes.insert(unit_.bytes.end(), bytes.begin(), bytes.end());
    if (settings_.known) RewriteSequenceRates(unit_.bytes.data() + at + kRateFieldOffset, settings_.known->rates);
    return;
  }
  if (!StartsWith(bytes, 0xB8)) Fail(kBadHeader);
  if (settings_.repeatSequenceHeader && haveSequence_ && unit_.patches.empty()) AddHeader(sequenceHeader_);
  unit_.bytes.insert(unit_.bytes.end(), bytes.begin(), bytes.end());
}

void SystemMux::AddPicture(PictureType type, std::int64_t displayNumber, std::span<const std::uint8_t> bytes,
                           bool stamp) {
  CheckOpen();
  if (!haveSequence_) Fail(kNoSequence);
  if (displayNumber < 0) Fail(kBadOrder);
  unit_.bytes.insert(unit_.bytes.end(), bytes.begin(), bytes.end());
  unit_.type = type;
  unit_.displayNumber = displayNumber;
  unit_.stamp = stamp;
  if (reorderDelay_ == MuxSettings::kAutomatic) {
    if (!holding_) {
      // The swap leaves unit_ empty, ready for the second picture's headers.
      std::swap(held_, unit_);
      holding_ = true;
    } else {
      // Coding order I0 P3 B1 B2 has 3 after 0, so the delay is 1; I0 P1 gives 0. It must be
      // settled before the held picture is written, because that picture's presentation time uses
      // it.
      reorderDelay_ = displayNumber == held_.displayNumber + 1 ? 0 : 1;
      WriteUnit(held_);
      held_ = Unit{};
      holding_ = false;
    }
  }
  // Reached for the second picture too, right after the held one, which keeps coding order.
  if (!holding_) WriteUnit(unit_);
  unit_ = Unit{};
}

void SystemMux::WriteUnit(Unit& unit) {
  const int delay = reorderDelay_ == MuxSettings::kAutomatic ? 0 : reorderDelay_;
  const std::int64_t c = coded_;
  const std::int64_t dts = TicksOf(c + 1, rate_);
  const std::int64_t pts = TicksOf(unit.displayNumber + 1 + delay, rate_);
  // A B picture is shown as it is decoded; no picture is shown before it
  // is decoded.
  if (pts < dts || (unit.type == PictureType::kB && pts != dts)) Fail(kBadOrder);

  // It starts to arrive a period before it is decoded, or when the one
  // before it is in, whichever is later.
  // With shared packs, the picture shown last comes in a pack of its own
  // (see below) right after the one before it, as it would in that one:
  // VLC shows a last picture that arrives at its own time only sometimes.
  const bool early = settings_.sharePacks && unit.stamp && openPackBytes_ > 0;
  std::int64_t scr = early ? arrivalEnd_ : std::max(arrivalEnd_, TicksOf(c, rate_));
  // Time stamps go on I pictures, and on any other picture that the next
  // stamp could not follow within 0.7 s.
  const bool stampThis = settings_.stampEveryPicture || unit.stamp || unit.type == PictureType::kI ||
                         lastStamp_ < 0 ||
                         (settings_.stampWithinGap && TicksOf(c + 2, rate_) - lastStamp_ > kStampGap);
  if (stampThis) lastStamp_ = dts;
  const std::size_t stampBytes = stampThis ? (pts != dts ? 10 : 5) : 1;
  // The whole picture as one more packet of the open pack: it arrives
  // right after the picture before it, ahead of its own time. A picture
  // the caller asks to stamp (the one shown last) starts a pack: GStreamer
  // takes a file's end from the first stamp of its last pack.
  const bool joins = settings_.sharePacks && openPackBytes_ > 0 && !unit.stamp &&
                     openPackBytes_ + kPacketHeaderBytes + stampBytes + unit.bytes.size() <=
                         static_cast<std::size_t>(settings_.packBytes) &&
                     dts - openPackScr_ <= kStampGap;
  std::size_t done = 0;
  bool first = true;
  while (first || done < unit.bytes.size()) {
    const bool packHeader = !(first && joins);
    const bool systemHeader = written_ == 0;
    const bool bufferField = coded_ == 0 && first;
    std::size_t overhead = (packHeader ? kPackHeaderBytes : openPackBytes_) + (systemHeader ? kSystemHeaderBytes : 0) +
                           kPacketHeaderBytes + (bufferField ? kBufferFieldBytes : 0);
    overhead += first ? stampBytes : 1;
    const std::size_t room = static_cast<std::size_t>(settings_.packBytes) - overhead;
    const std::size_t size = std::min(room, unit.bytes.size() - done);
    const bool stamp = first && stampThis;
    const std::uint64_t before = written_;
    if (packHeader) {
      openPackScr_ = scr;
      openPackBytes_ = 0;
    }
    WritePack(scr, &unit, done, size, stamp ? &pts : nullptr, stamp && pts != dts ? &dts : nullptr, packHeader);
    openPackBytes_ += static_cast<std::size_t>(written_ - before);
    scr = arrivalEnd_;
    done += size;
    first = false;
  }
  ++coded_;
  summary_.pictures = coded_;
  summary_.videoBytes += unit.bytes.size();
  summary_.largestUnitBytes = std::max<std::uint64_t>(summary_.largestUnitBytes, unit.bytes.size());
  patches_.insert(patches_.end(), unit.patches.begin(), unit.patches.end());
}

void SystemMux::Emit(std::span<const std::uint8_t> bytes) {
  sink_.Write(bytes);
  written_ += bytes.size();
}

void SystemMux::WritePack(std::int64_t scr, Unit* unit, std::size_t payloadStart, std::size_t payloadSize,
                          const std::int64_t* pts, const std::int64_t* dts, bool packHeader) {
  std::array<std::uint8_t, kPackHeaderBytes + kSystemHeaderBytes + kPacketHeaderBytes + kBufferFieldBytes + 10>
      head{};
  std::size_t n = 0;
  const std::uint64_t packStart = written_;
  if (packHeader) {
    head[n++] = 0;
    head[n++] = 0;
    head[n++] = 1;
    head[n++] = 0xBA;
    PutClock(&head[n], 0x2, scr);
    n += 5;
    PutRate(&head[n], muxRate_);
    n += 3;
  }
  if (packStart == 0) {
    const std::uint8_t system[] = {0, 0, 1, 0xBB, 0, static_cast<std::uint8_t>(kSystemHeaderBytes - 6)};
    std::copy(std::begin(system), std::end(system), &head[n]);
    n += sizeof system;
    PutRate(&head[n], muxRate_);  // rate_bound: every pack has the same rate
    n += 3;
    head[n++] = 0x00;  // audio_bound 0, not fixed, not constrained
    head[n++] = 0x61;  // audio lock 0, video lock 1, marker, video_bound 1
    head[n++] = 0xFF;  // reserved
    head[n++] = kVideoStreamId;
    boundOffsets_[0] = static_cast<std::int64_t>(packStart + n);
    PutBuffer(&head[n], 3, bufferBoundKiB_);
    n += 2;
  }
  const std::size_t lengthAt = n + 4;
  head[n++] = 0;
  head[n++] = 0;
  head[n++] = 1;
  head[n++] = kVideoStreamId;
  n += 2;  // packet_length, below
  if (unit != nullptr && payloadStart == 0 && coded_ == 0) {
    boundOffsets_[1] = static_cast<std::int64_t>(packStart + n);
    PutBuffer(&head[n], 1, bufferBoundKiB_);
    n += 2;
  }
  if (pts != nullptr && dts != nullptr) {
    PutClock(&head[n], 0x3, *pts);
    PutClock(&head[n + 5], 0x1, *dts);
    n += 10;
  } else if (pts != nullptr) {
    PutClock(&head[n], 0x2, *pts);
    n += 5;
  } else {
    head[n++] = 0x0F;
  }
  const std::size_t packetLength = n - (lengthAt + 2) + payloadSize;
  head[lengthAt] = static_cast<std::uint8_t>(packetLength >> 8);
  head[lengthAt + 1] = static_cast<std::uint8_t>(packetLength);
  Emit(std::span<const std::uint8_t>(head.data(), n));

  const std::uint64_t payloadOffset = written_;
  if (unit != nullptr) {
    for (Patch& patch : unit->patches) {
      for (std::size_t k = 0; k < kRateFieldBytes; ++k) {
        const std::size_t i = patch.payloadIndex + k;
        if (i >= payloadStart && i < payloadStart + payloadSize) {
          patch.fileOffset[k] = static_cast<std::int64_t>(payloadOffset + (i - payloadStart));
        }
      }
    }
    Emit(std::span<const std::uint8_t>(unit->bytes.data() + payloadStart, payloadSize));
  } else {
    static constexpr std::uint8_t kSequenceEnd[] = {0, 0, 1, 0xB7};
    Emit(kSequenceEnd);
  }
  // The pack arrives at the mux rate: 50 * muxRate bytes a second; a
  // packet of the open pack right after what came before it.
  const std::uint64_t packBytes = written_ - packStart;
  const std::int64_t from = packHeader ? scr : arrivalEnd_;
  arrivalEnd_ = from + static_cast<std::int64_t>((packBytes * 1800 + muxRate_ - 1) / muxRate_);
}

void SystemMux::AddSequenceEnd() {
  CheckOpen();
  if (holding_) {
    if (reorderDelay_ == MuxSettings::kAutomatic) reorderDelay_ = 0;
    WriteUnit(held_);
    held_ = Unit{};
    holding_ = false;
  }
  if (sequenceEnded_) return;
  if (!unit_.bytes.empty()) Fail(kBadHeader);  // headers with no picture after them
  if (written_ == 0) Fail(kNoSequence);
  WritePack(arrivalEnd_, nullptr, 0, 4, nullptr, nullptr, true);
  summary_.videoBytes += 4;
  sequenceEnded_ = true;
}

MuxSummary SystemMux::Finish() {
  AddSequenceEnd();
  static constexpr std::uint8_t kIsoEnd[] = {0, 0, 1, 0xB9};
  Emit(kIsoEnd);
  finished_ = true;

  summary_.reorderDelay = reorderDelay_ == MuxSettings::kAutomatic ? 0 : reorderDelay_;
  summary_.muxRate = muxRate_;
  summary_.bufferBoundKiB = bufferBoundKiB_;
  if (settings_.known) summary_.rates = settings_.known->rates;
  if (sink_.CanOverwrite()) {
    summary_.rates = ComputeSequenceRates(summary_.videoBytes, static_cast<std::uint64_t>(summary_.pictures),
                                          summary_.largestUnitBytes, rate_);
    // With shared packs, the pictures of a pack that arrive ahead of
    // their time wait with the one being decoded.
    summary_.bufferBoundKiB = BufferBoundFor(summary_.largestUnitBytes +
                                             (settings_.sharePacks ? static_cast<std::uint64_t>(settings_.packBytes) : 0));
    for (const Patch& patch : patches_) {
      std::uint8_t fields[kRateFieldBytes];
      std::copy(std::begin(patch.original), std::end(patch.original), fields);
      RewriteSequenceRates(fields, summary_.rates);
      for (std::size_t k = 0; k < kRateFieldBytes; ++k) {
        sink_.Overwrite(static_cast<std::uint64_t>(patch.fileOffset[k]), std::span<const std::uint8_t>(&fields[k], 1));
      }
    }
    for (std::size_t i = 0; i < 2; ++i) {
      if (boundOffsets_[i] < 0) continue;
      std::uint8_t field[2];
      PutBuffer(field, i == 0 ? 3 : 1, summary_.bufferBoundKiB);
      sink_.Overwrite(static_cast<std::uint64_t>(boundOffsets_[i]), field);
    }
    summary_.patched = true;
  } else if (!settings_.known && !patches_.empty()) {
    // As coded: read back from the first header.
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < kRateFieldBytes; ++k) bits = bits << 8 | patches_.front().original[k];
    summary_.rates.bitRate = bits >> 14;
    summary_.rates.vbvBufferSize = bits >> 3 & 0x3FF;
  }
  summary_.streamBytes = written_;
  return summary_;
}

}  // namespace reelcast::system_stream
