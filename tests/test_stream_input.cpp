// Frames a front end reads itself: rows read a band at a time by the
// whole-movie encoder, buffers handed to the writer without a copy, and the
// output's temporary files for a program that removes them on a signal.
// Each against the frames in memory the public encoders code already.
#include "include/reelcast/reelcast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support.h"

namespace {

using Bytes = std::vector<unsigned char>;
using reelcast::ErrorCode;

Bytes ReadFile(const std::string& path) { return reelcast::test::ReadFileBytes(path); }

class StreamInput : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return dir_.File(name); }
  const reelcast::test::ScratchDir dir_{"rc_stream_input_"};
};

// Frames of packed RGB rows in memory, served both ways: as frames, and as
// rows read a band at a time (each read noted).
class Movie final : public reelcast::MovieSource, public reelcast::RgbRowSource {
 public:
  Movie(int width, int height, int frames) : width_(width), height_(height) {
    for (int k = 0; k < frames; ++k) {
      std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(width) * height);
      for (std::size_t i = 0; i < rgb.size(); ++i) {
        rgb[i] = static_cast<std::uint8_t>((i * 7 + i / 3 * (k + 1) + (i * i) % 13) % 256);
      }
      frames_.push_back(std::move(rgb));
    }
  }
  reelcast::Frame FrameAt(int index) override {
    return reelcast::RgbFrame(Of(index), width_, height_);
  }
  std::unique_ptr<reelcast::RgbRows> FrameRows(int index) override {
    return std::make_unique<Rows>(*this, index);
  }
  const std::uint8_t* Of(int index) const { return frames_.at(static_cast<std::size_t>(index)).data(); }
  int failAt = -1;  // the frame whose second band throws
  struct Read {
    int frame, first, count;
  };
  std::vector<Read> reads;
  std::mutex mutex;

 private:
  class Rows final : public reelcast::RgbRows {
   public:
    Rows(Movie& movie, int index) : movie_(movie), index_(index) {}
    void Read(int firstRow, int rowCount, std::uint8_t* rows) override {
      {
        const std::lock_guard<std::mutex> lock(movie_.mutex);
        movie_.reads.push_back({index_, firstRow, rowCount});
      }
      if (index_ == movie_.failAt && firstRow > 0) throw std::logic_error("the source's own");
      const std::size_t rowBytes = 3 * static_cast<std::size_t>(movie_.width_);
      std::memcpy(rows, movie_.Of(index_) + rowBytes * firstRow, rowBytes * rowCount);
    }

   private:
    Movie& movie_;
    int index_;
  };
  int width_, height_;
  std::vector<std::vector<std::uint8_t>> frames_;
};

ErrorCode CodeThrown(const std::function<void()>& call) {
  try {
    call();
  } catch (const reelcast::Error& error) {
    return error.code();
  }
  ADD_FAILURE() << "nothing thrown";
  return ErrorCode::kInternal;
}

// The rows read give the stream of the frames in memory, on one thread and
// several; each frame's coded rows are read once a picture, in bands from
// the top down, and no row below them (a cropped frame's last rows).
TEST_F(StreamInput, RowsReadInBandsCodeAsTheFramesInMemory) {
  const struct {
    int width, height, frames, repeat, threads;
    bool keepSize;
  } cases[] = {
      {50, 38, 4, 1, 1, false}, {50, 38, 4, 1, 4, true}, {33, 17, 3, 2, 3, true},
      {16, 16, 2, 1, 1, false}, {64, 80, 7, 1, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " threads " +
                 std::to_string(c.threads));
    reelcast::Settings settings;
    settings.keepSize = c.keepSize;
    settings.threads = c.threads;
    settings.repeatCount = c.repeat;
    Movie movie(c.width, c.height, c.frames);
    reelcast::MovieEncoder encoder(settings, c.width, c.height, c.frames);
    encoder.Encode(static_cast<reelcast::MovieSource&>(movie), Path("frames.m1v"));
    int coded = 0;
    encoder.Encode(static_cast<reelcast::RgbRowSource&>(movie), Path("rows.m1v"),
                   [&](int count) { coded = count; }, {}, nullptr);
    EXPECT_EQ(coded, c.frames * c.repeat);
    const Bytes frames = ReadFile(Path("frames.m1v"));
    ASSERT_GT(frames.size(), 12u);
    EXPECT_TRUE(frames == ReadFile(Path("rows.m1v")));

    const int codedRows = c.keepSize ? c.height : c.height / 16 * 16;
    std::vector<int> rowsRead(static_cast<std::size_t>(c.frames), 0);
    for (const Movie::Read& r : movie.reads) {
      EXPECT_GE(r.count, 1);
      EXPECT_LE(r.first + r.count, codedRows);
      rowsRead[static_cast<std::size_t>(r.frame)] += r.count;
    }
    for (int k = 0; k < c.frames; ++k) EXPECT_EQ(rowsRead[k], codedRows * c.repeat) << k;
  }
}

