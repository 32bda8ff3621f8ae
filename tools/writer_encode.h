// reelcast-encode's encodes through the writer of pictures as they come
// (StreamWriter): the writer's choices of container, frame rate and kept
// size, and frames coded as they are read instead of after the whole input.
#pragma once

#include <functional>
#include <string>

#include "include/reelcast/reelcast.h"
#include "tools/frame_input.h"

namespace reelcast::cli {

struct WriterJob {
  // The options vector (optionCount values, none when 0), as the whole-movie
  // encode reads it; its repeat count is the caller's to apply.
  const double* options = nullptr;
  int optionCount = 0;
  // The vector's I, P and B scales that only stand in for a later position:
  // left to settings (Quality's, under decisions by rate).
  bool scalesFilled[3] = {};
  // Threads to code on; 0: the vector's count, or else the default.
  int threads = 0;
  // What the vector does not set: the container, the frame rate and
  // whether frames keep their size.
  Settings settings;
  std::string output;
  // Notes the output's named temporary file, when given.
  TemporaryFiles* temporaries = nullptr;
  // Called after each picture is handed over, with the count so far.
  std::function<void(int)> onWritten;
};

// Codes the frames of reader as they are read, each once, in the writer's
// pattern (two B pictures, the last picture a reference). The output is
// made only once the first frame is there; it replaces an earlier file only
// when the stream is complete. Throws InputError and the encoder's failures.
void WriteAsRead(RawFrameReader& reader, const WriterJob& job);

// Codes pictures 0 to pictures - 1 of movie (picture n is frame n mod its
// frames) in the pattern the whole-movie encode chooses for patternCount
// pictures: for patternCount == pictures and the default settings, the
// stream the whole-movie encode writes; for patternCount 1, the writer's.
void WriteMovie(InputMovie& movie, int pictures, int patternCount, const WriterJob& job);

}  // namespace reelcast::cli
