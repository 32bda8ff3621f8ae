#include "gateway/host_call.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "include/reelcast/reelcast.h"
#include "library/messages.h"
#include "library/output_system.h"
#include "library/output_file.h"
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
  const char* identifier = kInternalId;
  try {
    // A file size limit fails the write, not the host.
    const output_system::FileSizeSignalBlock fileSizeLimit;
    body();
    return;
  } catch (const Error& error) {
    // The public interface's failures: the same identifiers and messages.
    identifier = error.identifier();
    std::snprintf(message, sizeof message, "%s", error.what());
  } catch (const Failure& failure) {
    identifier = failure.identifier();
    std::snprintf(message, sizeof message, "%s", failure.what());
  } catch (const std::bad_alloc&) {
    identifier = kOutOfMemory.identifier;
    std::snprintf(message, sizeof message, "%s", kOutOfMemory.message);
  } catch (const std::exception& error) {
    std::snprintf(message, sizeof message, "Internal error in the encoder: %s", error.what());
  }
#if defined(HAVE_OCTAVE)
  // Octave ends an interrupted call as it ends any other: back to the
  // prompt, past the caller's try/catch.
  if (std::strcmp(identifier, kInterrupted.identifier) == 0) {
    throw octave::interrupt_exception();
  }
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

static_assert(kHostFileNameBuffer == kFileNameBuffer);

void TakeFileName(const mxArray* name, char* buffer, ErrorCode notRow) {
  // One row of characters, whole, or a refusal: a name is never cut, and
  // the rows of a character matrix are not run together.
  const std::size_t length = mxGetNumberOfElements(name);
  if (length == 0) Fail(kNameEmpty);
  if (mxGetNumberOfDimensions(name) != 2 || mxGetM(name) != 1) Raise(notRow);
  if (length >= kFileNameBuffer) Fail(kNameTooLong);
  if (mxGetString(name, buffer, static_cast<mwSize>(kFileNameBuffer)) != 0) Fail(kNameTooLong);
  if (std::strlen(buffer) < length) Fail(kNameHasNul);
  if (!ExpandHome(buffer, kFileNameBuffer)) Fail(kNameTooLong);
  // A device or a pipe is written as it is named.
  if (NamesSpecialFile(buffer)) return;
  if (!AddDefaultExtension(buffer, kFileNameBuffer)) Fail(kNameTooLong);
}

}  // namespace reelcast