// What the source throws passes through as it is, from either encoder; an
// earlier file of the name stays as it was.
TEST_F(StreamInput, TheSourcesOwnFailurePassesThrough) {
  std::ofstream(Path("out.m1v")) << "earlier";
  for (const int threads : {1, 4}) {
    reelcast::Settings settings;
    settings.threads = threads;
    Movie movie(48, 48, 6);
    movie.failAt = 3;
    reelcast::MovieEncoder encoder(settings, 48, 48, 6);
    EXPECT_THROW(encoder.Encode(movie, Path("out.m1v"), {}, {}, nullptr), std::logic_error);
    EXPECT_THROW(
        {
          reelcast::StreamWriter writer(Path("out.m1v"), settings, 48, 48, {});
          for (int k = 0; k < 6; ++k) writer.Write(movie, k);
          writer.Close();
        },
        std::logic_error);
    const Bytes kept = ReadFile(Path("out.m1v"));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "earlier");
  }
}

// Frames read into buffers, and frames the writer reads where they lie,
// give the stream of the same frames copied in, in the writer's pattern and
// in the whole movie's (which is then the whole-movie encoder's stream).
TEST_F(StreamInput, BuffersAndRowsHandedOverCodeAsFramesCopiedIn) {
  for (const int pattern : {1, 5}) {
    for (const bool keepSize : {false, true}) {
      SCOPED_TRACE("pattern " + std::to_string(pattern) + (keepSize ? " kept" : " cropped"));
      // The writer's own decisions in its own pattern; the whole movie's
      // settings in the whole movie's.
      reelcast::Settings settings = pattern == 1 ? reelcast::WriterDefaults() : reelcast::Settings{};
      settings.keepSize = keepSize;
      settings.container = reelcast::Container::kElementary;
      settings.threads = 3;
      Movie movie(40, 36, 5);
      reelcast::WriterOutput output;
      output.patternPictures = pattern;
      reelcast::StreamWriter copied(Path("copied.m1v"), settings, 40, 36, output);
      reelcast::StreamWriter handed(Path("handed.m1v"), settings, 40, 36, output);
      reelcast::StreamWriter read(Path("read.m1v"), settings, 40, 36, output);
      reelcast::RgbBuffers buffers;
      for (int k = 0; k < 5; ++k) {
        copied.Write(movie.FrameAt(k));
        read.Write(movie, k);
        reelcast::RgbBuffers::Buffer buffer = buffers.Take(40, 36);
        ASSERT_EQ(buffer.Bytes(), 40u * 36 * 3);
        std::memcpy(buffer.Rows(), movie.Of(k), buffer.Bytes());
        handed.Write(std::move(buffer));
        EXPECT_EQ(buffer.Rows(), nullptr);  // taken
      }
      copied.Close();
      handed.Close();
      read.Close();
      const Bytes expected = ReadFile(Path("copied.m1v"));
      ASSERT_GT(expected.size(), 12u);
      EXPECT_TRUE(expected == ReadFile(Path("handed.m1v")));
      EXPECT_TRUE(expected == ReadFile(Path("read.m1v")));
      if (pattern == 5) {
        reelcast::MovieEncoder(settings, 40, 36, 5).Encode(movie, Path("movie.m1v"));
        EXPECT_TRUE(expected == ReadFile(Path("movie.m1v")));
      }
    }
  }
}

