// Test helper: reads an MPEG-1 system stream (packs, the system header,
// packets with their buffer fields and time stamps, the end code) and
// checks every fixed bit and marker on the way, and what the format
// requires of the whole stream: the system header in the first pack and
// the same in every pack that repeats it; rate_bound at least every
// pack's mux_rate; audio and video bounds within 32 and 16 and at least
// the streams that have packets; every packet's stream listed, its buffer
// fields in the listed scale and within the listed bound; at most 16
// stuffing bytes; a decoding time stamp no later than its presentation
// time stamp; every pack arriving after the one before it at that pack's
// mux rate. Values a particular stream must hold (the lock flags, the
// rates chosen) are the caller's to check. Written from the stream layout,
// independently of the multiplexer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace reelcast::test {

// A field the packet left out stays empty rather than zero. When only pts is set, the tests take
// the decoding time to be equal to it.
struct SystemPacket {
  std::size_t packIndex = 0;
  int streamId = 0;
  std::optional<int> bufferScale;  // STD_buffer_scale and STD_buffer_size when present
  int bufferSize = 0;
  std::optional<std::int64_t> pts;
  std::optional<std::int64_t> dts;
  std::size_t payloadOffset = 0;  // in the file
  std::vector<std::uint8_t> payload;
};

struct SystemPack {
  std::size_t offset = 0;
  std::size_t bytes = 0;  // pack header to the next pack or the end code
  std::int64_t scr = 0;
  std::uint32_t muxRate = 0;
};

struct SystemHeader {
  std::uint32_t rateBound = 0;
  int audioBound = 0;
  bool fixed = false;
  bool constrained = false;
  bool audioLock = false;
  bool videoLock = false;
  int videoBound = 0;
  int streamId = 0;
  int boundScale = 0;
  int boundSize = 0;
  std::size_t packIndex = 0;
  std::vector<std::uint8_t> bytes;  // start code to the last stream entry
};

struct SystemStream {
  std::vector<SystemPack> packs;
  std::vector<SystemHeader> systemHeaders;
  std::vector<SystemPacket> packets;
  bool endCode = false;  // 0x000001B9 as the last four bytes
};

class SystemReader {
 public:
  explicit SystemReader(const std::vector<std::uint8_t>& bytes) : b_(bytes) {}

  SystemStream Read() {
    SystemStream s;
    while (p_ < b_.size()) {
      const int code = StartCode();
      if (code == 0xB9) {
        p_ += 4;
        if (p_ != b_.size()) Error("bytes after the end code");
        s.endCode = true;
        break;
      }
      if (code != 0xBA) Error("expected a pack start code");
      SystemPack pack;
      pack.offset = p_;
      p_ += 4;
      if ((Byte(p_) >> 4) != 0x2) Error("pack header does not start with 0010");
      pack.scr = Clock(p_);
      p_ += 5;
      pack.muxRate = Rate(p_);
      if (pack.muxRate == 0) Error("mux_rate 0");
      p_ += 3;
      const std::size_t packIndex = s.packs.size();
      while (p_ < b_.size()) {
        const int next = StartCode();
        if (next == 0xBA || next == 0xB9) break;
        if (next == 0xBB) {
          s.systemHeaders.push_back(ReadSystemHeader(packIndex));
        } else if (next >= 0xBC) {
          s.packets.push_back(ReadPacket(packIndex));
        } else {
          Error("a start code that does not belong in a pack");
        }
      }
      pack.bytes = p_ - pack.offset;
      s.packs.push_back(pack);
    }
    if (!s.endCode) Error("no end code");
    CheckStream(s);
    return s;
  }

 private:
  [[noreturn]] void Error(const std::string& what) const {
    throw std::runtime_error(what + " at byte " + std::to_string(p_));
  }
  [[noreturn]] static void StreamError(const std::string& what) { throw std::runtime_error(what); }

