// Run-level codes of the DCT coefficients: the dct_coeff_next table of
// ISO/IEC 11172-2 (Tables B.5c to B.5f) without end of block and escape.
// Each code is stored with a zero sign bit appended, so a positive level is
// written as it stands and a negative one by setting the lowest bit. The
// entry of level 0 is never written.
#include "bitstream/vlc_tables.h"

namespace reelcast {

namespace {

// Each pair of arrays is indexed by absolute level and must stay aligned, the upper holding the
// code bits and the lower how many of them to write. Here level 1 is 6 in 3 bits, 110, so level -1
// goes out as 111. A value alone does not identify a code, because its leading zeros count: 48
// stands for level 9 in 13 bits, 14 in 14, 23 in 15 and 32 in 16.
const unsigned int kRunCodes0[41] = {0,  6,  8,  10, 12, 76, 66, 20, 58, 48, 38, 32, 52, 50,
                                     48, 46, 62, 60, 58, 56, 54, 52, 50, 48, 46, 44, 42, 40,
                                     38, 36, 34, 32, 48, 46, 44, 42, 40, 38, 36, 34, 32};
const int kRunBits0[41] = {0,  3,  5,  6,  8,  9,  9,  11, 13, 13, 13, 13, 14, 14,
                           14, 14, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                           15, 15, 15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16};
const unsigned int kRunCodes1[19] = {0,  6,  12, 74, 24, 54, 44, 42, 62, 60,
                                     58, 56, 54, 52, 50, 38, 36, 34, 32};
const int kRunBits1[19] = {0, 4, 7, 9, 11, 13, 14, 14, 16, 16, 16, 16, 16, 16, 16, 17, 17, 17, 17};
// Levels 4 and 5 share the value 40 and differ only in length, 13 bits against 14, so the repeated
// number is no slip.
const unsigned int kRunCodes2[6] = {0, 10, 8, 22, 40, 40};
const int kRunBits2[6] = {0, 5, 8, 11, 13, 14};
const unsigned int kRunCodes3[5] = {0, 14, 72, 56, 38};
const int kRunBits3[5] = {0, 6, 9, 13, 14};
const unsigned int kRunCodes4[4] = {0, 12, 30, 36};
const int kRunBits4[4] = {0, 6, 11, 13};
const unsigned int kRunCodes5[4] = {0, 14, 18, 36};
const int kRunBits5[4] = {0, 7, 11, 14};
const unsigned int kRunCodes6[4] = {0, 10, 60, 40};
const int kRunBits6[4] = {0, 7, 13, 17};
// Runs 7 to 16 have codes for levels 1 and 2 only.
const unsigned int kRunCodes7[3] = {0, 8, 42};
const int kRunBits7[3] = {0, 7, 13};
const unsigned int kRunCodes8[3] = {0, 14, 34};
const int kRunBits8[3] = {0, 8, 13};
const unsigned int kRunCodes9[3] = {0, 10, 34};
const int kRunBits9[3] = {0, 8, 14};
const unsigned int kRunCodes10[3] = {0, 78, 32};
const int kRunBits10[3] = {0, 9, 14};
const unsigned int kRunCodes11[3] = {0, 70, 52};
const int kRunBits11[3] = {0, 9, 17};
const unsigned int kRunCodes12[3] = {0, 68, 50};
const int kRunBits12[3] = {0, 9, 17};
const unsigned int kRunCodes13[3] = {0, 64, 48};
const int kRunBits13[3] = {0, 9, 17};
const unsigned int kRunCodes14[3] = {0, 28, 46};
const int kRunBits14[3] = {0, 11, 17};
const unsigned int kRunCodes15[3] = {0, 26, 44};
const int kRunBits15[3] = {0, 11, 17};
const unsigned int kRunCodes16[3] = {0, 16, 42};
const int kRunBits16[3] = {0, 11, 17};
// From run 17 on only level 1 has a code, so the sign bit is all that varies within a run.
const unsigned int kRunCodes17[2] = {0, 62};
const int kRunBits17[2] = {0, 13};
const unsigned int kRunCodes18[2] = {0, 52};
const int kRunBits18[2] = {0, 13};
const unsigned int kRunCodes19[2] = {0, 50};
const int kRunBits19[2] = {0, 13};
const unsigned int kRunCodes20[2] = {0, 46};
const int kRunBits20[2] = {0, 13};
const unsigned int kRunCodes21[2] = {0, 44};
const int kRunBits21[2] = {0, 13};
const unsigned int kRunCodes22[2] = {0, 62};
const int kRunBits22[2] = {0, 14};
const unsigned int kRunCodes23[2] = {0, 60};
const int kRunBits23[2] = {0, 14};
const unsigned int kRunCodes24[2] = {0, 58};
const int kRunBits24[2] = {0, 14};
const unsigned int kRunCodes25[2] = {0, 56};
const int kRunBits25[2] = {0, 14};
const unsigned int kRunCodes26[2] = {0, 54};
const int kRunBits26[2] = {0, 14};
// The values of runs 27 to 31 occur in shorter codes too: 62 is run 17 in 13 bits, run 22 in 14
// and run 27 in 17.
const unsigned int kRunCodes27[2] = {0, 62};
const int kRunBits27[2] = {0, 17};
const unsigned int kRunCodes28[2] = {0, 60};
const int kRunBits28[2] = {0, 17};
const unsigned int kRunCodes29[2] = {0, 58};
const int kRunBits29[2] = {0, 17};
const unsigned int kRunCodes30[2] = {0, 56};
const int kRunBits30[2] = {0, 17};
const unsigned int kRunCodes31[2] = {0, 54};
const int kRunBits31[2] = {0, 17};

}  // namespace

// Entries are array sizes, one more than the highest level with a code: 41 for run 0 means levels
// up to 40. An absolute level must be below its run's entry before the tables are indexed, or the
// read passes the end of the array. The extern declarations in the header give these const tables
// external linkage.
const int kRunLevelMaxLevel[32] = {41, 19, 6, 5, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3,
                                   3,  2,  2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};

// Indexed by run, 0 to 31, then by absolute level. Run 3 with level -2 finds 72 here and 9 in the
// lengths, and is written as 73 in 9 bits.
const unsigned int* const kRunLevelCodes[32] = {
    kRunCodes0,  kRunCodes1,  kRunCodes2,  kRunCodes3,  kRunCodes4,  kRunCodes5,
    kRunCodes6,  kRunCodes7,  kRunCodes8,  kRunCodes9,  kRunCodes10, kRunCodes11,
    kRunCodes12, kRunCodes13, kRunCodes14, kRunCodes15, kRunCodes16, kRunCodes17,
    kRunCodes18, kRunCodes19, kRunCodes20, kRunCodes21, kRunCodes22, kRunCodes23,
    kRunCodes24, kRunCodes25, kRunCodes26, kRunCodes27, kRunCodes28, kRunCodes29,
    kRunCodes30, kRunCodes31};

// The order must match the codes run for run. Lengths already include the sign bit, so nothing is
// added when writing.
const int* const kRunLevelLengths[32] = {
    kRunBits0,  kRunBits1,  kRunBits2,  kRunBits3,  kRunBits4,  kRunBits5,  kRunBits6,
    kRunBits7,  kRunBits8,  kRunBits9,  kRunBits10, kRunBits11, kRunBits12, kRunBits13,
    kRunBits14, kRunBits15, kRunBits16, kRunBits17, kRunBits18, kRunBits19, kRunBits20,
    kRunBits21, kRunBits22, kRunBits23, kRunBits24, kRunBits25, kRunBits26, kRunBits27,
    kRunBits28, kRunBits29, kRunBits30, kRunBits31};

}  // namespace reelcast
