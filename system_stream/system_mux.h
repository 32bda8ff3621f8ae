// An MPEG-1 system stream (ISO 11172-1) around one video elementary stream.
//
// The coded stream comes in piece by piece, in coding order: the sequence
// header and GOP headers (AddHeader), each coded picture with its type and
// its number in display order (AddPicture), the sequence end code
// (AddSequenceEnd), then Finish. Each picture, with the headers before it,
// is one access unit; it is written at once in packs of at most
// `packBytes` bytes, each a pack header with its system clock reference and
// one video packet (stream 0xE0). The first pack also carries the system
// header (rate bound, audio bound 0, video bound 1, the video buffer bound).
// The first packet of a stamped picture (every picture, or I pictures
// only: MuxSettings::stampEveryPicture; and any the caller asks for)
// carries its time stamps: the presentation and the decoding time stamp
// when they differ (I and P pictures of a stream with B pictures), the
// presentation time stamp alone when they are equal; other packets carry none. Finish writes the
// sequence end code's packet if it has not been given, and the ISO 11172
// end code.
//
// Timing. With T(n) the time of n picture periods (TicksOf), the picture
// coded c-th (from 0) is decoded at T(c + 1) and the picture displayed d-th
// is shown at T(d + 1 + D), where D, the reorder delay, is 1 in a stream
// with B pictures and 0 without. Each picture starts to arrive one picture
// period before it is decoded, or as soon as the one before it has arrived
// at the mux rate, whichever is later; so the decoder's buffer holds at
// most one picture, and a picture arrives in time when the mux rate carries
// it within a period.
//
// Streaming: only the access unit being written is held (with an automatic
// reorder delay, the first one is held until the second arrives or the
// stream ends). The sequence header's bit_rate and vbv_buffer_size and the
// video buffer bounds are known only at the end. When the sink can
// overwrite, Finish fills them in from what was coded (ComputeSequenceRates;
// buffer bound: the largest access unit in KiB). Otherwise the values in
// `known` are written at the start (the caller may know them, e.g. from an
// earlier pass); without them the sequence header stays as coded and the
// buffer bound is the size of an uncoded 4:2:0 picture.
//
// Misuse by the caller (a picture before the sequence header, time stamps
// that would decode a picture after showing it, a call after Finish) fails
// with a "System stream: ..." message; a write failure fails as the sink
// does. After a failure the object may only be destroyed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/types.h"
#include "system_stream/byte_sink.h"
#include "system_stream/sequence_rates.h"

namespace reelcast::system_stream {

inline constexpr std::uint8_t kVideoStreamId = 0xE0;

struct MuxSettings {
  static constexpr int kAutomatic = -1;
  // 0 (no B pictures), 1 (B pictures), or kAutomatic: 1 when the second
  // picture in coding order is not the next one in display order.
  int reorderDelay = kAutomatic;
  // mux_rate and rate_bound in units of 50 bytes/s; 0 takes the rate that
  // carries an uncoded 4:2:0 picture (width x height x 1.5 bytes) and its
  // packs' headers in every picture period, at most 2^22 - 1 (209 MB/s).
  // A picture larger than that rate carries in a period arrives after its
  // decoding time, and the pictures after it later still, until the rate
  // has caught up.
  std::uint32_t muxRate = 0;
  // Time stamps on every picture (the default), or (false) on I pictures
  // only, and on another picture only where stamps would otherwise lie more
  // than 0.7 s apart (never with 12-picture groups). With every picture
  // stamped, every player reads each picture's time from its packet, but
  // ffmpeg, which seeks to the last stamped packet before the target as if
  // it were a key frame, drops what follows up to the next I picture and
  // lands there. With I pictures only, ffmpeg lands on the picture asked
  // for in streams with B pictures, but it cannot time I and P pictures
  // without B pictures between them, and GStreamer's parser times every
  // unstamped picture as if it were shown in coding order.
  bool stampEveryPicture = true;
  // With I pictures only: also stamp a picture where stamps would
  // otherwise lie more than 0.7 s apart (as ISO 11172-1 asks). Off, slow
  // picture rates with long groups (a 12-frame pattern at 10 frames a
  // second: 1.2 s) keep their stamps on I pictures, where ffmpeg's seeking
  // needs them.
  bool stampWithinGap = true;
  // A copy of the first sequence header (and what follows it up to the GOP
  // header) before every GOP header that has none in front of it, so that
  // a player that starts or seeks anywhere finds the sequence's size and
  // rates at the next group. Its rate fields are filled in with the
  // first's.
  bool repeatSequenceHeader = false;
  // A picture whose packet fits in the pack before it (and decoded within
  // 0.7 s of that pack's clock reference) goes into it as one more packet,
  // arriving right after the picture before it, ahead of its own time.
  // Fewer packs for small pictures: VLC reads a limited number of packets
  // and packs from the end of a file to find its duration, and seeks by
  // that duration. The buffer bound grows by a pack. A picture added with
  // its stamps asked for starts a pack.
  bool sharePacks = false;
  // Upper bound on a pack's size in bytes, 64 to 65535.
  int packBytes = 2048;
  // Values written into the sequence header and the buffer bounds up front
  // when the sink cannot overwrite; ignored when it can.
  struct Known {
    SequenceRates rates;
    std::uint32_t bufferBoundKiB = 0;  // STD buffer bound of the video stream, 1..8191
  };
  std::optional<Known> known;
};

// What the multiplexer saw, for tests and reports.
struct MuxSummary {
  std::int64_t pictures = 0;
  std::uint64_t videoBytes = 0;     // elementary stream bytes carried
  std::uint64_t largestUnitBytes = 0;  // largest access unit (headers and picture)
  std::uint64_t streamBytes = 0;    // system stream bytes written
  int reorderDelay = 0;
  std::uint32_t muxRate = 0;
  SequenceRates rates;              // as written into the sequence header(s)
  std::uint32_t bufferBoundKiB = 0;
  bool patched = false;             // the fields were filled in at Finish
};

class SystemMux {
 public:
  explicit SystemMux(ByteSink& sink, MuxSettings settings = {});
  SystemMux(const SystemMux&) = delete;
  SystemMux& operator=(const SystemMux&) = delete;

