#include "stream/frame_writer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "core/failure.h"
#include "stream/picture_scheduler.h"

namespace reelcast {

namespace {

[[noreturn]] void FailShortOfMemory() {
  Fail(kOutOfMemory, " The frames written are kept: close (or write) again to try again.");
}

// The pictures a writer may hold unconverted: the look-ahead of the plan
// (to the reference after the next one: twice the longest run of B
// pictures and its reference), and the one being handed over. The encoder
// plans without blocking its workers, so pictures it has admitted are
// converted and given back while it waits for more.
int CapacityFor(const Coding& coding) {
  const std::vector<PictureType>& pattern = coding.config.pattern;
  const int n = static_cast<int>(pattern.size());
  int longest = 0;
  for (int start = 0; start < n; ++start) {
    int run = 0;
    while (run < n && pattern[static_cast<std::size_t>((start + run) % n)] == PictureType::kB) ++run;
    longest = std::max(longest, run);
  }
  return 2 * (longest + 1) + 2;
}

// The pictures in flight on several threads. Decoded references keep
// several groups of pictures in flight for speed, and the records that
// have served as references (with their reconstruction and half-pixel
// planes) pile up over hundreds of pictures: a window of a little more
// than a picture a thread reaches its peak within a few dozen pictures, so
// a short movie takes the memory of a long one. Original references keep
// the encoder's own window, which does that already.
int WriterWindow(const Config& config, int threads) {
  return threads > 1 && config.reference == ReferenceKind::kDecoded ? threads + 4 : 0;
}

// The pictures a writer may hold unconverted: the plan's look-ahead, and on
// several threads as many more as the encoder may have in flight, so that
// every thread finds a picture to convert and code while the caller is
// still reading the next ones. settings.picturesHeld sets it (not below the
// look-ahead).
int HeldFor(const Coding& coding, int threads, const WriterSettings& settings) {
  const int lookAhead = CapacityFor(coding);
  if (settings.picturesHeld > 0) return std::max(lookAhead, settings.picturesHeld);
  if (threads <= 1) return lookAhead;
  const int window = WriterWindow(coding.config, threads);
  return lookAhead + (window > 0 ? window : WindowFor(coding, threads));
}

FrameTiming TimingOf(const WriterSettings& settings) {
  if (!(settings.frameRate > 0) || !std::isfinite(settings.frameRate)) {
    FailInternal("Frame writer: the frame rate is not a positive number.");
  }
  FrameTiming timing = TimingForRate(settings.frameRate);
  // The bare stream keeps the whole-movie encode's temporal references.
  timing.temporalReferencesByGroup = settings.container == Container::kSystem;
  return timing;
}

// The system stream's reorder delay: 1 where B pictures may come, the
// pattern's or the repeats'. The multiplexer cannot tell from the first
// pictures alone: at 45 frames a second the first frame has no repeat and
// the second one has.
system_stream::MuxSettings MuxSettingsFor(const Coding& coding, const FrameTiming& timing) {
  system_stream::MuxSettings settings = WriterMuxSettings();
  const std::vector<PictureType>& pattern = coding.config.pattern;
  const bool b = std::find(pattern.begin(), pattern.end(), PictureType::kB) != pattern.end() ||
                 timing.picturesNumerator != timing.picturesDenominator;
  settings.reorderDelay = b ? 1 : 0;
  return settings;
}

std::unique_ptr<PictureOutput> OutputFor(Container container, std::FILE* file,
                                         const system_stream::MuxSettings& mux) {
  return AllocateOrFail([&]() -> std::unique_ptr<PictureOutput> {
    if (container == Container::kSystem) return std::make_unique<SystemOutput>(file, mux);
    return std::make_unique<ElementaryOutput>(file);
  });
}

// Where file stands; -1 where it cannot tell (a pipe).
off_t PositionOf(std::FILE* file) {
  const off_t position = ftello(file);
  return position >= 0 && fseeko(file, position, SEEK_SET) == 0 ? position : -1;
}

}  // namespace

class FrameWriter::Source : public FrameSource {
 public:
  explicit Source(FrameWriter* writer) : writer_(writer) {}
  void Convert(PictureRecord* frame, int pictureNumber, const Coding& coding) override {
    // Given up only once converted: a conversion short of memory is tried
    // again.
    writer_->Find(pictureNumber)->Convert(frame, coding);
    writer_->Drop(pictureNumber);
  }
  bool ConvertsConcurrently() const override { return true; }
  bool ConvertsAgain() const override { return true; }
  void Stop() override {
    {
      MutexLock lock(&writer_->mutex_);
      writer_->stopped_ = true;
    }
    writer_->changed_.NotifyAll();
  }

