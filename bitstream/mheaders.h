// Sequence, GOP, picture and slice headers, and the macroblock header.
#pragma once

#include "bitstream/bitio.h"

namespace reelcast {

// The writers append the stream's headers to a BitBuffer from the outermost layer inward:
// sequence, group, picture, slice, macroblock. Slice and macroblock headers leave the buffer
// unaligned, so Mhead_GenSliceEnder must pad it before the next start code. Picture headers also
// depend on the group starts that SetGOPStartTime keeps in file-wide state.
void Mhead_GenSequenceHeader(BitBuffer* bb, int hsize, int vsize, int pratio, int pict_rate,
                             int bit_rate, int buf_size, int c_param_flag,
                             const unsigned char* iq_matrix, const unsigned char* niq_matrix,
                             const unsigned char* ext_data, int ext_data_size,
                             const unsigned char* user_data, int user_data_size);
void Mhead_GenSequenceEnder(BitBuffer* bb);
void Mhead_GenGOPHeader(BitBuffer* bb, int drop_frame_flag, int tc_hrs, int tc_min, int tc_sec,
                        int tc_pict, int closed_gop, int broken_link,
                        const unsigned char* ext_data, int ext_data_size,
                        const unsigned char* user_data, int user_data_size);
// Call this once per group, before its picture headers, because each call moves the current start
// into the previous slot. After starts 0 and 12, frame 12 gets temporal reference 0 and frame 10
// still gets 10; repeating the call with 12 would lose the 0.
void SetGOPStartTime(int index);
void Mhead_GenPictureHeader(BitBuffer* bb, int frameType, int frameNumber, int fCode);
void GenPictHead(BitBuffer* bb, int temp_ref, int code_type, int vbv_delay, int full_pel_forw_flag,
                 int forw_f_code, int full_pel_back_flag, int back_f_code,
                 const unsigned char* extra_info, unsigned extra_info_size,
                 const unsigned char* ext_data, unsigned ext_data_size,
                 const unsigned char* user_data, unsigned user_data_size);
void Mhead_GenSliceHeader(BitBuffer* bb, int verticalPos, int qscale,
                          const unsigned char* extra_info, unsigned extra_info_size);
void Mhead_GenSliceEnder(BitBuffer* bb);

// An increment above 33 is split into escapes worth 33 each, so 70 becomes two escapes and the
// code for 4. An increment of 0 has no code.
void Mhead_GenMBHeader(BitBuffer* bb, int pict_code_type, unsigned addr_incr, int q_scale_flag,
                       int q_scale, int forw_f_code, int back_f_code, int horiz_forw_r,
                       int vert_forw_r, int horiz_back_r, int vert_back_r, int motion_forw,
                       int m_horiz_forw, int m_vert_forw, int motion_back, int m_horiz_back,
                       int m_vert_back, int mb_pattern, int mb_intra);

}  // namespace reelcast
