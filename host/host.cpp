// Our own small host: arrays held in plain C++ containers, memory from the
// C allocator, and an error call that throws HostError.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_error.h"
#include "host_testing.h"
#include "mex.h"

// Builds arrays on the C++ heap behind the opaque mxArray pointer and answers the plug-in's calls
// about them. The creating calls end in NewArray, which sizes the storage and counts the array;
// mxDestroyArray takes it and everything it holds away again. Refused requests leave by exception,
// as a HostError or, for data the array's class cannot give, a HostPanic. The counters, the
// printed text, the interrupt setting and the exit function are file-wide and unlocked, so they
// carry over from one plug-in call to the next and suit one thread at a time.
struct mxArray_tag {
  mxClassID classId = mxUNKNOWN_CLASS;
  std::vector<mwSize> dims;
  bool complex = false;
  bool sparse = false;
  // Samples of numeric, logical and character arrays; held in doubles so
  // that every sample type is aligned. Zero-filled.
  std::vector<double> storage;
  // Structure arrays: field names, and for each element its field values,
  // element after element. Cell arrays use values, one per element.
  std::vector<std::string> fieldNames;
  // Owned by this array: mxDestroyArray destroys them with it, so one array must not sit in two
  // slots. Null marks an empty slot.
  std::vector<mxArray*> values;
};

namespace {

// Raised in NewArray and lowered in mxDestroyArray, so nested values count one by one; a
// difference across a call shows arrays left over.
std::size_t liveArrays = 0;
std::size_t liveAllocations = 0;
std::string printed;
std::size_t interruptAt = 0;  // 0: never
std::size_t interruptChecks = 0;
void (*atExit)(void) = nullptr;

// The text printf makes of format and args.
std::string Format(const char* format, va_list args) {
  if (format == nullptr) return "";
  va_list copy;
  // The measuring pass uses up the copy, because a va_list cannot be read a second time once
  // vsnprintf has walked it; args stays fresh for the writing pass.
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A negative length is a formatting error; it gives the same empty text as an empty result.
  if (length <= 0) return "";
  // One byte more than the text, since vsnprintf also writes a terminating NUL; pop_back then
  // drops it, so size() is the text's length.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.pop_back();
  return text;
}

[[noreturn]] void HostFail(const std::string& message) { throw reelcast_host::HostError(message); }

// Function handles and objects: the host holds no data of theirs that a
// plug-in may reach.
bool HoldsNoData(const mxArray* array) {
  // Null is left out on purpose: callers then treat it by their own rule (an error, -1 or null)
  // instead of panicking.
  return array != nullptr &&
         (array->classId == mxFUNCTION_CLASS || array->classId == mxUNKNOWN_CLASS);
}

// What the host does when a plug-in asks for data an array does not hold.
[[noreturn]] void HostPanic(const char* call, const mxArray* array) {
  // The class is named with its namespace because this function has the same name.
  throw reelcast_host::HostPanic(std::string("panic: impossible state reached: ") + call +
                                 " of an array of class " +
                                 std::to_string(static_cast<int>(array->classId)));
}

// Bytes of one sample; 0 marks classes without samples. NewArray thus gives those no storage, and
// mxGetData takes 0 as its sign to panic.
std::size_t ElementSize(mxClassID classId) {
  switch (classId) {
    case mxDOUBLE_CLASS:
    case mxINT64_CLASS:
    case mxUINT64_CLASS:
      return 8;
    case mxSINGLE_CLASS:
    case mxINT32_CLASS:
    case mxUINT32_CLASS:
      return 4;
    case mxINT16_CLASS:
    case mxUINT16_CLASS:
      return 2;
    case mxINT8_CLASS:
    case mxUINT8_CLASS:
    case mxLOGICAL_CLASS:
      return 1;
    case mxCHAR_CLASS:
      return sizeof(mxChar);
    default:
      return 0;
  }
}

bool IsNumericClass(mxClassID classId) {
  // Relies on the order of mxClassID: the numeric classes are contiguous from double to uint64,
  // with logical and character before them and function handles after.
  return classId >= mxDOUBLE_CLASS && classId <= mxUINT64_CLASS;
}

// The product of the dimensions, so one zero dimension makes the array empty.
std::size_t Count(const std::vector<mwSize>& dims) {
  std::size_t count = 1;
  for (mwSize d : dims) count *= d;
  return count;
}

// At least two dimensions; trailing single dimensions beyond the second
// are dropped, as the host does.
std::vector<mwSize> Normalise(mwSize ndim, const mwSize* dims) {
  // For example, 4 x 5 x 1 x 1 becomes 4 x 5, a single dimension 7 becomes 7 x 1, and 4 x 1 stays
  // as it is.
  std::vector<mwSize> result(dims, dims + ndim);
  while (result.size() < 2) result.push_back(1);
  while (result.size() > 2 && result.back() == 1) result.pop_back();
  return result;
}

mxArray* NewArray(mxClassID classId, std::vector<mwSize> dims, mxComplexity complexity) {
  auto* array = new mxArray_tag;
  array->classId = classId;
  array->dims = std::move(dims);
  array->complex = complexity == mxCOMPLEX;
  const std::size_t bytes = Count(array->dims) * ElementSize(classId);
  // Rounds the bytes up to whole doubles: 9 uint8 samples take (9 + 7) / 8 = 2 doubles, and an
  // empty array takes none.
  array->storage.assign((bytes + sizeof(double) - 1) / sizeof(double), 0.0);
  // Only cells get their slots here; a structure's slots also depend on its field count, which
  // mxCreateStructMatrix knows.
  if (classId == mxCELL_CLASS) array->values.assign(Count(array->dims), nullptr);
  ++liveArrays;
  return array;
}

}  // namespace

