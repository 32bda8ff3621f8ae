// The writers a plug-in keeps open between the host's calls, and what one
// open writer holds.
//
// A plug-in that keeps objects between calls must hold them somewhere
// between calls; the writer table is the one thing this plug-in holds so.
// It lives in one object (of the entry point), is used on the host's
// thread only, and names each writer by a handle: a number that is never
// reused, not even after the plug-in is unloaded and loaded again (its
// high half is drawn anew at each load), so a stale handle names no
// writer. An unknown or closed handle is refused, never dereferenced.
//
// A writer keeps the frames it was given: one whose object is destroyed,
// and every writer when the table goes (the plug-in unloaded, the host
// ending), is finished and put in place with the frames written so far.
// Only a failure of the coding or of the output (a full disk) ends a
// writer without a file, and then an earlier file of its name stays as it
// was.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "include/reelcast/reelcast.h"

namespace reelcast {

class WriterFrames;

// What two writers on one file share: the file's place, its folder's
// links followed (and the file's own, which the output follows too).
// Empty for a device, which any number of writers may write.
std::string WriterFileKey(const char* fileName);

// One open writer. The output file (a temporary file beside the target,
// as for reelcast) is made when the writer opens; the encoder when the
// first frame fixes the frame size. Destroyed unclosed, it abandons the
// stream: the temporary file is removed. (The table finishes writers
// before it destroys them.)
class OpenWriter {
 public:
  // Fails with "Could not open output file." when the place cannot be
  // written; stop is asked while a named pipe waits for its reader.
  OpenWriter(const char* fileName, const Settings& options, const StopCallback& stop = {});

  // Hands frames over in order, asking stop while the writer waits. A
  // refusal of the frames' settings (a search range the frame size cannot
  // code) comes before anything is handed over and changes nothing; a
  // throw of stop, or an allocation that fails, leaves the frames handed
  // over before it and the writer open; a failure of the coding leaves it
  // Finished(), for the caller to destroy. Not once Closing().
  void Write(const WriterFrames& frames, const StopCallback& stop);
  // Finishes the stream and puts the file in place. Fails with "The movie
  // has no frames." when no frame was written (nothing is put in place).
  // A throw of stop leaves the writer Closing(), its coding going on, to
  // be closed again; after anything else it is Finished().
  void Close(const StopCallback& stop);

  // True once Close was asked for: no more frames are taken.
  bool Closing() const { return writer_.Closing(); }
  // True once the writer is done: closed, or ended by a failure.
  bool Finished() const { return writer_.Finished(); }
  // True when Close would not wait.
  bool CodingEnded() const { return writer_.CodingEnded(); }
  int Written() const { return writer_.Written(); }
  int Width() const { return writer_.Width(); }
  int Height() const { return writer_.Height(); }
  // The size the file's pictures are shown at (its sequence header's: the
  // frames' own size, or cropped to multiples of 16 without KeepSize); 0
  // before the first frame.
  int FileWidth() const { return writer_.FileWidth(); }
  int FileHeight() const { return writer_.FileHeight(); }
  bool KeepSize() const { return keepSize_; }
  const std::string& Key() const { return key_; }
  // True the first time only: a writer warns once of values it clipped.
  bool FirstClipWarning() { return !std::exchange(clipWarned_, true); }

 private:
  bool keepSize_;
  std::string key_;  // WriterFileKey
  StreamWriter writer_;
  bool clipWarned_ = false;
};

class WriterTable {
 public:
  WriterTable();
  // Finishes every writer, as Clear.
  ~WriterTable();
  WriterTable(const WriterTable&) = delete;
  WriterTable& operator=(const WriterTable&) = delete;

  // Fails with reelcast:writerFileInUse, naming fileName, when a writer of
  // the table writes the file of key.
  void CheckFree(const std::string& key, const char* fileName) const;
  // Takes writer; its new handle.
  std::uint64_t Add(std::unique_ptr<OpenWriter> writer);
  // The writer of handle; null when there is none.
  OpenWriter* Find(std::uint64_t handle) const;
  // Drops the writer of handle, when there is one: a finished writer, or
  // one abandoned with its stream.
  void Remove(std::uint64_t handle);
  // The writer of handle has no object any more: it is finished as soon
  // as its coding has ended (Sweep), or when the table goes.
  void Orphan(std::uint64_t handle);
  // Puts in place the files of orphans whose coding has ended, without
  // waiting. Their failures are dropped: there is nobody to tell.
  void Sweep();
  // Finishes every writer, waiting for its coding, and empties the table.
  void Clear();

 private:
  struct Entry {
    std::unique_ptr<OpenWriter> writer;
    bool orphan = false;
  };
  std::uint64_t load_;  // the high half of every handle of this load
  std::uint32_t next_ = 0;
  std::map<std::uint64_t, Entry> open_;
};

}  // namespace reelcast
