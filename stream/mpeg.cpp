#include "stream/mpeg.h"

#include <utility>
#include <vector>

#include "bitstream/failure.h"
#include "bitstream/mheaders.h"
#include "gateway/settings.h"
#include "picture/bframe.h"
#include "picture/iframe.h"
#include "picture/pframe.h"
#include "stream/frame.h"
#include "stream/fsize.h"

namespace reelcast {

namespace {

// Holds only lower-case i, p and b and starts with i; empty until a pattern has been accepted.
std::string framePattern;
int framePatternLen = 0;
// framePatternLen + 1 entries; the last stands for the first position of
// the pattern's next repetition.
std::vector<FrameTableEntry> frameTable;

TimeCode timeCode;
int totalFramesSent = 0;

// GOP credit: grows by one per coded picture, drops by gopSize at each GOP
// header.
int currentGOP = 0;

char PatternChar(int position) { return framePattern[static_cast<std::size_t>(position)]; }

}  // namespace

// Letters are checked and lowered in a local copy, so a rejected text leaves the stored pattern
// and table as they were. An empty text fails too, as its first character is not an I.
void SetFramePattern(const char* text) {
  if (text == nullptr || (text[0] != 'i' && text[0] != 'I')) FailInternal("Error in MPEG file.");
  std::string pattern = AllocateOrFail([&] { return std::string(text); });
  for (char& c : pattern) {
    switch (c) {
      case 'B':
      case 'b':
        c = 'b';
        break;
      case 'I':
      case 'i':
        c = 'i';
        break;
      case 'P':
      case 'p':
        c = 'p';
        break;
      default:
        FailInternal("Error in MPEG file.");
    }
  }
  framePattern = std::move(pattern);
  framePatternLen = static_cast<int>(framePattern.size());
  ComputeFrameTable();
}

void ComputeFrameTable() {
  const int length = framePatternLen;
  std::vector<FrameTableEntry> table = AllocateOrFail(
      [&] { return std::vector<FrameTableEntry>(static_cast<std::size_t>(length) + 1); });

  FrameTableEntry* firstB = nullptr;
  FrameTableEntry* lastRef = nullptr;
  for (int i = 0; i < length; ++i) {
    FrameTableEntry& entry = table[static_cast<std::size_t>(i)];
    entry.number = i;
    entry.freeNow = 1;
    entry.frame = nullptr;
    if (PatternChar(i) == 'b') {
      entry.nextOutput = (i + 1 < length && PatternChar(i + 1) == 'b') ? &table[i + 1] : nullptr;
      entry.prev = lastRef;
      if (lastRef != nullptr) lastRef->freeNow = 0;
      if (firstB == nullptr) firstB = &entry;
    } else {
      // The future reference of a B run is known only here, so the whole run is patched now.
      for (FrameTableEntry* b = firstB; b != nullptr; b = b->nextOutput) b->next = &entry;
      entry.nextOutput = firstB;
      entry.prev = lastRef;
      if (lastRef != nullptr) {
        lastRef->next = &entry;
        if (PatternChar(i) == 'p') lastRef->freeNow = 0;
      }
      firstB = nullptr;
      lastRef = &entry;
    }
  }

  FrameTableEntry& cycle = table[static_cast<std::size_t>(length)];
  cycle.number = length;
  cycle.frame = nullptr;
  for (FrameTableEntry* b = firstB; b != nullptr; b = b->nextOutput) b->next = &cycle;
  cycle.nextOutput = firstB;
  cycle.prev = lastRef;
  cycle.freeNow = table[0].freeNow;
  table[0].prev = lastRef;
  if (lastRef != nullptr) lastRef->next = &cycle;

  // Moving keeps the elements where they are; a copy would leave the links pointing into the old
  // table.
  frameTable = std::move(table);
}

// Runs once per coded picture, so the time code follows coding order at 30 pictures a second: 1830
// pictures give 0:1:1:0.
void IncrementTCTime() {
  ++totalFramesSent;
  if (++timeCode.tc_pict == 30) {
    timeCode.tc_pict = 0;
    if (++timeCode.tc_sec == 60) {
      timeCode.tc_sec = 0;
      if (++timeCode.tc_min == 60) {
        timeCode.tc_min = 0;
        ++timeCode.tc_hrs;
      }
    }
  }
}

const std::string& FramePattern() { return framePattern; }
int FramePatternLen() { return framePatternLen; }

FrameTableEntry* FrameTableAt(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= frameTable.size()) return nullptr;
  return &frameTable[static_cast<std::size_t>(index)];
}

const TimeCode& CurrentTimeCode() { return timeCode; }
int TotalFramesSent() { return totalFramesSent; }

void ResetTimeCode() {
  timeCode = TimeCode{};
  totalFramesSent = 0;
}

