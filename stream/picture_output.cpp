/*
 * Hands coded pieces on, in coding order, as a bare video stream or a multiplexed one. WritePiece
 * cuts a piece that opens a group in two, so an output gets the header before its picture. End
 * comes last, since it finishes the stream output or the mux.
 */
#include "stream/picture_output.h"

#include <span>

#include "core/failure.h"
#include "system_stream/byte_sink.h"

namespace reelcast {

namespace {

// A group of pictures header: its start code and 27 bits, padded.
constexpr std::size_t kGopHeaderBytes = 8;

std::span<const std::uint8_t> Bytes(const std::vector<unsigned char>& bytes) {
  return {bytes.data(), bytes.size()};
}

}  // namespace

void WritePiece(PictureOutput* output, const PlannedPicture& plan,
                const std::vector<unsigned char>& piece) {
  if (!plan.gopHeader) {
    output->Picture(plan.type, plan.number, plan.lastReference, piece);
    return;
  }
  // Without this check the split below could lie past the end of the piece.
  if (piece.size() < kGopHeaderBytes) {
    FailInternal("Picture output: a picture that starts a group is shorter than the group's header.");
  }
  // A piece of 100 bytes becomes an 8-byte header and a 92-byte picture.
  const auto split = piece.begin() + static_cast<std::ptrdiff_t>(kGopHeaderBytes);
  output->Header(std::vector<unsigned char>(piece.begin(), split));
  output->Picture(plan.type, plan.number, plan.lastReference,
                  std::vector<unsigned char>(split, piece.end()));
}

void ElementaryOutput::End(const std::vector<unsigned char>& sequenceEnd) {
  output_.Append(sequenceEnd);
  output_.Finish();
}

// The sink is declared before the mux built on it, so it is constructed first and destroyed last.
struct SystemOutput::Parts {
  Parts(std::FILE* file, const system_stream::MuxSettings& settings) : sink(file), mux(sink, settings) {}
  system_stream::FileSink sink;
  system_stream::SystemMux mux;
};

system_stream::MuxSettings WriterMuxSettings() {
  system_stream::MuxSettings settings;
  settings.stampEveryPicture = true;
  settings.repeatSequenceHeader = true;
  settings.sharePacks = true;
  return settings;
}

SystemOutput::SystemOutput(std::FILE* file, const system_stream::MuxSettings& settings)
    : parts_(AllocateOrFail([&] { return std::make_unique<Parts>(file, settings); })) {}

// Defaulted here because unique_ptr needs Parts complete to delete it.
SystemOutput::~SystemOutput() = default;

void SystemOutput::Header(const std::vector<unsigned char>& bytes) { parts_->mux.AddHeader(Bytes(bytes)); }

void SystemOutput::Picture(PictureType type, int displayNumber, bool last,
                           const std::vector<unsigned char>& bytes) {
  parts_->mux.AddPicture(type, displayNumber, Bytes(bytes), last);
}

// The sequence end bytes passed in are ignored; the mux gets only Finish.
void SystemOutput::End(const std::vector<unsigned char>&) { parts_->mux.Finish(); }

}  // namespace reelcast
