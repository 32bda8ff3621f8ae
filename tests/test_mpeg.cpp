#include "stream/mpeg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bitstream/failure.h"
#include "gateway/settings.h"
#include "stream/frame.h"
#include "stream/fsize.h"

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

TEST(FramePattern, StoredInLowerCase) {
  SetFramePattern("IbBp");
  EXPECT_EQ(FramePattern(), "ibbp");
  EXPECT_EQ(FramePatternLen(), 4);
  SetFramePattern("iPPb");
  EXPECT_EQ(FramePattern(), "ippb");
}

TEST(FramePattern, RefusesPatternsNotStartingWithIOrHoldingOtherLetters) {
  for (const char* text : {"PBBI", "IBXP", "BI", "", "Ib P", "IPPi2"}) {
    EXPECT_EQ(FailureOf([&] { SetFramePattern(text); }), "Error in MPEG file.") << text;
  }
}

// ---------------------------------------------------------------------------
// Frame table

struct Row {
  char type;
  int next, prev, nextOutput, freeNow;  // -1: none
};

int IndexOf(const FrameTableEntry* entry) {
  return entry == nullptr ? -1 : static_cast<int>(entry - FrameTableAt(0));
}

void ExpectTable(const char* pattern, const std::vector<Row>& rows) {
  SetFramePattern(pattern);
  ASSERT_EQ(FramePatternLen() + 1, static_cast<int>(rows.size()));
  EXPECT_EQ(FrameTableAt(static_cast<int>(rows.size())), nullptr);
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    const FrameTableEntry* e = FrameTableAt(i);
    ASSERT_NE(e, nullptr);
    SCOPED_TRACE(std::string(pattern) + " entry " + std::to_string(i));
    if (i < FramePatternLen()) {
      EXPECT_EQ(FramePattern()[i], rows[i].type);
    }
    EXPECT_EQ(e->number, i);
    EXPECT_EQ(e->frame, nullptr);
    EXPECT_EQ(IndexOf(e->next), rows[i].next);
    EXPECT_EQ(IndexOf(e->prev), rows[i].prev);
    EXPECT_EQ(IndexOf(e->nextOutput), rows[i].nextOutput);
    EXPECT_EQ(e->freeNow, rows[i].freeNow);
  }
}

TEST(FrameTable, TwoBPicturesBetweenReferences) {
  ExpectTable("IBBPBBPBBPBB", {{'i', 3, 9, -1, 0},
                               {'b', 3, 0, 2, 1},
                               {'b', 3, 0, -1, 1},
                               {'p', 6, 0, 1, 0},
                               {'b', 6, 3, 5, 1},
                               {'b', 6, 3, -1, 1},
                               {'p', 9, 3, 4, 0},
                               {'b', 9, 6, 8, 1},
                               {'b', 9, 6, -1, 1},
                               {'p', 12, 6, 7, 0},
                               {'b', 12, 9, 11, 1},
                               {'b', 12, 9, -1, 1},
                               {'i', -1, 9, 10, 0}});
}

TEST(FrameTable, OneBPictureBetweenReferences) {
  std::vector<Row> rows = {{'i', 2, 10, -1, 0}};
  for (int k = 1; k <= 11; ++k) {
    if (k % 2 == 1) {
      rows.push_back({'b', k + 1, k - 1, -1, 1});
    } else {
      rows.push_back({'p', k + 2, k - 2, k - 1, 0});
    }
  }
  rows.push_back({'i', -1, 10, 11, 0});
  ExpectTable("IBPBPBPBPBPB", rows);
}

