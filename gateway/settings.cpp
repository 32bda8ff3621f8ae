#include "gateway/settings.h"

#include <cstring>

#include "bitstream/failure.h"
#include "gateway/messages.h"

namespace reelcast {

namespace {

EncoderSettings settings;

bool Named(const char* text, const char* name) {
  return text != nullptr && std::strcmp(text, name) == 0;
}

}  // namespace

const EncoderSettings& Settings() { return settings; }

void SetGOPSize(int n) { settings.gopSize = n; }

void SetReferenceFrameType(const char* name) {
  if (Named(name, "ORIGINAL")) {
    settings.referenceFrame = kReferenceOriginal;
  } else if (Named(name, "DECODED")) {
    settings.referenceFrame = kReferenceDecoded;
  } else {
    FailInternal("Error in MPEG file.");
  }
}

void SetPixelSearch(const char* name) {
  if (Named(name, "HALF")) {
    settings.pixelFullSearch = 0;
  } else {
    FailInternal("MPEG Encoding error.");
  }
}

void SetPSearchAlg(const char* name) {
  if (Named(name, "SUBSAMPLE")) {
    settings.psearchAlg = kPSearchSubsample;
  } else if (Named(name, "EXHAUSTIVE")) {
    settings.psearchAlg = kPSearchExhaustive;
  } else if (Named(name, "LOGARITHMIC")) {
    settings.psearchAlg = kPSearchLogarithmic;
  } else {
    FailInternal("MPEG Decoding error.");
  }
}

void SetBSearchAlg(const char* name) {
  if (Named(name, "EXHAUSTIVE")) {
    settings.bsearchAlg = kBSearchExhaustive;
  } else if (Named(name, "CROSS2")) {
    settings.bsearchAlg = kBSearchCross2;
  } else if (Named(name, "SIMPLE")) {
    settings.bsearchAlg = kBSearchSimple;
  } else {
    FailInternal("Illegal B-Frame Search Algorithm.");
  }
}

void SetSearchRange(int pixels) { settings.searchRange = 2 * pixels; }

void SetIQScale(int s) { settings.qscaleI = s; }
void SetPQScale(int s) { settings.qscaleP = s; }
void SetBQScale(int s) { settings.qscaleB = s; }

void SetSlicesPerFrame(int n) { settings.slicesPerFrame = n; }

void SetFCode() {
  // With half-pixel vectors r is four times the range in pixels. The code
  // is the smallest one whose vector range covers r: 1 below 32, one more
  // for every doubling, nothing past 7.
  const int r = settings.pixelFullSearch != 0 ? settings.searchRange : 2 * settings.searchRange;
  int code = 1;
  for (int limit = 32; r >= limit; limit *= 2) {
    ++code;
    if (code > 7) Fail(kSearchRange);
  }
  settings.fCode = code;
}

}  // namespace reelcast