 private:
  FrameWriter* writer_;
};

FrameWriter::FrameWriter(const Config& config, int frameWidth, int frameHeight, FilePtr&& file,
                         const dsp::Table& table, int threads, const WriterSettings& settings)
    : encoder_(config, frameWidth, frameHeight, table, threads,
               WriterWindow(config, threads), TimingOf(settings)),
      settings_(settings),
      capacity_(HeldFor(encoder_.coding(), threads, settings)) {
  encoder_.SetAllocationCheck(settings_.allocationCheck);
  // Nothing below throws: the file is taken only now.
  file_ = std::move(file);
  StartCoding();
}

FrameWriter::~FrameWriter() {
  {
    MutexLock lock(&mutex_);
    abandoned_ = true;
  }
  changed_.NotifyAll();
  if (thread_.joinable()) thread_.join();
}

bool FrameWriter::StartCoding() {
  if (started_) return true;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  started_ = true;
  return true;
}

bool FrameWriter::Run() {
  std::exception_ptr failure;
  FilePtr file = std::move(file_);
  // On Close's thread, where the stream starts: it is coded again from
  // there when memory runs short.
  const bool here = [this] {
    MutexLock lock(&mutex_);
    return here_;
  }();
  const off_t start = here && file ? PositionOf(file.get()) : -1;
  try {
    Source source(this);
    {
      const std::unique_ptr<PictureOutput> output =
          OutputFor(settings_.container, file.get(), MuxSettingsFor(encoder_.coding(), TimingOf(settings_)));
      encoder_.EncodeAsTheyCome([this](int number) { return Exists(number); }, output.get(), source,
                                {},
                                [this] {
                                  MutexLock lock(&mutex_);
                                  if (abandoned_) Fail(kInterrupted);
                                },
                                [this] { WaitForMemory(); },
                                settings_.sceneCuts ? PicturePlan::FrameCut([this](int frame) {
                                  return IsCut(frame);
                                })
                                                    : PicturePlan::FrameCut());
    }
    // A coding that ran short wrote the first bytes of this same stream
    // (the same pieces in the same order): this one covers them all.
    if (start >= 0 && (std::fflush(file.get()) != 0 || ftello(file.get()) < reached_)) {
      FailInternal("Frame writer: the stream coded again is shorter than the one before it.");
    }
    CloseFile(std::move(file));
  } catch (...) {
    failure = std::current_exception();
  }
  MutexLock lock(&mutex_);
  // Short of memory on Close's thread, where nobody can ask for another
  // try while the coding waits: it gives back everything, the pictures
  // (all held: see Drop) and the file at the stream's start, for the next
  // Close to code them again.
  if (failure && start >= 0 && file && !abandoned_ && ShortOfMemory(failure)) {
    const off_t reached = std::fflush(file.get()) == 0 ? ftello(file.get()) : -1;
    if (reached >= 0 && fseeko(file.get(), start, SEEK_SET) == 0) {
      std::clearerr(file.get());
      reached_ = std::max(reached_, reached);
      file_ = std::move(file);
      here_ = false;
      stopped_ = false;
      short_ = false;
      retry_ = false;
      return true;
    }
  }
  failure_ = failure;
  done_ = true;
  waiting_.clear();
  sketches_.clear();
  changed_.NotifyAll();
  return false;
}

void FrameWriter::WaitForMemory() {
  MutexLock lock(&mutex_);
  // On Close's thread nobody can ask: the coding ends, and Run keeps the
  // pictures for the next Close.
  if (here_ || abandoned_) Fail(kOutOfMemory);
  short_ = true;
  retry_ = false;
  changed_.NotifyAll();
  changed_.Wait(lock, [&] {
    mutex_.AssertHeld();
    return retry_ || abandoned_; });
  short_ = false;
  retry_ = false;
  if (abandoned_) Fail(kOutOfMemory);
}

bool FrameWriter::Exists(int number) {
  MutexLock lock(&mutex_);
  changed_.Wait(lock, [&] {
    mutex_.AssertHeld();
    return number < written_ || closing_ || abandoned_ || stopped_; });
  if (abandoned_ || stopped_) Fail(kInterrupted);
  return number < written_;
}

LumaSketch FrameWriter::SketchOf(PictureInput& picture) {
  LumaSketch sketch;
  try {
    if (picture.Sketch(&sketch)) return sketch;
    const Coding& coding = encoder_.coding();
    if (!sketchFrame_) sketchFrame_ = AllocateOrFail([] { return std::make_unique<PictureRecord>(); });
    AllocateSourcePlanes(coding, sketchFrame_.get());
    picture.Convert(sketchFrame_.get(), coding);
    sketch.MakeFromPlane(sketchFrame_->srcY, coding.width, coding.height);
  } catch (const Failure&) {
    return {};
  } catch (const std::bad_alloc&) {
    return {};
  }
  return sketch;
}

bool FrameWriter::IsCut(int frame) {
  MutexLock lock(&mutex_);
  const auto before = sketches_.find(frame - 1);
  const auto after = sketches_.find(frame);
  const bool cut = before != sketches_.end() && after != sketches_.end() &&
                   IsSceneCut(before->second, after->second);
  // On Close's thread the pictures may be coded again from the start (see
  // Drop), and their sketches with them.
  if (!here_ && before != sketches_.end()) sketches_.erase(before);
  return cut;
}

PictureInput* FrameWriter::Find(int number) {
  MutexLock lock(&mutex_);
  const auto it = waiting_.find(number);
  // The plan asks only for pictures that exist, each until converted.
  if (it == waiting_.end()) FailInternal("ERROR: no unused frames to return.");
  // Stays where it is until Drop: Write adds other numbers only.
  return it->second.get();
}

void FrameWriter::Drop(int number) {
  std::unique_ptr<PictureInput> picture;
  {
    MutexLock lock(&mutex_);
    // On Close's thread every picture stays until the stream is complete,
    // to be coded again should memory run short.
    if (here_) return;
    const auto it = waiting_.find(number);
    if (it != waiting_.end()) {
      picture = std::move(it->second);
      waiting_.erase(it);
    }
  }
  changed_.NotifyAll();
}

template <typename Ready>
void FrameWriter::WaitAsking(MutexLock& lock, const StopCheck& stop,
                             Ready ready) {
  if (!stop) return changed_.Wait(lock, ready);
  // Often enough that a user's interrupt ends the wait at once.
  constexpr std::chrono::milliseconds kAskEvery{10};
  while (!changed_.WaitFor(lock, kAskEvery, ready)) {
    lock.Unlock(mutex_);
    stop();
    lock.Lock(mutex_);
  }
}

void FrameWriter::Write(std::unique_ptr<PictureInput> picture, const StopCheck& stop) {
  if (closed_) Fail(kWriteAfterClose);
  // Sketched before anything else sees it, on this thread.
  LumaSketch sketch;
  if (settings_.sceneCuts && picture) sketch = SketchOf(*picture);
  // Without its thread the writer holds every picture until one starts.
  const bool coding = StartCoding();
  MutexLock lock(&mutex_);
  if (closing_) Fail(kWriteAfterClose);
  if (coding) {
    // A coding waiting for memory tries again with each picture.
    if (short_) retry_ = true;
    changed_.NotifyAll();
    WaitAsking(lock, stop, [&] {
      mutex_.AssertHeld();
      return done_ || stopped_ || static_cast<int>(waiting_.size()) < capacity_ ||
             (short_ && !retry_);
    });
    // After a failure the coding thread ends soon; its failure is this call's.
    if (stopped_) WaitAsking(lock, stop, [&] {
      mutex_.AssertHeld();
      return done_;
    });
    if (done_) {
      if (failure_) std::rethrow_exception(failure_);
      FailInternal("Frame writer: the coding thread ended before the movie did.");
    }
    if (static_cast<int>(waiting_.size()) >= capacity_) FailShortOfMemory();
  }
  // Counted only once it is held: a failed allocation takes nothing.
  if (settings_.sceneCuts) sketches_.emplace(written_, std::move(sketch));
  try {
    waiting_.emplace(written_, std::move(picture));
  } catch (...) {
    sketches_.erase(written_);
    throw;
  }
  ++written_;
  lock.Unlock(mutex_);
  changed_.NotifyAll();
}

void FrameWriter::Close(const StopCheck& stop) {
  if (closed_) return;
  {
    MutexLock lock(&mutex_);
    closing_ = true;
    if (short_) retry_ = true;
  }
  changed_.NotifyAll();
  if (StartCoding()) {
    MutexLock lock(&mutex_);
    WaitAsking(lock, stop, [&] {
      mutex_.AssertHeld();
      return done_ || (short_ && !retry_);
    });
    // Still short after another try: the coding waits with its pictures.
    if (!done_) FailShortOfMemory();
  } else {
    // No thread to be had: every picture is coded here, to the end, or,
    // short of memory, kept for the next Close (which asks for a thread
    // again).
    started_ = true;
    {
      MutexLock lock(&mutex_);
      here_ = true;
    }
    if (Run()) {
      started_ = false;
      FailShortOfMemory();
    }
  }
  if (thread_.joinable()) thread_.join();
  closed_ = true;
  MutexLock lock(&mutex_);
  if (failure_) std::rethrow_exception(failure_);
}

int FrameWriter::Written() const {
  MutexLock lock(&mutex_);
  return written_;
}

bool FrameWriter::Ended() const {
  MutexLock lock(&mutex_);
  return done_;
}

}  // namespace reelcast
