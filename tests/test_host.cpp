// Our own host: what the gateway and the tests rely on from it.
#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <string>

#include "host_testing.h"
#include "mex.h"

namespace {

using reelcast_host::ArrayPtr;
using reelcast_host::HostError;

// Each row gives the answers expected of one class, so a class can be numeric without being any of
// the three sample types that have a predicate of their own: int64 is the row for that. Logical
// arrays are not numeric, so a caller that accepts both has to ask both questions.
TEST(HostArrays, ClassPredicatesFollowTheClass) {
  struct Case {
    mxClassID classId;
    bool isDouble, isSingle, isUint8, isNumeric, isLogical;
  };
  const Case cases[] = {
      {mxDOUBLE_CLASS, true, false, false, true, false},
      {mxSINGLE_CLASS, false, true, false, true, false},
      {mxUINT8_CLASS, false, false, true, true, false},
      {mxINT64_CLASS, false, false, false, true, false},
      {mxLOGICAL_CLASS, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    // The checks below run once per row from the same lines; the trace adds the class number to a
    // failure so the row can be told.
    SCOPED_TRACE(static_cast<int>(c.classId));
    ArrayPtr a(mxCreateNumericMatrix(2, 3, c.classId, mxREAL));
    EXPECT_EQ(mxGetClassID(a.get()), c.classId);
    EXPECT_EQ(mxIsDouble(a.get()), c.isDouble);
    EXPECT_EQ(mxIsSingle(a.get()), c.isSingle);
    EXPECT_EQ(mxIsUint8(a.get()), c.isUint8);
    EXPECT_EQ(mxIsNumeric(a.get()), c.isNumeric);
    EXPECT_EQ(mxIsLogical(a.get()), c.isLogical);
    EXPECT_FALSE(mxIsChar(a.get()));
    EXPECT_FALSE(mxIsStruct(a.get()));
    EXPECT_FALSE(mxIsCell(a.get()));
  }
  ArrayPtr text(mxCreateString("abc"));
  EXPECT_TRUE(mxIsChar(text.get()));
  EXPECT_FALSE(mxIsNumeric(text.get()));
  ArrayPtr cell(mxCreateCellMatrix(1, 1));
  EXPECT_TRUE(mxIsCell(cell.get()));
  EXPECT_EQ(mxGetClassID(cell.get()), mxCELL_CLASS);
  // The documented numbering of the classes.
  EXPECT_EQ(mxDOUBLE_CLASS, 6);
  EXPECT_EQ(mxUINT8_CLASS, 9);
  EXPECT_EQ(mxUINT64_CLASS, 15);
}

TEST(HostArrays, DimensionsAreNormalisedAsTheHostDoes) {
  const mwSize three[] = {4, 5, 3};
  ArrayPtr rgb(mxCreateNumericArray(3, three, mxUINT8_CLASS, mxREAL));
  EXPECT_EQ(mxGetNumberOfDimensions(rgb.get()), 3u);
  EXPECT_EQ(mxGetM(rgb.get()), 4u);
  // With dimensions 4, 5 and 3, N is 5 * 3 = 15, so M * N still gives the 60 elements. Code that
  // wants the width of an RGB picture must read mxGetDimensions()[1], not mxGetN.
  EXPECT_EQ(mxGetN(rgb.get()), 15u);  // every dimension after the first
  EXPECT_EQ(mxGetNumberOfElements(rgb.get()), 60u);
  EXPECT_EQ(mxGetDimensions(rgb.get())[2], 3u);

  // Ones at the end are dropped, but not below two dimensions: {4, 5, 1, 1} is reported as 4 x 5,
  // and {7} below becomes 7 x 1. A picture with a single plane therefore can't be expected to have
  // a third dimension to read.
  const mwSize trailingOnes[] = {4, 5, 1, 1};
  ArrayPtr flat(mxCreateNumericArray(4, trailingOnes, mxUINT8_CLASS, mxREAL));
  EXPECT_EQ(mxGetNumberOfDimensions(flat.get()), 2u);

  const mwSize one[] = {7};
  ArrayPtr column(mxCreateNumericArray(1, one, mxDOUBLE_CLASS, mxREAL));
  EXPECT_EQ(mxGetNumberOfDimensions(column.get()), 2u);
  EXPECT_EQ(mxGetN(column.get()), 1u);

  // One dimension of zero is enough to make an array empty, whatever the others are.
  ArrayPtr empty(mxCreateDoubleMatrix(0, 3, mxREAL));
  EXPECT_TRUE(mxIsEmpty(empty.get()));
  EXPECT_FALSE(mxIsEmpty(column.get()));
}

TEST(HostArrays, DataIsZeroFilledAndReachedByItsAccessor) {
  ArrayPtr d(mxCreateDoubleMatrix(2, 2, mxREAL));
  // Index 3 is the last of the four elements, so the zero fill is seen to reach the end.
  EXPECT_EQ(mxGetPr(d.get())[3], 0.0);
  EXPECT_EQ(static_cast<void*>(mxGetPr(d.get())), mxGetData(d.get()));
  ArrayPtr u(mxCreateNumericMatrix(3, 1, mxUINT8_CLASS, mxREAL));
  // The value 200 does not fit a signed byte, so it comes back unchanged only if the samples are
  // read as unsigned.
  static_cast<unsigned char*>(mxGetData(u.get()))[2] = 200;
  EXPECT_EQ(static_cast<unsigned char*>(mxGetData(u.get()))[2], 200);
  // mxGetPr is for double arrays only: a gateway that read other samples
  // through it would be caught here.
  EXPECT_THROW(mxGetPr(u.get()), HostError);
}

// Function handles and objects hold no data a plug-in can reach: the host
// aborts when one is asked for (Octave: "panic: impossible state reached"),
// and ours throws HostPanic, which no catch of std::exception takes.
TEST(HostArrays, DataOfAFunctionHandleOrAnObjectIsRefusedAsTheHostAbortsOnIt) {
  struct Case {
    const char* what;
    // A raw pointer, because all the arrays are created while the table is built. The loop hands
    // each one to an ArrayPtr, which then owns it; the checks there are EXPECT and not ASSERT, so
    // a failed one does not leave the later rows without an owner.
    mxArray* array;
    mxClassID classId;
    std::size_t elements;
  };
  const Case cases[] = {
      {"function handle", reelcast_host::CreateFunctionHandle(), mxFUNCTION_CLASS, 1},
      {"object", reelcast_host::CreateObject(), mxUNKNOWN_CLASS, 1},
      {"object array", reelcast_host::CreateObject(2, 3), mxUNKNOWN_CLASS, 6},
      {"empty object", reelcast_host::CreateObject(0, 0), mxUNKNOWN_CLASS, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArrayPtr a(c.array);
    // What may be asked of any array.
    EXPECT_EQ(mxGetClassID(a.get()), c.classId);
    EXPECT_EQ(mxGetNumberOfElements(a.get()), c.elements);
    EXPECT_EQ(mxIsEmpty(a.get()), c.elements == 0);
    EXPECT_EQ(mxGetNumberOfDimensions(a.get()), 2u);
    EXPECT_FALSE(mxIsNumeric(a.get()) || mxIsLogical(a.get()) || mxIsChar(a.get()) ||
                 mxIsStruct(a.get()) || mxIsCell(a.get()) || mxIsDouble(a.get()) ||
                 mxIsSingle(a.get()) || mxIsUint8(a.get()) || mxIsComplex(a.get()) ||
                 mxIsSparse(a.get()));
    // The buffer starts with other text, so the empty string expected after the failing call shows
    // that mxGetString wrote a terminator and did not just leave the buffer alone.
    char buffer[4] = "xyz";
    EXPECT_EQ(mxGetString(a.get(), buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "");
    // What the host aborts on.
    EXPECT_THROW(mxGetPr(a.get()), reelcast_host::HostPanic);
    EXPECT_THROW(mxGetData(a.get()), reelcast_host::HostPanic);
    EXPECT_THROW(mxGetFieldNumber(a.get(), "cdata"), reelcast_host::HostPanic);
    EXPECT_THROW(mxGetField(a.get(), 0, "cdata"), reelcast_host::HostPanic);
    EXPECT_THROW(mxGetCell(a.get(), 0), reelcast_host::HostPanic);
    EXPECT_THROW(reelcast_host::SetSparse(a.get(), true), HostError);
  }
  // The panic is no failure a plug-in's catch of std::exception reports.
  ArrayPtr handle(reelcast_host::CreateFunctionHandle());
  bool takenAsFailure = false;
  bool panicked = false;
  // The inner try stands for a plug-in that reports every std::exception as an ordinary failure.
  // The outer handler is reached only if the panic passes the inner one, so the two flags together
  // tell which of them took it.
  try {
    try {
      mxGetData(handle.get());
    } catch (const std::exception&) {
      takenAsFailure = true;
    }
  } catch (const reelcast_host::HostPanic& panic) {
    panicked = true;
    EXPECT_NE(panic.message().find("panic"), std::string::npos);
  }
  EXPECT_TRUE(panicked);
  EXPECT_FALSE(takenAsFailure);
}

// Structures and cells hold arrays, not samples: ours refuses their data
// too (a gateway reading it as samples would read pointers).
TEST(HostArrays, StructuresAndCellsHaveNoSamples) {
  // The two accessors refuse in different ways: mxGetData panics, while mxGetPr throws the same
  // HostError that any array of a class other than double gets.
  ArrayPtr s(mxCreateStructMatrix(1, 1, 0, nullptr));
  EXPECT_THROW(mxGetData(s.get()), reelcast_host::HostPanic);
  EXPECT_THROW(mxGetPr(s.get()), HostError);
  ArrayPtr cell(mxCreateCellMatrix(2, 2));
  EXPECT_THROW(mxGetData(cell.get()), reelcast_host::HostPanic);
  // Asking an array of the wrong kind for a field or a cell is an ordinary miss here, answered
  // with -1 or null. Function handles and objects panic on the same questions.
  EXPECT_EQ(mxGetFieldNumber(cell.get(), "cdata"), -1);
  EXPECT_EQ(mxGetField(cell.get(), 0, "cdata"), nullptr);
  ArrayPtr number(mxCreateDoubleMatrix(1, 1, mxREAL));
  EXPECT_EQ(mxGetCell(number.get(), 0), nullptr);
  EXPECT_EQ(mxGetFieldNumber(number.get(), "cdata"), -1);
}

TEST(HostArrays, ComplexAndSparseFlags) {
  ArrayPtr complex(mxCreateDoubleMatrix(1, 1, mxCOMPLEX));
  EXPECT_TRUE(mxIsComplex(complex.get()));
  ArrayPtr plain(mxCreateDoubleMatrix(1, 1, mxREAL));
  EXPECT_FALSE(mxIsComplex(plain.get()));
  EXPECT_FALSE(mxIsSparse(plain.get()));
  // The flag is set on an existing full array, which is enough to test how callers treat sparse
  // input. A char array refuses it.
  reelcast_host::SetSparse(plain.get(), true);
  EXPECT_TRUE(mxIsSparse(plain.get()));
  ArrayPtr text(mxCreateString("x"));
  EXPECT_THROW(reelcast_host::SetSparse(text.get(), true), HostError);
}

TEST(HostStrings, GetStringCopiesOrReportsACut) {
  ArrayPtr text(mxCreateString("clip"));
  char buffer[8];
  EXPECT_EQ(mxGetString(text.get(), buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "clip");
  EXPECT_EQ(mxGetNumberOfElements(text.get()), 4u);
  // "clip" needs five bytes with its terminator. Three bytes hold "cl" and the terminator, and the
  // result 1 reports the cut; the same 1 also stands for an array that is not text, as checked
  // below.
  char small[3];
  EXPECT_EQ(mxGetString(text.get(), small, sizeof small), 1);
  EXPECT_STREQ(small, "cl");
  ArrayPtr number(mxCreateDoubleMatrix(1, 1, mxREAL));
  EXPECT_EQ(mxGetString(number.get(), buffer, sizeof buffer), 1);

  const mwSize dims[] = {1, 3};
  ArrayPtr raw(mxCreateCharArray(2, dims));
  // A zero inside the text is copied like any other character, and the call still reports success.
  // The buffer then reads as "a" by strlen although the array has 3 elements, so a caller that
  // must notice such text has to compare the two lengths.
  std::memcpy(mxGetData(raw.get()), "a\0b", 3);
  EXPECT_EQ(mxGetString(raw.get(), buffer, sizeof buffer), 0);
  EXPECT_EQ(std::strlen(buffer), 1u);
  EXPECT_EQ(mxGetNumberOfElements(raw.get()), 3u);
}

TEST(HostStructs, FieldsAreSetReadAndDestroyedWithTheStruct) {
  // Live arrays are compared with the count at the start, not with zero, so arrays held elsewhere
  // don't matter. The inner braces end the life of movie before the last count is taken.
  const std::size_t before = reelcast_host::LiveArrays();
  {
    const char* names[] = {"cdata", "colormap"};
    ArrayPtr movie(mxCreateStructMatrix(1, 2, 2, names));
    EXPECT_EQ(mxGetFieldNumber(movie.get(), "colormap"), 1);
    EXPECT_EQ(mxGetFieldNumber(movie.get(), "alpha"), -1);
    EXPECT_EQ(mxGetField(movie.get(), 1, "cdata"), nullptr);

    mxArray* cdata = mxCreateNumericMatrix(2, 2, mxUINT8_CLASS, mxREAL);
    // From here the struct owns the matrix, and the test must not destroy it itself.
    mxSetField(movie.get(), 1, "cdata", cdata);
    EXPECT_EQ(mxGetField(movie.get(), 1, "cdata"), cdata);
    EXPECT_EQ(mxGetField(movie.get(), 0, "cdata"), nullptr);
    EXPECT_EQ(mxGetField(movie.get(), 2, "cdata"), nullptr);  // past the last element
    EXPECT_EQ(mxGetField(movie.get(), 1, "alpha"), nullptr);
    // The count at the end comes out right only if the replaced matrix is destroyed as well, so
    // cdata must not be used after this line.
    mxSetField(movie.get(), 1, "cdata", mxCreateDoubleMatrix(1, 1, mxREAL));  // replaces
    // Reading an unknown field gives null, but setting one throws: the value would have no place
    // to go.
    EXPECT_THROW(mxSetField(movie.get(), 0, "alpha", nullptr), HostError);

    // A string in a cell in a struct: destroying movie has to go down both levels for the count to
    // return to its start. The pointer stays good for reading while movie lives.
    mxArray* cell = mxCreateCellMatrix(1, 2);
    mxSetCell(cell, 0, mxCreateString("inside"));
    mxSetField(movie.get(), 0, "colormap", cell);
    EXPECT_TRUE(mxIsChar(mxGetCell(cell, 0)));
    EXPECT_EQ(mxGetCell(cell, 1), nullptr);
    EXPECT_GT(reelcast_host::LiveArrays(), before);
  }
  EXPECT_EQ(reelcast_host::LiveArrays(), before);
}

TEST(HostCalls, ErrorCallThrowsWithTheMessage) {
  try {
    mexErrMsgTxt("Too few arguments.");
    FAIL() << "mexErrMsgTxt returned";
  } catch (const HostError& error) {
    EXPECT_STREQ(error.what(), "Too few arguments.");
    EXPECT_EQ(error.identifier(), "");
  }
  try {
    // The percent sign arrives in an argument, not in the format. It must come out unchanged,
    // which it would not if the finished message were formatted a second time.
    mexErrMsgIdAndTxt("reelcast:sizes", "frame %d is %s", 3, "100% wide");
    FAIL() << "mexErrMsgIdAndTxt returned";
  } catch (const HostError& error) {
    EXPECT_STREQ(error.what(), "frame 3 is 100% wide");
    EXPECT_EQ(error.identifier(), "reelcast:sizes");
  }
}

TEST(HostCalls, TheInterruptIsPendingFromTheCheckItWasAskedFor) {
  // The third check is the first to report the interrupt, and it stays pending after that. The
  // count of 4 includes the check made while it was already pending.
  reelcast_host::InterruptAfterChecks(3);
  EXPECT_FALSE(utIsInterruptPending());
  EXPECT_FALSE(utIsInterruptPending());
  EXPECT_TRUE(utIsInterruptPending());
  EXPECT_TRUE(utIsInterruptPending());
  EXPECT_EQ(reelcast_host::InterruptChecks(), 4u);
  // Zero turns the request off. The setting outlives a test, so leaving it on would interrupt
  // whatever runs next.
  reelcast_host::InterruptAfterChecks(0);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(utIsInterruptPending());
}

TEST(HostCalls, CallocIsZeroFilledAndCounted) {
  const std::size_t before = reelcast_host::LiveAllocations();
  auto* memory = static_cast<unsigned char*>(mxCalloc(16, 4));
  ASSERT_NE(memory, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(memory[i], 0);
  // The 16 * 4 = 64 bytes count as one allocation, and freeing null must not lower the count.
  EXPECT_EQ(reelcast_host::LiveAllocations(), before + 1);
  mxFree(memory);
  mxFree(nullptr);
  EXPECT_EQ(reelcast_host::LiveAllocations(), before);
}

TEST(HostCalls, PrintfIsRecorded) {
  reelcast_host::ClearPrinted();
  mexPrintf("%d pictures\n", 3);
  EXPECT_EQ(reelcast_host::Printed(), "3 pictures\n");
  reelcast_host::ClearPrinted();
  EXPECT_TRUE(reelcast_host::Printed().empty());
}

}  // namespace
