/* The part of the host's C external interface that reelcast uses, for
 * builds and test runs without a host: array access, zero-filled memory,
 * the error call, and the few constructors that tests and tools need to
 * build call arguments. host.cpp provides it.
 *
 * Arrays are column-major: element (row r, column c) of an M-row array is
 * element r + M * c of its data. Character data is stored one byte per
 * character. */
#ifndef REELCAST_HOST_MEX_H
#define REELCAST_HOST_MEX_H

#include <stddef.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mxArray_tag mxArray; /* opaque */

typedef size_t mwSize;
typedef size_t mwIndex;

typedef enum {
  mxUNKNOWN_CLASS = 0,
  mxCELL_CLASS,
  mxSTRUCT_CLASS,
  mxLOGICAL_CLASS,
  mxCHAR_CLASS,
  mxVOID_CLASS,
  mxDOUBLE_CLASS,
  mxSINGLE_CLASS,
  mxINT8_CLASS,
  mxUINT8_CLASS,
  mxINT16_CLASS,
  mxUINT16_CLASS,
  mxINT32_CLASS,
  mxUINT32_CLASS,
  mxINT64_CLASS,
  mxUINT64_CLASS,
  mxFUNCTION_CLASS
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

typedef char mxChar;
typedef unsigned char mxLogical;

/* Entry points of a plug-in, called by the host. */
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
const char* mexVersion(void);

/* Report the message and abandon the current call: they do not return.
 * mexErrMsgIdAndTxt files the message, formatted as by printf, under an
 * identifier ("component:name") that the caller can catch it by. */
void mexErrMsgTxt(const char* message);
void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...);
int mexPrintf(const char* format, ...);

/* Registers a function the host calls before it unloads the plug-in
 * (our host: when a test asks, see host_testing.h). Returns 0. */
int mexAtExit(void (*function)(void));

/* True while the user has asked the host to interrupt the running call
 * (the host's own check, as a plug-in built for MATLAB sees it). */
bool utIsInterruptPending(void);

/* Class and shape predicates. */
bool mxIsChar(const mxArray* array);
bool mxIsDouble(const mxArray* array);
bool mxIsSingle(const mxArray* array);
bool mxIsUint8(const mxArray* array);
bool mxIsStruct(const mxArray* array);
bool mxIsCell(const mxArray* array);
bool mxIsLogical(const mxArray* array);
bool mxIsNumeric(const mxArray* array);
bool mxIsComplex(const mxArray* array);
bool mxIsSparse(const mxArray* array);
bool mxIsEmpty(const mxArray* array);
mxClassID mxGetClassID(const mxArray* array);

/* Size. mxGetN is the product of every dimension after the first. */
size_t mxGetM(const mxArray* array);
size_t mxGetN(const mxArray* array);
size_t mxGetNumberOfElements(const mxArray* array);
mwSize mxGetNumberOfDimensions(const mxArray* array);
const mwSize* mxGetDimensions(const mxArray* array);

/* Data. mxGetPr is for double arrays only; mxGetData gives the samples of
 * any numeric, logical or character array.
 *
 * Function handles (mxFUNCTION_CLASS) and objects (mxUNKNOWN_CLASS: class
 * definitions, containers.Map, inline functions) hold no data that a
 * plug-in can reach: asking for it (mxGetPr, mxGetData, mxGetField,
 * mxGetFieldNumber, mxGetCell) aborts the host (Octave: "panic: impossible
 * state reached"). Their class, shape and element count may be asked for.
 * Ours, stricter, also refuses mxGetData for a structure or cell array,
 * whose elements are not samples: it throws a HostPanic (host_error.h)
 * for all of these. */
double* mxGetPr(const mxArray* array);
void* mxGetData(const mxArray* array);

/* Copies the characters into buffer as a NUL-terminated text of at most
 * length - 1 characters. Returns 0 when the whole text fitted, 1 when it
 * was cut or the array is not a character array. */
int mxGetString(const mxArray* array, char* buffer, mwSize length);

/* Structure fields: null when the array is no structure, the index is out
 * of range, the field does not exist or holds no value. */
mxArray* mxGetField(const mxArray* array, mwIndex index, const char* name);
int mxGetFieldNumber(const mxArray* array, const char* name);
/* Stores value (which the structure then owns) in a field that exists;
 * a value held there before is destroyed. */
void mxSetField(mxArray* array, mwIndex index, const char* name, mxArray* value);

mxArray* mxGetCell(const mxArray* array, mwIndex index);
void mxSetCell(mxArray* array, mwIndex index, mxArray* value);

/* Zero-filled memory, or null when it cannot be had. */
void* mxCalloc(size_t count, size_t size);
void mxFree(void* memory);

/* Constructors: every array is zero-filled; fields and cells start empty. */
mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity);
mxArray* mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID classId, mxComplexity complexity);
mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID classId,
                              mxComplexity complexity);
mxArray* mxCreateLogicalMatrix(mwSize m, mwSize n);
mxArray* mxCreateString(const char* text);
mxArray* mxCreateCharArray(mwSize ndim, const mwSize* dims);
mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char** names);
mxArray* mxCreateCellMatrix(mwSize m, mwSize n);
/* Destroys the array with every field value and cell it holds. */
void mxDestroyArray(mxArray* array);

#ifdef __cplusplus
}
#endif

#endif /* REELCAST_HOST_MEX_H */
