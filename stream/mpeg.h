// The stream driver: frame pattern, frame table, time code, and the walk
// over the pictures that writes the whole stream in coding order.
#pragma once

#include <functional>
#include <string>

#include "bitstream/bitio.h"
#include "stream/cancel.h"
#include "stream/framesource.h"

namespace reelcast {

struct Frame;

struct FrameTableEntry {
  Frame* frame = nullptr;              // picture held at this position
  FrameTableEntry* next = nullptr;     // B: future reference; ref: following ref
  FrameTableEntry* prev = nullptr;     // past reference
  FrameTableEntry* nextOutput = nullptr;  // ref: first B coded after it; B: next B of the run
  int freeNow = 0;
  int number = 0;
};

struct TimeCode {
  int tc_hrs = 0;
  int tc_min = 0;
  int tc_sec = 0;
  int tc_pict = 0;
};

void SetFramePattern(const char* text);
void ComputeFrameTable();
void IncrementTCTime();

const std::string& FramePattern();
int FramePatternLen();
FrameTableEntry* FrameTableAt(int index);  // 0 to FramePatternLen()
const TimeCode& CurrentTimeCode();
int TotalFramesSent();
void ResetTimeCode();  // time code 0:0:0:0 and no picture counted

// Called after each picture is coded, in coding order, with the picture's
// record (its reconstruction is complete for I and P pictures under
// decoded references) and the number of pictures coded so far. Progress
// displays and tests use it; the plug-in leaves it unset.
using PictureCodedCallback = std::function<void(const Frame& picture, int picturesCoded)>;

// Encodes pictures 0 to numFrames - 1 taken from source into file, flushes
// the bit writer and closes the file (once, whichever way the call ends).
// shouldStop, when set, is asked before each picture and each row of
// macroblocks, on the calling thread only (stream/cancel.h); when it says
// stop the call ends with Failure(kInterrupted).
void GenMPEGStream(int numFrames, FilePtr file, FrameSource& source,
                   const PictureCodedCallback& onPictureCoded = {},
                   const CancelCheck& shouldStop = {});
void ProcessRefFrame(FrameTableEntry* entry, BitBuffer* bitBuffer, int lastFrame,
                     FrameSource& source, const PictureCodedCallback& onPictureCoded = {});

}  // namespace reelcast
