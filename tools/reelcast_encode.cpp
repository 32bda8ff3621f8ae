// reelcast-encode: the plug-in's encoder on the command line. Reads raw
// RGB24 frames or PPM files and writes the MPEG-1 video stream the plug-in
// writes for the same frames and options.
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "include/reelcast/reelcast.h"
#include "include/reelcast/writer_settings.h"
#include "tools/cli_options.h"
#include "tools/frame_input.h"
#include "tools/same_file.h"
#include "tools/signal_cleanup.h"
#include "tools/writer_encode.h"

namespace {

using reelcast::cli::Command;
using reelcast::cli::UsageError;

constexpr const char* kProgram = "reelcast-encode";

// The progress line on a terminal: pictures coded and their rate, written
// over itself.
class ProgressLine {
 public:
  ProgressLine(bool show, long long total)
      : show_(show), total_(total), start_(std::chrono::steady_clock::now()) {}

  // coded pictures of the total (0: not known); `last` shows the line even
  // when it was shown a moment ago.
  void Update(int coded, bool last = false) {
    coded_ = coded;
    if (!show_) return;
    const auto now = std::chrono::steady_clock::now();
    if (printed_ && !last && (total_ == 0 || coded < total_) &&
        now - last_ < std::chrono::milliseconds(100)) {
      return;
    }
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? coded / seconds : 0.0;
    char line[160];
    int length = total_ > 0 ? std::snprintf(line, sizeof line, "%s: %d/%lld pictures, %.1f pictures/s",
                                            kProgram, coded, total_, rate)
                            : std::snprintf(line, sizeof line, "%s: %d pictures, %.1f pictures/s",
                                            kProgram, coded, rate);
    if (length < 0) return;
    // Spaces cover what is left of a longer line before.
    const int pad = width_ > length ? width_ - length : 0;
    std::fprintf(stderr, "\r%s%*s", line, pad, "");
    width_ = length;
    printed_ = true;
  }

  // Shows the last count, however soon after the one before.
  void Complete() { Update(coded_, true); }

  // Ends the line, so that later messages start on a line of their own.
  void End() {
    if (printed_) std::fputc('\n', stderr);
    printed_ = false;
  }

 private:
  bool show_;
  long long total_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
  int width_ = 0;
  bool printed_ = false;
  int coded_ = 0;
};

int ReportUsage(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, message.c_str(),
               kProgram);
  return 2;
}

// Said of input the stream was written without, once it is written.
void WarnIfIncomplete(const std::string& incompleteFrame) {
  if (!incompleteFrame.empty()) {
    std::fprintf(stderr, "%s: warning: %s\n", kProgram, incompleteFrame.c_str());
  }
}

int ReportFailure(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return 1;
}

std::string SizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// Refuses frames the stream cannot hold, as a command-line mistake for a
// size given on the command line and as an input failure for PPM files.
template <typename Refusal>
void CheckSize(const Command& command, int width, int height) {
  try {
    reelcast::CheckFrameSize(static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                             command.keepSize);
  } catch (const reelcast::Error& error) {
    throw Refusal("cannot encode " + SizeText(width, height) + " frames: " + error.what());
  }
}

reelcast::cli::WriterJob WriterJobFor(const Command& command, ProgressLine* progress,
                                     reelcast::TemporaryFiles* temporaries) {
  reelcast::cli::WriterJob job;
  job.options = command.options.empty() ? nullptr : command.options.data();
  job.optionCount = static_cast<int>(command.options.size());
  job.threads = command.threads;
  job.settings.container = command.container;
  job.settings.frameRate = command.frameRate;
  job.settings.keepSize = command.keepSize;
  job.settings.decisions = command.decisions;
  job.settings.quality = command.quality;
  job.scalesFilled[0] = command.filled[reelcast::cli::kOptionQScaleI];
  job.scalesFilled[1] = command.filled[reelcast::cli::kOptionQScaleP];
  job.scalesFilled[2] = command.filled[reelcast::cli::kOptionQScaleB];
  // The writer's references for frames coded as they come, unless the
  // options vector names them.
  if (command.stream) job.settings.reference = reelcast::ReferenceKind::kDecoded;
  job.output = command.output;
  job.temporaries = temporaries;
  job.onWritten = [progress](int written) { progress->Update(written); };
  return job;
}