void GenMPEGStream(int numFrames, FilePtr file, FrameSource& source,
                   const PictureCodedCallback& onPictureCoded, const CancelCheck& shouldStop) {
  if (framePatternLen == 0) FailInternal("Error in MPEG file.");
  const CancelScope cancel(shouldStop);
  const int length = framePatternLen;
  const int last = numFrames - 1;

  Fsize_Reset();
  auto bitBuffer = Bitio_New(file.get());
  ResetTimeCode();
  // Starting with full credit makes picture 0 get a GOP header.
  currentGOP = Settings().gopSize;
  // Pictures of an earlier sequence are not held any more.
  for (FrameTableEntry& entry : frameTable) entry.frame = nullptr;

  for (int i = 0; i <= last; ++i) {
    const char c = PatternChar(i % length);
    // B pictures after the last reference are therefore not coded: "ibbp" with 6 pictures codes 0,
    // 3, 1, 2 and 4, but not 5.
    if (c == 'b') continue;  // coded after its future reference

    CheckCancel();
    Frame* frame = Frame_New(i, c);
    FrameTableEntry* entry =
        (i != 0 && i % length == 0) ? FrameTableAt(length) : FrameTableAt(i % length);
    entry->frame = frame;

    source.Convert(frame, i);
    // The sequence header has to wait for the first conversion, which fixes the coded size.
    if (i == 0) {
      SetBlocksPerSlice();
      Mhead_GenSequenceHeader(bitBuffer.get(), Fsize_x(), Fsize_y(), 1, -1, -1, -1, 1, nullptr,
                              nullptr, nullptr, 0, nullptr, 0);
    }

    ProcessRefFrame(entry, bitBuffer.get(), last, source, onPictureCoded);

    // The next repetition's pictures reach this I picture through entry 0.
    if (entry == FrameTableAt(length)) FrameTableAt(0)->frame = frame;
  }

  Mhead_GenSequenceEnder(bitBuffer.get());
  Bitio_Flush(std::move(bitBuffer));
  CloseFile(std::move(file));
}

void ProcessRefFrame(FrameTableEntry* entry, BitBuffer* bitBuffer, int lastFrame,
                     FrameSource& source, const PictureCodedCallback& onPictureCoded) {
  Frame* picture = entry->frame;
  const int number = picture->frameNumber;
  const EncoderSettings& settings = Settings();

  if (picture->frameType == kFrameI) {
    if (currentGOP >= settings.gopSize) {
      // Closed when every picture displayed before this one is coded already.
      const int closed = number == totalFramesSent ? 1 : 0;
      Mhead_GenGOPHeader(bitBuffer, 0, timeCode.tc_hrs, timeCode.tc_min, timeCode.tc_sec,
                         timeCode.tc_pict, closed, 0, nullptr, 0, nullptr, 0);
      // Subtracting keeps the surplus. With gopSize 4 and pattern "ipp", the credit before
      // pictures 3, 6 and 9 is 3, 6 and 5, so 6 and 9 get headers; resetting to 0 would skip 9.
      currentGOP -= settings.gopSize;
      SetGOPStartTime(number);
    }
    GenIFrame(bitBuffer, picture);
  } else {
    GenPFrame(bitBuffer, picture, entry->prev != nullptr ? entry->prev->frame : nullptr);
  }
  ++currentGOP;
  IncrementTCTime();
  if (onPictureCoded) onPictureCoded(*picture, totalFramesSent);

  for (FrameTableEntry* b = entry->nextOutput; b != nullptr; b = b->nextOutput) {
    // Table numbers are positions, so the distance to the reference gives the display number: in
    // "ibbp", reference 7 at position 3 puts the b of position 1 at 7 - (3 - 1) = 5.
    const int bNumber = number - (entry->number - b->number);
    CheckCancel();
    b->frame = Frame_New(bNumber, 'b');
    source.Convert(b->frame, bNumber);
    GenBFrame(bitBuffer, b->frame, b->prev->frame, b->next->frame);
    ++currentGOP;
    IncrementTCTime();
    if (onPictureCoded) onPictureCoded(*b->frame, totalFramesSent);
    Frame_Free(b->frame);
    b->frame = nullptr;
  }

  // The past reference is done with once this P picture, or this I picture
  // and the B pictures before it, are coded.
  const bool hadBRun = entry->nextOutput != nullptr;
  if ((picture->frameType != kFrameI || hadBRun) && entry->prev != nullptr &&
      entry->prev->frame != nullptr) {
    Frame_Free(entry->prev->frame);
    entry->prev->frame = nullptr;
  }

  if (entry->freeNow == 1 || number == lastFrame) {
    Frame_Free(picture);
    entry->frame = nullptr;
  }
}

}  // namespace reelcast
