// reelcast-encode: the plug-in's encoder on the command line. Reads raw
// RGB24 frames or PPM files and writes the MPEG-1 video stream the plug-in
// writes for the same frames and options.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "bitstream/failure.h"
#include "gateway/encode.h"
#include "gateway/reelcast.h"
#include "tools/cli_options.h"
#include "tools/frame_input.h"
#include "tools/same_file.h"
#include "tools/version.h"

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

  void Update(int coded) {
    if (!show_) return;
    const auto now = std::chrono::steady_clock::now();
    if (printed_ && coded < total_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    char line[160];
    int length = std::snprintf(line, sizeof line, "%s: %d/%lld pictures, %.1f pictures/s", kProgram,
                               coded, total_, seconds > 0 ? coded / seconds : 0.0);
    if (length < 0) return;
    // Spaces cover what is left of a longer line before.
    const int pad = width_ > length ? width_ - length : 0;
    std::fprintf(stderr, "\r%s%*s", line, pad, "");
    width_ = length;
    printed_ = true;
  }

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
};

int ReportUsage(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, message.c_str(),
               kProgram);
  return 2;
}

int ReportFailure(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return 1;
}

std::string SizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

int Run(const Command& command) {
  const double* options = command.options.empty() ? nullptr : command.options.data();
  const int n_options = static_cast<int>(command.options.size());

  // Checked before anything is read or written: the output would replace
  // the frames while they are still to be read.
  if (const auto input = reelcast::cli::InputThatIsOutput(command.inputs, command.output)) {
    throw UsageError("the output " + command.output + " is the same file as " +
                     (*input == "-" ? std::string("standard input") : "the input " + *input) +
                     ", which the stream would replace: name another output file");
  }

  std::unique_ptr<reelcast::cli::InputMovie> movie;
  if (command.raw) {
    try {
      reelcast::check_frame_size(static_cast<std::size_t>(command.width),
                                 static_cast<std::size_t>(command.height));
    } catch (const reelcast::Failure& failure) {
      throw UsageError("cannot encode " + SizeText(command.width, command.height) +
                       " frames: " + failure.what());
    }
    const std::string& input = command.inputs.front();
    if (input == "-" && isatty(STDIN_FILENO) == 1) {
      throw UsageError(
          "standard input is a terminal: send the frames through a pipe or name a file");
    }
    movie = reelcast::cli::OpenRawInput(input, command.width, command.height);
  } else {
    movie = reelcast::cli::OpenPpmInput(command.inputs);
    try {
      reelcast::check_frame_size(static_cast<std::size_t>(movie->width()),
                                 static_cast<std::size_t>(movie->height()));
    } catch (const reelcast::Failure& failure) {
      throw reelcast::cli::InputError("cannot encode " + SizeText(movie->width(), movie->height()) +
                                      " frames: " + failure.what());
    }
  }

  const int repeat =
      reelcast::decode_options(options, n_options, movie->width(), movie->height()).repeatCount;
  ProgressLine progress(!command.quiet && isatty(STDERR_FILENO) == 1,
                        static_cast<long long>(repeat) * movie->frames());
  try {
    reelcast::encode_movie(*movie, movie->frames(), movie->width(), movie->height(), options,
                           n_options, command.output.c_str(),
                           [&](const reelcast::Frame&, int coded) { progress.Update(coded); },
                           {}, command.threads);
  } catch (...) {
    progress.End();
    throw;
  }
  progress.End();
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
    std::printf("%s %s\n", kProgram, reelcast::kVersion);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  try {
    return Run(command);
  } catch (const UsageError& error) {
    return ReportUsage(error.what());
  } catch (const reelcast::cli::InputError& error) {
    return ReportFailure(error.what());
  } catch (const reelcast::Failure& failure) {
    return ReportFailure(command.output + ": " + failure.what());
  } catch (const std::bad_alloc&) {
    return ReportFailure(reelcast::kOutOfMemory.message);
  } catch (const std::exception& error) {
    return ReportFailure(std::string("internal error: ") + error.what());
  }
}