int Run(const Command& command, reelcast::TemporaryFiles* temporaries) {
  const double* options = command.options.empty() ? nullptr : command.options.data();

  // Checked before anything is read or written: the output would replace
  // the frames while they are still to be read.
  if (const auto input = reelcast::cli::InputThatIsOutput(command.inputs, command.output)) {
    throw UsageError("the output " + command.output + " is the same file as " +
                     (*input == "-" ? std::string("standard input") : "the input " + *input) +
                     ", which the stream would replace: name another output file");
  }
  const bool showProgress = !command.quiet && isatty(STDERR_FILENO) == 1;

  std::unique_ptr<reelcast::cli::InputMovie> movie;
  if (command.raw) {
    CheckSize<UsageError>(command, command.width, command.height);
    const std::string& input = command.inputs.front();
    if (input == "-" && isatty(STDIN_FILENO) == 1) {
      throw UsageError(
          "standard input is a terminal: send the frames through a pipe or name a file");
    }
    if (command.stream) {
      // Frames coded as they are read: nothing copied aside, no count known.
      reelcast::cli::RawFrameReader reader(input, command.width, command.height);
      ProgressLine progress(showProgress, 0);
      try {
        reelcast::cli::WriteAsRead(reader, WriterJobFor(command, &progress, temporaries));
      } catch (...) {
        progress.End();
        throw;
      }
      progress.Complete();
      progress.End();
      WarnIfIncomplete(reader.incompleteFrame());
      return 0;
    }
    movie = reelcast::cli::OpenRawInput(input, command.width, command.height);
  } else {
    movie = reelcast::cli::OpenPpmInput(command.inputs);
    CheckSize<reelcast::cli::InputError>(command, movie->width(), movie->height());
  }

  // Refused as the whole-movie encode refuses it: a repeat count that is
  // not finite.
  reelcast::Settings settings = reelcast::SettingsFromOptions(
      options, command.options.size(), movie->width(), movie->height());
  const long long pictures = static_cast<long long>(settings.repeatCount) * movie->frames();
  ProgressLine progress(showProgress, pictures);
  try {
    if (command.UsesWriter()) {
      if (pictures > INT_MAX) reelcast::Raise(reelcast::ErrorCode::kTooManyPictures);
      // PPM files with --stream take the writer's pattern; otherwise the
      // pattern for the count, as the whole-movie encode.
      const int count = static_cast<int>(pictures);
      reelcast::cli::WriteMovie(*movie, count, command.stream ? 1 : count,
                                WriterJobFor(command, &progress, temporaries));
    } else {
      if (command.threads > 0) settings.threads = command.threads;
      reelcast::MovieEncoder encoder(settings, movie->width(), movie->height(), movie->frames());
      encoder.Encode(*movie, command.output, [&](int coded) { progress.Update(coded); }, {},
                     temporaries);
    }
  } catch (...) {
    progress.End();
    throw;
  }
  progress.End();
  WarnIfIncomplete(movie->incompleteFrame());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Command command;
  try {
    command = reelcast::cli::ParseCommandLine(argc, argv);
  } catch (const UsageError& error) {
    return ReportUsage(error.what());
  }
  if (command.help) {
    std::fputs(reelcast::cli::kUsage, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (command.version) {
    std::printf("%s %s\n", kProgram, reelcast::Version());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  reelcast::cli::SignalCleanup signals;
  try {
    return Run(command, signals.record());
  } catch (const UsageError& error) {
    return ReportUsage(error.what());
  } catch (const reelcast::Error& error) {
    // The input's failures, and the output file's own, name the file
    // already.
    const reelcast::ErrorCode code = error.code();
    if (code == reelcast::ErrorCode::kInput || code == reelcast::ErrorCode::kOpenFailed ||
        code == reelcast::ErrorCode::kReplaceFailed) {
      return ReportFailure(error.what());
    }
    return ReportFailure(command.output + ": " + error.what());
  } catch (const std::bad_alloc&) {
    return ReportFailure(reelcast::MessageOf(reelcast::ErrorCode::kOutOfMemory));
  } catch (const std::exception& error) {
    return ReportFailure(std::string("internal error: ") + error.what());
  }
}
