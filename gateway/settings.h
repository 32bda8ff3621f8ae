// The encoder configuration made from names and numbers: the front end
// turns the options into a Config with these setters, in its fixed order,
// and hands the finished Config to the encoder. Names are compared exactly,
// case included; an unknown name fails with the setter's message.
#pragma once

#include "stream/config.h"

namespace reelcast {

class ConfigBuilder {
 public:
  void SetGOPSize(int n) { config_.gopSize = n; }
  void SetFramePattern(const char* text);         // "IBBP...": fails with "Error in MPEG file."
  void SetReferenceFrameType(const char* name);  // "ORIGINAL", "DECODED"
  void SetPixelSearch(const char* name);         // "HALF"
  void SetPSearchAlg(const char* name);          // "SUBSAMPLE", "EXHAUSTIVE", "LOGARITHMIC"
  void SetBSearchAlg(const char* name);          // "EXHAUSTIVE", "CROSS2", "SIMPLE"
  void SetSearchRange(int pixels) { config_.searchRange = 2 * pixels; }
  void SetIQScale(int s) { config_.qscaleI = s; }
  void SetPQScale(int s) { config_.qscaleP = s; }
  void SetBQScale(int s) { config_.qscaleB = s; }
  void SetSlicesPerFrame(int n) { config_.slicesPerFrame = n; }
  // Derives fCode from fullPel and searchRange; call it last. Fails with
  // "Error: invalid search range." past the largest code.
  void SetFCode();

  const Config& config() const { return config_; }

 private:
  Config config_;
};

}  // namespace reelcast
