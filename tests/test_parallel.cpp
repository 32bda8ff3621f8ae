// Pictures coded on several threads: the same bytes for every thread count
// and every option, memory that follows the threads and not the pictures,
// and failures that end the encode as on one thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/failure.h"
#include "library/encode.h"
#include "library/output_file.h"
#include "stream/encoder.h"
#include "stream/picture_plan.h"
#include "stream/picture_scheduler.h"
#include "tests/movie_source.h"
#include "tests/support.h"

namespace reelcast {
namespace {

// The stream of a movie through the front ends' shared configuration.
std::vector<unsigned char> Encode(FrameSource& source, int frames, int width, int height,
                                  const std::vector<double>& options, int threads,
                                  const StopCheck& poll = {},
                                  Decisions decisions = Decisions::kClassic) {
  Settings decoded =
      DecodeOptions(options.data(), static_cast<int>(options.size()), width, height);
  decoded.decisions = decisions;
  const int pictures = decoded.repeatCount * frames;
  Encoder encoder(MakeConfig(decoded, pictures), width, height, dsp::Default(), threads);
  return reelcast::test::StreamBytes(
      [&](FilePtr file) { encoder.Encode(pictures, std::move(file), source, {}, poll); });
}

struct Length {
  int frames;
  int repeat;
};

// Every pattern (1, 2, 3 ... pictures pick all three), a second group and
// more, and repeats.
constexpr Length kLengths[] = {{1, 1},  {2, 1},  {3, 1}, {13, 1}, {14, 1},
                               {29, 1}, {37, 1}, {5, 3}, {7, 2},  {1, 3}};
constexpr int kThreadCounts[] = {2, 3, 8, 15};

TEST(ParallelPictures, EveryThreadCountWritesTheBytesOfOneThread) {
  int compared = 0;
  for (const Decisions decisions : {Decisions::kClassic, Decisions::kRateDistortion})
  for (int psearch = 0; psearch < 3; ++psearch) {
    for (int bsearch = 0; bsearch < 3; ++bsearch) {
      for (int reference = 0; reference < 2; ++reference) {
        for (const Length& length : kLengths) {
          // Small pictures, a range that keeps the exhaustive B search short.
          const std::vector<double> options = {double(length.repeat), double(psearch),
                                               double(bsearch),       double(reference),
                                               2,                     6,
                                               8,                     14};
          const int seed = psearch * 7 + bsearch * 3 + reference + length.frames;
          test::MovingSource source(32, 32, length.frames, seed);
          const std::vector<unsigned char> one =
              Encode(source, length.frames, 32, 32, options, 1, {}, decisions);
          ASSERT_GT(one.size(), 50u);
          for (int threads : kThreadCounts) {
            ASSERT_TRUE(Encode(source, length.frames, 32, 32, options, threads, {}, decisions) ==
                        one)
                << "decisions " << static_cast<int>(decisions) << ", P " << psearch << " B "
                << bsearch << " reference " << reference << ", " << length.frames
                << " frames x " << length.repeat << ", " << threads << " threads";
            ++compared;
          }
        }
      }
    }
  }
  EXPECT_EQ(compared, 2 * 3 * 3 * 2 * 10 * 4);
}

// Tall pictures under decoded references, where a picture's coder starts
// on the top rows while its references are still coded further down (ten
// rows of macroblocks, a reach of fewer than three): the bytes of one
// thread for every search pair, one group of pictures and several, and a
// range below zero (which searches nothing and reaches least).
TEST(ParallelPictures, PicturesCodedBehindTheirReferencesWriteTheBytesOfOneThread) {
  for (const Decisions decisions : {Decisions::kClassic, Decisions::kRateDistortion})
  for (int psearch = 0; psearch < 3; ++psearch) {
    for (int bsearch = 0; bsearch < 3; ++bsearch) {
      for (const int frames : {8, 29}) {
        const double range = frames == 8 ? -1e12 : 2;
        const std::vector<double> options = {1, double(psearch), double(bsearch), 1, range, 6, 8, 14};
        test::MovingSource source(48, 160, frames, psearch + 3 * bsearch);
        const std::vector<unsigned char> one =
            Encode(source, frames, 48, 160, options, 1, {}, decisions);
        for (int threads : {3, 8, 15}) {
          EXPECT_TRUE(Encode(source, frames, 48, 160, options, threads, {}, decisions) == one)
              << "decisions " << static_cast<int>(decisions) << ", P " << psearch << " B " << bsearch << ", " << frames << " frames, " << threads
              << " threads";
        }
      }
    }
  }
}

// The writer's decisions by rate, whose searches start from the vectors of
// the macroblocks coded before them: the bytes of one thread under both
// kinds of references, tall pictures coded behind their references
// included.
TEST(ParallelPictures, DecisionsByRateWriteTheBytesOfOneThread) {
  struct Case {
    int width, height, frames;
  } const cases[] = {{32, 32, 14}, {48, 160, 29}, {96, 64, 37}};
  for (const ReferenceKind reference : {ReferenceKind::kOriginal, ReferenceKind::kDecoded}) {
    for (const Case& c : cases) {
      Settings settings = WriterDefaults();
      settings.decisions = Decisions::kRateDistortion;
      settings.reference = reference;
      settings.searchRange = 4;
      const Config config = MakeConfig(settings, c.frames);
      test::MovingSource source(c.width, c.height, c.frames, c.width + c.frames);
      auto encode = [&](int threads) {
        Encoder encoder(config, c.width, c.height, dsp::Default(), threads);
        return reelcast::test::StreamBytes(
            [&](FilePtr file) { encoder.Encode(c.frames, std::move(file), source); });
      };
      const std::vector<unsigned char> one = encode(1);
      ASSERT_GT(one.size(), 50u);
      for (int threads : {2, 5, 15}) {
        EXPECT_TRUE(encode(threads) == one)
            << c.width << "x" << c.height << ", " << c.frames << " frames, reference "
            << static_cast<int>(reference) << ", " << threads << " threads";
      }
    }
  }
}

// A source that the encoder must call on its own thread, one call at a
// time: the calling thread converts, the workers code.
class SerialSource final : public FrameSource {
 public:
  explicit SerialSource(test::MovingSource& inner) : inner_(inner) {}
  void Convert(PictureRecord* frame, int pictureNumber, const Coding& coding) override {
    if (busy_.exchange(true)) ++overlaps;
    inner_.Convert(frame, pictureNumber, coding);
    busy_ = false;
  }
  int overlaps = 0;

