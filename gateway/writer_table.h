// The writers a plug-in keeps open between the host's calls, and what one
// open writer holds.
//
// A plug-in that keeps objects between calls must hold them somewhere
// between calls; the writer table is the one thing this plug-in holds so.
// It lives in one object (writer_table() of the entry point), is used on
// the host's thread only, and names each writer by a handle: a number
// that is never reused, not even after the plug-in is unloaded and loaded
// again (its high half is drawn anew at each load), so a stale handle names
// no writer. An unknown or closed handle is refused, never dereferenced.
// Clearing the table abandons every writer in it: the coding stops, the
// temporary files are removed and earlier files of their names stay as
// they were.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "gateway/reelcast.h"
#include "gateway/writer_options.h"
#include "stream/cancel.h"
#include "stream/frame_writer.h"

namespace reelcast {

class WriterFrames;

// One open writer. The output file (a temporary file beside the target,
// as for reelcast) is made when the writer opens; the encoder when the
// first frame fixes the frame size. Destroyed unclosed, it abandons the
// stream: the temporary file is removed.
class OpenWriter {
 public:
  // Fails with "Could not open output file." when the place cannot be
  // written.
  OpenWriter(const char* fileName, const WriterOptions& options);

  // Hands frames over in order, asking stop while the writer waits. A
  // refusal of the frames' settings (a search range the frame size cannot
  // code) comes before anything is handed over and changes nothing; any
  // later failure (of the coding, or of stop) leaves the writer Broken(),
  // for the caller to destroy.
  void Write(const WriterFrames& frames, const StopCheck& stop);
  // Finishes the stream and puts the file in place. Fails with "The movie
  // has no frames." when no frame was written (nothing is put in place).
  // Either way the writer is done.
  void Close(const StopCheck& stop);

  // True once a failure left the stream unfinished.
  bool Broken() const { return broken_; }
  int Written() const { return writer_ ? writer_->Written() : 0; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool KeepSize() const { return options_.keepSize; }

 private:
  WriterOptions options_;
  OutputFile output_;
  std::unique_ptr<FrameWriter> writer_;  // after output_: ends first
  int width_ = 0;
  int height_ = 0;
  bool broken_ = false;
};

class WriterTable {
 public:
  WriterTable();
  ~WriterTable();
  WriterTable(const WriterTable&) = delete;
  WriterTable& operator=(const WriterTable&) = delete;

  // Takes writer; its new handle.
  std::uint64_t Add(std::unique_ptr<OpenWriter> writer);
  // The writer of handle; null when there is none open.
  OpenWriter* Find(std::uint64_t handle) const;
  // Abandons the writer of handle, when there is one.
  void Remove(std::uint64_t handle);
  // Abandons every writer.
  void Clear();

 private:
  std::uint64_t load_;  // the high half of every handle of this load
  std::uint32_t next_ = 0;
  std::map<std::uint64_t, std::unique_ptr<OpenWriter>> open_;
};

}  // namespace reelcast
