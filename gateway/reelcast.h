// The gateway's own decisions, kept free of the host interface: option
// decoding, the frame pattern, the output file name and the output file.
#pragma once

#include <cstddef>
#include <string>

#include "bitstream/bitio.h"

namespace reelcast {

inline constexpr std::size_t kFileNameBuffer = 1024;

// A double truncated toward zero to a signed 32-bit value: NaN gives 0,
// values beyond the range give its nearest end.
int trunc_to_int(double v);

// The settings an options vector asks for; the defaults when no option is
// given.
struct EncoderOptions {
  int repeatCount = 1;
  const char* psearch = "LOGARITHMIC";
  const char* bsearch = "CROSS2";
  const char* reference = "ORIGINAL";
  int searchRange = 10;  // pixels
  int qscaleI = 8;
  int qscaleP = 10;
  int qscaleB = 25;
  int threads = 0;  // 0: the default, default_thread_count()
};

// The most threads an encode is given.
inline constexpr int kMaxThreads = 256;

// The processors this process may run on (its CPU affinity), at least 1
// and at most kMaxThreads.
int default_thread_count();

// Decodes the first n_options values (only the first nine mean anything)
// for a movie of realWidth x realHeight pixels. The ninth is the thread
// count: below 1 (or NaN) the default, above kMaxThreads kMaxThreads.
EncoderOptions decode_options(const double* options, int n_options, int realWidth, int realHeight);

// The frame pattern for a sequence of numInputFiles (at least 1) pictures:
// the last picture always falls on an I or P position.
const char* choose_frame_pattern(int numInputFiles);

// Appends ".mpg" to a NUL-terminated name held in a buffer of `capacity`
// bytes when its last path component (the text after the last '/') has no
// '.'. False, with the name unchanged, when the extension does not fit.
bool add_default_extension(char* name, std::size_t capacity);

// Replaces a leading "~/" of a NUL-terminated name, held in a buffer of
// `capacity` bytes, with the home directory: $HOME, or the user's entry in
// the password database when $HOME is unset or empty. Any other name, and a
// name when no home directory is known, stays as it is. False, with the
// name unchanged, when the expanded name does not fit.
bool expand_home(char* name, std::size_t capacity);

// True when name is an existing device, pipe or socket (a symbolic link is
// followed): such a name is written as it is, without ".mpg".
bool names_special_file(const char* name);

// The output file of one call. The stream is written to a new temporary
// file beside the file that `path` names (a symbolic link is followed to
// the file it names), which Commit renames over that file once the stream
// is complete; until then an earlier file of that name stays untouched, and
// a call that ends without Commit removes the temporary file. A path that
// names something other than a regular file (a device, a pipe) is opened
// and written directly, and so is a regular file whose directory does not
// allow a new file beside it.
class OutputFile {
 public:
  // Fails with "Could not open output file." when the place cannot be
  // written.
  explicit OutputFile(const char* path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The open stream, for the stream driver, which closes it.
  FilePtr TakeFile();
  // Puts the finished stream in place; the file must be closed already.
  void Commit();
  // The temporary file, empty when the stream is written directly.
  const std::string& TemporaryPath() const { return temporary_; }

 private:
  FilePtr file_;
  std::string target_;
  std::string temporary_;
  bool committed_ = false;
};

}  // namespace reelcast
