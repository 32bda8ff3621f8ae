/*
 * Turns option names into configuration values and derives the motion vector code from the search
 * range. The setters for the reference and the searches compare the name exactly and fail on one
 * they do not list. SetFCode reads what SetPixelSearch and SetSearchRange stored, so it has to run
 * after both.
 */
#include "gateway/settings.h"

#include <cstring>

#include "bitstream/failure.h"
#include "gateway/messages.h"
#include "stream/picture_plan.h"

namespace reelcast {

namespace {

// Null text matches no name, so a setter given null ends in its failing branch.
bool Named(const char* text, const char* name) {
  return text != nullptr && std::strcmp(text, name) == 0;
}

}  // namespace

void ConfigBuilder::SetFramePattern(const char* text) { config_.pattern = ParsePattern(text); }

void ConfigBuilder::SetReferenceFrameType(const char* name) {
  if (Named(name, "ORIGINAL")) {
    config_.reference = ReferenceKind::kOriginal;
  } else if (Named(name, "DECODED")) {
    config_.reference = ReferenceKind::kDecoded;
  } else {
    FailInternal("Error in MPEG file.");
  }
}

void ConfigBuilder::SetPixelSearch(const char* name) {
  if (Named(name, "HALF")) {
    config_.fullPel = false;
  } else {
    FailInternal("MPEG Encoding error.");
  }
}

void ConfigBuilder::SetPSearchAlg(const char* name) {
  if (Named(name, "SUBSAMPLE")) {
    config_.psearch = PSearch::kSubsample;
  } else if (Named(name, "EXHAUSTIVE")) {
    config_.psearch = PSearch::kExhaustive;
  } else if (Named(name, "LOGARITHMIC")) {
    config_.psearch = PSearch::kLogarithmic;
  } else {
    FailInternal("MPEG Decoding error.");
  }
}

void ConfigBuilder::SetBSearchAlg(const char* name) {
  if (Named(name, "EXHAUSTIVE")) {
    config_.bsearch = BSearch::kExhaustive;
  } else if (Named(name, "CROSS2")) {
    config_.bsearch = BSearch::kCross2;
  } else if (Named(name, "SIMPLE")) {
    config_.bsearch = BSearch::kSimple;
  } else {
    FailInternal("Illegal B-Frame Search Algorithm.");
  }
}

void ConfigBuilder::SetFCode() {
  // With half-pixel vectors r is four times the range in pixels. The code
  // is the smallest one whose vector range covers r: 1 below 32, one more
  // for every doubling, nothing past 7.
  const int r = config_.fullPel ? config_.searchRange : 2 * config_.searchRange;
  // For 10 pixels SetSearchRange stores 20, so with half-pixel search r is 40, which passes 32 but
  // not 64: code 2. At 511 pixels r is 2044 and the code 7; 512 pixels give 2048 and fail.
  int code = 1;
  for (int limit = 32; r >= limit; limit *= 2) {
    ++code;
    if (code > 7) Fail(kSearchRange);
  }
  config_.fCode = code;
}

}  // namespace reelcast
