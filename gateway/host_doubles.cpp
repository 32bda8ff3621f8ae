/*
 * Presents a host array's values as one run of doubles, converting only when the class calls for
 * it. Read drops its earlier result, turns away unsuitable arrays, then leaves data_ pointing into
 * either the host's array or copy_. The pointer from data() therefore lasts only until the next
 * Read, and for a double array no longer than the host keeps that array.
 */
#include "gateway/host_doubles.h"

#include <cstdint>


namespace reelcast {

namespace {

// Into out, which holds count elements.
template <typename T>
void CopyAsDoubles(const void* data, std::size_t count, std::vector<double>* out) {
  const T* values = static_cast<const T*>(data);
  for (std::size_t i = 0; i < count; ++i) (*out)[i] = static_cast<double>(values[i]);
}

}  // namespace

bool HostDoubles::Read(const mxArray* array) {
  // Cleared before the checks, so a refused array leaves size 0 and not the previous array's
  // values.
  copy_.clear();
  data_ = nullptr;
  size_ = 0;
  // The class first: function handles and objects hold no data the host
  // would give, and the host aborts when asked for it.
  if (array == nullptr || !(mxIsNumeric(array) || mxIsLogical(array))) return false;
  if (mxIsComplex(array) || mxIsSparse(array)) return false;
  const std::size_t count = mxGetNumberOfElements(array);
  if (mxIsDouble(array)) {
    data_ = mxGetPr(array);
    size_ = count;
    return true;
  }
  const mxClassID classId = mxGetClassID(array);
  switch (classId) {
    case mxLOGICAL_CLASS:
    case mxSINGLE_CLASS:
    case mxINT8_CLASS:
    case mxUINT8_CLASS:
    case mxINT16_CLASS:
    case mxUINT16_CLASS:
    case mxINT32_CLASS:
    case mxUINT32_CLASS:
    case mxINT64_CLASS:
    case mxUINT64_CLASS:
      break;
    default:
      return false;
  }
  const void* data = mxGetData(array);
  copy_.resize(count);  // out of memory: the host call reports it
  switch (classId) {
    case mxLOGICAL_CLASS: {
      const mxLogical* values = static_cast<const mxLogical*>(data);
      for (std::size_t i = 0; i < count; ++i) copy_[i] = values[i] != 0 ? 1.0 : 0.0;
      break;
    }
    case mxSINGLE_CLASS:
      CopyAsDoubles<float>(data, count, &copy_);
      break;
    case mxINT8_CLASS:
      CopyAsDoubles<std::int8_t>(data, count, &copy_);
      break;
    case mxUINT8_CLASS:
      CopyAsDoubles<std::uint8_t>(data, count, &copy_);
      break;
    case mxINT16_CLASS:
      CopyAsDoubles<std::int16_t>(data, count, &copy_);
      break;
    case mxUINT16_CLASS:
      CopyAsDoubles<std::uint16_t>(data, count, &copy_);
      break;
    case mxINT32_CLASS:
      CopyAsDoubles<std::int32_t>(data, count, &copy_);
      break;
    case mxUINT32_CLASS:
      CopyAsDoubles<std::uint32_t>(data, count, &copy_);
      break;
    // Beyond 2^53 not every integer has a double: 9007199254740993 becomes 9007199254740992.
    case mxINT64_CLASS:
      CopyAsDoubles<std::int64_t>(data, count, &copy_);
      break;
    // Only uint64 gets here, since the first switch returned for unlisted classes; a class added
    // there needs its own case here.
    default:
      CopyAsDoubles<std::uint64_t>(data, count, &copy_);
      break;
  }
  // Taken after the resize, which may move the storage. An empty array still succeeds, possibly
  // with a null pointer.
  data_ = copy_.data();
  size_ = count;
  return true;
}

}  // namespace reelcast
