// An encode of pictures as they come: the front end opens a writer with a
// configuration, a frame size and an output file, writes pictures one at a
// time and closes it. Pictures are coded while later ones are still being
// written (on a thread of the writer's own, with the encoder's workers), so
// the writer holds only the pictures that the coding in flight, the
// references and the pending B pictures need, whatever the number of
// pictures.
//
// The picture types come from the configuration's pattern; the last
// picture is coded as a P picture where the pattern has a B, so the stream
// ends on a reference (see PicturePlan). With a pattern that puts a
// reference on the last picture anyway, the bare stream at 30 pictures a
// second is byte for byte the stream Encoder::Encode writes for those
// pictures.
//
// The stream goes to the file bare or as a system stream (settings'
// container), at the picture rate that settings' frame rate is coded at
// (see FrameTiming: a slower rate repeats each frame, by alternating
// counts where no picture rate is a whole multiple of it). The system
// stream has a copy of the sequence header before every group of pictures
// and temporal references counted from each group; the bare stream keeps
// the whole-movie encode's. With the default settings the stream is the
// bare one at 30 pictures a second.
//
// Any number of writers may be open at once; one writer is used from one
// thread at a time.
#pragma once

#include <exception>
#include <map>
#include <memory>
#include <thread>

#include <sys/types.h>

#include "bitstream/bitio.h"
#include "core/stop_check.h"
#include "stream/encoder.h"
#include "core/thread_safety.h"
#include "stream/scene_cut.h"
#include "stream/writer_settings.h"

namespace reelcast {

// One picture handed to a writer: it fills a record's source planes when
// the encoder asks for it, on any thread, once.
class PictureInput {
 public:
  virtual ~PictureInput() = default;
  // As FrameSource::Convert, for this picture.
  virtual void Convert(PictureRecord* frame, const Coding& coding) = 0;
  // Makes sketch of the picture's luma (see stream/scene_cut.h) where that
  // is cheaper than converting it, on the writer's caller's thread before
  // any Convert; false otherwise, and the writer sketches the converted
  // picture.
  virtual bool Sketch(LumaSketch* /*sketch*/) const { return false; }
};

class FrameWriter {
 public:
  // Starts the stream in file (the sequence header for frames of
  // frameWidth x frameHeight pixels, coded as Encoder codes them: cropped
  // to multiples of 16, or padded to them and described at their own size
  // under config.keepSize; see FailUnlessCodableSize for the sizes each takes).
  // When the constructor throws, file stays with the caller.
  //
  // The coding runs on a thread of the writer's own. Where the system
  // gives no thread for it, the writer holds every picture handed over
  // and asks again at each Write; Close then codes them on its caller's
  // thread. The encoder codes on its own thread alone when
  // the system refuses one of its workers.
  //
  // A picture that cannot get memory is coded again (see
  // Encoder::EncodeAsTheyCome), one picture at a time from then on; where
  // even that cannot be had, the coding holds its pictures and waits: Write
  // (with the writer full) and Close then fail with "Out of Memory.", the
  // writer open with every picture handed over, and the next Write or
  // Close tries again. Where the pictures are coded on Close's thread,
  // Close fails so too, the writer open with every picture and file back
  // at the stream's start (the stream is written again from there; a file
  // that cannot seek, a pipe, ends the writer as a failure does).
  FrameWriter(const Config& config, int frameWidth, int frameHeight, FilePtr&& file,
              const dsp::Table& table = dsp::Default(), int threads = 1,
              const WriterSettings& settings = {});
  // A writer not closed is abandoned: its coding stops, the file is
  // closed with an incomplete stream, and nothing is thrown.
  ~FrameWriter();
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  const Coding& coding() const { return encoder_.coding(); }

