#include "stream/fsize.h"

#include "bitstream/failure.h"

namespace reelcast {

namespace {
namespace state {
int Fsize_x = 0;
int Fsize_y = 0;
}  // namespace state
}  // namespace

int Fsize_x() { return state::Fsize_x; }
int Fsize_y() { return state::Fsize_y; }

void Fsize_Reset() {
  state::Fsize_x = 0;
  state::Fsize_y = 0;
}

void Fsize_Validate(int* width, int* height) {
  *width &= ~15;
  *height &= ~15;
}

void Fsize_Note(int /*frameNumber*/, int width, int height) {
  if (state::Fsize_x == 0) {
    Fsize_Validate(&width, &height);
    state::Fsize_x = width;
    state::Fsize_y = height;
    return;
  }
  // A larger frame is accepted: only its top-left coded region is read.
  if (width < state::Fsize_x || height < state::Fsize_y) {
    FailInternal("Error: a frame has an incorrect size.");
  }
}

}  // namespace reelcast
