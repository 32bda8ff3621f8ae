#include "stream/encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/failure.h"
#include "library/settings.h"
#include "core/picture_record.h"
#include "stream/picture_plan.h"
#include "tests/support.h"

namespace reelcast {
namespace {

std::string FailureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.what();
  }
  return "";
}

// ---------------------------------------------------------------------------
// Frame pattern

std::string PatternText(const std::vector<PictureType>& pattern) {
  std::string text;
  for (PictureType t : pattern) text += t == PictureType::kI ? 'i' : t == PictureType::kP ? 'p' : 'b';
  return text;
}

TEST(FramePattern, LettersInEitherCase) {
  EXPECT_EQ(PatternText(ParsePattern("IbBp")), "ibbp");
  EXPECT_EQ(PatternText(ParsePattern("iPPb")), "ippb");
}

TEST(FramePattern, RefusesPatternsNotStartingWithIOrHoldingOtherLetters) {
  const std::string notI = "Picture plan: the frame pattern does not start with an I picture.";
  const std::string letter = "Picture plan: the frame pattern holds a letter other than I, P and B.";
  const struct {
    const char* text;
    const std::string& message;
  } cases[] = {{"PBBI", notI}, {"IBXP", letter}, {"BI", notI}, {"", notI}, {"Ib P", letter}, {"IPPi2", letter}};
  for (const auto& c : cases) {
    EXPECT_EQ(FailureOf([&] { ParsePattern(c.text); }), c.message) << c.text;
  }
  EXPECT_EQ(FailureOf([] { ParsePattern(nullptr); }), notI);
  EXPECT_EQ(FailureOf([] { PicturePlan({PictureType::kP, PictureType::kI}, 6, 4); }), notI);
}

// ---------------------------------------------------------------------------
// Picture plan

// The plan as text in coding order: a picture as its type and display
// number, "<n" for its past reference, ">n" for its future one, "*" when a
// later picture predicts from it.
std::string PlanText(const char* pattern, int pictures, int gopSize = 6) {
  PicturePlan plan(ParsePattern(pattern), gopSize, pictures);
  std::string text;
  PlannedPicture p;
  int index = 0;
  while (plan.Next(&p)) {
    EXPECT_EQ(p.codingIndex, index++);
    if (!text.empty()) text += ' ';
    text += p.type == PictureType::kI ? 'I' : p.type == PictureType::kP ? 'P' : 'B';
    text += std::to_string(p.number);
    if (p.past >= 0) text += "<" + std::to_string(p.past);
    if (p.future >= 0) text += ">" + std::to_string(p.future);
    if (p.referenced) text += '*';
  }
  return text;
}

TEST(PicturePlan, TwoBPicturesBetweenReferences) {
  EXPECT_EQ(PlanText("IBBPBBPBBPBB", 13),
            "I0* P3<0* B1<0>3 B2<0>3 P6<3* B4<3>6 B5<3>6 P9<6* B7<6>9 B8<6>9 I12* B10<9>12 "
            "B11<9>12");
  // B pictures after the last reference are not coded.
  EXPECT_EQ(PlanText("IBBPBBPBBPBB", 5), "I0* P3<0* B1<0>3 B2<0>3");
  EXPECT_EQ(PlanText("IBBPBBPBBPBB", 1), "I0");
}

TEST(PicturePlan, OneBPictureBetweenReferences) {
  EXPECT_EQ(PlanText("IBPBPBPBPBPB", 7), "I0* P2<0* B1<0>2 P4<2* B3<2>4 P6<4* B5<4>6");
  const std::string fifteen = PlanText("IBPBPBPBPBPB", 15);
  const std::string tail = "P10<8* B9<8>10 I12* B11<10>12 P14<12* B13<12>14";
  ASSERT_GE(fifteen.size(), tail.size());
  EXPECT_EQ(fifteen.substr(fifteen.size() - tail.size()), tail);
}