namespace reelcast_host {

void SetSparse(mxArray* array, bool sparse) {
  if (array == nullptr || !(IsNumericClass(array->classId) || array->classId == mxLOGICAL_CLASS)) {
    HostFail("SetSparse: only numeric and logical arrays can be sparse.");
  }
  // Only the flag changes; storage keeps its full layout, so mxGetData still reaches every sample.
  array->sparse = sparse;
}

mxArray* CreateFunctionHandle() { return NewArray(mxFUNCTION_CLASS, {1, 1}, mxREAL); }

mxArray* CreateObject(mwSize m, mwSize n) { return NewArray(mxUNKNOWN_CLASS, {m, n}, mxREAL); }

void InterruptAfterChecks(std::size_t checks) {
  // Restarting the count makes checks relative to this call: with 3, the next two questions answer
  // false, the third and later ones true.
  interruptChecks = 0;
  interruptAt = checks;
}
std::size_t InterruptChecks() { return interruptChecks; }

void UnloadPlugin() {
  // The function stays registered, so a second call runs it again.
  if (atExit != nullptr) atExit();
}

const std::string& Printed() { return printed; }
void ClearPrinted() { printed.clear(); }
std::size_t LiveArrays() { return liveArrays; }
std::size_t LiveAllocations() { return liveAllocations; }

}  // namespace reelcast_host

extern "C" {

// The message is taken as it stands, not as a format, so a percent sign in it is kept.
void mexErrMsgTxt(const char* message) { HostFail(message != nullptr ? message : ""); }

void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string message = Format(format, args);
  va_end(args);
  // Thrown only after va_end, since the argument list must be closed before the function is left.
  throw reelcast_host::HostError(message, identifier != nullptr ? identifier : "");
}

int mexAtExit(void (*function)(void)) {
  // Holds one function: a later registration replaces the earlier one.
  atExit = function;
  return 0;
}

bool utIsInterruptPending(void) {
  // Counted even while no interrupt is set, so a test can first measure how often a call asks and
  // then choose where to stop it.
  ++interruptChecks;
  return interruptAt != 0 && interruptChecks >= interruptAt;
}

int mexPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  // Kept for Printed as well as sent to stdout, so a test can check the output.
  printed += text;
  std::fputs(text.c_str(), stdout);
  return static_cast<int>(text.size());
}