// Buffers the writer cannot take are refused with its codes, and it stays
// open with the frames it has.
TEST_F(StreamInput, RefusedBuffersLeaveTheWriterOpen) {
  reelcast::RgbBuffers buffers;
  EXPECT_EQ(CodeThrown([&] { buffers.Take(0, 16); }), ErrorCode::kMovieTooSmall);
  EXPECT_EQ(CodeThrown([&] { buffers.Take(16, 4096); }), ErrorCode::kMovieTooLarge);
  reelcast::StreamWriter writer(Path("out.m1v"), reelcast::Settings{}, 32, 32, {});
  const auto filled = [&](int width, int height) {
    reelcast::RgbBuffers::Buffer buffer = buffers.Take(width, height);
    std::memset(buffer.Rows(), 90, buffer.Bytes());
    return buffer;
  };
  writer.Write(filled(32, 32));
  EXPECT_EQ(CodeThrown([&] { writer.Write(reelcast::RgbBuffers::Buffer()); }), ErrorCode::kFrameLayout);
  EXPECT_EQ(CodeThrown([&] { writer.Write(filled(32, 48)); }), ErrorCode::kFrameSizesDiffer);
  Movie movie(32, 32, 1);
  EXPECT_EQ(CodeThrown([&] { writer.Write(movie, -1); }), ErrorCode::kFrameLayout);
  writer.Write(filled(32, 32));
  writer.Close();
  EXPECT_EQ(writer.Written(), 2);
  EXPECT_GT(ReadFile(Path("out.m1v")).size(), 12u);
  EXPECT_EQ(CodeThrown([&] { writer.Write(filled(32, 32)); }), ErrorCode::kWriteAfterClose);
  // A writer whose size the first frame fixes has none for a source's frame yet.
  reelcast::StreamWriter unsized(Path("unsized.m1v"), reelcast::Settings{}, reelcast::StopCallback{});
  EXPECT_EQ(CodeThrown([&] { unsized.Write(movie, 0); }), ErrorCode::kFrameLayout);
}

// Once its temporary files are removed (a signal), an encode given the
// record ends as interrupted and leaves the earlier file as it was.
TEST_F(StreamInput, EncodesEndOnceTheirTemporaryFilesAreRemoved) {
  std::ofstream(Path("out.m1v")) << "earlier";
  reelcast::TemporaryFiles temporaries;
  temporaries.RemoveAll();
  Movie movie(32, 32, 3);
  reelcast::MovieEncoder encoder(reelcast::Settings{}, 32, 32, 3);
  const Bytes earlier = ReadFile(Path("out.m1v"));
  EXPECT_EQ(CodeThrown([&] { encoder.Encode(movie, Path("out.m1v"), {}, {}, &temporaries); }),
            ErrorCode::kInterrupted);
  EXPECT_TRUE(ReadFile(Path("out.m1v")) == earlier);
  reelcast::WriterOutput output;
  output.temporaries = &temporaries;
  EXPECT_EQ(CodeThrown([&] {
              reelcast::StreamWriter writer(Path("out.m1v"), reelcast::Settings{}, 32, 32, output);
              writer.Write(movie.FrameAt(0));
              writer.Close();
            }),
            ErrorCode::kInterrupted);
  EXPECT_TRUE(ReadFile(Path("out.m1v")) == earlier);
  // Without the record the same encode puts its file in place.
  encoder.Encode(movie, Path("out.m1v"), {}, {}, nullptr);
  EXPECT_FALSE(ReadFile(Path("out.m1v")) == earlier);
}

}  // namespace