TEST(PicturePlan, NoBPictures) {
  // The P picture before the next I picture is predicted from by nobody.
  EXPECT_EQ(PlanText("IPPPPPPPPPPP", 14),
            "I0* P1<0* P2<1* P3<2* P4<3* P5<4* P6<5* P7<6* P8<7* P9<8* P10<9* P11<10 I12* P13<12");
  EXPECT_EQ(PlanText("IIPI", 5), "I0 I1* P2<1 I3 I4");
}

// The group headers of a plan as text: the display number of the I
// picture, its time code and closed or open.
std::string GroupsOf(const char* pattern, int pictures, int gopSize) {
  PicturePlan plan(ParsePattern(pattern), gopSize, pictures);
  std::string text;
  PlannedPicture p;
  while (plan.Next(&p)) {
    if (!p.gopHeader) continue;
    const TimeCode& tc = p.gop.timeCode;
    if (!text.empty()) text += ' ';
    text += std::to_string(p.number) + "@" + std::to_string(tc.hours) + ":" +
            std::to_string(tc.minutes) + ":" + std::to_string(tc.seconds) + ":" +
            std::to_string(tc.pictures) + (p.gop.closed ? "c" : "o");
  }
  return text;
}

TEST(PicturePlan, GroupHeadersFollowTheCreditOfCodedPictures) {
  EXPECT_EQ(GroupsOf("IBBPBBPBBPBB", 13, 6), "0@0:0:0:0c 12@0:0:0:10o");
  EXPECT_EQ(GroupsOf("IPPPPPPPPPPP", 26, 13), "0@0:0:0:0c 24@0:0:0:24c");
  EXPECT_EQ(GroupsOf("IPPPPPPPPPPP", 26, 0), "0@0:0:0:0c 12@0:0:0:12c 24@0:0:0:24c");
}

// ---------------------------------------------------------------------------
// Scene cuts

struct CutCase {
  const char* name;
  const char* pattern;
  int frames;
  std::set<int> cuts;
  int picturesAFrame;  // 1, or repeats after each frame
  const char* plan;    // the plan as PlanText writes it, group headers as '|'
};

// A plan of frames as they come told where the scenes cut; checks that each
// frame is asked about once, in order, only once it is there. With chains,
// each P picture's position in its group's chain follows it as "/n".
std::string CutPlanText(const CutCase& c, bool chains = false) {
  PlanTiming timing;
  timing.frames.picturesNumerator = c.picturesAFrame;
  int asked = 0;
  PicturePlan plan(
      ParsePattern(c.pattern), 6, [&](int number) { return number < c.frames; }, timing);
  plan.SetCuts([&](int frame) {
    EXPECT_EQ(frame, asked + 1) << c.name;
    EXPECT_LT(frame, c.frames) << c.name;
    asked = frame;
    return c.cuts.count(frame) > 0;
  });
  std::string text;
  PlannedPicture p;
  while (plan.Next(&p)) {
    if (p.repeat) continue;
    if (!text.empty()) text += ' ';
    if (p.gopHeader) text += '|';
    text += p.type == PictureType::kI ? 'I' : p.type == PictureType::kP ? 'P' : 'B';
    text += std::to_string(p.number / c.picturesAFrame);
    if (p.atBPosition) text += '~';
    if (chains && p.type == PictureType::kP) text += "/" + std::to_string(p.chainPosition);
    if (p.type != PictureType::kP) {
      EXPECT_EQ(p.chainPosition, 0) << c.name << " " << p.number;
    }
  }
  EXPECT_EQ(asked, c.frames - 1) << c.name;
  return text;
}

