// Run-level codes of the DCT coefficients: the dct_coeff_next table of
// ISO/IEC 11172-2 (Tables B.5c to B.5f) without end of block and escape.
// Each code is stored with a zero sign bit appended, so a positive level is
// written as it stands and a negative one by setting the lowest bit. The
// entry of level 0 is never written.
#include "bitstream/vlc_tables.h"

namespace reelcast {

namespace {

// The tables give the bits to write for a pair of zero run and level magnitude. The run, 0 to 31,
// picks a row through huff_table and huff_bits, and the magnitude indexes both rows for the value
// and its length. The rows differ in size and carry no length of their own, so a magnitude must
// first be checked against huff_maxlevel. For run 2 and level 3 the row holds 22 with 11 bits,
// written 00000010110; level -3 sends 23 in the same length.
const unsigned int huff_table0[41] = {0,  6,  8,  10, 12, 76, 66, 20, 58, 48, 38, 32, 52, 50,
                                      48, 46, 62, 60, 58, 56, 54, 52, 50, 48, 46, 44, 42, 40,
                                      38, 36, 34, 32, 48, 46, 44, 42, 40, 38, 36, 34, 32};
// Values drop their leading zeros, so only the length tells some codes apart: 48 stands for levels
// 9, 14, 23 and 32 of this run, with 13, 14, 15 and 16 bits.
const int huff_bits0[41] = {0,  3,  5,  6,  8,  9,  9,  11, 13, 13, 13, 13, 14, 14,
                            14, 14, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                            15, 15, 15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16};
const unsigned int huff_table1[19] = {0,  6,  12, 74, 24, 54, 44, 42, 62, 60,
                                      58, 56, 54, 52, 50, 38, 36, 34, 32};
const int huff_bits1[19] = {0, 4, 7, 9, 11, 13, 14, 14, 16, 16, 16, 16, 16, 16, 16, 17, 17, 17, 17};
// Levels 4 and 5 share the value 40 and differ only in length, 13 against 14 bits, so an entry
// here cannot be changed without its partner below.
const unsigned int huff_table2[6] = {0, 10, 8, 22, 40, 40};
const int huff_bits2[6] = {0, 5, 8, 11, 13, 14};
const unsigned int huff_table3[5] = {0, 14, 72, 56, 38};
const int huff_bits3[5] = {0, 6, 9, 13, 14};
const unsigned int huff_table4[4] = {0, 12, 30, 36};
const int huff_bits4[4] = {0, 6, 11, 13};
const unsigned int huff_table5[4] = {0, 14, 18, 36};
const int huff_bits5[4] = {0, 7, 11, 14};
const unsigned int huff_table6[4] = {0, 10, 60, 40};
const int huff_bits6[4] = {0, 7, 13, 17};
const unsigned int huff_table7[3] = {0, 8, 42};
const int huff_bits7[3] = {0, 7, 13};
const unsigned int huff_table8[3] = {0, 14, 34};
const int huff_bits8[3] = {0, 8, 13};
const unsigned int huff_table9[3] = {0, 10, 34};
const int huff_bits9[3] = {0, 8, 14};
const unsigned int huff_table10[3] = {0, 78, 32};
const int huff_bits10[3] = {0, 9, 14};
const unsigned int huff_table11[3] = {0, 70, 52};
const int huff_bits11[3] = {0, 9, 17};
const unsigned int huff_table12[3] = {0, 68, 50};
const int huff_bits12[3] = {0, 9, 17};
const unsigned int huff_table13[3] = {0, 64, 48};
const int huff_bits13[3] = {0, 9, 17};
const unsigned int huff_table14[3] = {0, 28, 46};
const int huff_bits14[3] = {0, 11, 17};
const unsigned int huff_table15[3] = {0, 26, 44};
const int huff_bits15[3] = {0, 11, 17};
const unsigned int huff_table16[3] = {0, 16, 42};
const int huff_bits16[3] = {0, 11, 17};
// From this run on, magnitude 1 is the only one with a code, and index 2 would already read past
// the row.
const unsigned int huff_table17[2] = {0, 62};
const int huff_bits17[2] = {0, 13};
const unsigned int huff_table18[2] = {0, 52};
const int huff_bits18[2] = {0, 13};
const unsigned int huff_table19[2] = {0, 50};
const int huff_bits19[2] = {0, 13};
const unsigned int huff_table20[2] = {0, 46};
const int huff_bits20[2] = {0, 13};
const unsigned int huff_table21[2] = {0, 44};
const int huff_bits21[2] = {0, 13};
const unsigned int huff_table22[2] = {0, 62};
const int huff_bits22[2] = {0, 14};
const unsigned int huff_table23[2] = {0, 60};
const int huff_bits23[2] = {0, 14};
const unsigned int huff_table24[2] = {0, 58};
const int huff_bits24[2] = {0, 14};
const unsigned int huff_table25[2] = {0, 56};
const int huff_bits25[2] = {0, 14};
const unsigned int huff_table26[2] = {0, 54};
const int huff_bits26[2] = {0, 14};
// The value 62 also serves level 1 of runs 17 and 22, with 13 and 14 bits; here it takes 17, the
// greatest length in these tables, sign included.
const unsigned int huff_table27[2] = {0, 62};
const int huff_bits27[2] = {0, 17};
const unsigned int huff_table28[2] = {0, 60};
const int huff_bits28[2] = {0, 17};
const unsigned int huff_table29[2] = {0, 58};
const int huff_bits29[2] = {0, 17};
const unsigned int huff_table30[2] = {0, 56};
const int huff_bits30[2] = {0, 17};
const unsigned int huff_table31[2] = {0, 54};
const int huff_bits31[2] = {0, 17};

}  // namespace

// Each entry is the size of the run's row, one more than the largest magnitude it codes, so the
// test is level < huff_maxlevel[run]: run 0 reaches 40, run 31 only 1. The header's extern
// declarations give this and the two pointer tables external linkage, which a const at namespace
// scope would otherwise lack.
const int huff_maxlevel[32] = {41, 19, 6, 5, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3,
                               3,  2,  2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};

// The position in this list is the run, so the order must not change.
const unsigned int* const huff_table[32] = {
    huff_table0,  huff_table1,  huff_table2,  huff_table3,  huff_table4,  huff_table5,
    huff_table6,  huff_table7,  huff_table8,  huff_table9,  huff_table10, huff_table11,
    huff_table12, huff_table13, huff_table14, huff_table15, huff_table16, huff_table17,
    huff_table18, huff_table19, huff_table20, huff_table21, huff_table22, huff_table23,
    huff_table24, huff_table25, huff_table26, huff_table27, huff_table28, huff_table29,
    huff_table30, huff_table31};

// This list must keep the same run order as huff_table, or a value would be written with another
// run's length and the reader would lose its place in the stream.
const int* const huff_bits[32] = {
    huff_bits0,  huff_bits1,  huff_bits2,  huff_bits3,  huff_bits4,  huff_bits5,  huff_bits6,
    huff_bits7,  huff_bits8,  huff_bits9,  huff_bits10, huff_bits11, huff_bits12, huff_bits13,
    huff_bits14, huff_bits15, huff_bits16, huff_bits17, huff_bits18, huff_bits19, huff_bits20,
    huff_bits21, huff_bits22, huff_bits23, huff_bits24, huff_bits25, huff_bits26, huff_bits27,
    huff_bits28, huff_bits29, huff_bits30, huff_bits31};

}  // namespace reelcast
