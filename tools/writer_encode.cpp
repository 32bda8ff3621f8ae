#include "tools/writer_encode.h"

#include <utility>

namespace reelcast::cli {

namespace {

// The writer's settings for frames of width x height pixels: the options
// vector over the job's, its scales that only stand in left to the job's.
Settings SettingsFor(const WriterJob& job, int width, int height) {
  // A repeat count that means nothing is refused as the whole-movie encode
  // refuses it.
  Settings settings = SettingsFromOptions(job.options, static_cast<std::size_t>(job.optionCount),
                                          width, height, job.settings);
  if (job.scalesFilled[0]) settings.qscaleI = job.settings.qscaleI;
  if (job.scalesFilled[1]) settings.qscaleP = job.settings.qscaleP;
  if (job.scalesFilled[2]) settings.qscaleB = job.settings.qscaleB;
  if (job.threads > 0) settings.threads = job.threads;
  return settings;
}

// Opens the job's writer for frames of width x height pixels in the
// pattern for patternCount pictures, hands it the frames next(buffer)
// reads into buffers of buffers (until it says false) and closes it.
template <typename Next>
void WriteFrames(int width, int height, int patternCount, const WriterJob& job,
                 RgbBuffers& buffers, RgbBuffers::Buffer first, Next next) {
  WriterOutput output;
  output.patternPictures = patternCount;
  output.temporaries = job.temporaries;
  StreamWriter writer(job.output, SettingsFor(job, width, height), width, height, output);
  RgbBuffers::Buffer frame = std::move(first);
  for (;;) {
    writer.Write(std::move(frame));
    if (job.onWritten) job.onWritten(writer.Written());
    frame = buffers.Take(width, height);
    if (!next(frame.Rows())) break;
  }
  writer.Close();
}

}  // namespace

void WriteAsRead(RawFrameReader& reader, const WriterJob& job) {
  RgbBuffers buffers;
  RgbBuffers::Buffer first = buffers.Take(reader.width(), reader.height());
  // Fails on an input without a complete frame, before the output is made.
  if (!reader.Next(first.Rows())) Raise(ErrorCode::kNoFrames);
  WriteFrames(reader.width(), reader.height(), 1, job, buffers, std::move(first),
              [&](std::uint8_t* rows) { return reader.Next(rows); });
}

void WriteMovie(InputMovie& movie, int pictures, int patternCount, const WriterJob& job) {
  const int width = movie.width();
  const int height = movie.height();
  // A picture's frame, read whole into rows.
  const auto read = [&](int number, std::uint8_t* rows) {
    movie.FrameRows(number % movie.frames())->Read(0, height, rows);
  };
  RgbBuffers buffers;
  RgbBuffers::Buffer first = buffers.Take(width, height);
  read(0, first.Rows());
  int number = 1;
  WriteFrames(width, height, patternCount, job, buffers, std::move(first),
              [&](std::uint8_t* rows) {
                if (number == pictures) return false;
                read(number++, rows);
                return true;
              });
}

}  // namespace reelcast::cli