  // Hands over the next picture in display order. Waits while the writer
  // holds as many pictures not yet converted as it may. Throws the failure
  // that ended the coding, when one has (the writer is then finished:
  // Ended()).
  //
  // stop, when given, is asked on the calling thread every few
  // milliseconds while the call waits; when it throws, the call ends with
  // that throw, the picture not taken, and the writer goes on as before.
  // Fails with kWriteAfterClose once Close has begun.
  void Write(std::unique_ptr<PictureInput> picture, const StopCheck& stop = {});

  // Codes the pictures still pending, ends the stream and closes the file.
  // Throws the failure that ended the coding, when one has; Closed() after
  // either. When stop throws, or the coding is short of memory
  // (reelcast:outOfMemory), the coding goes on and Close may be called
  // again to wait for it (and try again). Where the pictures are coded on the calling
  // thread (no thread could be had), stop is not asked: an interrupted
  // coding would lose them. A closed writer's Close does nothing.
  void Close(const StopCheck& stop = {});

  // Pictures handed over so far.
  int Written() const EXCLUDES(mutex_);
  // True once the coding has ended (finished, or failed).
  bool Ended() const EXCLUDES(mutex_);
  // True once Close has ended the stream, or thrown the coding's failure.
  bool Closed() const { return closed_; }

 private:
  class Source;
  bool Exists(int number) EXCLUDES(mutex_);
  // The sketch of a picture about to be handed over: empty where it cannot
  // be made (the picture's conversion fails as it will when coded).
  LumaSketch SketchOf(PictureInput& picture);
  // The plan's question: whether frame starts another scene.
  bool IsCut(int frame) EXCLUDES(mutex_);
  // The picture of number, held until Drop (after its conversion).
  PictureInput* Find(int number) EXCLUDES(mutex_);
  void Drop(int number) EXCLUDES(mutex_);
  // Starts the coding thread unless it runs or has run; false when the
  // system gives no thread.
  bool StartCoding();
  // Codes the pictures into file_. On Close's thread (here_), true when
  // memory ran short and everything was given back for another Close.
  bool Run() EXCLUDES(mutex_);
  // The coding's ShortOfMemoryCallback: waits for a Write or Close to ask
  // for another try.
  void WaitForMemory() EXCLUDES(mutex_);
  // Waits until ready() holds, asking stop meanwhile (see Write).
  template <typename Ready>
  void WaitAsking(MutexLock& lock, const StopCheck& stop, Ready ready) REQUIRES(mutex_);

  Encoder encoder_;
  const WriterSettings settings_;
  const int capacity_;
  FilePtr file_;  // until the coding takes it
  mutable Mutex mutex_;
  CondVar changed_;
  std::map<int, std::unique_ptr<PictureInput>> waiting_ GUARDED_BY(mutex_);  // by display number
  // Under settings' sceneCuts: the sketches of the frames the plan has not
  // yet compared with the next, by display number.
  std::map<int, LumaSketch> sketches_ GUARDED_BY(mutex_);
  std::unique_ptr<PictureRecord> sketchFrame_;  // caller's thread only: pictures converted to sketch them
  int written_ GUARDED_BY(mutex_) = 0;
  bool closing_ GUARDED_BY(mutex_) = false;    // no more pictures come
  bool abandoned_ GUARDED_BY(mutex_) = false;  // stop coding
  bool short_ GUARDED_BY(mutex_) = false;      // the coding waits for memory
  bool retry_ GUARDED_BY(mutex_) = false;      // and is asked to try again
  bool here_ GUARDED_BY(mutex_) = false;       // the coding runs on Close's thread
  bool stopped_ GUARDED_BY(mutex_) = false;    // a picture failed: no more are taken
  bool done_ GUARDED_BY(mutex_) = false;       // the coding has ended
  bool started_ = false;    // the coding has started (caller's thread only)
  bool closed_ = false;     // caller's thread only
  off_t reached_ = 0;       // the end of a stream coded on Close's thread that ran short
  std::exception_ptr failure_ GUARDED_BY(mutex_);
  std::thread thread_;  // last: started once everything else is made
};

}  // namespace reelcast
