// Reads an MPEG-1 video elementary stream as the encoder writes it (a file
// that can be read twice) and hands it to the system multiplexer piece by
// piece: the units between the start codes of sequence headers, GOP
// headers, pictures and the sequence end, with each picture's type and its
// number in display order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "system_stream/byte_sink.h"
#include "system_stream/system_mux.h"

namespace reelcast::system_stream {

enum class UnitKind { SequenceHeader, Gop, Picture, SequenceEnd };

// One unit: from its start code to the next unit's start code (slices,
// extension and user data belong to the unit before them).
struct StreamUnit {
  UnitKind kind = UnitKind::Picture;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  // Pictures only: picture_coding_type and temporal_reference as coded,
  // and the display number the decoder gives the picture (a B picture is
  // shown as it is decoded, an I or P picture when the next I or P picture
  // arrives, or at the end).
  PictureType type = PictureType::kI;
  int temporalReference = 0;
  std::int64_t displayNumber = 0;
};

// Every unit of the stream from the current position to the end, in
// coding order; the stream is left at its end. Fails with "System stream:
// the input is not an MPEG-1 video stream." when it does not begin with a
// sequence header or a picture has no valid type, and with "System stream:
// the input could not be read." on a read error.
std::vector<StreamUnit> IndexElementaryStream(std::FILE* in);

// Indexes the stream, then reads it again one unit at a time (memory for
// one picture) and writes it as a system stream to `out`. The reorder
// delay follows from the picture types when the settings leave it
// automatic.
MuxSummary MuxElementaryStream(std::FILE* in, ByteSink& out, MuxSettings settings = {});

}  // namespace reelcast::system_stream
