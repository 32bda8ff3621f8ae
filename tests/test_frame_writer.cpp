// The writer of pictures as they come: its plan ends on a reference, its
// stream is the whole-movie encoder's wherever their patterns agree, and it
// stops cleanly when abandoned or when a picture fails.
#include "stream/frame_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "bitstream/failure.h"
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
  void Convert(Frame* frame, const Coding& coding) override {
    std::vector<Yuv> one{picture_};
    test::MovieSource(one).Convert(frame, 0, coding);
  }

 private:
  Yuv picture_;
};

class FailingPicture : public PictureInput {
 public:
  void Convert(Frame*, const Coding&) override { Fail(kWriteError); }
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

std::vector<unsigned char> Written(const Options& o, const std::vector<Yuv>& pictures,
                                   int threads) {
  const std::string path = TempName("written");
  Options twoB = o;
  twoB.pictures = 1;  // the configuration the writer is opened with: two B pictures
  try {
    FrameWriter writer(test::MakeSettings(twoB), o.width, o.height,
                       FilePtr(std::fopen(path.c_str(), "wb")), dsp::Default(), threads);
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
      try {
        // The failure comes back from a later write, or at the latest from
        // the close.
        for (int k = 0; k < 200; ++k) writer.Write(std::make_unique<YuvPicture>(pictures[0]));
        writer.Close();
      } catch (const Failure& failure) {
        message = failure.what();
      }
      EXPECT_EQ(message, "Error while writing to output file.") << threads;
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

}  // namespace
}  // namespace reelcast