TEST(FrameTable, NoBPictures) {
  std::vector<Row> rows = {{'i', 1, 11, -1, 0}};
  for (int k = 1; k <= 11; ++k) rows.push_back({'p', k + 1, k - 1, -1, k == 11 ? 1 : 0});
  rows.push_back({'i', -1, 11, -1, 0});
  ExpectTable("IPPPPPPPPPPP", rows);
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
  for (const auto& c : cases) {
    ResetTimeCode();
    for (int i = 0; i < c.pictures; ++i) IncrementTCTime();
    const TimeCode& tc = CurrentTimeCode();
    SCOPED_TRACE(c.pictures);
    EXPECT_EQ(TotalFramesSent(), c.pictures);
    EXPECT_EQ(tc.tc_hrs, c.hrs);
    EXPECT_EQ(tc.tc_min, c.min);
    EXPECT_EQ(tc.tc_sec, c.sec);
    EXPECT_EQ(tc.tc_pict, c.pict);
  }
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

int BusyRecords() {
  int busy = 0;
  for (int i = 0; i < 3; ++i) busy += Frame_Record(i)->busy;
  return busy;
}

// Fills the planes with a gradient that moves by a pixel per picture, and
// notes what the driver asked for.
class TestSource : public FrameSource {
 public:
  TestSource(int width, int height, int failAt = -1)
      : width_(width), height_(height), failAt_(failAt) {}

  void Convert(Frame* frame, int pictureNumber) override {
    order.push_back(pictureNumber);
    maxBusy = std::max(maxBusy, BusyRecords());
    if (frame->busy != 1 || frame->frameNumber != pictureNumber) ++badRecords;
    const char c = FramePattern()[pictureNumber % FramePatternLen()];
    const int type = c == 'i' ? kFrameI : c == 'p' ? kFrameP : kFrameB;
    if (frame->frameType != type) ++badRecords;
    if (pictureNumber == failAt_) Fail("test:refused", "Test source refused the picture.");

    Fsize_Note(pictureNumber, width_, height_);
    Frame_AllocYCC(frame);
    for (int y = 0; y < Fsize_y(); ++y) {
      for (int x = 0; x < Fsize_x(); ++x) {
        frame->srcY[y][x] = static_cast<std::uint8_t>(16 + ((x + pictureNumber) * 5 + y * 3) % 200);
      }
    }
    for (int y = 0; y < Fsize_y() / 2; ++y) {
      for (int x = 0; x < Fsize_x() / 2; ++x) {
        frame->srcCr[y][x] = static_cast<std::uint8_t>(120 + (x + y) % 16);
        frame->srcCb[y][x] = static_cast<std::uint8_t>(136 - (x + pictureNumber) % 16);
      }
    }
  }

  std::vector<int> order;
  int maxBusy = 0;
  int badRecords = 0;

 private:
  int width_, height_, failAt_;
};

// Fresh noise in every picture: at quantizer scale 1 each picture takes
// tens of kilobytes.
class NoiseSource : public FrameSource {
 public:
  NoiseSource(int width, int height) : width_(width), height_(height) {}
  void Convert(Frame* frame, int pictureNumber) override {
    Fsize_Note(pictureNumber, width_, height_);
    Frame_AllocYCC(frame);
    std::uint32_t state = 2463534242u + static_cast<std::uint32_t>(pictureNumber);
    auto next = [&state] {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      return static_cast<std::uint8_t>(16 + state % 220);
    };
    for (int y = 0; y < Fsize_y(); ++y)
      for (int x = 0; x < Fsize_x(); ++x) frame->srcY[y][x] = next();
    for (int y = 0; y < Fsize_y() / 2; ++y) {
      for (int x = 0; x < Fsize_x() / 2; ++x) {
        frame->srcCb[y][x] = next();
        frame->srcCr[y][x] = next();
      }
    }
  }

 private:
  int width_, height_;
};

// The settings a call makes with no options, and its pattern for n pictures.
void MakeDefaultSettings(int pictures, int gopSize, const char* reference) {
  SetGOPSize(gopSize);
  if ((pictures - 1) % 3 == 0) {
    SetFramePattern("IBBPBBPBBPBB");
  } else if (pictures % 2 == 1) {
    SetFramePattern("IBPBPBPBPBPB");
  } else {
    SetFramePattern("IPPPPPPPPPPP");
  }
  SetPixelSearch("HALF");
  SetPQScale(10);
  SetIQScale(8);
  SetBQScale(25);
  SetPSearchAlg("LOGARITHMIC");
  SetBSearchAlg("CROSS2");
  SetSearchRange(10);
  SetReferenceFrameType(reference);
  SetSlicesPerFrame(1);
  SetFCode();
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
  int maxBusy = 0;
  int badRecords = 0;
  int busyAfter = -1;
  int closes = 0;
};

Encoded Encode(int pictures, int width, int height, int failAt = -1, int gopSize = 6,
               const char* reference = "ORIGINAL") {
  MakeDefaultSettings(pictures, gopSize, reference);
  Encoded result;
  MemoryFile file;
  TestSource source(width, height, failAt);
  {
    FrameStoreScope store;
    result.error = FailureOf([&] { GenMPEGStream(pictures, file.Open(), source); });
    result.busyAfter = BusyRecords();
  }
  result.stream = StartCodes(file.bytes);
  result.order = source.order;
  result.maxBusy = source.maxBusy;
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

  const std::string order = c.order != nullptr ? c.order : CodingOrder(c.pictures, FramePattern());
  const std::string size = "S(" + std::to_string(c.width & ~15) + "x" +
                           std::to_string(c.height & ~15) + ")";
  EXPECT_EQ(e.stream, size + " " + WithTemporalReferences(order) + " E");
  // Each picture is converted just before it is coded, and given back.
  EXPECT_EQ(e.order, DisplayNumbers(order));
  EXPECT_LE(e.maxBusy, 3);
  EXPECT_EQ(e.badRecords, 0);
  EXPECT_EQ(e.busyAfter, 0);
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
  EXPECT_EQ(Frame_Record(0), nullptr);  // the scope released the store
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
    MakeDefaultSettings(kPictures, 6, "DECODED");
    SetIQScale(1);
    SetPQScale(1);
    SetBQScale(1);
    MemoryFile file;
    file.capacity = row.capacity;
    int coded = 0;
    file.picturesCoded = &coded;
    NoiseSource source(160, 128);
    std::string error;
    {
      FrameStoreScope store;
      error = FailureOf([&] {
        GenMPEGStream(kPictures, file.Open(), source, [&](const Frame&, int) { ++coded; });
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
