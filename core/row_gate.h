// Rows of macroblocks as the points at which a picture's coder meets the
// coders of the pictures it predicts from, or that predict from it, when
// several of them run at once on different threads.
//
// A picture coder handed a gate calls Before(row) before it reads anything
// of its reference pictures for macroblock row `row` (0 at the top), and
// After(row) once that row is coded and, for a reference, reconstructed.
// Each is called once per row, in order. Both may block or throw; a throw
// ends the picture like any other failure.
#pragma once

namespace reelcast {

class RowGate {
 public:
  virtual ~RowGate() = default;
  virtual void Before(int row) = 0;
  virtual void After(int row) = 0;
};

inline void GateBefore(RowGate* gate, int row) {
  if (gate != nullptr) gate->Before(row);
}

inline void GateAfter(RowGate* gate, int row) {
  if (gate != nullptr) gate->After(row);
}

}  // namespace reelcast