TEST(SceneCutPlan, NewGroupAndPatternFromTheCut) {
  const CutCase cases[] = {
      {"no cut: the pattern's own plan", "IBBPBBPBBPBB", 8, {}, 1,
       "|I0 P3 B1 B2 P6 B4 B5 P7"},
      {"cut at a P position", "IBBPBBPBBPBB", 10, {6}, 1,
       "|I0 P3 B1 B2 |I6 B4 B5 P9 B7 B8"},
      {"cut at a B position restarts the pattern there", "IBBPBBPBBPBB", 10, {4}, 1,
       "|I0 P3 B1 B2 |I4 P7 B5 B6 P9 B8"},
      {"cut right after an I picture", "IBBPBBPBBPBB", 5, {1}, 1, "|I0 |I1 P4 B2 B3"},
      {"two cuts", "IPPPPPPPPPPP", 6, {2, 3}, 1, "|I0 P1 |I2 |I3 P4 P5"},
      {"cut at the last frame", "IBBPBBPBBPBB", 6, {5}, 1, "|I0 P3 B1 B2 |I5 B4"},
      {"with repeats every frame is a reference", "IBBPBBPBBPBB", 6, {4}, 3,
       "|I0 P1~ P2~ P3 |I4 P5"},
  };
  for (const CutCase& c : cases) EXPECT_EQ(CutPlanText(c), c.plan) << c.name;
}

TEST(PicturePlan, ChainPositionCountsReferencesFromTheGroupsIPicture) {
  const CutCase cases[] = {
      {"two B pictures between references", "IBBPBBPBBPBB", 14, {}, 1,
       "|I0 P3/1 B1 B2 P6/2 B4 B5 P9/3 B7 B8 |I12 B10 B11 P13/1"},
      {"no B pictures", "IPPPPPPPPPPP", 14, {}, 1,
       "|I0 P1/1 P2/2 P3/3 P4/4 P5/5 P6/6 P7/7 P8/8 P9/9 P10/10 P11/11 |I12 P13/1"},
      {"an I picture in the pattern without a group header", "IPPIPP", 7, {}, 1,
       "|I0 P1/1 P2/2 I3 P4/1 P5/2 |I6"},
      {"a cut starts the chain again", "IBBPBBPBBPBB", 11, {5}, 1,
       "|I0 P3/1 B1 B2 |I5 B4 P8/1 B6 B7 P10/2 B9"},
      {"with repeats the P pictures at B positions count", "IBBPBBPBBPBB", 6, {}, 3,
       "|I0 P1~/1 P2~/2 P3/3 P4~/4 P5/5"},
  };
  for (const CutCase& c : cases) EXPECT_EQ(CutPlanText(c, true), c.plan) << c.name;
}

