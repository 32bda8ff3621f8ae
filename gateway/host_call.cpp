#include "gateway/host_call.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "include/reelcast/reelcast.h"

#if defined(HAVE_OCTAVE)
#include <octave/quit.h>
#else
// MATLAB's interrupt check, exported by its libut; its mex.h does not
// declare it.
extern "C" bool utIsInterruptPending(void);
#endif

namespace reelcast {

void RunHostCall(const std::function<void()>& body) {
  // Filled when the call fails, and reported once everything the call held
  // is released.
  char message[512];
  const char* identifier = IdentifierOf(ErrorCode::kInternal);
  bool interrupted = false;
  try {
    // A file size limit fails the write, not the host.
    RunWithFileSizeSignalBlocked(body);
    return;
  } catch (const Error& error) {
    // The library's failures and the plug-ins' own refusals, with their
    // identifiers and messages.
    identifier = error.identifier();
    interrupted = error.code() == ErrorCode::kInterrupted;
    std::snprintf(message, sizeof message, "%s", error.what());
  } catch (const std::bad_alloc& failure) {
    // The host's own arrays, which the library does not make.
    identifier = IdentifierOf(ErrorCode::kOutOfMemory);
    try {
      Raise(ErrorCode::kOutOfMemory);
    } catch (const Error& error) {
      std::snprintf(message, sizeof message, "%s", error.what());
    } catch (...) {
      std::snprintf(message, sizeof message, "%s", failure.what());
    }
  } catch (const std::exception& error) {
    std::snprintf(message, sizeof message, "Internal error in the encoder: %s", error.what());
  }
#if defined(HAVE_OCTAVE)
  // Octave ends an interrupted call as it ends any other: back to the
  // prompt, past the caller's try/catch.
  if (interrupted) throw octave::interrupt_exception();
#else
  (void)interrupted;
#endif
  // The message is passed as an argument: a name in it may hold '%'.
  mexErrMsgIdAndTxt(identifier, "%s", message);
}

bool InterruptRequested() {
#if defined(HAVE_OCTAVE)
  // Octave notes every signal it catches; only its own processing tells an
  // interrupt from the others, and it reports one by throwing. The
  // interrupt is raised again once the call has released everything.
  if (octave_signal_caught == 0) return false;
  try {
    octave_quit();
  } catch (const octave::interrupt_exception&) {
    return true;
  }
  return false;
#else
  // MATLAB's own check (untested: no MATLAB where this is built); our
  // stand-in host answers it for the tests.
  return utIsInterruptPending();
#endif
}

static_assert(kHostFileNameBuffer == kFileNameLimit);

void TakeFileName(const mxArray* name, char* buffer, ErrorCode notRow) {
  // One row of characters, whole, or a refusal: a name is never cut, and
  // the rows of a character matrix are not run together.
  const std::size_t length = mxGetNumberOfElements(name);
  if (length == 0) Raise(ErrorCode::kFileNameEmpty);
  if (mxGetNumberOfDimensions(name) != 2 || mxGetM(name) != 1) Raise(notRow);
  if (length >= kFileNameLimit) Raise(ErrorCode::kFileNameTooLong);
  if (mxGetString(name, buffer, static_cast<mwSize>(kFileNameLimit)) != 0) {
    Raise(ErrorCode::kFileNameTooLong);
  }
  if (std::strlen(buffer) < length) Raise(ErrorCode::kFileNameHasNul);
  const std::string file = OutputFileName(buffer);
  std::memcpy(buffer, file.c_str(), file.size() + 1);
}

}  // namespace reelcast
