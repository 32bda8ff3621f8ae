// The values of a host array as doubles, whatever its numeric class.
#pragma once

#include <cstddef>
#include <vector>

#include "mex.h"

namespace reelcast {

// The values of a real, full numeric or logical host array as doubles: the
// array's own data for a double array, a converted copy otherwise.
class HostDoubles {
 public:
  // False, with nothing read, for any other array (complex, sparse,
  // character, cell, structure, function handle, object): its class is
  // checked before its data is asked for.
  bool Read(const mxArray* array);
  const double* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::vector<double> copy_;
  const double* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace reelcast
