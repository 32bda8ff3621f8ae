// Whole streams from the stream driver, read back with the test's own syntax
// reader and decoded with an outside decoder: the syntax is complete and
// consistent, motion vectors follow the content's motion, and the encoder's
// reconstruction agrees with what a decoder makes of the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bitstream/idct.h"
#include "library/settings.h"
#include "core/picture_record.h"
#include "core/framesource.h"
#include "stream/encoder.h"
#include "tests/required_tools.h"
#include "tests/stream_movies.h"
#include "tests/support.h"
#include "tests/stream_reader.h"

namespace reelcast {
namespace {

using test::ParsedMacroblock;
using test::ParsedPicture;
using test::ParsedStream;
using test::DecoderAvailable;
using test::ReadStream;
using test::StreamError;
using test::Vector;
using test::MakeSettings;
using test::Mixed;
using test::Movie;
using test::MovieSource;
using test::Options;
using test::Panning;
using test::PatternFor;
using test::Yuv;

// ---------------------------------------------------------------------------
// Pictures, movies and the encoder run


Yuv CopyOf(const Plane& y, const Plane& cb, const Plane& cr) {
  Yuv p(y.Width(), y.Height());
  for (int r = 0; r < p.height; ++r) std::copy_n(y[r], p.width, &p.Y(r, 0));
  for (int r = 0; r < p.height / 2; ++r) {
    std::copy_n(cb[r], p.width / 2, &p.Cb(r, 0));
    std::copy_n(cr[r], p.width / 2, &p.Cr(r, 0));
  }
  return p;
}

// A directory of its own for the files of one test, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    const std::string name = reelcast::test::ScratchName("rc_stream_");
    if (std::filesystem::create_directory(name)) path_ = name;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::vector<unsigned char> ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Encoding {
  std::string path;  // the stream file
  std::vector<unsigned char> stream;
  std::vector<Yuv> sources;  // display order, at the coded size
  // The encoder's reconstruction of each I and P picture, by display number,
  // as the picture callback saw it (decoded references only).
  std::map<int, Yuv> reconstructed;
  std::string coded;  // picture types in coding order, as the callback saw them
};

Encoding Encode(const Options& o, const Movie& movie, const ScratchDir& dir,
                const std::string& name = "x.mpg") {
  Encoding e;
  e.path = dir.File(name);
  const std::vector<Yuv> pictures = test::PicturesOf(o, movie);
  const Config config = MakeSettings(o);
  {
    Encoder encoder(config, o.width, o.height);
    MovieSource source(pictures);
    FilePtr file(std::fopen(e.path.c_str(), "wb"));
    if (file == nullptr) throw std::runtime_error("cannot open " + e.path);
    encoder.Encode(o.pictures, std::move(file), source, [&](const PictureRecord& f, int) {
      e.coded += f.type == PictureType::kI ? 'I' : f.type == PictureType::kP ? 'P' : 'B';
      if (f.type != PictureType::kB && config.reference == ReferenceKind::kDecoded) {
        e.reconstructed[f.displayNumber] = CopyOf(f.recY, f.recCb, f.recCr);
      }
    });
  }
  e.stream = ReadFile(e.path);
  const int w = o.width & ~15, h = o.height & ~15;
  for (const Yuv& p : pictures) {
    Yuv cropped(w, h);
    for (int r = 0; r < h; ++r)
      std::copy_n(&p.y[static_cast<std::size_t>(r) * p.width], w, &cropped.Y(r, 0));
    for (int r = 0; r < h / 2; ++r) {
      std::copy_n(&p.cb[static_cast<std::size_t>(r) * p.width / 2], w / 2, &cropped.Cb(r, 0));
      std::copy_n(&p.cr[static_cast<std::size_t>(r) * p.width / 2], w / 2, &cropped.Cr(r, 0));
    }
    e.sources.push_back(std::move(cropped));
  }
  return e;
}

// Display number of each picture in coding order, worked out from the
// pattern: each reference picture, then the B pictures since the one before.
std::vector<int> CodingOrder(int n) {
  const std::string pattern = PatternFor(n);
  std::vector<int> order;
  int previousRef = -1;
  for (int i = 0; i < n; ++i) {
    if (pattern[i % pattern.size()] == 'B') continue;
    order.push_back(i);
    for (int m = previousRef + 1; m < i; ++m) order.push_back(m);
    previousRef = i;
  }
  return order;
}

char TypeOf(int n, int k) { return PatternFor(n)[k % 12]; }

// ---------------------------------------------------------------------------
// Outside decoder

struct Decoded {
  std::vector<Yuv> pictures;  // display order
  std::string errors;         // what the decoder reported
  int status = -1;
};

Decoded DecodeWithFfmpeg(const Encoding& e, const ScratchDir& dir) {
  Decoded d;
  const std::string raw = dir.File("out.yuv"), log = dir.File("ffmpeg.log");
  const std::string command = "ffmpeg -nostdin -v error -xerror -f mpegvideo -i '" + e.path +
                              "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -y '" + raw +
                              "' 2>'" + log + "'";
  d.status = std::system(command.c_str());
  const std::vector<unsigned char> text = ReadFile(log);
  d.errors.assign(text.begin(), text.end());
  const std::vector<unsigned char> bytes = ReadFile(raw);
  const int w = e.sources.front().width, h = e.sources.front().height;
  const std::size_t size = static_cast<std::size_t>(w) * h * 3 / 2;
  for (std::size_t at = 0; at + size <= bytes.size(); at += size) {
    Yuv p(w, h);
    auto from = bytes.begin() + static_cast<std::ptrdiff_t>(at);
    std::copy_n(from, p.y.size(), p.y.begin());
    std::copy_n(from + static_cast<std::ptrdiff_t>(p.y.size()), p.cb.size(), p.cb.begin());
    std::copy_n(from + static_cast<std::ptrdiff_t>(p.y.size() + p.cb.size()), p.cr.size(),
                p.cr.begin());
    d.pictures.push_back(std::move(p));
  }
  return d;
}

double MeanAbsolute(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  long total = 0;
  for (std::size_t i = 0; i < a.size(); ++i) total += std::abs(a[i] - b[i]);
  return static_cast<double>(total) / static_cast<double>(a.size());
}

int MaxAbsolute(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    sum += d * d;
  }
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

// ---------------------------------------------------------------------------
// The reader's own tables and vector arithmetic

TEST(ReaderTables, ArePrefixCodesOfTheRightShape) {
  using namespace test::reader_detail;
  struct Row {
    const char* name;
    bool prefixFree;
    std::size_t size, expected;
    double kraft;   // sum of 2^-length over the codes
    double unused;  // what the bit strings left out would add
  };
  // The left-out strings: for the address increment 0000 0000, 0000 0010
  // and six of 0000 0001 xxx; for the macroblock types 00 0000; for the
  // pattern 0000 0000 x; for the motion code magnitudes 0000 000 and
  // 0000 0010; for the dc sizes 1111 111 and 1111 1111; for the
  // coefficients (sign bits left out) 0000 0000 0000.
  const Row rows[] = {
      {"address increment", AddressIncrementCode().PrefixFree(), AddressIncrementCode().Size(), 35,
       AddressIncrementCode().Kraft(), 22.0 / 2048},
      {"I type", IMacroblockType().PrefixFree(), IMacroblockType().Size(), 2,
       IMacroblockType().Kraft(), 0.25},
      {"P type", PMacroblockType().PrefixFree(), PMacroblockType().Size(), 7,
       PMacroblockType().Kraft(), 1.0 / 64},
      {"B type", BMacroblockType().PrefixFree(), BMacroblockType().Size(), 11,
       BMacroblockType().Kraft(), 1.0 / 64},
      {"coded block pattern", CodedBlockPatternCode().PrefixFree(), CodedBlockPatternCode().Size(),
       63, CodedBlockPatternCode().Kraft(), 1.0 / 256},
      {"motion code", MotionMagnitudeCode().PrefixFree(), MotionMagnitudeCode().Size(), 17,
       MotionMagnitudeCode().Kraft(), 12.0 / 1024},
      {"luminance dc size", LuminanceDcSizeCode().PrefixFree(), LuminanceDcSizeCode().Size(), 9,
       LuminanceDcSizeCode().Kraft(), 1.0 / 128},
      {"chrominance dc size", ChrominanceDcSizeCode().PrefixFree(), ChrominanceDcSizeCode().Size(),
       9, ChrominanceDcSizeCode().Kraft(), 1.0 / 256},
      // 111 run/level codes, end of block and escape.
      {"coefficients", CoefficientCode().PrefixFree(), CoefficientCode().Size(), 113,
       CoefficientCode().Kraft(), 1.0 / 4096},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(r.prefixFree);
    EXPECT_EQ(r.size, r.expected);
    EXPECT_DOUBLE_EQ(r.kraft + r.unused, 1.0);
  }
}

TEST(ReaderTables, CoefficientCodesCoverTheLevelsOfEachRun) {
  std::map<int, std::vector<int>> levels;  // by run
  int ends = 0, escapes = 0;
  for (const test::reader_detail::RunLevel& rl : test::reader_detail::CoefficientCode().Values()) {
    if (rl.run == -1) {
      ++ends;
    } else if (rl.run == -2) {
      ++escapes;
    } else {
      levels[rl.run].push_back(rl.level);
    }
  }
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(escapes, 1);
  ASSERT_EQ(levels.size(), 32u);
  for (int run = 0; run < 32; ++run) {
    // The largest level with a code of its own.
    const int largest = run == 0    ? 40
                        : run == 1  ? 18
                        : run == 2  ? 5
                        : run == 3  ? 4
                        : run <= 6  ? 3
                        : run <= 16 ? 2
                                    : 1;
    std::vector<int> expected;
    for (int level = 1; level <= largest; ++level) expected.push_back(level);
    std::vector<int> have = levels[run];
    std::sort(have.begin(), have.end());
    EXPECT_EQ(have, expected) << "run " << run;
  }
}

TEST(ReaderVectors, WrapIntoTheRangeOfTheFCode) {
  using test::reader_detail::ReconstructComponent;
  const struct {
    int f, predictor, code, residual, vector;
  } cases[] = {
      {1, 10, 12, 0, -10},  // 22 is beyond 15: 22 - 32
      {1, -16, -1, 0, 15},  // -17 is below -16: -17 + 32
      {1, 0, 15, 0, 15},   {1, 0, -16, 0, -16},
      {2, 0, 2, 0, 3},  // code 2, residual 0: 2 * 2 - (2 - 1 - 0)
      {2, 0, 2, 1, 4},     {2, 0, -2, 0, -3},
      {2, 0, -2, 1, -4},   {2, 30, 1, 1, -32},  // 32 is beyond 31: 32 - 64
      {2, 7, 0, 0, 7},                          // code 0 keeps the predictor, no residual
      {4, -60, -3, 2, 57},                      // -60 - (12 - 1) = -71 is below -64: -71 + 128
  };
  for (const auto& c : cases) {
    int predictor = c.predictor;
    const int v = ReconstructComponent(c.code, c.residual, c.f, &predictor);
    EXPECT_EQ(v, c.vector) << "f " << c.f << " predictor " << c.predictor << " code " << c.code
                           << " residual " << c.residual;
    EXPECT_EQ(predictor, v);
  }
}

// ---------------------------------------------------------------------------
// Complete streams read back

using SyntaxParam = std::tuple<int, const char*, const char*, const char*>;

// The f_code whose vector range covers a search range: vectors reach 2
// range + 1 half-pixels, and f_code k covers up to 16 2^(k-1) - 1.
int FCodeFor(int rangePixels) {
  int f = 1;
  while (16 * (1 << (f - 1)) - 1 < 2 * rangePixels + 1) ++f;
  return f;
}

class CompleteStream : public ::testing::TestWithParam<SyntaxParam> {};

TEST_P(CompleteStream, ReadsToTheEndWithEveryMacroblockAccountedFor) {
  const auto [n, psearch, bsearch, reference] = GetParam();
  const Options o = test::MatrixOptions(n, psearch, bsearch, reference);
  ScratchDir dir;
  const Encoding e = Encode(o, Mixed(), dir);

  ParsedStream s;
  try {
    s = ReadStream(e.stream);
  } catch (const StreamError& error) {
    FAIL() << error.what();
  }
  EXPECT_EQ(s.bitsRead, static_cast<std::int64_t>(e.stream.size()) * 8);
  EXPECT_EQ(s.sequenceHeaders, 1);
  EXPECT_EQ(s.stuffingBytes, 0);
  EXPECT_EQ(s.extensionOrUserData, 0);
  EXPECT_EQ(s.width, 176);
  EXPECT_EQ(s.height, 144);
  EXPECT_EQ(s.pictureRate, 5);

  const std::vector<int> order = CodingOrder(n);
  ASSERT_EQ(s.pictures.size(), order.size());
  const int fCode = FCodeFor(o.rangePixels);
  const int total = s.MacroblockWidth() * s.MacroblockHeight();
  for (std::size_t i = 0; i < order.size(); ++i) {
    const ParsedPicture& p = s.pictures[i];
    SCOPED_TRACE("picture " + std::to_string(order[i]) + " (coded " + std::to_string(i) + ")");
    const char type = TypeOf(n, order[i]);
    ASSERT_EQ(p.codingType, type == 'I' ? 1 : type == 'P' ? 2 : 3);
    EXPECT_EQ(e.coded[i], type);
    EXPECT_EQ(p.forwardFCode, p.codingType == 1 ? 0 : fCode);
    EXPECT_EQ(p.backwardFCode, p.codingType == 3 ? fCode : 0);
    EXPECT_FALSE(p.fullPelForward || p.fullPelBackward);
    EXPECT_EQ(p.macroblockStuffing, 0);

    ASSERT_EQ(p.slices.size(), 1u);
    EXPECT_EQ(p.slices[0].verticalPosition, 1);
    EXPECT_EQ(p.slices[0].quantizerScale, p.codingType == 1 ? 8 : p.codingType == 2 ? 10 : 25);
    // The slice starts and ends with a coded macroblock and covers the
    // picture; nothing in between is lost.
    EXPECT_EQ(p.slices[0].firstAddress, 0);
    EXPECT_EQ(p.slices[0].lastAddress, total - 1);
    ASSERT_EQ(static_cast<int>(p.macroblocks.size()), total);
    int coded = 0, skipped = 0;
    for (int a = 0; a < total; ++a) {
      const ParsedMacroblock& mb = p.macroblocks[static_cast<std::size_t>(a)];
      EXPECT_EQ(mb.address, a);
      EXPECT_FALSE(mb.quant);
      (mb.skipped ? skipped : coded) += 1;
      if (p.codingType == 1) {
        EXPECT_TRUE(mb.intra);
      }
      if (p.codingType == 2) {
        EXPECT_FALSE(mb.backward);
      }
    }
    EXPECT_EQ(coded + skipped, total);
    EXPECT_FALSE(p.macroblocks.front().skipped);
    EXPECT_FALSE(p.macroblocks.back().skipped);
    if (p.minDcLevel <= p.maxDcLevel) {
      EXPECT_GE(p.minDcLevel, 0);
      EXPECT_LE(p.maxDcLevel, 255);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, CompleteStream,
                         ::testing::Combine(::testing::ValuesIn(test::kMatrixPictures),
                                            ::testing::ValuesIn(test::kMatrixPSearches),
                                            ::testing::ValuesIn(test::kMatrixBSearches),
                                            ::testing::ValuesIn(test::kMatrixReferences)),
                         [](const ::testing::TestParamInfo<SyntaxParam>& info) {
                           return std::to_string(std::get<0>(info.param)) + "_" +
                                  std::get<1>(info.param) + "_" + std::get<2>(info.param) + "_" +
                                  std::get<3>(info.param);
                         });

TEST(FCodeOfRange, CoversTheVectorsOfTheRange) {
  EXPECT_EQ(FCodeFor(4), 1);
  EXPECT_EQ(FCodeFor(7), 1);
  EXPECT_EQ(FCodeFor(8), 2);
  EXPECT_EQ(FCodeFor(10), 2);
  EXPECT_EQ(FCodeFor(16), 3);
}

// The content above reaches every part of the syntax that the encoder
// writes, so the reader's paths are all exercised by the streams it reads.
TEST(CompleteStreamCoverage, MixedContentTakesEveryKindOfMacroblock) {
  for (const char* reference : {"ORIGINAL", "DECODED"}) {
    SCOPED_TRACE(reference);
    Options o;
    o.pictures = 13;
    o.width = 176;
    o.height = 144;
    o.reference = reference;
    ScratchDir dir;
    const ParsedStream s = ReadStream(Encode(o, Mixed(), dir).stream);
    std::map<std::string, int> seen;
    for (const ParsedPicture& p : s.pictures) {
      EXPECT_EQ(p.forwardFCode, p.codingType == 1 ? 0 : 2);
      const std::string t = p.codingType == 1 ? "I" : p.codingType == 2 ? "P" : "B";
      if (p.escapes > 0) ++seen["coefficient escape"];
      for (const ParsedMacroblock& mb : p.macroblocks) {
        if (mb.increment > 33) ++seen["address escape"];
        if (mb.skipped) {
          ++seen[t + " skipped"];
        } else if (mb.intra) {
          ++seen[t + " intra"];
        } else {
          std::string kind = t + (mb.forward ? " forward" : "") + (mb.backward ? " backward" : "");
          if (mb.forward && (mb.forwardVector.x % 2 != 0 || mb.forwardVector.y % 2 != 0)) {
            ++seen[t + " half-pixel"];
          }
          ++seen[kind + (mb.pattern != 0 ? " coded" : " not coded")];
        }
      }
    }
    for (const char* kind :
         {"coefficient escape", "address escape", "I intra", "P intra", "P skipped",
          "P forward coded", "P coded", "P half-pixel", "B intra", "B skipped", "B forward coded",
          "B backward coded", "B forward backward coded", "B forward backward not coded"}) {
      EXPECT_GT(seen[kind], 0) << kind;
    }
  }
}

TEST(ReaderErrors, RefuseCutAndExtendedStreams) {
  Options o;
  o.pictures = 3;
  ScratchDir dir;
  const std::vector<unsigned char> stream = Encode(o, Mixed(), dir).stream;
  ASSERT_NO_THROW(ReadStream(stream));

  std::vector<unsigned char> cut(stream.begin(), stream.end() - 1);
  EXPECT_THROW(ReadStream(cut), StreamError);
  std::vector<unsigned char> withoutEnd(stream.begin(), stream.end() - 4);
  EXPECT_THROW(ReadStream(withoutEnd), StreamError);
  std::vector<unsigned char> extended = stream;
  extended.push_back(0);
  EXPECT_THROW(ReadStream(extended), StreamError);
  // The last picture's slice cut short in its middle.
  const ParsedStream s = ReadStream(stream);
  const std::size_t middle =
      static_cast<std::size_t>((s.pictures.back().firstBit + s.pictures.back().bits / 2) / 8);
  std::vector<unsigned char> broken(stream.begin(),
                                    stream.begin() + static_cast<std::ptrdiff_t>(middle));
  broken.insert(broken.end(), {0x00, 0x00, 0x01, 0xB7});
  EXPECT_THROW(ReadStream(broken), StreamError);
}

// ---------------------------------------------------------------------------
// Motion is really used

struct MotionCase {
  int pictures;  // picks the pattern: 13 IBBP, 11 IBP, 12 IPP
  int distance;  // pictures from a P picture back to its reference
  int halfPels;  // motion per picture
  const char* psearch;
};

void PrintTo(const MotionCase& c, std::ostream* os) {
  *os << c.pictures << " pictures, " << c.halfPels << " half-pixels a picture, " << c.psearch;
}

class MotionFollowsContent : public ::testing::TestWithParam<MotionCase> {};

bool Interior(const ParsedStream& s, int address) {
  const int w = s.MacroblockWidth(), h = s.MacroblockHeight();
  const int row = address / w, col = address % w;
  return row > 0 && row < h - 1 && col > 0 && col < w - 1;
}

TEST_P(MotionFollowsContent, InteriorMacroblocksCarryTheTrueVector) {
  const MotionCase& c = GetParam();
  Options o;
  o.pictures = c.pictures;
  o.width = 128;
  o.height = 96;
  o.psearch = c.psearch;
  ASSERT_EQ(std::string(PatternFor(c.pictures)).find('P'), static_cast<std::size_t>(c.distance));
  ScratchDir dir;
  const Encoding e = Encode(o, Panning(c.halfPels), dir, "moving.mpg");
  const ParsedStream s = ReadStream(e.stream);
  // Content moving right is found to the left in the past reference.
  const Vector expectedP{0, -c.halfPels * c.distance};
  int interior = 0, matching = 0, bInterior = 0, bMatching = 0;
  const std::vector<int> order = CodingOrder(c.pictures);
  for (std::size_t i = 0; i < s.pictures.size(); ++i) {
    const ParsedPicture& p = s.pictures[i];
    if (p.codingType == 1) continue;
    // A B picture lies between the reference before and the one after it.
    const int k = order[i];
    const int past = k - k % c.distance, future = past + c.distance;
    int picInterior = 0, picMatching = 0;
    for (const ParsedMacroblock& mb : p.macroblocks) {
      if (!Interior(s, mb.address)) continue;
      ++picInterior;
      if (p.codingType == 2) {
        picMatching += mb.forward && mb.forwardVector == expectedP ? 1 : 0;
      } else {
        const bool anyUsed = mb.forward || mb.backward;
        const bool forwardRight =
            !mb.forward || mb.forwardVector == Vector{0, -c.halfPels * (k - past)};
        const bool backwardRight =
            !mb.backward || mb.backwardVector == Vector{0, c.halfPels * (future - k)};
        picMatching += anyUsed && forwardRight && backwardRight ? 1 : 0;
      }
    }
    if (p.codingType == 2) {
      interior += picInterior;
      matching += picMatching;
      EXPECT_GT(2 * picMatching, picInterior) << "P picture " << k;
    } else {
      bInterior += picInterior;
      bMatching += picMatching;
    }
  }
  ASSERT_GT(interior, 0);
  std::ostringstream report;
  report << c.psearch << " " << c.halfPels << " half-pels/picture, distance " << c.distance
         << ": P " << matching << "/" << interior << ", B " << bMatching << "/" << bInterior;
  // B macroblocks are skipped, repeating the prediction before them, as soon
  // as it is good enough. With a half-pixel pan of a nearly linear texture
  // the average of both references without motion often is, so the true
  // vectors are only required of whole-pixel pans.
  if (bInterior > 0 && c.halfPels % 2 == 0) {
    EXPECT_GT(2 * bMatching, bInterior);
  }

  // Without a search range the same movie costs more.
  Options still = o;
  still.rangePixels = 0;
  const Encoding e0 = Encode(still, Panning(c.halfPels), dir, "range0.mpg");
  report << "; " << e.stream.size() << " bytes vs " << e0.stream.size() << " with range 0";
  EXPECT_LT(e.stream.size(), e0.stream.size());
  std::cout << "[motion] " << report.str() << "\n";
  RecordProperty("motion", report.str());
}

INSTANTIATE_TEST_SUITE_P(
    Pans, MotionFollowsContent,
    ::testing::Values(MotionCase{13, 3, 4, "SUBSAMPLE"}, MotionCase{13, 3, 4, "EXHAUSTIVE"},
                      MotionCase{13, 3, 4, "LOGARITHMIC"}, MotionCase{13, 3, 1, "SUBSAMPLE"},
                      MotionCase{13, 3, 1, "EXHAUSTIVE"}, MotionCase{13, 3, 1, "LOGARITHMIC"},
                      MotionCase{11, 2, 4, "EXHAUSTIVE"}, MotionCase{11, 2, 1, "LOGARITHMIC"},
                      MotionCase{12, 1, 4, "SUBSAMPLE"}, MotionCase{12, 1, 1, "EXHAUSTIVE"}));

// ---------------------------------------------------------------------------
// Encoder and decoder agree

// The encoder's own inverse transform, for decoding its streams its way.
void EncoderInverse(std::array<int, 64>& coefficients) {
  Block block;
  for (int i = 0; i < 64; ++i)
    block.data()[i] = static_cast<std::int16_t>(coefficients[static_cast<std::size_t>(i)]);
  InverseDct(&block);
  for (int i = 0; i < 64; ++i) coefficients[static_cast<std::size_t>(i)] = block.data()[i];
}

// A P macroblock at the first or last position of the slice that codes only
// a Cr block of one first coefficient +1 and no motion: what the encoder
// writes for a macroblock that may not be skipped but has nothing to code.
struct ReconstructionCase {
  Movie movie;
  const char* name;
  int pictures;
  int qscale;  // all three scales; 0 for the defaults 8, 10 and 25
  const char* psearch;
};

void PrintTo(const ReconstructionCase& c, std::ostream* os) {
  *os << c.name << ", " << c.pictures << " pictures, qscale " << c.qscale << ", " << c.psearch;
}

class EncoderReconstruction : public ::testing::TestWithParam<ReconstructionCase> {};

// With decoded references the encoder predicts from its reconstruction, so
// that must be exactly what the stream decodes to, given the encoder's own
// arithmetic: its inverse transform and its intra dequantization, which
// rounds down.
TEST_P(EncoderReconstruction, IsTheStreamDecodedWithTheEncodersArithmetic) {
  const ReconstructionCase& c = GetParam();
  Options o;
  o.pictures = c.pictures;
  o.width = 176;
  o.height = 144;
  o.reference = "DECODED";
  o.psearch = c.psearch;
  if (c.qscale != 0) o.qscaleI = o.qscaleP = o.qscaleB = c.qscale;
  ScratchDir dir;
  const Encoding e = Encode(o, c.movie, dir);
  const ParsedStream s = ReadStream(e.stream);
  test::DecodeOptions own;
  own.inverse = EncoderInverse;
  own.intraRoundsDown = true;
  const std::vector<test::DecodedPicture> decoded = test::DecodePictures(s, own);
  const std::vector<int> order = CodingOrder(c.pictures);
  ASSERT_EQ(decoded.size(), order.size());
  int compared = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto it = e.reconstructed.find(order[i]);
    if (it == e.reconstructed.end()) continue;
    ++compared;
    const Yuv& rec = it->second;
    const test::DecodedPicture& d = decoded[i];
    SCOPED_TRACE("picture " + std::to_string(order[i]));
    EXPECT_EQ(MaxAbsolute(rec.y, d.y), 0);
    EXPECT_EQ(MaxAbsolute(rec.cb, d.cb), 0);
    EXPECT_EQ(MaxAbsolute(rec.cr, d.cr), 0);
  }
  EXPECT_EQ(compared, static_cast<int>(std::count_if(order.begin(), order.end(), [&](int k) {
              return TypeOf(c.pictures, k) != 'B';
            })));
}

INSTANTIATE_TEST_SUITE_P(
    Movies, EncoderReconstruction,
    ::testing::Values(ReconstructionCase{Panning(3), "pan", 13, 0, "LOGARITHMIC"},
                      ReconstructionCase{Mixed(), "mixed", 13, 0, "EXHAUSTIVE"},
                      ReconstructionCase{Mixed(), "mixed", 29, 4, "SUBSAMPLE"},
                      ReconstructionCase{Panning(1), "half-pixel pan", 14, 1, "LOGARITHMIC"}));

// The test's decoder and the outside one read the same pictures from the
// streams, so each confirms the other's reading.
TEST(OutsideDecoder, AgreesWithTheReferenceDecoding) {
  RC_NEED_TOOL(DecoderAvailable(), "ffmpeg");
  for (const char* reference : {"ORIGINAL", "DECODED"}) {
    SCOPED_TRACE(reference);
    Options o;
    o.pictures = 13;
    o.width = 176;
    o.height = 144;
    o.reference = reference;
    ScratchDir dir;
    const Encoding e = Encode(o, Mixed(), dir);
    const Decoded d = DecodeWithFfmpeg(e, dir);
    ASSERT_EQ(d.status, 0) << d.errors;
    const std::vector<test::DecodedPicture> ours = test::DecodePictures(ReadStream(e.stream));
    const std::vector<int> order = CodingOrder(o.pictures);
    ASSERT_EQ(d.pictures.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      const Yuv& theirs = d.pictures[static_cast<std::size_t>(order[i])];
      SCOPED_TRACE("picture " + std::to_string(order[i]));
      // Both transforms are accurate to within rounding.
      EXPECT_LT(MeanAbsolute(ours[i].y, theirs.y), 0.05);
      EXPECT_LE(MaxAbsolute(ours[i].y, theirs.y), 2);
      EXPECT_LE(MaxAbsolute(ours[i].cb, theirs.cb), 2);
      EXPECT_LE(MaxAbsolute(ours[i].cr, theirs.cr), 2);
    }
  }
}

TEST(OutsideDecoder, SeesTheEncodersReconstruction) {
  RC_NEED_TOOL(DecoderAvailable(), "ffmpeg");
  Options o;
  o.pictures = 13;
  o.width = 128;
  o.height = 96;
  o.reference = "DECODED";
  ScratchDir dir;
  const Encoding e = Encode(o, Panning(3), dir);
  const Decoded d = DecodeWithFfmpeg(e, dir);
  ASSERT_EQ(d.status, 0) << d.errors;
  EXPECT_EQ(d.errors, "");
  ASSERT_EQ(d.pictures.size(), static_cast<std::size_t>(o.pictures));
  ASSERT_EQ(e.reconstructed.size(), 5u);  // I0 P3 P6 P9 I12

  long total = 0;
  std::size_t samples = 0;
  int worst = 0;
  std::ostringstream report;
  report << "per picture (mean/largest):";
  for (const auto& [k, rec] : e.reconstructed) {
    const Yuv& dec = d.pictures[static_cast<std::size_t>(k)];
    for (std::size_t i = 0; i < rec.y.size(); ++i) total += std::abs(rec.y[i] - dec.y[i]);
    samples += rec.y.size();
    worst = std::max(worst, MaxAbsolute(rec.y, dec.y));
    report << ' ' << TypeOf(o.pictures, k) << k << '=' << MeanAbsolute(rec.y, dec.y) << '/'
           << MaxAbsolute(rec.y, dec.y);
  }
  const double mean = static_cast<double>(total) / static_cast<double>(samples);
  report << "; luma mean " << mean << ", largest " << worst;
  std::cout << "[agreement] " << report.str() << "\n";
  RecordProperty("agreement", report.str());
  EXPECT_LT(mean, 1.0);
}

// An unchanging picture stays unchanged: the P macroblocks that may not be
// skipped copy their reference, so no sample drifts from the I picture's
// within a group of pictures, whatever the quantizer.
struct StaticCase {
  const char* name;
  Movie movie;
  const char* reference;
  int pictures;
  int qscaleP;
};

void PrintTo(const StaticCase& c, std::ostream* os) {
  *os << c.name << ", " << c.reference << ", " << c.pictures << " pictures, P qscale " << c.qscaleP;
}

class StaticBackground : public ::testing::TestWithParam<StaticCase> {};

Movie FlatWhite() {
  return [](int, int width, int height) {
    Yuv p(width, height);
    std::fill(p.y.begin(), p.y.end(), 235);
    std::fill(p.cb.begin(), p.cb.end(), 128);
    std::fill(p.cr.begin(), p.cr.end(), 128);
    return p;
  };
}

Movie Still(const Movie& movie) {
  return [movie](int, int width, int height) { return movie(0, width, height); };
}

TEST_P(StaticBackground, EveryPictureDecodesToTheFirst) {
  RC_NEED_TOOL(DecoderAvailable(), "ffmpeg");
  const StaticCase& c = GetParam();
  Options o;
  o.pictures = c.pictures;
  o.width = 64;
  o.height = 64;
  o.reference = c.reference;
  o.qscaleP = c.qscaleP;
  ScratchDir dir;
  const Encoding e = Encode(o, c.movie, dir);
  const Decoded d = DecodeWithFfmpeg(e, dir);
  ASSERT_EQ(d.status, 0) << d.errors;
  EXPECT_EQ(d.errors, "");
  ASSERT_EQ(d.pictures.size(), static_cast<std::size_t>(o.pictures));
  const Yuv& first = d.pictures.front();
  for (std::size_t k = 1; k < d.pictures.size(); ++k) {
    SCOPED_TRACE("picture " + std::to_string(k));
    EXPECT_EQ(MaxAbsolute(d.pictures[k].y, first.y), 0);
    EXPECT_EQ(MaxAbsolute(d.pictures[k].cb, first.cb), 0);
    EXPECT_EQ(MaxAbsolute(d.pictures[k].cr, first.cr), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Movies, StaticBackground,
    ::testing::Values(StaticCase{"white", FlatWhite(), "ORIGINAL", 24, 1},
                      StaticCase{"white", FlatWhite(), "ORIGINAL", 24, 10},
                      StaticCase{"white", FlatWhite(), "ORIGINAL", 24, 31},
                      StaticCase{"white", FlatWhite(), "DECODED", 24, 1},
                      StaticCase{"white", FlatWhite(), "DECODED", 24, 10},
                      StaticCase{"white", FlatWhite(), "DECODED", 24, 31},
                      // B pictures between the P pictures as well
                      StaticCase{"white", FlatWhite(), "ORIGINAL", 25, 10},
                      StaticCase{"white", FlatWhite(), "DECODED", 25, 10},
                      // any content the I picture left, not only a flat one
                      StaticCase{"still mixed", Still(Mixed()), "ORIGINAL", 24, 10},
                      StaticCase{"still mixed", Still(Mixed()), "ORIGINAL", 25, 31}));

// ---------------------------------------------------------------------------
// Decoded quality

struct QualityCase {
  const char* reference;
  int pictures;
  int qscale;  // all three scales; 0 for the defaults 8, 10 and 25
  double floor;
};

void PrintTo(const QualityCase& c, std::ostream* os) {
  *os << c.reference << ", " << c.pictures << " pictures, qscale " << c.qscale;
}

class DecodedQuality : public ::testing::TestWithParam<QualityCase> {};

// Source against the outside decoder's pictures. With decoded references
// there is no drift only as far as the encoder's inverse transform agrees
// with the decoder's: whatever they differ by on every coded block adds up
// from one P picture to the next until the following I picture.

TEST_P(DecodedQuality, EveryPictureStaysAboveTheFloor) {
  RC_NEED_TOOL(DecoderAvailable(), "ffmpeg");
  const QualityCase& c = GetParam();
  Options o;
  o.pictures = c.pictures;
  o.width = 128;
  o.height = 96;
  o.reference = c.reference;
  if (c.qscale != 0) o.qscaleI = o.qscaleP = o.qscaleB = c.qscale;
  ScratchDir dir;
  const Encoding e = Encode(o, Panning(3), dir);
  const Decoded d = DecodeWithFfmpeg(e, dir);
  ASSERT_EQ(d.status, 0) << d.errors;
  ASSERT_EQ(d.pictures.size(), static_cast<std::size_t>(o.pictures));
  std::ostringstream report;
  report << c.reference << " qscale " << (c.qscale == 0 ? "8/10/25" : std::to_string(c.qscale))
         << ":";
  double lowest = 1e9;
  for (int k = 0; k < o.pictures; ++k) {
    const double psnr =
        Psnr(e.sources[static_cast<std::size_t>(k)].y, d.pictures[static_cast<std::size_t>(k)].y);
    lowest = std::min(lowest, psnr);
    report << ' ' << TypeOf(o.pictures, k) << k << '=' << std::round(psnr * 10) / 10;
    EXPECT_GE(psnr, c.floor) << "picture " << k;
  }
  report << "; lowest " << lowest;
  // What a decoder with the encoder's own arithmetic would show.
  if (!e.reconstructed.empty()) {
    double lowestOwn = 1e9;
    for (const auto& [k, rec] : e.reconstructed) {
      lowestOwn = std::min(lowestOwn, Psnr(e.sources[static_cast<std::size_t>(k)].y, rec.y));
    }
    report << "; encoder's reconstruction lowest " << lowestOwn;
  }
  std::cout << "[psnr] " << report.str() << "\n";
  RecordProperty("psnr", report.str());
}

INSTANTIATE_TEST_SUITE_P(Scales, DecodedQuality,
                         ::testing::Values(QualityCase{"ORIGINAL", 13, 0, 28.0},
                                           QualityCase{"DECODED", 13, 0, 28.0},
                                           QualityCase{"DECODED", 36, 1, 40.0}));

}  // namespace
}  // namespace reelcast
