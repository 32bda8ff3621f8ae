#include "tools/writer_encode.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "library/encode.h"
#include "library/messages.h"
#include "library/output_file.h"
#include "library/settings.h"
#include "library/writer_options.h"
#include "stream/frame_buffers.h"
#include "stream/frame_writer.h"

namespace reelcast::cli {

namespace {

// A frame read ahead, converted from its rows in a buffer of its own,
// which goes back to be read into again once the picture is converted.
class RowsPicture final : public PictureInput {
 public:
  RowsPicture(FrameBuffers::Buffer rows, int width, int height)
      : rows_(std::move(rows)), width_(width), height_(height) {}
  void Convert(PictureRecord* frame, const Coding& coding) override {
    ConvertRgbRows(coding, frame, rows_.data(), width_, height_);
  }
  bool Sketch(LumaSketch* sketch) const override {
    sketch->MakeFromRgb(rows_.data(), 3 * static_cast<std::ptrdiff_t>(width_), width_, height_);
    return true;
  }

 private:
  FrameBuffers::Buffer rows_;
  int width_;
  int height_;
};

// A picture of a movie that reads its frames where they lie.
class MoviePicture final : public PictureInput {
 public:
  MoviePicture(InputMovie& movie, int number) : movie_(movie), number_(number) {}
  void Convert(PictureRecord* frame, const Coding& coding) override {
    movie_.Convert(frame, number_, coding);
  }

 private:
  InputMovie& movie_;
  int number_;
};

// Hands the pictures next() gives (null after the last) to a writer of
// width x height frames, in the pattern for patternCount pictures.
template <typename Next>
void WritePictures(int width, int height, int patternCount, const WriterJob& job, Next next) {
  // A repeat count that means nothing is refused as the whole-movie encode
  // refuses it.
  if (job.optionCount > 0 && !std::isfinite(job.options[0])) Fail(kRepeatNotFinite);
  Settings decoded = DecodeOptions(job.options, job.optionCount, width, height, job.settings);
  // A range the vector does not give is reduced to the frame too, as the
  // writer of frames in memory reduces it.
  decoded.searchRange = ReducedSearchRange(decoded.searchRange, width, height);
  if (job.scalesFilled[0]) decoded.qscaleI = job.settings.qscaleI;
  if (job.scalesFilled[1]) decoded.qscaleP = job.settings.qscaleP;
  if (job.scalesFilled[2]) decoded.qscaleB = job.settings.qscaleB;
  const int threads = job.threads > 0     ? job.threads
                      : decoded.threads > 0 ? decoded.threads
                                            : DefaultThreadCount();
  OutputFile output(job.output.c_str(), {}, job.temporaries);
  FrameWriter writer(MakeConfig(decoded, patternCount), width, height, output.TakeFile(),
                     dsp::Default(), threads, WriterStreamSettings(decoded));
  while (std::unique_ptr<PictureInput> picture = next()) {
    writer.Write(std::move(picture));
    if (job.onWritten) job.onWritten(writer.Written());
  }
  writer.Close();
  output.Commit();
}

}  // namespace

void WriteAsRead(RawFrameReader& reader, const WriterJob& job) {
  FrameBuffers buffers;
  FrameBuffers::Buffer rows = buffers.Take(reader.frameBytes());
  bool more = reader.Next(rows.data());  // fails on an input without frames
  WritePictures(reader.width(), reader.height(), 1, job,
                [&]() -> std::unique_ptr<PictureInput> {
                  if (!more) return nullptr;
                  auto picture = AllocateOrFail([&] {
                    return std::make_unique<RowsPicture>(std::move(rows), reader.width(),
                                                         reader.height());
                  });
                  rows = buffers.Take(reader.frameBytes());
                  more = reader.Next(rows.data());
                  return picture;
                });
}

void WriteMovie(InputMovie& movie, int pictures, int patternCount, const WriterJob& job) {
  int number = 0;
  WritePictures(movie.width(), movie.height(), patternCount, job,
                [&]() -> std::unique_ptr<PictureInput> {
                  if (number == pictures) return nullptr;
                  return AllocateOrFail(
                      [&] { return std::make_unique<MoviePicture>(movie, number++); });
                });
}

}  // namespace reelcast::cli
