// Extras of our own host for tests and tools: ownership of built arrays,
// arrays the constructors cannot make, and what the plug-in printed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "host_error.h"
#include "mex.h"

namespace reelcast_host {

struct ArrayDeleter {
  void operator()(mxArray* array) const { mxDestroyArray(array); }
};
using ArrayPtr = std::unique_ptr<mxArray, ArrayDeleter>;

// Marks a numeric or logical array as sparse (its data stays as it is), so
// that refusals of sparse arguments can be tested.
void SetSparse(mxArray* array, bool sparse);

// Arrays of the classes that hold no data a plug-in can reach, as the host
// passes them: a function handle (@sin; 1 x 1, mxFUNCTION_CLASS) and an
// object (containers.Map(), inline('x'), any class definition's instance;
// mxUNKNOWN_CLASS) of m x n elements. Only their class, shape and element
// count can be asked for.
mxArray* CreateFunctionHandle();
mxArray* CreateObject(mwSize m = 1, mwSize n = 1);

// Makes utIsInterruptPending answer true from its `checks`-th question on
// (counted from this call; 1 interrupts at the first question), as if the
// user pressed Ctrl-C then. Never again with 0, as at the start.
void InterruptAfterChecks(std::size_t checks);
// How many times utIsInterruptPending was asked since InterruptAfterChecks.
std::size_t InterruptChecks();

// Calls the function the plug-in gave mexAtExit, as the host does before
// it unloads the plug-in; nothing when none was given.
void UnloadPlugin();

// Everything given to mexPrintf since the last ClearPrinted.
const std::string& Printed();
void ClearPrinted();

// Arrays created and not yet destroyed (field values and cells included),
// and blocks from mxCalloc not yet freed.
std::size_t LiveArrays();
std::size_t LiveAllocations();

}  // namespace reelcast_host
