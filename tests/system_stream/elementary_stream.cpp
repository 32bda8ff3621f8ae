/*
 * Splits an MPEG-1 video elementary stream into units and feeds them to a system stream
 * multiplexer. The work takes two passes over one seekable file: the first scans for start codes
 * and records each unit's kind, offset, size and picture data, the second seeks back to each unit
 * and hands it to the mux in stream order. Display numbers are settled between the passes, because
 * a picture's place can depend on pictures coded after it.
 */
#include "elementary_stream.h"

#include <sys/types.h>

#include <algorithm>

#include "core/failure.h"

namespace reelcast::system_stream {

namespace {

constexpr ErrorText kNotVideo{"reelcast:notVideoStream",
                             "System stream: the input is not an MPEG-1 video stream."};
constexpr ErrorText kReadError{"reelcast:readFailed",
                             "System stream: the input could not be read."};

// Other codes, such as those of slices, open no unit, so their bytes stay in the unit before them.
bool StartsUnit(int code) { return code == 0xB3 || code == 0xB8 || code == 0x00 || code == 0xB7; }

UnitKind KindOf(int code) {
  switch (code) {
    case 0xB3:
      return UnitKind::SequenceHeader;
    case 0xB8:
      return UnitKind::Gop;
    case 0xB7:
      return UnitKind::SequenceEnd;
    // Only 0x00 gets here, as the caller asks StartsUnit first.
    default:
      return UnitKind::Picture;
  }
}

}  // namespace

std::vector<StreamUnit> IndexElementaryStream(std::FILE* in) {
  const off_t start = ftello(in);
  if (start < 0) Fail(kReadError);
  std::vector<StreamUnit> units;
  std::vector<std::uint8_t> buffer(1 << 16);
  // This and the scan state below outlive a buffer refill, so a start code or picture header may
  // straddle two reads.
  std::uint64_t position = 0;  // of the next byte read, from start
  int zeros = 0;               // zero bytes just before
  bool codeNext = false;       // the next byte is a start code's value
  int headerBytesWanted = 0;   // picture header bytes still to read
  std::uint32_t header = 0;
  std::uint64_t prefixAt = 0;
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
    if (n == 0) {
      if (std::ferror(in)) Fail(kReadError);
      break;
    }
    for (std::size_t i = 0; i < n; ++i, ++position) {
      const std::uint8_t b = buffer[i];
      if (headerBytesWanted > 0) {
        header = header << 8 | b;
        if (--headerBytesWanted == 0) {
          // The 16 bits hold 10 of temporal reference, 3 of type and 3 not used here: bytes 00 50
          // give reference 1 and type 2.
          units.back().temporalReference = static_cast<int>(header >> 6);
          const int type = static_cast<int>(header >> 3 & 7);
          if (type < 1 || type > 3) Fail(kNotVideo);
          units.back().type = static_cast<PictureType>(type);
        }
      }
      if (codeNext) {
        codeNext = false;
        if (units.empty() && b != 0xB3) Fail(kNotVideo);
        if (StartsUnit(b)) {
          if (!units.empty()) units.back().size = prefixAt - units.back().offset;
          StreamUnit unit;
          unit.kind = KindOf(b);
          unit.offset = prefixAt;
          units.push_back(unit);
          if (b == 0x00) {
            headerBytesWanted = 2;
            header = 0;
          }
        }
      } else if (b == 1 && zeros >= 2) {
        codeNext = true;
        // Of a longer run of zeros only the last two belong to the prefix; earlier ones stay with
        // the unit before.
        prefixAt = position - 2;
      } else if (units.empty() && b != 0) {
        Fail(kNotVideo);
      }
      zeros = b == 0 ? zeros + 1 : 0;
    }
  }
  if (units.empty() || headerBytesWanted > 0) Fail(kNotVideo);
  units.back().size = position - units.back().offset;
  // Offsets become absolute only now, since the sizes were taken from scan positions.
  for (StreamUnit& unit : units) unit.offset += static_cast<std::uint64_t>(start);

  // Display order as a decoder makes it.
  std::int64_t next = 0;
  StreamUnit* waiting = nullptr;  // the last I or P picture, not yet shown
  for (StreamUnit& unit : units) {
    if (unit.kind != UnitKind::Picture) continue;
    if (unit.type == PictureType::kB) {
      unit.displayNumber = next++;
    } else {
      if (waiting != nullptr) waiting->displayNumber = next++;
      waiting = &unit;
    }
  }
  if (waiting != nullptr) waiting->displayNumber = next;
  return units;
}

MuxSummary MuxElementaryStream(std::FILE* in, ByteSink& out, MuxSettings settings) {
  const std::vector<StreamUnit> units = IndexElementaryStream(in);
  if (settings.reorderDelay == MuxSettings::kAutomatic) {
    const bool anyB = std::any_of(units.begin(), units.end(), [](const StreamUnit& u) {
      return u.kind == UnitKind::Picture && u.type == PictureType::kB;
    });
    settings.reorderDelay = anyB ? 1 : 0;
  }
  SystemMux mux(out, settings);
  std::vector<std::uint8_t> bytes;
  for (const StreamUnit& unit : units) {
    bytes.resize(static_cast<std::size_t>(unit.size));
    if (fseeko(in, static_cast<off_t>(unit.offset), SEEK_SET) != 0 ||
        std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) {
      Fail(kReadError);
    }
    switch (unit.kind) {
      case UnitKind::SequenceHeader:
      case UnitKind::Gop:
        mux.AddHeader(bytes);
        break;
      case UnitKind::Picture:
        mux.AddPicture(unit.type, unit.displayNumber, bytes);
        break;
      case UnitKind::SequenceEnd:
        mux.AddSequenceEnd();
        break;
    }
  }
  return mux.Finish();
}

}  // namespace reelcast::system_stream