 private:
  test::MovingSource& inner_;
  std::atomic<bool> busy_{false};
};

TEST(ParallelPictures, SourcesThatMustBeCalledInTurnAreCalledInTurn) {
  for (int reference : {0, 1}) {
    test::MovingSource movie(64, 48, 25, 9);
    const std::vector<double> options = {1, 0, 1, double(reference)};
    const std::vector<unsigned char> one = Encode(movie, 25, 64, 48, options, 1);
    SerialSource serial(movie);
    EXPECT_TRUE(Encode(serial, 25, 64, 48, options, 8) == one) << reference;
    EXPECT_EQ(serial.overlaps, 0);
  }
}

// Notes every record the encoder fills and can refuse pictures.
class RecordingSource final : public FrameSource {
 public:
  RecordingSource(int frames, std::set<int> refuse = {}) : movie_(48, 32, frames, 4), refuse_(refuse) {}
  void Convert(PictureRecord* frame, int pictureNumber, const Coding& coding) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      records.insert(frame);
    }
    if (refuse_.count(pictureNumber) != 0) {
      throw Failure("test:refused", "picture " + std::to_string(pictureNumber) + " refused",
                    ErrorKind::kCaller);
    }
    movie_.Convert(frame, pictureNumber, coding);
  }
  bool ConvertsConcurrently() const override { return true; }
  std::set<const PictureRecord*> records;

 private:
  test::MovingSource movie_;
  std::set<int> refuse_;
  std::mutex mutex_;
};

TEST(ParallelPictures, RecordsFollowTheThreadsNotThePictures) {
  for (int reference : {0, 1}) {
    const std::vector<double> options = {1, 0, 1, double(reference)};
    RecordingSource shortMovie(40), longMovie(400);
    Encode(shortMovie, 40, 48, 32, options, 4);
    Encode(longMovie, 400, 48, 32, options, 4);
    const Coding coding = MakeCoding(MakeConfig(DecodeOptions(options.data(), 4, 48, 32), 40),
                                     48, 32);
    EXPECT_LE(longMovie.records.size(), static_cast<std::size_t>(WindowFor(coding, 4) + 6))
        << reference;
    EXPECT_LE(longMovie.records.size(), shortMovie.records.size() + 6) << reference;
  }
}

// The coding order of n pictures with the pattern the front ends pick.
std::vector<int> CodingOrder(int pictures) {
  PicturePlan plan(ParsePattern(ChooseFramePattern(pictures)), 6, pictures);
  std::vector<int> order;
  PlannedPicture p;
  while (plan.Next(&p)) order.push_back(p.number);
  return order;
}

TEST(ParallelPictures, TheFirstFailureInCodingOrderEndsTheEncode) {
  const std::vector<int> order = CodingOrder(37);
  const struct {
    std::set<int> refused;
  } cases[] = {{{0}}, {{36}}, {{20}}, {{5, 30}}, {{30, 5}}, {{order[10], order[9]}}};
  for (const auto& c : cases) {
    int first = -1;
    for (int n : order) {
      if (c.refused.count(n) != 0) {
        first = n;
        break;
      }
    }
    for (int threads : {1, 2, 8}) {
      for (int reference : {0, 1}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, reference " << reference
                                        << ", first refused " << first);
        RecordingSource source(37, c.refused);
        std::string error;
        try {
          Encode(source, 37, 48, 32, {1, 0, 1, double(reference)}, threads);
        } catch (const Failure& failure) {
          error = failure.what();
        }
        EXPECT_EQ(error, "picture " + std::to_string(first) + " refused");
      }
    }
  }
}

TEST(ParallelPictures, APollThatFailsCancelsTheEncodeAndJoinsTheWorkers) {
  for (int threads : {1, 4}) {
    test::MovingSource source(64, 48, 200, 2);
    std::atomic<int> polls{0};
    std::string error;
    try {
      Encode(source, 200, 64, 48, {1, 2, 2, 1, 8}, threads, [&] {
        if (++polls == 3) Fail(kInterrupted);
      });
    } catch (const Failure& failure) {
      error = failure.what();
    }
    EXPECT_EQ(error, kInterrupted.message) << threads;
    EXPECT_EQ(polls, 3) << threads;
  }
}

TEST(ParallelPictures, AFailedWriteEndsTheEncode) {
  test::MovingSource source(64, 48, 30, 3);
  for (int threads : {1, 6}) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    const Settings decoded = DecodeOptions(nullptr, 0, 64, 48);
    Encoder encoder(MakeConfig(decoded, 30), 64, 48, dsp::Default(), threads);
    std::string error;
    try {
      encoder.Encode(30, FilePtr(full), source);
    } catch (const Failure& failure) {
      error = failure.what();
    }
    EXPECT_EQ(error, kWriteError.message) << threads;
  }
}

}  // namespace
}  // namespace reelcast