  static bool IsAudio(int id) { return id >= 0xC0 && id <= 0xDF; }
  static bool IsVideo(int id) { return id >= 0xE0 && id <= 0xEF; }

  // What the format asks of the stream as a whole, once it is read.
  static void CheckStream(const SystemStream& s) {
    if (s.packs.empty()) StreamError("no pack");
    if (s.systemHeaders.empty() || s.systemHeaders.front().packIndex != 0) {
      StreamError("the first pack has no system header");
    }
    const SystemHeader& h = s.systemHeaders.front();
    for (const SystemHeader& other : s.systemHeaders) {
      if (other.bytes != h.bytes) StreamError("system header in pack " + std::to_string(other.packIndex) + " differs from the first");
    }
    if (h.audioBound > 32) StreamError("audio_bound above 32");
    if (h.videoBound > 16) StreamError("video_bound above 16");
    if (h.streamId != 0xB8 && h.streamId != 0xB9 && h.streamId < 0xBC) StreamError("system header lists a reserved stream id");
    // Video buffers count in KiB, audio buffers in 128-byte units.
    if (IsVideo(h.streamId) && h.boundScale != 1) StreamError("video stream bound not in units of 1024 bytes");
    if (IsAudio(h.streamId) && h.boundScale != 0) StreamError("audio stream bound not in units of 128 bytes");
    for (std::size_t i = 0; i < s.packs.size(); ++i) {
      const SystemPack& pack = s.packs[i];
      if (pack.muxRate > h.rateBound) StreamError("pack " + std::to_string(i) + " has mux_rate above rate_bound");
      if (i == 0) continue;
      // The previous pack's bytes arrive at its mux rate (50 bytes/s a
      // unit) before this pack's clock reference; the stream rounds to
      // whole ticks.
      const SystemPack& before = s.packs[i - 1];
      const std::int64_t needed = static_cast<std::int64_t>(before.bytes) * 1800 / before.muxRate;
      if (pack.scr < before.scr + needed) {
        StreamError("pack " + std::to_string(i) + " starts before the one before it has arrived");
      }
    }
    std::vector<int> audio, video;
    for (const SystemPacket& p : s.packets) {
      const int id = p.streamId;
      if (id == 0xBE) continue;  // padding belongs to no stream
      if (id != h.streamId) StreamError("a packet of stream " + std::to_string(id) + " that the system header does not list");
      if (IsAudio(id) && std::find(audio.begin(), audio.end(), id) == audio.end()) audio.push_back(id);
      if (IsVideo(id) && std::find(video.begin(), video.end(), id) == video.end()) video.push_back(id);
      if (p.bufferScale) {
        if (*p.bufferScale != h.boundScale) StreamError("a packet's buffer scale differs from the system header's");
        if (p.bufferSize > h.boundSize) StreamError("a packet's buffer size above the system header's bound");
      }
      if (p.dts && *p.dts > *p.pts) StreamError("a decoding time stamp after its presentation time stamp");
    }
    if (static_cast<int>(audio.size()) > h.audioBound) StreamError("more audio streams than audio_bound");
    if (static_cast<int>(video.size()) > h.videoBound) StreamError("more video streams than video_bound");
  }
  std::uint8_t Byte(std::size_t at) const {
    if (at >= b_.size()) Error("stream cut short");
    return b_[at];
  }
  int StartCode() const {
    if (Byte(p_) != 0 || Byte(p_ + 1) != 0 || Byte(p_ + 2) != 1) Error("expected a start code");
    return Byte(p_ + 3);
  }
  // A 33-bit clock in five bytes: 4 bits prefix, 3 bits, marker, 15 bits,
  // marker, 15 bits, marker.
  std::int64_t Clock(std::size_t at) const {
    const std::uint8_t* c = &b_[at];
    Byte(at + 4);
    if ((c[0] & 1) == 0 || (c[2] & 1) == 0 || (c[4] & 1) == 0) Error("clock marker bit 0");
    return static_cast<std::int64_t>(c[0] >> 1 & 7) << 30 | static_cast<std::int64_t>(c[1]) << 22 |
           static_cast<std::int64_t>(c[2] >> 1) << 15 | static_cast<std::int64_t>(c[3]) << 7 | (c[4] >> 1);
  }
  // marker, 22 bits, marker.
  std::uint32_t Rate(std::size_t at) const {
    const std::uint32_t v = static_cast<std::uint32_t>(Byte(at)) << 16 | Byte(at + 1) << 8 | Byte(at + 2);
    if ((v & 0x800001) != 0x800001) Error("rate marker bit 0");
    return v >> 1 & 0x3FFFFF;
  }
  SystemHeader ReadSystemHeader(std::size_t packIndex) {
    SystemHeader h;
    h.packIndex = packIndex;
    const std::size_t length = static_cast<std::size_t>(Byte(p_ + 4) << 8 | Byte(p_ + 5));
    const std::size_t start = p_ + 6;
    if (length < 6) Error("system header too short");
    h.rateBound = Rate(start);
    const std::uint8_t a = Byte(start + 3);
    const std::uint8_t v = Byte(start + 4);
    h.audioBound = a >> 2;
    h.fixed = a & 2;
    h.constrained = a & 1;
    h.audioLock = v & 0x80;
    h.videoLock = v & 0x40;
    if ((v & 0x20) == 0) Error("system header marker bit 0");
    h.videoBound = v & 0x1F;
    if (Byte(start + 5) != 0xFF) Error("reserved byte not 0xFF");
    std::size_t q = start + 6;
    int streams = 0;
    while (q < start + length) {
      if ((Byte(q + 1) >> 6) != 3) Error("stream entry without 11");
      h.streamId = Byte(q);
      h.boundScale = Byte(q + 1) >> 5 & 1;
      h.boundSize = (Byte(q + 1) & 0x1F) << 8 | Byte(q + 2);
      q += 3;
      ++streams;
    }
    if (q != start + length || streams != 1) Error("system header length does not fit one stream");
    h.bytes.assign(b_.begin() + static_cast<std::ptrdiff_t>(p_), b_.begin() + static_cast<std::ptrdiff_t>(q));
    p_ = q;
    return h;
  }
  SystemPacket ReadPacket(std::size_t packIndex) {
    SystemPacket packet;
    packet.packIndex = packIndex;
    packet.streamId = Byte(p_ + 3);
    const std::size_t length = static_cast<std::size_t>(Byte(p_ + 4) << 8 | Byte(p_ + 5));
    const std::size_t end = p_ + 6 + length;
    std::size_t q = p_ + 6;
    while (Byte(q) == 0xFF) ++q;  // stuffing
    if (q - (p_ + 6) > 16) Error("more than 16 stuffing bytes");
    if ((Byte(q) >> 6) == 1) {
      packet.bufferScale = Byte(q) >> 5 & 1;
      packet.bufferSize = (Byte(q) & 0x1F) << 8 | Byte(q + 1);
      q += 2;
    }
    const int prefix = Byte(q) >> 4;
    if (prefix == 0x2) {
      packet.pts = Clock(q);
      q += 5;
    } else if (prefix == 0x3) {
      packet.pts = Clock(q);
      if ((Byte(q + 5) >> 4) != 0x1) Error("DTS without 0001");
      packet.dts = Clock(q + 5);
      q += 10;
    } else if (Byte(q) == 0x0F) {
      q += 1;
    } else {
      Error("packet header field not understood");
    }
    if (q > end) Error("packet header longer than the packet");
    Byte(end - 1);
    packet.payloadOffset = q;
    packet.payload.assign(b_.begin() + static_cast<std::ptrdiff_t>(q), b_.begin() + static_cast<std::ptrdiff_t>(end));
    p_ = end;
    return packet;
  }

  // Held by reference, so the vector must outlive the reader.
  const std::vector<std::uint8_t>& b_;
  std::size_t p_ = 0;
};

}  // namespace reelcast::test
