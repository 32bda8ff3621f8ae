// The system stream multiplexer: its packs, headers, packets and time
// stamps read back with an independent reader, the decoder buffer model
// replayed, the fields filled in at the end, and the reader of finished
// elementary streams on the encoder's own streams.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/failure.h"
#include "elementary_stream.h"
#include "system_stream/sequence_rates.h"
#include "system_stream/system_mux.h"
#include "tests/system_stream/encoded_stream.h"
#include "tests/system_stream/system_reader.h"

namespace reelcast::system_stream {
namespace {

using test::SystemReader;
using test::SystemStream;
using Bytes = std::vector<std::uint8_t>;

class MemorySink : public ByteSink {
 public:
  explicit MemorySink(bool overwrite) : overwrite_(overwrite) {}
  void Write(std::span<const std::uint8_t> b) override { bytes.insert(bytes.end(), b.begin(), b.end()); }
  bool CanOverwrite() const override { return overwrite_; }
  void Overwrite(std::uint64_t offset, std::span<const std::uint8_t> b) override {
    ASSERT_TRUE(overwrite_);
    ASSERT_LE(offset + b.size(), bytes.size());
    std::copy(b.begin(), b.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  Bytes bytes;

 private:
  bool overwrite_;
};

// Picture rates as fractions, for the expected time stamps.
const double kRateNumerators[9] = {0, 24000, 24, 25, 30000, 30, 50, 60000, 60};
const double kRateDenominators[9] = {1, 1001, 1, 1, 1001, 1, 1, 1001, 1};

// n periods at 90 kHz, to the nearest tick, halves up (the products are
// exact in double).
std::int64_t Ticks(std::int64_t n, int rateCode) {
  return static_cast<std::int64_t>(
      std::floor(static_cast<double>(n) * 90000.0 * kRateDenominators[rateCode] / kRateNumerators[rateCode] + 0.5));
}

// ---------------------------------------------------------------------------
// Sequence header rates and the picture clock.

TEST(PictureClock, EveryRateCodeCountsPeriodsWithoutDrift) {
  for (int code = 1; code <= 8; ++code) {
    const PictureRate rate = PictureRateOf(code);
    EXPECT_EQ(static_cast<double>(rate.numerator) * kRateDenominators[code],
              kRateNumerators[code] * static_cast<double>(rate.denominator));
    for (std::int64_t n : {0, 1, 2, 3, 4, 7, 1001, 30000, 1000003, 216000000}) {
      EXPECT_EQ(TicksOf(n, rate), Ticks(n, code)) << "code " << code << ", " << n << " pictures";
    }
  }
  EXPECT_EQ(TicksOf(1, PictureRateOf(5)), 3000);
  EXPECT_EQ(TicksOf(1, PictureRateOf(4)), 3003);
}

TEST(SequenceRates, RoundUpToTheFieldUnitsAndStayInTheFields) {
  struct Case {
    std::uint64_t bytes, pictures, largest;
    int rateCode;
    std::uint32_t bitRate, vbv;
  };
  const Case cases[] = {
      {15000, 30, 2048, 5, 300, 1},              // 120000 bit/s exactly; 16384 bits exactly
      {15001, 30, 2049, 5, 301, 2},              // a byte more rounds both up
      {62123, 37, 9000, 5, 1008, 5},             // 402960 bit/s
      {30030, 30, 100, 4, 600, 1},               // 29.97: 240240 bits in 1.001 s
      {1, 1000, 1, 1, 1, 1},                     // at least 1
      {1ull << 36, 1, 50000000, 8, 0x3FFFE, 1023},  // clamped; 0x3FFFF would mark a variable rate
  };
  for (const Case& c : cases) {
    const SequenceRates r = ComputeSequenceRates(c.bytes, c.pictures, c.largest, PictureRateOf(c.rateCode));
    EXPECT_EQ(r.bitRate, c.bitRate) << c.bytes << " bytes";
    EXPECT_EQ(r.vbvBufferSize, c.vbv) << c.largest << " bytes";
  }
  const SequenceRates none = ComputeSequenceRates(0, 0, 0, PictureRateOf(5));
  EXPECT_EQ(none.bitRate, 0x3FFFFu);
  EXPECT_EQ(none.vbvBufferSize, 16u);
}

TEST(SequenceRates, RewriteTheFieldsAndKeepTheFlagsAfterThem) {
  // The encoder's 320x240 header: 00 00 01 B3 14 00 F0 15 FF FF E0 80.
  std::uint8_t fields[4] = {0xFF, 0xFF, 0xE0, 0x80};
  RewriteSequenceRates(fields, {1008, 5});
  // 1008 in 18 bits, marker, 5 in 10 bits, flags 000.
  EXPECT_EQ(Bytes(fields, fields + 4), (Bytes{0x00, 0xFC, 0x20, 0x28}));
  std::uint8_t flags[4] = {0xFF, 0xFF, 0xE0, 0x87};
  RewriteSequenceRates(flags, {0x3FFFE, 1023});
  EXPECT_EQ(Bytes(flags, flags + 4), (Bytes{0xFF, 0xFF, 0xBF, 0xFF}));
}

// ---------------------------------------------------------------------------
// Synthetic elementary streams through the multiplexer.

struct Picture {
  PictureType type;
  std::int64_t display;
  std::size_t size;
};

// Coding order of a display-order type string that ends on I or P: each I
// or P picture, then the B pictures shown before it.
std::vector<Picture> CodingOrder(const std::string& types) {
  std::vector<Picture> order;
  std::vector<Picture> waiting;
  for (std::size_t d = 0; d < types.size(); ++d) {
    // Sizes from tiny to several packs, I pictures the largest.
    const std::uint64_t spread = static_cast<std::uint64_t>(d) * 2654435761u;  // the same on every host
    const std::size_t size = 12 + static_cast<std::size_t>(spread % (types[d] == 'I' ? 9000 : types[d] == 'P' ? 4000 : 700));
    const Picture p{types[d] == 'I' ? PictureType::kI : types[d] == 'P' ? PictureType::kP : PictureType::kB,
                    static_cast<std::int64_t>(d), size};
    if (p.type == PictureType::kB) {
      waiting.push_back(p);
    } else {
      order.push_back(p);
      order.insert(order.end(), waiting.begin(), waiting.end());
      waiting.clear();
    }
  }
  return order;
}

// The encoder's display types for n pictures.
std::string TypesFor(int n) {
  const char* pattern = n % 3 == 1 ? "IBBPBBPBBPBB" : n % 2 == 1 ? "IBPBPBPBPBPB" : "IPPPPPPPPPPP";
  std::string types;
  for (int k = 0; k < n; ++k) types += pattern[k % 12];
  return types;
}

Bytes SequenceHeader(int rateCode, int width = 320, int height = 240) {
  return {0, 0, 1, 0xB3, static_cast<std::uint8_t>(width >> 4), static_cast<std::uint8_t>((width & 15) << 4 | height >> 8),
          static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(0x10 | rateCode), 0xFF, 0xFF, 0xE0, 0x80};
}
const Bytes kGop = {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x40};

Bytes PictureBytes(const Picture& p) {
  Bytes b = {0, 0, 1, 0, static_cast<std::uint8_t>(p.display >> 2), static_cast<std::uint8_t>((p.display & 3) << 6 | static_cast<int>(p.type) << 3),
             0xFF, 0xF8, 0, 0, 1, 1};
  for (std::size_t i = b.size(); i < p.size; ++i) b.push_back(static_cast<std::uint8_t>(0x20 + (i * 7 + p.display) % 200));
  return b;
}

struct Muxed {
  Bytes es;      // the elementary stream given, rate fields as they should be written
  Bytes system;
  MuxSummary summary;
  std::vector<Picture> order;
  std::vector<std::size_t> pictureStarts;  // offsets of the picture start codes in es
  std::vector<std::size_t> sequenceHeaders{0};  // offsets of the sequence headers in es
};

// Pictures in coding order through the multiplexer, on a sequence of
// width x height pictures; stamped: the display number of a picture added
// with its stamps asked for, or -1.
Muxed MuxPictures(const std::vector<Picture>& order, int rateCode, MuxSettings settings, bool overwrite,
                  std::int64_t stamped = -1, int width = 320, int height = 240) {
  Muxed m;
  m.order = order;
  MemorySink sink(overwrite);
  SystemMux mux(sink, settings);
  const Bytes seq = SequenceHeader(rateCode, width, height);
  mux.AddHeader(seq);
  m.es = seq;
  for (const Picture& p : m.order) {
    if (p.type == PictureType::kI) {
      mux.AddHeader(kGop);
      // A copy of the sequence header before every GOP header but the first.
      if (settings.repeatSequenceHeader && m.es.size() > seq.size()) {
        m.sequenceHeaders.push_back(m.es.size());
        m.es.insert(m.es.end(), seq.begin(), seq.end());
      }
      m.es.insert(m.es.end(), kGop.begin(), kGop.end());
    }
    const Bytes b = PictureBytes(p);
    mux.AddPicture(p.type, p.display, b, p.display == stamped);
    m.pictureStarts.push_back(m.es.size());
    m.es.insert(m.es.end(), b.begin(), b.end());
  }
  mux.AddSequenceEnd();
  m.es.insert(m.es.end(), {0, 0, 1, 0xB7});
  m.summary = mux.Finish();
  m.system = sink.bytes;
  return m;
}

Muxed MuxSynthetic(const std::string& types, int rateCode, MuxSettings settings, bool overwrite,
                   std::int64_t stamped = -1) {
  return MuxPictures(CodingOrder(types), rateCode, settings, overwrite, stamped);
}

// The mux rate a stream takes when none is given, in units of 50 bytes/s:
// the smallest that carries, every picture period, an uncoded 4:2:0
// picture (width x height x 1.5 bytes), a 1/32 share of it for the pack
// and packet headers around its pieces, and the first pack's headers
// (pack header 12 bytes, system header 15, an allowance of 32 for the
// packet header with its buffer field and time stamps); at most 2^22 - 1.
std::uint64_t UncodedBytes(int width, int height) {
  return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3 / 2;
}
std::uint64_t RateAllowance(int width, int height) {
  const std::uint64_t uncoded = UncodedBytes(width, height);
  return uncoded + uncoded / 32 + 12 + 15 + 32;
}
std::uint32_t DefaultMuxRate(int width, int height, int rateCode) {
  const std::uint64_t perPeriod = RateAllowance(width, height);
  // Picture rates as exact fractions: bytes a second = perPeriod * num / den.
  const std::uint64_t num = static_cast<std::uint64_t>(kRateNumerators[rateCode]);
  const std::uint64_t den = static_cast<std::uint64_t>(kRateDenominators[rateCode]);
  std::uint64_t units = perPeriod * num / (den * 50);
  while (units * 50 * den < perPeriod * num) ++units;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(units, 1), (1u << 22) - 1));
}

// Everything a player relies on, checked on one muxed stream: its layout,
// the payload, the time stamps, and the decoder's buffer replayed.
// muxRate: the rate given in the settings, 0 for the default one.
void CheckMuxed(const Muxed& m, int rateCode, int packBytes, int delay, std::uint32_t bufferBound,
                bool stampEvery = true, std::uint32_t muxRate = 0, bool sharedPacks = false) {
  SystemStream s;
  try {
    s = SystemReader(m.system).Read();
  } catch (const std::runtime_error& e) {
    FAIL() << e.what();
  }
  ASSERT_EQ(s.systemHeaders.size(), 1u);
  const test::SystemHeader& h = s.systemHeaders[0];
  // Every field of the system header: the one video stream of a constant
  // picture rate, whose time stamps are whole picture periods of the system
  // clock (video locked), no audio to lock, packs of varying size (not
  // fixed), no claim to the constrained parameters.
  EXPECT_EQ(h.packIndex, 0u);
  ASSERT_GE(m.es.size(), 8u);
  const int width = m.es[4] << 4 | m.es[5] >> 4;
  const int height = (m.es[5] & 0x0F) << 8 | m.es[6];
  const std::uint32_t rate = muxRate != 0 ? muxRate : DefaultMuxRate(width, height, rateCode);
  EXPECT_EQ(h.rateBound, rate);
  EXPECT_EQ(h.audioBound, 0);
  EXPECT_FALSE(h.fixed);
  EXPECT_FALSE(h.constrained);
  EXPECT_FALSE(h.audioLock);
  EXPECT_TRUE(h.videoLock);
  EXPECT_EQ(h.videoBound, 1);
  EXPECT_EQ(h.streamId, 0xE0);
  EXPECT_EQ(h.boundScale, 1);
  EXPECT_EQ(static_cast<std::uint32_t>(h.boundSize), bufferBound);

  // Every field of the pack headers: the clock checked below, the one rate.
  for (const test::SystemPack& pack : s.packs) {
    EXPECT_LE(pack.bytes, static_cast<std::size_t>(packBytes));
    EXPECT_EQ(pack.muxRate, rate);
  }
  // One packet a pack (or, shared, packets in order filling the packs),
  // every one of the video stream; the first tells the decoder its buffer.
  if (!sharedPacks) {
    ASSERT_EQ(s.packets.size(), s.packs.size());
  } else {
    EXPECT_LT(s.packs.size(), s.packets.size());  // some small pictures share a pack
  }
  Bytes payload;
  for (std::size_t i = 0; i < s.packets.size(); ++i) {
    EXPECT_EQ(s.packets[i].streamId, 0xE0);
    if (!sharedPacks) {
      EXPECT_EQ(s.packets[i].packIndex, i);
    } else if (i > 0) {
      EXPECT_TRUE(s.packets[i].packIndex == s.packets[i - 1].packIndex ||
                  s.packets[i].packIndex == s.packets[i - 1].packIndex + 1) << "packet " << i;
    }
    EXPECT_EQ(s.packets[i].bufferScale.has_value(), i == 0);
    if (i == 0) {
      EXPECT_EQ(*s.packets[i].bufferScale, 1);
      EXPECT_EQ(static_cast<std::uint32_t>(s.packets[i].bufferSize), bufferBound);
    }
    payload.insert(payload.end(), s.packets[i].payload.begin(), s.packets[i].payload.end());
  }
  ASSERT_EQ(payload, m.es);

  // Time stamps: the packet holding a stamped picture's start code carries
  // them, no other packet does. Stamped: every picture, or I pictures and
  // whatever keeps stamps within 0.7 s of each other.
  std::vector<std::size_t> packetOfByte;
  for (std::size_t i = 0; i < s.packets.size(); ++i) {
    packetOfByte.insert(packetOfByte.end(), s.packets[i].payload.size(), i);
  }
  std::vector<std::int64_t> arrivalNeeded(s.packets.size(), -1);  // the DTS a packet's bytes are removed at
  std::int64_t lastStamp = -1;
  std::size_t stampedPackets = 0;
  for (std::size_t c = 0; c < m.order.size(); ++c) {
    const std::size_t first = packetOfByte[m.pictureStarts[c]];
    const test::SystemPacket& p = s.packets[first];
    const std::int64_t dts = Ticks(static_cast<std::int64_t>(c) + 1, rateCode);
    const std::int64_t pts = Ticks(m.order[c].display + 1 + delay, rateCode);
    const bool stamped = stampEvery || m.order[c].type == PictureType::kI || lastStamp < 0 ||
                         Ticks(static_cast<std::int64_t>(c) + 2, rateCode) - lastStamp > 63000;
    ASSERT_EQ(p.pts.has_value(), stamped) << "picture " << c;
    if (stamped) {
      lastStamp = dts;
      ++stampedPackets;
      EXPECT_EQ(*p.pts, pts) << "picture " << c;
      EXPECT_EQ(p.dts.has_value(), pts != dts) << "picture " << c;
      if (p.dts) {
        EXPECT_EQ(*p.dts, dts) << "picture " << c;
      }
      if (m.order[c].type == PictureType::kB) {
        EXPECT_FALSE(p.dts.has_value());
      }
    }
    // Its bytes from the packet of its start code (headers before it in
    // the same access unit start a packet of their own only at c = 0).
    const std::size_t last = c + 1 < m.order.size() ? packetOfByte[m.pictureStarts[c + 1]] : s.packets.size() - 1;
    for (std::size_t i = first; i < last; ++i) arrivalNeeded[i] = dts;
    if (c == 0) arrivalNeeded[0] = dts;
  }
  std::size_t packetsWithStamps = 0;
  for (const auto& p : s.packets) packetsWithStamps += p.pts ? 1 : 0;
  EXPECT_EQ(packetsWithStamps, stampedPackets);

  // The clock: packs arrive one after another at the mux rate; each
  // picture is in by its decoding time, and the buffer never holds more
  // than its bound just before a picture leaves it (bytes count from the
  // start of their pack; a pack starting at that instant comes after).
  const double bytesPerTick = 50.0 * h.rateBound / 90000.0;
  std::vector<double> packEnd(s.packs.size());
  for (std::size_t i = 0; i < s.packs.size(); ++i) {
    if (i > 0) {
      EXPECT_GE(static_cast<double>(s.packs[i].scr), packEnd[i - 1] - 1e-9) << "pack " << i;
      // Clock references at most 0.7 s apart.
      EXPECT_LE(s.packs[i].scr - s.packs[i - 1].scr, 63000) << "pack " << i;
    }
    packEnd[i] = static_cast<double>(s.packs[i].scr) + static_cast<double>(s.packs[i].bytes) / bytesPerTick;
  }
  for (std::size_t i = 0; i < s.packets.size(); ++i) {
    // The packet's last byte arrives this long after its pack's clock.
    const test::SystemPack& pack = s.packs[s.packets[i].packIndex];
    const double end = static_cast<double>(pack.scr) +
                       static_cast<double>(s.packets[i].payloadOffset + s.packets[i].payload.size() - pack.offset) /
                           bytesPerTick;
    if (arrivalNeeded[i] >= 0) {
      EXPECT_LE(end, static_cast<double>(arrivalNeeded[i]) + 1e-9) << "packet " << i;
    }
  }
  for (std::size_t c = 0; c < m.order.size(); ++c) {
    const std::int64_t t = Ticks(static_cast<std::int64_t>(c) + 1, rateCode);
    std::size_t held = 0;
    for (std::size_t i = 0; i < s.packets.size(); ++i) {
      if (s.packs[s.packets[i].packIndex].scr < t && arrivalNeeded[i] >= t) held += s.packets[i].payload.size();
    }
    EXPECT_LE(held, static_cast<std::size_t>(bufferBound) * 1024) << "at the decoding of picture " << c;
  }
}

struct LayoutCase {
  const char* name;
  int pictures;
  int rateCode;
  int packBytes;
  bool stampEvery;
  bool writerForm = false;  // a sequence header every group, packs shared
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class MuxLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(MuxLayout, CarriesTheStreamWithItsTimeStampsInTime) {
  const LayoutCase& c = GetParam();
  const std::string types = TypesFor(c.pictures);
  MuxSettings settings;
  settings.packBytes = c.packBytes;
  settings.stampEveryPicture = c.stampEvery;
  settings.repeatSequenceHeader = c.writerForm;
  settings.sharePacks = c.writerForm;
  const Muxed m = MuxSynthetic(types, c.rateCode, settings, true);
  const int delay = types.find('B') == std::string::npos ? 0 : 1;
  EXPECT_EQ(m.summary.reorderDelay, delay);

  // Filled in at the end: the header's rates from what was coded, the
  // buffer bound from the largest access unit.
  std::size_t largest = 0;
  // The headers in front of picture c2 of the access unit (c2 > 0).
  auto headers = [&](std::size_t c2) -> std::size_t {
    if (m.order[c2].type != PictureType::kI) return 0;
    return kGop.size() + (c.writerForm ? SequenceHeader(c.rateCode).size() : 0);
  };
  for (std::size_t c2 = 0; c2 < m.order.size(); ++c2) {
    const std::size_t end = c2 + 1 < m.order.size() ? m.pictureStarts[c2 + 1] - headers(c2 + 1) : m.es.size() - 4;
    const std::size_t begin = c2 == 0 ? 0 : m.pictureStarts[c2] - headers(c2);
    largest = std::max(largest, end - begin);
  }
  const SequenceRates rates = ComputeSequenceRates(m.es.size(), m.order.size(), largest, PictureRateOf(c.rateCode));
  Muxed expected = m;
  for (std::size_t at : m.sequenceHeaders) RewriteSequenceRates(expected.es.data() + at + 8, rates);
  EXPECT_TRUE(m.summary.patched);
  EXPECT_EQ(m.summary.largestUnitBytes, largest);
  EXPECT_EQ(m.summary.rates.bitRate, rates.bitRate);
  expected.system = m.system;
  const std::size_t bound = largest + (c.writerForm ? static_cast<std::size_t>(c.packBytes) : 0);
  CheckMuxed(expected, c.rateCode, c.packBytes, delay, static_cast<std::uint32_t>((bound + 1023) / 1024),
             c.stampEvery, 0, c.writerForm);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, MuxLayout,
    testing::Values(LayoutCase{"one_I_23976", 1, 1, 2048, false}, LayoutCase{"IBBP_13_24", 13, 2, 2048, false},
                    LayoutCase{"IPPP_14_25_every", 14, 3, 2048, true}, LayoutCase{"IBPB_11_2997", 11, 4, 2048, false},
                    LayoutCase{"IBBP_25_30_every", 25, 5, 2048, true}, LayoutCase{"IPPP_24_50", 24, 6, 2048, false},
                    LayoutCase{"IBPB_29_5994_every", 29, 7, 2048, true},
                    LayoutCase{"IBBP_37_60_small_packs", 37, 8, 300, false},
                    LayoutCase{"IBBP_37_2997_every_small_packs", 37, 4, 300, true},
                    LayoutCase{"IBBP_37_30_writer", 37, 5, 2048, true, true},
                    LayoutCase{"IPPP_26_24_writer", 26, 2, 2048, true, true},
                    LayoutCase{"IBBP_37_60_writer_small_packs", 37, 8, 300, true, true}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

struct RateCase {
  const char* name;
  int width, height, rateCode;
  std::uint32_t given;  // MuxSettings::muxRate, 0 for the default
  std::size_t firstUnit;  // bytes of the first access unit, 0 for an uncoded picture's
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class MuxRate : public testing::TestWithParam<RateCase> {};

// The rate in every pack header and the rate bound: the given one, or the
// default rounded up to its 50-byte units; and a first access unit of an
// uncoded picture's size, with the headers of the packs that actually
// carry it, arrives within one picture period at that rate.
TEST_P(MuxRate, EveryPackCarriesTheRateThatBringsAnUncodedPictureInAPeriod) {
  const RateCase& c = GetParam();
  const std::uint64_t uncoded = UncodedBytes(c.width, c.height);
  const std::size_t unit = c.firstUnit != 0 ? c.firstUnit : static_cast<std::size_t>(uncoded);
  // The first access unit: sequence header, GOP header, picture.
  const std::vector<Picture> order = {{PictureType::kI, 0, unit - 12 - kGop.size()}, {PictureType::kP, 1, 300}};
  MuxSettings settings;
  settings.muxRate = c.given;
  const Muxed m = MuxPictures(order, c.rateCode, settings, false, -1, c.width, c.height);
  const std::uint32_t bound = static_cast<std::uint32_t>(std::min<std::uint64_t>((uncoded + 1023) / 1024, 8191));
  CheckMuxed(m, c.rateCode, 2048, 0, std::max<std::uint32_t>(bound, 1), true, c.given);

  const SystemStream s = SystemReader(m.system).Read();
  const std::uint32_t rate = s.packs.front().muxRate;
  EXPECT_EQ(rate, c.given != 0 ? c.given : DefaultMuxRate(c.width, c.height, c.rateCode));
  const std::uint64_t num = static_cast<std::uint64_t>(kRateNumerators[c.rateCode]);
  const std::uint64_t den = static_cast<std::uint64_t>(kRateDenominators[c.rateCode]);
  if (c.given == 0 && rate < (1u << 22) - 1) {
    // Rounded up, not down: one unit less would not carry the allowance.
    EXPECT_GE(std::uint64_t{rate} * 50 * den, RateAllowance(c.width, c.height) * num);
    EXPECT_LT(std::uint64_t{rate - 1} * 50 * den, RateAllowance(c.width, c.height) * num);
  }
  // The packs of the first unit as written, headers and all.
  std::uint64_t packed = 0;
  std::size_t carried = 0;
  for (std::size_t i = 0; i < s.packets.size() && carried < m.pictureStarts[1]; ++i) {
    carried += s.packets[i].payload.size();
    packed += s.packs[i].bytes;
  }
  EXPECT_EQ(carried, m.pictureStarts[1]);
  if (c.given == 0 && rate < (1u << 22) - 1) {
    EXPECT_LE(packed, RateAllowance(c.width, c.height)) << "the allowance falls short of the headers";
  }
  if (c.given == 0 || c.firstUnit != 0) {
    EXPECT_LE(packed * num, std::uint64_t{rate} * 50 * den) << packed << " bytes do not arrive in a period";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, MuxRate,
    testing::Values(RateCase{"320x240_30", 320, 240, 5, 0, 0}, RateCase{"320x240_2997", 320, 240, 4, 0, 0},
                    RateCase{"352x288_25", 352, 288, 3, 0, 0}, RateCase{"64x48_23976", 64, 48, 1, 0, 0},
                    RateCase{"33x17_60", 33, 17, 8, 0, 0}, RateCase{"16x16_24", 16, 16, 2, 0, 0},
                    RateCase{"20x32_23976_a_fraction_above_whole_units", 20, 32, 1, 0, 0},
                    RateCase{"4095x4095_60_at_the_field_limit", 4095, 4095, 8, 0, 4000},
                    RateCase{"320x240_30_given", 320, 240, 5, 5000, 4000}),
    [](const testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

// The reader itself: each rule of the whole stream broken in a good stream
// by one edit, and refused.
TEST(SystemReaderChecks, RefuseAStreamThatBreaksAStreamWideRule) {
  const Muxed good = MuxSynthetic(TypesFor(4), 5, {}, false);
  ASSERT_NO_THROW(SystemReader(good.system).Read());
  const std::size_t secondPack = SystemReader(good.system).Read().packs.at(1).offset;
  struct Edit {
    const char* refusal;
    std::function<void(Bytes&)> apply;
  };
  // The first pack: pack header (12 bytes), system header from byte 12
  // (rate_bound at 18, bounds and flags at 21 and 22, the stream entry at
  // 24), the first packet from byte 27 (its buffer field at 33).
  const Edit edits[] = {
      {"mux_rate above rate_bound",
       [](Bytes& b) {
         std::uint32_t v = static_cast<std::uint32_t>(b[18] << 16 | b[19] << 8 | b[20]) - 2;
         b[18] = static_cast<std::uint8_t>(v >> 16);
         b[19] = static_cast<std::uint8_t>(v >> 8);
         b[20] = static_cast<std::uint8_t>(v);
       }},
      {"more video streams than video_bound", [](Bytes& b) { b[22] &= 0xE0; }},
      {"video_bound above 16", [](Bytes& b) { b[22] |= 0x1F; }},
      {"video stream bound not in units of 1024 bytes", [](Bytes& b) { b[25] &= 0xDF; }},
      {"buffer scale differs", [](Bytes& b) { b[33] &= 0xDF; }},
      {"buffer size above the system header's bound", [](Bytes& b) { --b[26]; }},
      {"does not list", [](Bytes& b) { b[24] = 0xE1; }},
      {"starts before the one before it has arrived",
       [&](Bytes& b) {
         const std::uint8_t zero[5] = {0x21, 0x00, 0x01, 0x00, 0x01};
         std::copy(std::begin(zero), std::end(zero), b.begin() + static_cast<std::ptrdiff_t>(secondPack + 4));
       }},
  };
  for (const Edit& e : edits) {
    Bytes b = good.system;
    e.apply(b);
    try {
      SystemReader(b).Read();
      ADD_FAILURE() << "not refused: " << e.refusal;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(e.refusal), std::string::npos) << error.what();
    }
  }
}

TEST(MuxStamps, AGroupLongerThanTheStampGapGetsStampsWithin0_7Seconds) {
  MuxSettings settings;
  settings.stampEveryPicture = false;
  const Muxed m = MuxSynthetic("I" + std::string(59, 'P'), 5, settings, false);
  CheckMuxed(m, 5, 2048, 0, (320 * 240 * 3 / 2 + 1023) / 1024, false);
  std::vector<std::int64_t> stamps;
  for (const auto& p : SystemReader(m.system).Read().packets) {
    if (p.pts) stamps.push_back(*p.pts);
  }
  // I0, then the pictures whose next stamp would come too late: 21 and 42.
  EXPECT_EQ(stamps, (std::vector<std::int64_t>{3000, 22 * 3000, 43 * 3000}));
}

TEST(MuxStamps, WithoutTheGapRuleOnlyIPicturesAndTheOnesAskedForAreStamped) {
  MuxSettings settings;
  settings.stampEveryPicture = false;
  settings.stampWithinGap = false;
  // 1.2 s between I pictures; the last picture, a P picture, asked for.
  std::string types;
  for (int k = 0; k < 73; ++k) types += k % 36 == 0 ? 'I' : k % 3 == 0 ? 'P' : 'B';
  types += "BBP";
  const Muxed m = MuxSynthetic(types, 5, settings, true, 75);
  std::vector<std::pair<std::int64_t, std::int64_t>> stamps;  // presentation, decoding
  for (const auto& p : SystemReader(m.system).Read().packets) {
    if (p.pts) stamps.emplace_back(*p.pts, p.dts.value_or(*p.pts));
  }
  // Shown a picture after decoding; I72 is coded 71st, P75 74th.
  const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {
      {2 * 3000, 1 * 3000}, {38 * 3000, 35 * 3000}, {74 * 3000, 71 * 3000}, {77 * 3000, 74 * 3000}};
  EXPECT_EQ(stamps, expected);
}

TEST(MuxFields, WithoutOverwritingTheKnownValuesOrTheCodedOnesAreWritten) {
  const std::string types = TypesFor(13);
  // Nothing known: the header as coded, the bound of an uncoded picture.
  const Muxed plain = MuxSynthetic(types, 5, {}, false);
  EXPECT_FALSE(plain.summary.patched);
  CheckMuxed(plain, 5, 2048, 1, (320 * 240 * 3 / 2 + 1023) / 1024);
  EXPECT_EQ(plain.summary.rates.bitRate, 0x3FFFFu);
  EXPECT_EQ(plain.summary.rates.vbvBufferSize, 16u);

  MuxSettings settings;
  settings.known = MuxSettings::Known{{1234, 77}, 99};
  Muxed known = MuxSynthetic(types, 5, settings, false);
  RewriteSequenceRates(known.es.data() + 8, {1234, 77});
  CheckMuxed(known, 5, 2048, 1, 99);
  EXPECT_EQ(known.summary.rates.bitRate, 1234u);
}

TEST(MuxDelay, AutomaticDelayHoldsOnlyTheFirstPictureAndMatchesTheExplicitOne) {
  for (const char* types : {"IPPPPPPPPPPPIP", "IBBPBBP", "IBPBP", "I"}) {
    const int delay = std::strchr(types, 'B') != nullptr ? 1 : 0;
    MuxSettings fixed;
    fixed.reorderDelay = delay;
    const Muxed automatic = MuxSynthetic(types, 5, {}, true);
    const Muxed given = MuxSynthetic(types, 5, fixed, true);
    EXPECT_EQ(automatic.system, given.system) << types;
    EXPECT_EQ(automatic.summary.reorderDelay, delay) << types;
  }
  // Streaming: each picture reaches the sink when it is given, except the
  // first while the delay is not yet known.
  for (int delay : {MuxSettings::kAutomatic, 1}) {
    MemorySink sink(false);
    MuxSettings settings;
    settings.reorderDelay = delay;
    SystemMux mux(sink, settings);
    mux.AddHeader(SequenceHeader(5));
    std::size_t before = sink.bytes.size();
    for (const Picture& p : CodingOrder("IBBPBBP")) {
      const Bytes b = PictureBytes(p);
      mux.AddPicture(p.type, p.display, b);
      const bool firstHeld = delay == MuxSettings::kAutomatic && p.display == 0;
      if (firstHeld) {
        EXPECT_EQ(sink.bytes.size(), 0u);
      } else {
        EXPECT_GT(sink.bytes.size(), before + b.size()) << "picture " << p.display;
      }
      before = sink.bytes.size();
    }
    mux.Finish();
  }
}

TEST(MuxMisuse, FailsWithItsMessages) {
  const Bytes seq = SequenceHeader(5);
  const Picture i0{PictureType::kI, 0, 40};
  auto expectFailure = [](const std::function<void(SystemMux&)>& calls, const char* start) {
    MemorySink sink(true);
    MuxSettings settings;
    settings.reorderDelay = 1;
    SystemMux mux(sink, settings);
    try {
      calls(mux);
      ADD_FAILURE() << "no failure, expected " << start;
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()).rfind(start, 0), 0u) << f.what();
    }
  };
  expectFailure([&](SystemMux& m) { m.AddPicture(PictureType::kI, 0, PictureBytes(i0)); }, "System stream: a picture came before");
  expectFailure([&](SystemMux& m) { m.AddHeader(Bytes{0, 0, 1, 0xB5, 1, 2, 3, 4}); }, "System stream: a header is not");
  expectFailure([&](SystemMux& m) { m.Finish(); }, "System stream: a picture came before");
  // A B picture out of its place, a picture shown before it is decoded, a
  // call after the end.
  auto feed = [&](SystemMux& m, std::initializer_list<Picture> pictures) {
    m.AddHeader(seq);
    for (const Picture& p : pictures) m.AddPicture(p.type, p.display, PictureBytes(p));
  };
  using enum PictureType;
  expectFailure([&](SystemMux& m) { feed(m, {{kI, 0, 40}, {kP, 3, 40}, {kB, 2, 40}}); },
                "System stream: a picture's display number");
  expectFailure([&](SystemMux& m) { feed(m, {{kI, 0, 40}, {kP, 2, 40}, {kP, 0, 40}}); },
                "System stream: a picture's display number");
  expectFailure([&](SystemMux& m) {
    feed(m, {{kI, 0, 40}});
    m.Finish();
    m.AddSequenceEnd();
  }, "System stream: the stream was already finished.");
  // Rate codes forbidden (0) and reserved (9 to 15).
  for (int code : {0, 9, 15}) {
    expectFailure([&](SystemMux& m) {
      m.AddHeader(Bytes{0, 0, 1, 0xB3, 0x14, 0x00, 0xF0, static_cast<std::uint8_t>(0x10 | code), 0xFF, 0xFF, 0xE0, 0x80});
    }, "System stream: the sequence header has no valid picture rate.");
  }
}

// ---------------------------------------------------------------------------
// The encoder's streams, read back and muxed from a file.

class EncoderStreams : public testing::Test {
 protected:
  test::ScratchDir dir_;
};

TEST_F(EncoderStreams, IndexFindsEveryPictureInDisplayOrder) {
  for (int n : {1, 11, 13, 14}) {
    const Bytes es = test::EncodeMovie(dir_.File("in.m1v"), n, 48, 32);
    ASSERT_FALSE(es.empty());
    std::FILE* f = std::fopen(dir_.File("in.m1v").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const std::vector<StreamUnit> units = IndexElementaryStream(f);
    std::fclose(f);
    // Units tile the file; the kinds as the encoder writes them.
    std::uint64_t next = 0;
    std::string kinds;
    std::vector<std::int64_t> display;
    std::vector<int> references;
    const std::string types = TypesFor(n);
    for (const StreamUnit& u : units) {
      EXPECT_EQ(u.offset, next);
      next += u.size;
      kinds += "SGPE"[static_cast<int>(u.kind)];
      if (u.kind == UnitKind::Picture) {
        display.push_back(u.displayNumber);
        references.push_back(u.temporalReference);
        EXPECT_EQ("IPB"[static_cast<int>(u.type) - 1], types[static_cast<std::size_t>(u.displayNumber)]) << n;
      }
    }
    EXPECT_EQ(next, es.size());
    std::vector<std::int64_t> expected;
    for (const Picture& p : CodingOrder(types)) expected.push_back(p.display);
    EXPECT_EQ(display, expected) << n << " pictures";
    EXPECT_EQ(kinds.front(), 'S');
    EXPECT_EQ(kinds.back(), 'E');
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 'G'), (n + 11) / 12);
    if (n == 13) {
      // I12 B10 B11 after the second GOP header: the encoder counts the B
      // pictures' references from the group before.
      EXPECT_EQ(std::vector<int>(references.end() - 3, references.end()), (std::vector<int>{0, 10, 11}));
    }
  }
}

TEST_F(EncoderStreams, FileOutputIsFilledInAndCarriesTheStreamUnchanged) {
  const Bytes es = test::EncodeMovie(dir_.File("in.m1v"), 25, 64, 48);
  ASSERT_FALSE(es.empty());
  std::FILE* in = std::fopen(dir_.File("in.m1v").c_str(), "rb");
  std::FILE* out = std::fopen(dir_.File("out.mpg").c_str(), "wb");
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  FileSink sink(out);
  EXPECT_TRUE(sink.CanOverwrite());
  const MuxSummary summary = MuxElementaryStream(in, sink);
  std::fclose(in);
  ASSERT_EQ(std::fclose(out), 0);
  const Bytes system = test::ReadBytes(dir_.File("out.mpg"));
  EXPECT_EQ(summary.streamBytes, system.size());
  EXPECT_EQ(summary.pictures, 25);
  EXPECT_EQ(summary.reorderDelay, 1);

  const SystemStream s = SystemReader(system).Read();
  Bytes payload;
  for (const auto& p : s.packets) payload.insert(payload.end(), p.payload.begin(), p.payload.end());
  Bytes expected = es;
  const SequenceRates rates = ComputeSequenceRates(es.size(), 25, summary.largestUnitBytes, PictureRateOf(5));
  RewriteSequenceRates(expected.data() + 8, rates);
  EXPECT_EQ(payload, expected);
  EXPECT_NE(rates.bitRate, 0x3FFFFu);
  ASSERT_EQ(s.systemHeaders.size(), 1u);
  EXPECT_EQ(static_cast<std::uint64_t>(s.systemHeaders[0].boundSize), (summary.largestUnitBytes + 1023) / 1024);
}

#if !defined(_WIN32)
// Anonymous pipes through pipe(2): POSIX hosts only.
TEST(FileSinkOutput, APipeCannotBeOverwrittenAFileCan) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::FILE* w = fdopen(fds[1], "wb");
  ASSERT_NE(w, nullptr);
  {
    FileSink sink(w);
    EXPECT_FALSE(sink.CanOverwrite());
    const Bytes b = {1, 2, 3};
    sink.Write(b);
  }
  std::fclose(w);
  std::uint8_t got[4] = {};
  EXPECT_EQ(read(fds[0], got, sizeof got), 3);
  close(fds[0]);

  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  const Bytes lead = {9, 9};
  ASSERT_EQ(std::fwrite(lead.data(), 1, 2, f), 2u);  // offsets count from where the sink starts
  FileSink sink(f);
  ASSERT_TRUE(sink.CanOverwrite());
  sink.Write(Bytes{1, 2, 3, 4, 5});
  sink.Overwrite(1, Bytes{7, 8});
  sink.Write(Bytes{6});
  std::rewind(f);
  std::uint8_t all[9] = {};
  EXPECT_EQ(std::fread(all, 1, sizeof all, f), 8u);
  EXPECT_EQ(Bytes(all, all + 8), (Bytes{9, 9, 1, 7, 8, 4, 5, 6}));
  std::fclose(f);
}
#endif

}  // namespace
}  // namespace reelcast::system_stream
