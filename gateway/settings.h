// The encoder settings: process-wide values made once per call by the
// gateway, before the stream starts, and only read while it is coded.
// Names travel to the setters as text and are compared exactly, case
// included.
#pragma once

namespace reelcast {

inline constexpr int kReferenceOriginal = 0;
inline constexpr int kReferenceDecoded = 1;

inline constexpr int kPSearchSubsample = 0;
inline constexpr int kPSearchExhaustive = 1;
inline constexpr int kPSearchLogarithmic = 2;

inline constexpr int kBSearchExhaustive = 0;
inline constexpr int kBSearchCross2 = 1;
inline constexpr int kBSearchSimple = 2;

struct EncoderSettings {
  int gopSize = 0;
  int referenceFrame = 0;   // kReferenceOriginal or kReferenceDecoded
  int pixelFullSearch = 0;  // 0: half-pixel vectors
  int psearchAlg = 0;       // kPSearch*
  int bsearchAlg = 0;       // kBSearch*
  int searchRange = 0;      // half-pixel units: twice the range in pixels
  int qscaleI = 0;
  int qscaleP = 0;
  int qscaleB = 0;
  int slicesPerFrame = 0;
  int fCode = 0;
};

// The current settings, read by every stage of the encoder.
const EncoderSettings& Settings();

void SetGOPSize(int n);
void SetReferenceFrameType(const char* name);  // "ORIGINAL", "DECODED"
void SetPixelSearch(const char* name);         // "HALF"
void SetPSearchAlg(const char* name);          // "SUBSAMPLE", "EXHAUSTIVE", "LOGARITHMIC"
void SetBSearchAlg(const char* name);          // "EXHAUSTIVE", "CROSS2", "SIMPLE"
void SetSearchRange(int pixels);
void SetIQScale(int s);
void SetPQScale(int s);
void SetBQScale(int s);
void SetSlicesPerFrame(int n);
// Derives fCode from pixelFullSearch and searchRange; call it last.
void SetFCode();

}  // namespace reelcast
