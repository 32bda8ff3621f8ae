// What every entry point of the plug-ins does with the host: the call run
// and its failure reported once everything it held is released, the
// host's interrupt (Ctrl-C), and the output file name taken from a host
// character array by the plug-in's rules.
#pragma once

#include <cstddef>
#include <functional>

#include "include/reelcast/reelcast.h"
#include "mex.h"

namespace reelcast {

// Runs body on the host's thread. A Failure it throws (or running out of
// memory, or any other exception) is reported to the host with its message
// and identifier after body has unwound, so every file and thread it held
// is released first. Under Octave an interrupt is raised as Octave's own
// interrupt, which takes the session back to its prompt past any try.
void RunHostCall(const std::function<void()>& body);

// Whether the user has asked the host to interrupt the call (Ctrl-C).
// Host thread only.
bool InterruptRequested();

// The output file name held by a host character array, into buffer (of
// kHostFileNameBuffer bytes): one row, whole, without NUL, at most 1023
// characters; a leading "~/" is the home directory; ".mpg" is added when
// the last part of the name has no dot, except for a device or a pipe.
// A name that is not one row fails with notRow; the caller has checked
// that the array holds characters.
void TakeFileName(const mxArray* name, char* buffer, ErrorCode notRow);

// The bytes of a buffer for an output file name, its NUL included.
inline constexpr std::size_t kHostFileNameBuffer = 1024;

}  // namespace reelcast
