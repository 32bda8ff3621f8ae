// The table of vector routines in use, for the encoder's inner loops: one
// load instead of a call.
#pragma once

#include "dsp/dsp.h"

namespace reelcast::dsp {

namespace detail {
extern const Table* active;
}  // namespace detail

inline const Table& Current() { return *detail::active; }

}  // namespace reelcast::dsp