TEST(SceneCutPlan, WithoutCutsTheSamePlanAsWithoutTheQuestion) {
  for (const char* pattern : {"IBBPBBPBBPBB", "IBPBPBPBPBPB", "IPPPPPPPPPPP"}) {
    for (int frames : {1, 2, 7, 13, 30}) {
      PicturePlan asked(ParsePattern(pattern), 6, [&](int n) { return n < frames; });
      asked.SetCuts([](int) { return false; });
      PicturePlan plain(ParsePattern(pattern), 6, [&](int n) { return n < frames; });
      PlannedPicture a, b;
      for (;;) {
        const bool more = asked.Next(&a);
        ASSERT_EQ(more, plain.Next(&b)) << pattern << " " << frames;
        if (!more) break;
        EXPECT_EQ(a.number, b.number);
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.gopHeader, b.gopHeader);
        EXPECT_EQ(a.temporalReference, b.temporalReference);
        EXPECT_EQ(a.referenced, b.referenced);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Time code

TEST(TimeCodeCount, ThirtyPicturesASecond) {
  const struct {
    int pictures;
    int hrs, min, sec, pict;
  } cases[] = {{0, 0, 0, 0, 0},    {29, 0, 0, 0, 29},  {30, 0, 0, 1, 0},
               {1800, 0, 1, 0, 0}, {1799, 0, 0, 59, 29}, {108000, 1, 0, 0, 0},
               {108000 * 25 + 31, 25, 0, 1, 1}};
  // Every picture an I picture with a group header: the header before
  // picture n carries the time code of n coded pictures.
  std::map<int, TimeCode> seen;
  for (const auto& c : cases) seen[c.pictures] = TimeCode{-1, -1, -1, -1};
  PicturePlan plan(ParsePattern("I"), 1, 108000 * 25 + 32);
  PlannedPicture p;
  while (plan.Next(&p)) {
    const auto it = seen.find(p.number);
    if (it == seen.end()) continue;
    ASSERT_TRUE(p.gopHeader);
    EXPECT_EQ(p.codingIndex, p.number);
    it->second = p.gop.timeCode;
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pictures);
    const TimeCode& tc = seen[c.pictures];
    EXPECT_EQ(tc.hours, c.hrs);
    EXPECT_EQ(tc.minutes, c.min);
    EXPECT_EQ(tc.seconds, c.sec);
    EXPECT_EQ(tc.pictures, c.pict);
  }
}

// ---------------------------------------------------------------------------
// Temporal references

// The temporal reference the plan gives picture number.
int TemporalReference(const char* pattern, int gopSize, int pictures, int number) {
  PicturePlan plan(ParsePattern(pattern), gopSize, pictures);
  PlannedPicture p;
  while (plan.Next(&p)) {
    if (p.number == number) return p.temporalReference;
  }
  return -1;
}

TEST(TemporalReference, CountsFromTheGroupStart) {
  // Groups at I pictures 0, 12 and 24; frames 10 and 11 display before the
  // second group's I picture but are coded after its header.
  const char* pattern = "IBBPBBPBBPBB";
  EXPECT_EQ(TemporalReference(pattern, 6, 28, 10), 10);
  EXPECT_EQ(TemporalReference(pattern, 6, 28, 11), 11);
  EXPECT_EQ(TemporalReference(pattern, 6, 28, 12), 0);
  EXPECT_EQ(TemporalReference(pattern, 6, 28, 13), 1);
  EXPECT_EQ(TemporalReference(pattern, 6, 28, 22), 10);
  EXPECT_EQ(TemporalReference(pattern, 6, 28, 25), 1);
}

TEST(TemporalReference, WrapsAt1024) {
  // One group over the whole sequence.
  const char* pattern = "IPPPPPPPPPPP";
  EXPECT_EQ(TemporalReference(pattern, 1 << 20, 2100, 1023), 1023);
  EXPECT_EQ(TemporalReference(pattern, 1 << 20, 2100, 1024), 0);
  EXPECT_EQ(TemporalReference(pattern, 1 << 20, 2100, 1030), 6);
  EXPECT_EQ(TemporalReference(pattern, 1 << 20, 2100, 2048 + 17), 17);
}

TEST(TemporalReference, PictureHeaderOfAPlannedPicture) {
  // P picture 39 of a group that starts at I picture 36, half-pixel vectors,
  // f code 2.
  PictureHeader header;
  header.temporalReference = TemporalReference("IPPPPPPPPPPP", 6, 40, 39);
  header.type = PictureType::kP;
  header.forwardFCode = 2;
  const std::vector<unsigned char> bytes = test::BytesOf([&](BitBuffer* bb) {
    WritePictureHeader(bb, header);
  });
  EXPECT_EQ(bytes, (std::vector<unsigned char>{0x00, 0x00, 0x01, 0x00, 0x00, 0xD7, 0xFF, 0xF9, 0x00}));
}

// ---------------------------------------------------------------------------
// Stream driver

// An output stream that keeps its bytes in memory and counts its closes.
// With a capacity it is a full disk past that many bytes: it takes what
// fits of a write and refuses the rest (ENOSPC), noting the count of
// pictures coded, read from picturesCoded, at its first refusal.
struct MemoryFile {
  std::vector<unsigned char> bytes;
  int closes = 0;
  std::size_t capacity = SIZE_MAX;
  const int* picturesCoded = nullptr;
  int picturesAtFirstRefusal = -1;

  FilePtr Open() {
    cookie_io_functions_t io{};
    io.write = [](void* cookie, const char* data, std::size_t size) -> ssize_t {
      auto* self = static_cast<MemoryFile*>(cookie);
      const std::size_t taken = std::min(size, self->capacity - self->bytes.size());
      self->bytes.insert(self->bytes.end(), data, data + taken);
      if (taken == size) return static_cast<ssize_t>(size);
      if (self->picturesAtFirstRefusal < 0 && self->picturesCoded != nullptr) {
        self->picturesAtFirstRefusal = *self->picturesCoded;
      }
      errno = ENOSPC;
      return taken == 0 ? -1 : static_cast<ssize_t>(taken);
    };
    io.close = [](void* cookie) -> int {
      ++static_cast<MemoryFile*>(cookie)->closes;
      return 0;
    };
    return FilePtr(fopencookie(this, "w", io));
  }
};

// Fills the planes with a gradient that moves by a pixel per picture, and
// notes what the driver asked for.
class TestSource : public FrameSource {
 public:
  TestSource(int width, int height, const std::string& pattern, int failAt = -1)
      : width_(width), height_(height), pattern_(pattern), failAt_(failAt) {}

  void Convert(PictureRecord* frame, int pictureNumber, const Coding& coding) override {
    order.push_back(pictureNumber);
    records.insert(frame);
    if (frame->displayNumber != pictureNumber) ++badRecords;
    const char c = pattern_[static_cast<std::size_t>(pictureNumber) % pattern_.size()];
    const PictureType type =
        c == 'i' ? PictureType::kI : c == 'p' ? PictureType::kP : PictureType::kB;
    if (frame->type != type) ++badRecords;
    if (frame->srcY.Width() != coding.width || frame->srcY.Height() != coding.height) ++badRecords;
    if (pictureNumber == failAt_) Fail("test:refused", "Test source refused the picture.", ErrorKind::kCaller);

    CheckFrameCovers(coding, width_, height_);
    for (int y = 0; y < coding.height; ++y) {
      for (int x = 0; x < coding.width; ++x) {
        frame->srcY[y][x] = static_cast<std::uint8_t>(16 + ((x + pictureNumber) * 5 + y * 3) % 200);
      }
    }
    for (int y = 0; y < coding.height / 2; ++y) {
      for (int x = 0; x < coding.width / 2; ++x) {
        frame->srcCr[y][x] = static_cast<std::uint8_t>(120 + (x + y) % 16);
        frame->srcCb[y][x] = static_cast<std::uint8_t>(136 - (x + pictureNumber) % 16);
      }
    }
  }

  std::vector<int> order;
  std::set<const PictureRecord*> records;  // every record the encoder filled
  int badRecords = 0;

 private:
  int width_, height_;
  std::string pattern_;
  int failAt_;
};

// Fresh noise in every picture: at quantizer scale 1 each picture takes
// tens of kilobytes.
class NoiseSource : public FrameSource {
 public:
  NoiseSource(int width, int height) : width_(width), height_(height) {}
  void Convert(PictureRecord* frame, int pictureNumber, const Coding& coding) override {
    CheckFrameCovers(coding, width_, height_);
    std::uint32_t state = 2463534242u + static_cast<std::uint32_t>(pictureNumber);
    auto next = [&state] {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      return static_cast<std::uint8_t>(16 + state % 220);
    };
    for (int y = 0; y < coding.height; ++y)
      for (int x = 0; x < coding.width; ++x) frame->srcY[y][x] = next();
    for (int y = 0; y < coding.height / 2; ++y) {
      for (int x = 0; x < coding.width / 2; ++x) {
        frame->srcCb[y][x] = next();
        frame->srcCr[y][x] = next();
      }
    }
  }

 private:
  int width_, height_;
};

// The pattern a call picks for n pictures.
const char* PatternFor(int pictures) {
  if ((pictures - 1) % 3 == 0) return "ibbpbbpbbpbb";
  if (pictures % 2 == 1) return "ibpbpbpbpbpb";
  return "ippppppppppp";
}

// The settings a call makes with no options, in groups of gopSize pictures.
Config DefaultConfig(int pictures, int gopSize, const char* reference) {
  Settings settings;
  settings.reference = ReferenceNamed(reference);
  Config config = MakeConfig(settings, pictures);
  config.gopSize = gopSize;
  return config;
}

// Reads fields of n bits, most significant bit first.
class BitReader {
 public:
  BitReader(const std::vector<unsigned char>& bytes, std::size_t start)
      : bytes_(bytes), bit_(start * 8) {}
  int Read(int n) {
    int value = 0;
    for (int i = 0; i < n; ++i, ++bit_) {
      const std::size_t byte = bit_ / 8;
      const int b = byte < bytes_.size() ? (bytes_[byte] >> (7 - bit_ % 8)) & 1 : 0;
      value = (value << 1) | b;
    }
    return value;
  }

 private:
  const std::vector<unsigned char>& bytes_;
  std::size_t bit_;
};

// The stream's start codes as text: S(width x height), G(h:m:s:p,closed or
// open), a picture as its coding type and temporal reference (I0, P3, B1),
// E for the sequence end. Slices are left out.
std::string StartCodes(const std::vector<unsigned char>& bytes) {
  std::ostringstream out;
  for (std::size_t i = 0; i + 3 < bytes.size(); ++i) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
    const int code = bytes[i + 3];
    BitReader r(bytes, i + 4);
    if (code >= 0x01 && code <= 0xAF) continue;  // slice
    if (out.tellp() > 0) out << ' ';
    if (code == 0xB3) {
      const int h = r.Read(12);
      const int v = r.Read(12);
      out << 'S' << '(' << h << 'x' << v << ')';
    } else if (code == 0xB8) {
      r.Read(1);
      const int hrs = r.Read(5), min = r.Read(6);
      r.Read(1);
      const int sec = r.Read(6), pict = r.Read(6), closed = r.Read(1);
      out << "G(" << hrs << ':' << min << ':' << sec << ':' << pict << ','
          << (closed ? "closed" : "open") << ')';
    } else if (code == 0x00) {
      const int tr = r.Read(10);
      const int type = r.Read(3);
      out << (type == 1 ? 'I' : type == 2 ? 'P' : type == 3 ? 'B' : '?') << tr;
    } else if (code == 0xB7) {
      out << 'E';
    } else {
      out << '?' << std::hex << code << std::dec;
    }
    i += 3;
  }
  return out.str();
}

std::vector<std::string> Tokens(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> tokens;
  for (std::string t; in >> t;) tokens.push_back(t);
  return tokens;
}

// Display numbers of the pictures of a coding order, in that order.
std::vector<int> DisplayNumbers(const std::string& order) {
  std::vector<int> numbers;
  for (const std::string& t : Tokens(order)) {
    if (t[0] == 'I' || t[0] == 'P' || t[0] == 'B') numbers.push_back(std::stoi(t.substr(1)));
  }
  return numbers;
}

// A coding order written with display numbers, rewritten with the temporal
// references its picture headers carry: counted from the I picture of the
// current GOP, or from the previous GOP's for pictures displayed before it.
std::string WithTemporalReferences(const std::string& order) {
  std::ostringstream out;
  int gopStart = 0, lastStart = 0;
  bool newGop = false;
  for (const std::string& t : Tokens(order)) {
    if (out.tellp() > 0) out << ' ';
    if (t[0] == 'G') {
      newGop = true;
      out << t;
      continue;
    }
    const int n = std::stoi(t.substr(1));
    if (newGop && t[0] == 'I') {
      lastStart = gopStart;
      gopStart = n;
      newGop = false;
    }
    out << t[0] << (n - (n >= gopStart ? gopStart : lastStart)) % 1024;
  }
  return out.str();
}

// The coding order of n pictures worked out directly: each reference
// picture, then the B pictures displayed since the previous reference; a GOP
// header before each I picture with the count of pictures coded so far,
// closed when all pictures displayed before the I picture are among them.
std::string CodingOrder(int pictures, const std::string& pattern) {
  std::ostringstream out;
  int coded = 0, previousRef = -1;
  for (int i = 0; i < pictures; ++i) {
    const char c = pattern[i % pattern.size()];
    if (c == 'b') continue;
    if (c == 'i') {
      out << " G(" << coded / 108000 << ':' << coded / 1800 % 60 << ':' << coded / 30 % 60 << ':'
          << coded % 30 << ',' << (coded == i ? "closed" : "open") << ')';
    }
    out << ' ' << (c == 'i' ? 'I' : 'P') << i;
    ++coded;
    for (int m = previousRef + 1; m < i; ++m, ++coded) out << " B" << m;
    previousRef = i;
  }
  return out.str().substr(1);
}

struct Encoded {
  std::string error;
  std::string stream;  // StartCodes of the output
  std::vector<int> order;
  int records = 0;
  int badRecords = 0;
  int closes = 0;
};

Encoded Encode(int pictures, int width, int height, int failAt = -1, int gopSize = 6,
               const char* reference = "ORIGINAL") {
  Encoded result;
  MemoryFile file;
  TestSource source(width, height, PatternFor(pictures), failAt);
  Encoder encoder(DefaultConfig(pictures, gopSize, reference), width, height);
  result.error = FailureOf([&] { encoder.Encode(pictures, file.Open(), source); });
  result.stream = StartCodes(file.bytes);
  result.order = source.order;
  result.records = static_cast<int>(source.records.size());
  result.badRecords = source.badRecords;
  result.closes = file.closes;
  return result;
}

struct StreamCase {
  int pictures;
  int width, height;
  const char* order;  // display numbers; null: worked out by CodingOrder
  int gopSize = 6;
  const char* reference = "ORIGINAL";
};

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.pictures << " pictures of " << c.width << "x" << c.height << ", GOP size " << c.gopSize
      << ", " << c.reference << " references";
}

