// The writer of pictures as they come: its plan ends on a reference, its
// stream is the whole-movie encoder's wherever their patterns agree, and it
// stops cleanly when abandoned or when a picture fails.
#include "stream/frame_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#endif
#include <unistd.h>

#include "core/failure.h"
#include "stream/frame_buffers.h"
#include "stream/picture_plan.h"
#include "tests/stream_movies.h"
#include "tests/support.h"
#include "tests/threads_refused.h"

namespace reelcast {
namespace {

using test::Options;
using test::Yuv;

constexpr const char* kTwoB = "IBBPBBPBBPBB";

std::string Types(PicturePlan plan) {
  std::string types;
  PlannedPicture p;
  while (plan.Next(&p)) {
    types += p.type == PictureType::kI ? 'I' : p.type == PictureType::kP ? 'P' : 'B';
    types += std::to_string(p.number) + (p.gopHeader ? "g" : "") + ":" +
             std::to_string(p.temporalReference) + (p.referenced ? "r" : "") + " ";
  }
  return types;
}

TEST(PlanAsTheyCome, EndsOnAReferenceAndMatchesTheCountedPlanWhereThatDoes) {
  for (int n = 0; n <= 40; ++n) {
    int asked = -1;
    const std::string coming =
        Types(PicturePlan(ParsePattern(kTwoB), 6, [&](int k) {
          asked = std::max(asked, k);
          return k < n;
        }));
    // Never asks past the reference after the next one.
    EXPECT_LE(asked, n + 3) << n;
    if (n % 3 == 1) {
      EXPECT_EQ(coming, Types(PicturePlan(ParsePattern(kTwoB), 6, n))) << n;
    } else if (n > 0) {
      // Every picture coded once, the last one as a P picture, and the
      // pictures before it as the counted plan of one picture more codes
      // them (whose last is at a reference position).
      std::set<int> numbers;
      std::istringstream in(coming);
      std::string token, lastToken;
      while (in >> token) {
        numbers.insert(std::stoi(token.substr(1)));
        if (std::stoi(token.substr(1)) == n - 1) lastToken = token;
      }
      EXPECT_EQ(static_cast<int>(numbers.size()), n) << coming;
      EXPECT_EQ(*numbers.rbegin(), n - 1) << coming;
      EXPECT_EQ(lastToken[0], 'P') << coming;
      const int longer = n + (n % 3 == 0 ? 1 : 2);  // the next count of the form 3k + 1
      const std::string counted = Types(PicturePlan(ParsePattern(kTwoB), 6, longer));
      // Up to the reference before the last picture, both plans agree.
      const std::size_t cut = coming.find("P" + std::to_string(n - 1));
      EXPECT_EQ(coming.substr(0, cut), counted.substr(0, cut)) << coming << " / " << counted;
    } else {
      EXPECT_EQ(coming, "");
    }
  }
}

class YuvPicture : public PictureInput {
 public:
  explicit YuvPicture(Yuv picture) : picture_(std::move(picture)) {}
  void Convert(PictureRecord* frame, const Coding& coding) override {
    std::vector<Yuv> one{picture_};
    test::MovieSource(one).Convert(frame, 0, coding);
  }

