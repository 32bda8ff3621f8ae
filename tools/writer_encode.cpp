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

// The job's output, in the pattern for patternCount pictures.
WriterOutput OutputFor(const WriterJob& job, int patternCount) {
  WriterOutput output;
  output.patternPictures = patternCount;
  output.temporaries = job.temporaries;
  return output;
}

void Written(const WriterJob& job, const StreamWriter& writer) {
  if (job.onWritten) job.onWritten(writer.Written());
}

}  // namespace

void WriteAsRead(RawFrameReader& reader, const WriterJob& job) {
  const int width = reader.width();
  const int height = reader.height();
  RgbBuffers buffers;
  RgbBuffers::Buffer frame = buffers.Take(width, height);
  // Fails on an input without a complete frame, before the output is made.
  if (!reader.Next(frame.Rows())) Raise(ErrorCode::kNoFrames);
  StreamWriter writer(job.output, SettingsFor(job, width, height), width, height,
                      OutputFor(job, 1));
  do {
    writer.Write(std::move(frame));
    Written(job, writer);
    frame = buffers.Take(width, height);
  } while (reader.Next(frame.Rows()));
  writer.Close();
}

void WriteMovie(InputMovie& movie, int pictures, int patternCount, const WriterJob& job) {
  StreamWriter writer(job.output, SettingsFor(job, movie.width(), movie.height()), movie.width(),
                      movie.height(), OutputFor(job, patternCount));
  // Each frame read where it lies as the writer's threads convert it.
  for (int number = 0; number < pictures; ++number) {
    writer.Write(movie, number % movie.frames());
    Written(job, writer);
  }
  writer.Close();
}

}  // namespace reelcast::cli