class CodingOrderOf : public ::testing::TestWithParam<StreamCase> {};

TEST_P(CodingOrderOf, PicturesAndGroupHeaders) {
  const StreamCase& c = GetParam();
  const Encoded e = Encode(c.pictures, c.width, c.height, -1, c.gopSize, c.reference);
  EXPECT_EQ(e.closes, 1);
  ASSERT_EQ(e.error, "");

  const std::string order =
      c.order != nullptr ? c.order : CodingOrder(c.pictures, PatternFor(c.pictures));
  const std::string size = "S(" + std::to_string(c.width & ~15) + "x" +
                           std::to_string(c.height & ~15) + ")";
  EXPECT_EQ(e.stream, size + " " + WithTemporalReferences(order) + " E");
  // Each picture is converted just before it is coded, into one of at most
  // three records: two references and the picture between them.
  EXPECT_EQ(e.order, DisplayNumbers(order));
  EXPECT_LE(e.records, 3);
  EXPECT_EQ(e.badRecords, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, CodingOrderOf,
    ::testing::Values(
        StreamCase{1, 16, 16, "G(0:0:0:0,closed) I0"},
        StreamCase{2, 16, 16, "G(0:0:0:0,closed) I0 P1"},
        StreamCase{3, 16, 16, "G(0:0:0:0,closed) I0 P2 B1"},
        StreamCase{7, 40, 36, "G(0:0:0:0,closed) I0 P3 B1 B2 P6 B4 B5"},
        StreamCase{13, 16, 16,
                   "G(0:0:0:0,closed) I0 P3 B1 B2 P6 B4 B5 P9 B7 B8 "
                   "G(0:0:0:10,open) I12 B10 B11"},
        StreamCase{14, 16, 16,
                   "G(0:0:0:0,closed) I0 P1 P2 P3 P4 P5 P6 P7 P8 P9 P10 P11 "
                   "G(0:0:0:12,closed) I12 P13"},
        StreamCase{29, 16, 16, nullptr}, StreamCase{1802, 16, 16, nullptr},
        // A larger GOP size lets an I picture go without a header.
        StreamCase{26, 16, 16,
                   "G(0:0:0:0,closed) I0 P1 P2 P3 P4 P5 P6 P7 P8 P9 P10 P11 "
                   "I12 P13 P14 P15 P16 P17 P18 P19 P20 P21 P22 P23 "
                   "G(0:0:0:24,closed) I24 P25",
                   13},
        // Decoded references change what is predicted, not the order.
        StreamCase{13, 48, 32, nullptr, 6, "DECODED"}));

TEST(WorkedOutCodingOrder, AgreesWithTheKnownSequences) {
  EXPECT_EQ(CodingOrder(13, "ibbpbbpbbpbb"),
            "G(0:0:0:0,closed) I0 P3 B1 B2 P6 B4 B5 P9 B7 B8 G(0:0:0:10,open) I12 B10 B11");
  const std::string order29 = CodingOrder(29, "ibpbpbpbpbpb");
  EXPECT_EQ(order29.substr(order29.size() - 7), "P28 B27");
  EXPECT_NE(CodingOrder(1802, "ippppppppppp").find("G(0:1:0:0,closed) I1800 P1801"),
            std::string::npos);
}

TEST(StreamDriver, FailureStillClosesTheFileOnce) {
  // At picture 0 nothing has been coded; at picture 3 the I picture has.
  for (int failAt : {0, 3}) {
    SCOPED_TRACE(failAt);
    const Encoded e = Encode(4, 16, 16, failAt);
    EXPECT_EQ(e.error, "Test source refused the picture.");
    EXPECT_EQ(e.closes, 1);
  }
}

// A full disk ends the encode at the write that did not fit, with the write
// error, and no picture is coded after it: the check of each write gives
// that, where the close at the end would report the error only after coding
// the whole movie.
TEST(StreamDriver, AFullDiskEndsTheEncodeAtTheWriteThatFailed) {
  constexpr int kPictures = 13;
  const struct {
    const char* what;
    std::size_t capacity;
  } rows[] = {
      {"no room at all: the first 64 KiB write", 0},
      {"room for two and a half writes of 64 KiB", 5 * 32 * 1024},
  };
  int refusedAfter = 0;  // pictures
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Config config = DefaultConfig(kPictures, 6, "DECODED");
    config.qscaleI = config.qscaleP = config.qscaleB = 1;
    MemoryFile file;
    file.capacity = row.capacity;
    int coded = 0;
    file.picturesCoded = &coded;
    NoiseSource source(160, 128);
    std::string error;
    {
      Encoder encoder(config, 160, 128);
      error = FailureOf([&] {
        encoder.Encode(kPictures, file.Open(), source, [&](const PictureRecord&, int) { ++coded; });
      });
    }
    EXPECT_EQ(error, kWriteError.message);
    EXPECT_EQ(file.closes, 1);
    EXPECT_EQ(file.bytes.size(), row.capacity);
    ASSERT_GE(file.picturesAtFirstRefusal, 0) << "no write was refused";
    // The refusal falls inside the movie, later the more room there was.
    EXPECT_LT(file.picturesAtFirstRefusal, kPictures - 2);
    EXPECT_GT(file.picturesAtFirstRefusal, refusedAfter);
    refusedAfter = file.picturesAtFirstRefusal;
    EXPECT_EQ(coded, file.picturesAtFirstRefusal) << "pictures were coded after the failed write";
  }
}

TEST(StreamDriver, RunsAgainAfterAFailedSequence) {
  const Encoded failed = Encode(4, 16, 16, 3);
  ASSERT_EQ(failed.error, "Test source refused the picture.");
  const Encoded e = Encode(1, 16, 16);
  ASSERT_EQ(e.error, "");
  EXPECT_EQ(e.stream, "S(16x16) G(0:0:0:0,closed) I0 E");
}

}  // namespace
}  // namespace reelcast
