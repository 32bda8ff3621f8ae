// The settings of one encode, whole movie or frame writer: what a caller may
// choose, with the defaults of reelcast(movie, colormap, filename). Plain
// values only; they are checked when an encoder or a frame writer is made
// from them (see reelcast/reelcast.h), not when they are set.
#pragma once

#include <optional>

namespace reelcast {

// How P pictures look for their motion vectors.
enum class PSearch {
  kSubsample,    // every other pixel of a block, then the best vector refined
  kExhaustive,   // every vector within the search range
  kLogarithmic,  // ever smaller steps toward the best vector
};

// How B pictures look for their motion vectors.
enum class BSearch {
  kExhaustive,  // every pair of forward and backward vectors in range
  kCross2,      // the best forward and backward vectors, then their pairs
  kSimple,      // forward and backward vectors found apart
};

// Where motion vectors point: into the source pictures or into the
// pictures as a decoder reconstructs them.
enum class ReferenceKind { kOriginal, kDecoded };

// How the video stream is packaged in the file.
enum class Container {
  kElementary,  // the bare video stream
  kSystem,      // the video stream in an MPEG-1 system stream
};

// How the coders choose what each macroblock codes: its type, vectors,
// skips and coded blocks.
enum class Decisions {
  // The fixed rules reelcast(movie, colormap, filename) codes with, pixel
  // thresholds on the prediction's error: its stream, byte for byte.
  kClassic,
  // The choice that costs least in distortion (squared error of the
  // reconstruction) plus bits weighed by a factor of the quantizer scale.
  kRateDistortion,
};

// The most threads an encode is given.
inline constexpr int kMaxThreads = 256;

// The highest frame rate a stream shows at one picture a frame; a higher
// Settings::frameRate is coded at this rate, one picture a frame (and
// the writer's FrameRate by name refuses it).
inline constexpr double kHighestFrameRate = 60.0;

struct Settings {
  // Times the whole movie is coded one after the other; at least 1.
  int repeatCount = 1;
  PSearch psearch = PSearch::kLogarithmic;
  BSearch bsearch = BSearch::kCross2;
  ReferenceKind reference = ReferenceKind::kOriginal;
  Decisions decisions = Decisions::kClassic;
  // Largest vector component searched, in pixels; at most 511 and at most
  // half of each side of the frame (a larger range is reduced to that).
  int searchRange = 10;
  // How good the pictures are, 0 to 100, higher better (and the files
  // larger): under kRateDistortion it picks the quantizer scales not given
  // below, by a table measured on a set of test movies (see the README).
  // kClassic does not read it.
  int quality = 75;
  // Quantizer scales of I, P and B pictures, 1 to 31: lower is finer. One
  // not given is Quality's under kRateDistortion and 8, 10 and 25 under
  // kClassic (reelcast's options vector gives those of its positions 6 to 8
  // that it has).
  std::optional<int> qscaleI;
  std::optional<int> qscaleP;
  std::optional<int> qscaleB;
  // Threads to code on, up to kMaxThreads; 0: one a processor this
  // process may run on.
  int threads = 0;
  // Frames a second the movie is shown at; any positive finite value (a
  // rate the stream cannot name is held as the nearest it can, above
  // about 0.0067 frames a second). The whole-movie encode shows 30.
  double frameRate = 30.0;
  Container container = Container::kElementary;
  // Frames whose sides are not multiples of 16 keep their size (coded with
  // their last column and row repeated into the padding); otherwise they
  // are cropped to multiples of 16.
  bool keepSize = false;
};

// The defaults of the frame writer (reelcast_writer): reelcast's, but for
// decoded references, decisions by rate and distortion, a system stream and
// every pixel kept.
inline Settings WriterDefaults() {
  Settings settings;
  settings.reference = ReferenceKind::kDecoded;
  settings.decisions = Decisions::kRateDistortion;
  settings.container = Container::kSystem;
  settings.keepSize = true;
  return settings;
}

}  // namespace reelcast