 private:
  Yuv picture_;
};

class FailingPicture : public PictureInput {
 public:
  void Convert(PictureRecord*, const Coding&) override { Fail(kWriteError); }
};

std::vector<unsigned char> ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A name for a file of the test, which the test removes.
std::string TempName(const char* tag) { return test::ScratchName(std::string("rc_writer_") + tag); }

std::vector<unsigned char> Counted(const Options& o, const std::vector<Yuv>& pictures,
                                   int threads) {
  const std::string path = TempName("counted");
  {
    Encoder encoder(test::MakeSettings(o), o.width, o.height, dsp::Default(), threads);
    test::MovieSource source(pictures);
    encoder.Encode(o.pictures, FilePtr(std::fopen(path.c_str(), "wb")), source);
  }
  std::vector<unsigned char> bytes = ReadFile(path);
  std::remove(path.c_str());
  return bytes;
}

// held: the pictures the writer holds unconverted at most (0: its own count).
std::vector<unsigned char> Written(const Options& o, const std::vector<Yuv>& pictures,
                                   int threads, int held = 0) {
  const std::string path = TempName("written");
  Options twoB = o;
  twoB.pictures = 1;  // the configuration the writer is opened with: two B pictures
  WriterSettings settings;
  settings.picturesHeld = held;
  try {
    FrameWriter writer(test::MakeSettings(twoB), o.width, o.height,
                       FilePtr(std::fopen(path.c_str(), "wb")), dsp::Default(), threads, settings);
    for (const Yuv& p : pictures) writer.Write(std::make_unique<YuvPicture>(p));
    EXPECT_EQ(writer.Written(), static_cast<int>(pictures.size()));
    writer.Close();
  } catch (...) {
    std::remove(path.c_str());
    throw;
  }
  std::vector<unsigned char> bytes = ReadFile(path);
  std::remove(path.c_str());
  return bytes;
}

struct WriterCase {
  const char* psearch;
  const char* bsearch;
  const char* reference;
  int range;
  int qI, qP, qB;
};

TEST(FrameWriter, WritesTheCountedEncodersBytesWhereBothUseTwoBPictures) {
  const WriterCase cases[] = {
      {"LOGARITHMIC", "CROSS2", "ORIGINAL", 10, 8, 10, 25},
      {"LOGARITHMIC", "CROSS2", "DECODED", 10, 8, 10, 25},
      {"EXHAUSTIVE", "SIMPLE", "DECODED", 5, 4, 6, 12},
      {"SUBSAMPLE", "EXHAUSTIVE", "ORIGINAL", 4, 12, 16, 31},
  };
  for (const WriterCase& c : cases) {
    for (int n : {1, 4, 7, 16, 31}) {
      Options o = test::MatrixOptions(n, c.psearch, c.bsearch, c.reference);
      o.width = 120;  // two groups of pictures of 35 macroblocks
      o.height = 90;
      o.rangePixels = c.range;
      o.qscaleI = c.qI;
      o.qscaleP = c.qP;
      o.qscaleB = c.qB;
      const std::vector<Yuv> pictures = test::PicturesOf(o, test::Mixed());
      const std::vector<unsigned char> counted = Counted(o, pictures, 1);
      ASSERT_GT(counted.size(), 12u);
      for (int threads : {1, 3}) {
        EXPECT_EQ(Written(o, pictures, threads), counted)
            << n << " pictures, " << c.psearch << " " << c.bsearch << " " << c.reference << ", "
            << threads << " threads";
      }
    }
  }
}

TEST(FrameWriter, WritesTheSameBytesHoldingAnyNumberOfPictures) {
  for (const char* reference : {"ORIGINAL", "DECODED"}) {
    for (int n : {16, 31}) {
      Options o = test::MatrixOptions(n, "LOGARITHMIC", "CROSS2", reference);
      o.width = 120;
      o.height = 90;
      const std::vector<Yuv> pictures = test::PicturesOf(o, test::Mixed());
      const std::vector<unsigned char> counted = Counted(o, pictures, 1);
      ASSERT_GT(counted.size(), 12u);
      // 1 and 9: fewer than the look-ahead (raised to it) and one more;
      // 64: more than the movie.
      for (int threads : {1, 3, 8}) {
        for (int held : {0, 1, 9, 64}) {
          EXPECT_EQ(Written(o, pictures, threads, held), counted)
              << reference << ", " << n << " pictures, " << threads << " threads, " << held
              << " held";
        }
      }
    }
  }
}

TEST(FrameBuffers, HandsOutTheBuffersGivenBackFromAnyThreadAndOutlivesItsPool) {
  std::set<unsigned char*> first;
  std::unique_ptr<FrameBuffers> buffers = std::make_unique<FrameBuffers>();
  {
    std::vector<FrameBuffers::Buffer> held;
    for (int k = 0; k < 16; ++k) {
      held.push_back(buffers->Take(1000));
      first.insert(held.back().data());
    }
    ASSERT_EQ(first.size(), 16u);
    // Given back on four threads at once, as converted pictures are.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&held, t] {
        for (int k = t; k < 16; k += 4) held[static_cast<std::size_t>(k)] = FrameBuffers::Buffer();
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  EXPECT_EQ(buffers->Free(), 16u);
  // Another size is a buffer of its own; the size given back is handed out
  // again, each buffer once.
  FrameBuffers::Buffer other = buffers->Take(999);
  EXPECT_EQ(first.count(other.data()), 0u);
  EXPECT_EQ(other.size(), 999u);
  std::vector<FrameBuffers::Buffer> again;
  std::set<unsigned char*> seen;
  for (int k = 0; k < 16; ++k) {
    again.push_back(buffers->Take(1000));
    EXPECT_EQ(first.count(again.back().data()), 1u) << k;
    seen.insert(again.back().data());
  }
  EXPECT_EQ(seen.size(), 16u);
  EXPECT_EQ(buffers->Free(), 0u);
  // Buffers still held when their pool goes: given back to nothing, freed.
  buffers.reset();
  std::memset(other.data(), 1, other.size());
  again.clear();
}

TEST(FrameWriter, EndsOnAReferenceForEveryCount) {
  for (const char* reference : {"ORIGINAL", "DECODED"}) {
    for (int n : {2, 3, 5, 6, 14}) {
      Options o = test::MatrixOptions(n, "LOGARITHMIC", "CROSS2", reference);
      const std::vector<Yuv> pictures = test::PicturesOf(o, test::Mixed());
      const std::vector<unsigned char> one = Written(o, pictures, 1);
      EXPECT_EQ(Written(o, pictures, 4), one) << n;
      // Picture headers: the last reference coded is displayed after every
      // B picture coded after it (all in the last group of pictures).
      int count = 0, lastReference = -1, latestB = -1;
      for (std::size_t i = 0; i + 5 < one.size(); ++i) {
        if (one[i] == 0 && one[i + 1] == 0 && one[i + 2] == 1 && one[i + 3] == 0) {
          ++count;
          const int temporalReference = one[i + 4] << 2 | one[i + 5] >> 6;
          if (((one[i + 5] >> 3) & 7) == 3) {
            latestB = temporalReference;
          } else {
            lastReference = temporalReference;
            latestB = -1;
          }
        }
      }
      EXPECT_EQ(count, n) << reference << " " << n;
      EXPECT_GE(lastReference, 0);
      EXPECT_LT(latestB, lastReference) << reference << " " << n;
    }
  }
}

TEST(FrameWriter, AFailingPictureEndsTheWriterAndAnAbandonedOneStops) {
  Options o = test::MatrixOptions(1, "LOGARITHMIC", "CROSS2", "DECODED");
  const std::vector<Yuv> pictures = test::PicturesOf(o, test::Mixed());
  for (int threads : {1, 4}) {
    const std::string path = TempName("failing");
    {
      FrameWriter writer(test::MakeSettings(o), o.width, o.height,
                         FilePtr(std::fopen(path.c_str(), "wb")), dsp::Default(), threads);
      writer.Write(std::make_unique<YuvPicture>(pictures[0]));
      writer.Write(std::make_unique<FailingPicture>());
      std::string message;
      ErrorKind kind = ErrorKind::kInternal;
      try {
        // The failure comes back from a later write, or at the latest from
        // the close.
        for (int k = 0; k < 200; ++k) writer.Write(std::make_unique<YuvPicture>(pictures[0]));
        writer.Close();
      } catch (const Failure& failure) {
        message = failure.what();
        kind = failure.kind();
      }
      EXPECT_EQ(message, "Error while writing to output file.") << threads;
      EXPECT_EQ(kind, ErrorKind::kOutput) << threads;
    }
    // Abandoned with pictures pending and the plan waiting for more, in
    // either container, with and without repeats.
    for (Container container : {Container::kElementary, Container::kSystem}) {
      for (double rate : {30.0, 10.0}) {
        WriterSettings settings;
        settings.container = container;
        settings.frameRate = rate;
        FrameWriter writer(test::MakeSettings(o), o.width, o.height,
                           FilePtr(std::fopen(path.c_str(), "wb")), dsp::Default(), threads, settings);
        for (int k = 0; k < 5; ++k) writer.Write(std::make_unique<YuvPicture>(pictures[0]));
      }
    }
    std::remove(path.c_str());
  }
}

// A frame after Close is the caller's mistake, with its own identifier, and
// leaves the finished file as Close wrote it.
TEST(FrameWriter, AWriteAfterCloseIsTheCallersMistakeAndKeepsTheFile) {
  Options o = test::MatrixOptions(1, "LOGARITHMIC", "CROSS2", "DECODED");
  const std::vector<Yuv> pictures = test::PicturesOf(o, test::Mixed());
  for (int threads : {1, 4}) {
    const std::string path = TempName("after_close");
    {
      FrameWriter writer(test::MakeSettings(o), o.width, o.height,
                         FilePtr(std::fopen(path.c_str(), "wb")), dsp::Default(), threads);
      for (int k = 0; k < 4; ++k) writer.Write(std::make_unique<YuvPicture>(pictures[k % pictures.size()]));
      writer.Close();
      const std::vector<unsigned char> closed = ReadFile(path);
      ASSERT_FALSE(closed.empty());
      try {
        writer.Write(std::make_unique<YuvPicture>(pictures[0]));
        ADD_FAILURE() << "no failure, threads " << threads;
      } catch (const Failure& failure) {
        EXPECT_STREQ(failure.identifier(), "reelcast:writeAfterClose");
        EXPECT_EQ(failure.kind(), ErrorKind::kCaller);
      }
      EXPECT_EQ(ReadFile(path), closed) << threads;
    }
    std::remove(path.c_str());
  }
}

TEST(FrameWriter, WithEveryThreadRefusedHoldsThePicturesAndCodesThemAtClose) {
  if (!test::kCanRefuseThreads) GTEST_SKIP() << "no address space limit here (a sanitizer, or Windows)";
  for (const char* reference : {"ORIGINAL", "DECODED"}) {
    // More pictures than a writer with its thread holds at a time.
    Options o = test::MatrixOptions(1, "LOGARITHMIC", "CROSS2", reference);
    const std::vector<Yuv> pictures = test::PicturesOf(test::MatrixOptions(23, "LOGARITHMIC",
                                                                           "CROSS2", reference),
                                                       test::Mixed());
    const std::vector<unsigned char> expected = Written(o, pictures, 1);
    ASSERT_GT(expected.size(), 100u);
    for (int threads : {1, 4}) {
      const test::Refused result = test::RunWithThreadsRefused(
          [&] { return Written(o, pictures, threads) == expected; });
      EXPECT_STREQ(test::Describe(result), "passed") << reference << ", " << threads << " threads";
    }
  }
}


// Refuses the allocations of a record's planes that refuse(n) picks, n
// counting from 0 over the encode (on any thread); counts the refusals.
class Refusals {
 public:
  explicit Refusals(std::function<bool(long)> refuse) : refuse_(std::move(refuse)) {}
  const std::function<void()>* Check() const { return &check_; }
  long Refused() const { return refused_.load(); }
  long Asked() const { return asked_.load(); }

 private:
  std::function<bool(long)> refuse_;
  std::atomic<long> asked_{0};
  std::atomic<long> refused_{0};
  const std::function<void()> check_ = [this] {
    if (refuse_(asked_.fetch_add(1))) {
      refused_.fetch_add(1);
      throw std::bad_alloc();
    }
  };
};

bool IsOutOfMemory(const Failure& failure) {
  return std::strcmp(failure.identifier(), kOutOfMemory.identifier) == 0 &&
         failure.kind() == ErrorKind::kResource;
}

struct Retried {
  std::vector<unsigned char> bytes;
  int writesRefused = 0;  // writes that failed with reelcast:outOfMemory
  int closesRefused = 0;  // closes that did
};

// The writer's file for pictures as a user who meets reelcast:outOfMemory
// writes them: the refused picture again, the refused close again.
Retried WrittenRetrying(const Options& o, const std::vector<Yuv>& pictures, int threads,
                        const Refusals& refusals) {
  const std::string path = TempName("retried");
  Options twoB = o;
  twoB.pictures = 1;
  WriterSettings settings;
  settings.allocationCheck = refusals.Check();
  Retried result;
  try {
    FrameWriter writer(test::MakeSettings(twoB), o.width, o.height,
                       FilePtr(std::fopen(path.c_str(), "wb")), dsp::Default(), threads, settings);
    for (const Yuv& p : pictures) {
      for (bool taken = false; !taken;) {
        try {
          writer.Write(std::make_unique<YuvPicture>(p));
          taken = true;
        } catch (const Failure& failure) {
          if (!IsOutOfMemory(failure) || writer.Ended() || ++result.writesRefused > 1000) throw;
        }
      }
    }
    for (bool closed = false; !closed;) {
      try {
        writer.Close();
        closed = true;
      } catch (const Failure& failure) {
        if (!IsOutOfMemory(failure) || writer.Closed() || ++result.closesRefused > 1000) throw;
      }
    }
  } catch (...) {
    std::remove(path.c_str());
    throw;
  }
  result.bytes = ReadFile(path);
  std::remove(path.c_str());
  return result;
}

struct RefusalCase {
  const char* name;
  std::function<bool(long)> refuse;
};

// Allocations refused now and then, on one thread and on several: every
// picture is coded again until it gets its memory, the file holds every
// picture, byte for byte as when nothing was refused.
TEST(FrameWriter, ShortOfMemoryCodesThePicturesAgainWithTheSameBytes) {
  const RefusalCase cases[] = {
      {"the very first", [](long n) { return n == 0; }},
      {"every third", [](long n) { return n % 3 == 2; }},
      {"a run of twelve", [](long n) { return n >= 3 && n < 15; }},
      {"two of three at first", [](long n) { return n < 60 && n % 3 != 0; }},
  };
  for (const char* reference : {"ORIGINAL", "DECODED"}) {
    Options o = test::MatrixOptions(1, "LOGARITHMIC", "CROSS2", reference);
    const std::vector<Yuv> pictures =
        test::PicturesOf(test::MatrixOptions(47, "LOGARITHMIC", "CROSS2", reference), test::Mixed());
    const std::vector<unsigned char> expected = Written(o, pictures, 1);
    ASSERT_GT(expected.size(), 100u);
    for (const RefusalCase& c : cases) {
      for (int threads : {1, 4}) {
        const Refusals refusals(c.refuse);
        const Retried written = WrittenRetrying(o, pictures, threads, refusals);
        EXPECT_GT(refusals.Refused(), 0) << reference << ", " << c.name << ", " << threads << " threads: " << refusals.Asked() << " asked";
        EXPECT_TRUE(written.bytes == expected)
            << reference << ", " << c.name << ", " << threads << " threads: " << written.bytes.size()
            << " bytes for " << expected.size() << "; " << refusals.Refused() << " refused, "
            << written.writesRefused << " writes and " << written.closesRefused << " closes refused";
      }
    }
  }
}

// Memory gone for good after a few pictures: writes are refused once the
// writer is full (more pictures than it holds on any thread count here), close is refused with the writer open (as often as it is
// asked), and once memory is back the next close puts every picture
// accepted in the file.
TEST(FrameWriter, OutOfMemoryKeepsThePicturesForTheNextClose) {
  for (const char* reference : {"ORIGINAL", "DECODED"}) {
    Options o = test::MatrixOptions(1, "LOGARITHMIC", "CROSS2", reference);
    const std::vector<Yuv> pictures =
        test::PicturesOf(test::MatrixOptions(47, "LOGARITHMIC", "CROSS2", reference), test::Mixed());
    for (int threads : {1, 4}) {
      for (long from : {0L, 7L}) {
        std::atomic<bool> gone{true};
        const Refusals refusals([&](long n) { return n >= from && gone.load(); });
        const std::string path = TempName("oom");
        WriterSettings settings;
        settings.allocationCheck = refusals.Check();
        int accepted = 0;
        std::string closeMessage;
        {
          FrameWriter writer(test::MakeSettings(o), o.width, o.height,
                             FilePtr(std::fopen(path.c_str(), "wb")), dsp::Default(), threads,
                             settings);
          std::string writeMessage;
          for (const Yuv& p : pictures) {
            try {
              writer.Write(std::make_unique<YuvPicture>(p));
            } catch (const Failure& failure) {
              writeMessage = failure.what();
              EXPECT_TRUE(IsOutOfMemory(failure)) << failure.identifier();
              break;
            }
          }
          accepted = writer.Written();
          EXPECT_GE(accepted, 1);
          EXPECT_LT(accepted, static_cast<int>(pictures.size())) << "no write was refused";
          EXPECT_EQ(writeMessage.rfind(kOutOfMemory.message, 0), 0u) << writeMessage;
          for (int attempt = 0; attempt < 2; ++attempt) {
            try {
              writer.Close();
              ADD_FAILURE() << "close succeeded without memory";
            } catch (const Failure& failure) {
              EXPECT_TRUE(IsOutOfMemory(failure)) << failure.identifier();
              closeMessage = failure.what();
            }
            EXPECT_FALSE(writer.Closed());
            EXPECT_FALSE(writer.Ended());
            EXPECT_EQ(writer.Written(), accepted);
          }
          gone = false;
          writer.Close();
          EXPECT_TRUE(writer.Closed());
        }
        EXPECT_EQ(closeMessage.rfind(kOutOfMemory.message, 0), 0u) << closeMessage;
        const std::vector<unsigned char> bytes = ReadFile(path);
        std::remove(path.c_str());
        const std::vector<Yuv> kept(pictures.begin(), pictures.begin() + accepted);
        EXPECT_TRUE(bytes == Written(o, kept, 1))
            << reference << ", " << threads << " threads, refused from " << from << ": "
            << bytes.size() << " bytes for " << accepted << " pictures";
      }
    }
  }
}

// A writer destroyed while its coding waits for memory ends at once.
TEST(FrameWriter, AWriterWaitingForMemoryIsAbandonedAtOnce) {
  Options o = test::MatrixOptions(1, "LOGARITHMIC", "CROSS2", "DECODED");
  const std::vector<Yuv> pictures = test::PicturesOf(o, test::Mixed());
  for (int threads : {1, 4}) {
    const Refusals refusals([](long) { return true; });
    const std::string path = TempName("oomgone");
    WriterSettings settings;
    settings.allocationCheck = refusals.Check();
    {
      FrameWriter writer(test::MakeSettings(o), o.width, o.height,
                         FilePtr(std::fopen(path.c_str(), "wb")), dsp::Default(), threads, settings);
      writer.Write(std::make_unique<YuvPicture>(pictures[0]));
      EXPECT_THROW(writer.Close(), Failure);
    }
    EXPECT_GT(refusals.Refused(), 0);
    std::remove(path.c_str());
  }
}

// Every thread refused, so that the pictures are coded on Close's thread,
// and memory gone for a while there: close fails with
// reelcast:outOfMemory, the writer open with every picture, as often as
// it is asked; once memory is back the next close writes the file those
// pictures make without a refusal (over the bytes the refused closes had
// written, which a late refusal leaves in the file).
TEST(FrameWriter, WithEveryThreadRefusedOutOfMemoryAtCloseKeepsThePictures) {
  if (!test::kCanRefuseThreads) GTEST_SKIP() << "no address space limit here (a sanitizer, or Windows)";
  const std::vector<Yuv> pictures = test::PicturesOf(
      test::MatrixOptions(23, "LOGARITHMIC", "CROSS2", "DECODED"), test::Mixed());
  for (const char* reference : {"ORIGINAL", "DECODED"}) {
    const Options o = test::MatrixOptions(1, "LOGARITHMIC", "CROSS2", reference);
    for (const Container container : {Container::kElementary, Container::kSystem}) {
      WriterSettings settings;
      settings.container = container;
      const std::string expectedPath = TempName("oomhere_expected");
      {
        FrameWriter writer(test::MakeSettings(o), o.width, o.height,
                           FilePtr(std::fopen(expectedPath.c_str(), "wb")), dsp::Default(), 1,
                           settings);
        for (const Yuv& p : pictures) writer.Write(std::make_unique<YuvPicture>(p));
        writer.Close();
      }
      const std::vector<unsigned char> expected = ReadFile(expectedPath);
      std::remove(expectedPath.c_str());
      ASSERT_GT(expected.size(), 100u);
      for (int threads : {1, 4}) {
        // From the first allocation, and from the last one the movie asks
        // for (once the stream's first pictures are written).
        for (const bool late : {false, true}) {
          const std::string path = TempName("oomhere");
          const test::Refused result = test::RunWithThreadsRefused([&] {
            long from = 0;
            if (late) {
              const Refusals counted([](long) { return false; });
              WriterSettings counting = settings;
              counting.allocationCheck = counted.Check();
              FrameWriter writer(test::MakeSettings(o), o.width, o.height,
                                 FilePtr(std::fopen(path.c_str(), "wb")), dsp::Default(), threads,
                                 counting);
              for (const Yuv& p : pictures) writer.Write(std::make_unique<YuvPicture>(p));
              writer.Close();
              from = counted.Asked() - 1;
            }
            std::atomic<bool> gone{true};
            const Refusals refusals([&](long n) { return n >= from && gone.load(); });
            WriterSettings refused = settings;
            refused.allocationCheck = refusals.Check();
            bool kept = true;
            std::size_t leftBehind = 0;
            {
              FrameWriter writer(test::MakeSettings(o), o.width, o.height,
                                 FilePtr(std::fopen(path.c_str(), "wb")), dsp::Default(), threads,
                                 refused);
              for (const Yuv& p : pictures) writer.Write(std::make_unique<YuvPicture>(p));
              for (int attempt = 0; attempt < 2; ++attempt) {
                try {
                  writer.Close();
                  kept = false;
                } catch (const Failure& failure) {
                  kept = kept && IsOutOfMemory(failure) &&
                         std::string(failure.what()) ==
                             std::string(kOutOfMemory.message) +
                                 " The frames written are kept: close (or write) again to try again.";
                }
                kept = kept && !writer.Closed() && !writer.Ended() &&
                       writer.Written() == static_cast<int>(pictures.size());
              }
              leftBehind = ReadFile(path).size();
              gone = false;
              writer.Close();
              kept = kept && writer.Closed() && refusals.Refused() > 0;
            }
            // The system stream's packs are in the file as they come; the
            // bare stream's bytes wait for a 64 KiB portion.
            if (late && container == Container::kSystem && leftBehind == 0) return false;
            return kept && ReadFile(path) == expected;
          });
          std::remove(path.c_str());
          EXPECT_STREQ(test::Describe(result), "passed")
              << reference << ", " << (container == Container::kSystem ? "system" : "bare") << ", "
              << threads << " threads, " << (late ? "late" : "from the first");
        }
      }
    }
  }
}

#if !defined(_WIN32)
// The address space of the process limited to a few MiB more than it
// uses, in a child process, after a writer on four threads has started:
// the system itself refuses allocations wherever they come. Every frame
// that the writer took is in the file once the limit is lifted, and the
// file is the one those frames make without a limit. (Whether a write or
// the close is refused depends on the room left; at least one case is.)
TEST(FrameWriter, UnderAnAddressSpaceLimitKeepsEveryFrameTaken) {
  if (!test::kCanRefuseThreads) GTEST_SKIP() << "no address space limit here (a sanitizer)";
#if defined(_LIBCPP_VERSION)
  // Seen here: the unwinder that Debian's libc++ uses needs memory of its
  // own to throw, and dies of SIGSEGV in _Unwind_RaiseException when
  // operator new's std::bad_alloc is thrown with the address space used up.
  GTEST_SKIP() << "libc++'s unwinder cannot throw with the address space used up";
#endif
  int refusedCases = 0;
  int unheldCases = 0;
  for (const char* reference : {"ORIGINAL", "DECODED"}) {
    for (long roomKib : {3L * 1024, 6L * 1024, 16L * 1024}) {
      Options o = test::MatrixOptions(1, "LOGARITHMIC", "CROSS2", reference);
      o.width = 640;  // records of a megabyte and more, mapped on their own
      o.height = 480;
      Options many = o;
      many.pictures = 23;
      const std::vector<Yuv> pictures = test::PicturesOf(many, test::Mixed());
      const std::string path = TempName("limited");
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // 0: every frame taken is in the file and something was refused;
        // 1: nothing was refused (the limit tested nothing); others: faults.
        int result = 2;
        try {
          rlimit space{};
          if (getrlimit(RLIMIT_AS, &space) != 0) _exit(9);

          int taken = 0;
          bool refused = false;
          {
            FrameWriter writer(test::MakeSettings(o), o.width, o.height,
                               FilePtr(std::fopen(path.c_str(), "wb")), dsp::Default(), 4);
            for (int k = 0; k < 3; ++k) writer.Write(std::make_unique<YuvPicture>(pictures[k]));
            long kib = 0;
            std::ifstream status("/proc/self/status");
            for (std::string key; status >> key;) {
              if (key == "VmSize:") {
                status >> kib;
                break;
              }
            }
            rlimit tight = space;
            tight.rlim_cur = static_cast<rlim_t>(kib + roomKib) * 1024;
            if (kib == 0 || setrlimit(RLIMIT_AS, &tight) != 0) _exit(9);
            {
              // Where the limit does not hold (an emulator passes it by),
              // a block past the room is had: nothing can be tested.
              void* volatile probe = std::malloc(static_cast<std::size_t>(roomKib + 65536) * 1024);
              const bool held = probe == nullptr;
              std::free(probe);
              if (!held) _exit(8);
            }
            for (std::size_t k = 3; k < pictures.size(); ++k) {
              try {
                writer.Write(std::make_unique<YuvPicture>(pictures[k]));
              } catch (const std::bad_alloc&) {
                refused = true;  // the test's own copy
                break;
              } catch (const Failure& failure) {
                if (!IsOutOfMemory(failure) || writer.Ended()) _exit(3);
                refused = true;
                break;
              }
            }
            try {
              writer.Close();
            } catch (const Failure& failure) {
              if (!IsOutOfMemory(failure) || writer.Closed()) _exit(4);
              refused = true;
            }
            if (setrlimit(RLIMIT_AS, &space) != 0) _exit(9);
            writer.Close();
            if (!writer.Closed()) _exit(5);
            taken = writer.Written();
          }
          const std::vector<unsigned char> bytes = ReadFile(path);
          const std::vector<Yuv> kept(pictures.begin(), pictures.begin() + taken);
          if (bytes != Written(o, kept, 1)) {
            result = 6;
          } else {
            result = refused ? 0 : 1;
          }
        } catch (...) {
          result = 7;
        }
        std::remove(path.c_str());
        std::fflush(nullptr);
        _exit(result);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      std::remove(path.c_str());
      ASSERT_TRUE(WIFEXITED(status)) << reference;
      if (WEXITSTATUS(status) == 8) {
        ++unheldCases;
        continue;
      }
      EXPECT_LE(WEXITSTATUS(status), 1) << reference << ", " << roomKib << " KiB of room";
      refusedCases += WEXITSTATUS(status) == 0 ? 1 : 0;
    }
  }
  if (unheldCases == 6) GTEST_SKIP() << "the address space limit does not hold here (an emulator)";
  EXPECT_EQ(unheldCases, 0) << "the limit held in some cases only";
  EXPECT_GT(refusedCases, 0) << "no limit refused anything";
}
#endif

// The whole-movie encode, which has nobody to ask: transient refusals
// leave its bytes as they were, memory gone for good fails it with
// reelcast:outOfMemory.
TEST(Encoder, ShortOfMemoryCodesAgainOrFailsAsOutOfMemory) {
  for (const char* reference : {"ORIGINAL", "DECODED"}) {
    Options o = test::MatrixOptions(16, "LOGARITHMIC", "CROSS2", reference);
    const std::vector<Yuv> pictures = test::PicturesOf(o, test::Mixed());
    const std::vector<unsigned char> expected = Counted(o, pictures, 1);
    for (int threads : {1, 4}) {
      for (bool forGood : {false, true}) {
        const Refusals refusals([&](long n) { return forGood ? n >= 5 : n % 4 == 1; });
        const std::string path = TempName("encodeoom");
        std::string identifier;
        {
          Encoder encoder(test::MakeSettings(o), o.width, o.height, dsp::Default(), threads);
          encoder.SetAllocationCheck(refusals.Check());
          test::MovieSource source(pictures);
          try {
            encoder.Encode(o.pictures, FilePtr(std::fopen(path.c_str(), "wb")), source);
          } catch (const Failure& failure) {
            identifier = failure.identifier();
          }
        }
        const std::vector<unsigned char> bytes = ReadFile(path);
        std::remove(path.c_str());
        EXPECT_GT(refusals.Refused(), 0);
        if (forGood) {
          EXPECT_EQ(identifier, kOutOfMemory.identifier) << reference << ", " << threads;
        } else {
          EXPECT_EQ(identifier, "") << reference << ", " << threads;
          EXPECT_TRUE(bytes == expected) << reference << ", " << threads << " threads";
        }
      }
    }
  }
}

}  // namespace
}  // namespace reelcast