bool mxIsChar(const mxArray* a) { return a != nullptr && a->classId == mxCHAR_CLASS; }
bool mxIsDouble(const mxArray* a) { return a != nullptr && a->classId == mxDOUBLE_CLASS; }
bool mxIsSingle(const mxArray* a) { return a != nullptr && a->classId == mxSINGLE_CLASS; }
bool mxIsUint8(const mxArray* a) { return a != nullptr && a->classId == mxUINT8_CLASS; }
bool mxIsStruct(const mxArray* a) { return a != nullptr && a->classId == mxSTRUCT_CLASS; }
bool mxIsCell(const mxArray* a) { return a != nullptr && a->classId == mxCELL_CLASS; }
bool mxIsLogical(const mxArray* a) { return a != nullptr && a->classId == mxLOGICAL_CLASS; }
bool mxIsNumeric(const mxArray* a) { return a != nullptr && IsNumericClass(a->classId); }
bool mxIsComplex(const mxArray* a) { return a != nullptr && a->complex; }
bool mxIsSparse(const mxArray* a) { return a != nullptr && a->sparse; }
// Null counts as empty, in line with the zero sizes the size calls give for it.
bool mxIsEmpty(const mxArray* a) { return a == nullptr || Count(a->dims) == 0; }
mxClassID mxGetClassID(const mxArray* a) { return a != nullptr ? a->classId : mxUNKNOWN_CLASS; }

// dims[0] exists because the creating calls pass two dimensions or go through Normalise.
size_t mxGetM(const mxArray* a) { return a != nullptr ? a->dims[0] : 0; }

size_t mxGetN(const mxArray* a) {
  if (a == nullptr) return 0;
  // Folds the later dimensions together: a 4 x 5 x 3 array has N = 15, so M times N is still the
  // element count.
  std::size_t n = 1;
  for (std::size_t i = 1; i < a->dims.size(); ++i) n *= a->dims[i];
  return n;
}

size_t mxGetNumberOfElements(const mxArray* a) { return a != nullptr ? Count(a->dims) : 0; }
mwSize mxGetNumberOfDimensions(const mxArray* a) { return a != nullptr ? a->dims.size() : 0; }
const mwSize* mxGetDimensions(const mxArray* a) { return a != nullptr ? a->dims.data() : nullptr; }

double* mxGetPr(const mxArray* a) {
  // The panic test comes first; otherwise a function handle would end as an ordinary HostError,
  // which a plug-in could catch.
  if (HoldsNoData(a)) HostPanic("mxGetPr", a);
  if (!mxIsDouble(a)) HostFail("mxGetPr: the array is not a double array.");
  return const_cast<double*>(a->storage.data());
}

void* mxGetData(const mxArray* a) {
  if (a == nullptr) return nullptr;
  // Covers structures and cells too, whose class has no sample size.
  if (ElementSize(a->classId) == 0) HostPanic("mxGetData", a);
  return const_cast<double*>(a->storage.data());
}

int mxGetString(const mxArray* a, char* buffer, mwSize length) {
  if (buffer == nullptr || length == 0) return 1;
  if (!mxIsChar(a)) {
    buffer[0] = '\0';
    return 1;
  }
  const std::size_t count = Count(a->dims);
  // Leaves one byte for the NUL: "movie" into a buffer of 4 copies 3 characters, gives "mov" and
  // returns 1; a buffer of 6 holds it whole.
  const std::size_t copied = count < length - 1 ? count : length - 1;
  // An empty array holds no storage at all: nothing to copy.
  if (copied > 0) std::memcpy(buffer, a->storage.data(), copied);
  buffer[copied] = '\0';
  return copied == count ? 0 : 1;
}

int mxGetFieldNumber(const mxArray* a, const char* name) {
  if (HoldsNoData(a)) HostPanic("mxGetFieldNumber", a);
  if (!mxIsStruct(a) || name == nullptr) return -1;
  for (std::size_t i = 0; i < a->fieldNames.size(); ++i) {
    if (a->fieldNames[i] == name) return static_cast<int>(i);
  }
  return -1;
}

mxArray* mxGetField(const mxArray* a, mwIndex index, const char* name) {
  if (HoldsNoData(a)) HostPanic("mxGetField", a);
  const int field = mxGetFieldNumber(a, name);
  // The index is checked against the elements, not the slots, of which there are as many per
  // element as fields.
  if (field < 0 || index >= Count(a->dims)) return nullptr;
  // With 3 fields, field 1 of element 2 is slot 2 * 3 + 1 = 7.
  return a->values[index * a->fieldNames.size() + static_cast<std::size_t>(field)];
}

