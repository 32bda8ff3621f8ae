// A coding whose settings a test changes one at a time, names taken as the
// writer takes them, and the coding made again from them.
#pragma once

#include <algorithm>

#include "library/settings.h"
#include "core/coding.h"
#include "core/picture_record.h"

namespace reelcast::test {

class CodingUnderTest {
 public:
  explicit CodingUnderTest(int width = 16, int height = 16) : width_(width), height_(height) {
    Remake();
  }

  void SetSize(int width, int height) {
    width_ = width;
    height_ = height;
    Remake();
  }
  void SetPSearchAlg(const char* name) {
    settings_.psearch = PSearchNamed(name);
    Remake();
  }
  void SetBSearchAlg(const char* name) {
    settings_.bsearch = BSearchNamed(name);
    Remake();
  }
  void SetSearchRange(int pixels) {
    settings_.searchRange = pixels;
    Remake();
  }
  void SetReferenceFrameType(const char* name) {
    settings_.reference = ReferenceNamed(name);
    Remake();
  }
  void SetTable(const dsp::Table& table) {
    table_ = &table;
    Remake();
  }

  Coding coding;

 private:
  void Remake() {
    // One picture: the pattern with two B pictures.
    coding = MakeCoding(MakeConfig(settings_, 1), width_, height_, *table_);
  }

  Settings settings_;
  const dsp::Table* table_ = &dsp::Default();
  int width_;
  int height_;
};

// A record with source planes of the coded size of a movie of width x
// height pixels (none for a negative size), cropped or, with keepSize,
// padded, and that coding.
struct Record {
  Record(int width, int height, const dsp::Table& table = dsp::Default(), bool keepSize = false)
      : coding(MakeCoding(KeepingSize(keepSize), std::max(width, 0), std::max(height, 0), table)) {
    AllocateSourcePlanes(coding, &frame);
  }
  static Config KeepingSize(bool keepSize) {
    Config config;
    config.keepSize = keepSize;
    return config;
  }
  Coding coding;
  PictureRecord frame;
};

}  // namespace reelcast::test