  // A sequence header (start code 0x000001B3, with whatever extension or
  // user data follows it) or GOP header (0x000001B8); it goes in front of
  // the next picture. The first sequence header gives the picture rate and
  // size and must come before the first picture. With
  // repeatSequenceHeader, a GOP header with no sequence header before it
  // gets a copy of the first.
  void AddHeader(std::span<const std::uint8_t> bytes);
  // One coded picture, from its picture start code to the byte before the
  // next start code that is not a slice's. displayNumber counts from 0 in
  // display order over the whole stream. With stamp set, the picture
  // carries its time stamps whatever the settings say (with stamps on I
  // pictures only, the last picture in display order gives players the
  // stream's duration).
  void AddPicture(PictureType type, std::int64_t displayNumber, std::span<const std::uint8_t> bytes,
                  bool stamp = false);
  // The sequence end code 0x000001B7 (written by Finish when not given).
  void AddSequenceEnd();
  // Writes what is left and the ISO 11172 end code; fills in the header
  // fields when the sink can overwrite. Call once.
  MuxSummary Finish();

 private:
  struct Patch {
    std::uint64_t payloadIndex;  // in the access unit being written
    std::int64_t fileOffset[kRateFieldBytes] = {-1, -1, -1, -1};
    std::uint8_t original[kRateFieldBytes];
  };

  // An access unit: headers, then the picture, and where its sequence
  // headers' rate fields lie.
  struct Unit {
    std::vector<std::uint8_t> bytes;
    std::vector<Patch> patches;
    PictureType type = PictureType::kI;
    std::int64_t displayNumber = 0;
    bool stamp = false;  // stamped whatever the settings
  };

  void WriteUnit(Unit& unit);
  // One packet, in a pack of its own (packHeader) or the open one; records
  // where payload bytes with pending patches land.
  void WritePack(std::int64_t scr, Unit* unit, std::size_t payloadStart, std::size_t payloadSize,
                 const std::int64_t* pts, const std::int64_t* dts, bool packHeader);
  void Emit(std::span<const std::uint8_t> bytes);
  void CheckOpen() const;

  ByteSink& sink_;
  MuxSettings settings_;
  bool haveSequence_ = false;
  PictureRate rate_;
  int width_ = 0;
  int height_ = 0;
  std::uint32_t muxRate_ = 0;
  std::uint32_t bufferBoundKiB_ = 0;
  int reorderDelay_ = MuxSettings::kAutomatic;
  bool finished_ = false;
  bool sequenceEnded_ = false;

  Unit unit_;                   // being gathered
  Unit held_;                   // the first picture, while the reorder delay is automatic
  bool holding_ = false;
  std::vector<Patch> patches_;  // sequence headers written
  std::vector<std::uint8_t> sequenceHeader_;  // the first, as given
  std::size_t openPackBytes_ = 0;   // bytes of the last pack written, 0 before the first
  std::int64_t openPackScr_ = 0;    // its clock reference

  std::int64_t coded_ = 0;          // pictures written
  std::int64_t lastStamp_ = -1;     // decoding time of the last picture stamped
  std::int64_t arrivalEnd_ = 0;     // when the last pack written has arrived, in ticks
  std::uint64_t written_ = 0;       // bytes given to the sink
  std::int64_t boundOffsets_[2] = {-1, -1};  // the buffer bound in the system header, the first packet
  MuxSummary summary_;
};

}  // namespace reelcast::system_stream