void mxSetField(mxArray* a, mwIndex index, const char* name, mxArray* value) {
  // A function handle or object panics inside this lookup; null or another class that is no
  // structure gives -1 and fails below.
  const int field = mxGetFieldNumber(a, name);
  if (field < 0 || index >= Count(a->dims)) HostFail("mxSetField: no such field or element.");
  mxArray*& slot = a->values[index * a->fieldNames.size() + static_cast<std::size_t>(field)];
  // Storing the value already held must not destroy it, or the slot would keep a dangling pointer.
  if (slot != value) mxDestroyArray(slot);
  slot = value;
}

mxArray* mxGetCell(const mxArray* a, mwIndex index) {
  if (HoldsNoData(a)) HostPanic("mxGetCell", a);
  if (!mxIsCell(a) || index >= a->values.size()) return nullptr;
  return a->values[index];
}

void mxSetCell(mxArray* a, mwIndex index, mxArray* value) {
  if (!mxIsCell(a) || index >= a->values.size()) HostFail("mxSetCell: no such cell.");
  if (a->values[index] != value) mxDestroyArray(a->values[index]);
  a->values[index] = value;
}

void* mxCalloc(size_t count, size_t size) {
  void* memory = std::calloc(count, size);
  // Counted only on success, to match mxFree, which ignores null.
  if (memory != nullptr) ++liveAllocations;
  return memory;
}

void mxFree(void* memory) {
  if (memory == nullptr) return;
  --liveAllocations;
  std::free(memory);
}

mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity) {
  return NewArray(mxDOUBLE_CLASS, {m, n}, complexity);
}

mxArray* mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID classId, mxComplexity complexity) {
  const mwSize dims[2] = {m, n};
  // Goes through the general constructor for its class and complexity checks.
  return mxCreateNumericArray(2, dims, classId, complexity);
}

mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID classId,
                              mxComplexity complexity) {
  // Logical is let through although it is not a numeric class; character, cell and structure
  // arrays have constructors of their own.
  if (!IsNumericClass(classId) && classId != mxLOGICAL_CLASS) {
    HostFail("mxCreateNumericArray: not a numeric class.");
  }
  if (classId == mxLOGICAL_CLASS && complexity == mxCOMPLEX) {
    HostFail("mxCreateNumericArray: a logical array cannot be complex.");
  }
  return NewArray(classId, Normalise(ndim, dims), complexity);
}

mxArray* mxCreateLogicalMatrix(mwSize m, mwSize n) {
  return NewArray(mxLOGICAL_CLASS, {m, n}, mxREAL);
}

mxArray* mxCreateString(const char* text) {
  // Null text makes the same 1 x 0 array as an empty string. The NUL is not stored, so readers
  // must go by the element count.
  const std::size_t length = text != nullptr ? std::strlen(text) : 0;
  mxArray* array = NewArray(mxCHAR_CLASS, {1, length}, mxREAL);
  if (length > 0) std::memcpy(array->storage.data(), text, length);
  return array;
}

mxArray* mxCreateCharArray(mwSize ndim, const mwSize* dims) {
  return NewArray(mxCHAR_CLASS, Normalise(ndim, dims), mxREAL);
}

mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char** names) {
  mxArray* array = NewArray(mxSTRUCT_CLASS, {m, n}, mxREAL);
  for (int i = 0; i < nfields; ++i) array->fieldNames.emplace_back(names[i]);
  // Must follow the loop above, since the slot count uses the number of names: a 1 x 2 structure
  // with 3 fields gets 6 empty slots.
  array->values.assign(Count(array->dims) * array->fieldNames.size(), nullptr);
  return array;
}

mxArray* mxCreateCellMatrix(mwSize m, mwSize n) { return NewArray(mxCELL_CLASS, {m, n}, mxREAL); }

void mxDestroyArray(mxArray* a) {
  if (a == nullptr) return;
  // Values go before their holder, to any depth; empty slots end at the null test above. A caller
  // must not destroy a stored value itself, as it would be freed twice.
  for (mxArray* value : a->values) mxDestroyArray(value);
  --liveArrays;
  delete a;
}

}  // extern "C"
