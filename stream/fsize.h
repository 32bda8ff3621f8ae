// The coded frame size: the movie's size cropped to multiples of 16, fixed
// by the first converted picture of a sequence.
#pragma once

namespace reelcast {

int Fsize_x();  // coded width in pixels, 0 while not fixed
int Fsize_y();  // coded height in pixels, 0 while not fixed

void Fsize_Reset();
void Fsize_Note(int frameNumber, int width, int height);
void Fsize_Validate(int* width, int* height);

}  // namespace reelcast
