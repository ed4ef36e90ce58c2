#ifndef CONVERTER_FRAME_COPY_BYTES_H_
#define CONVERTER_FRAME_COPY_BYTES_H_

#include <cstddef>
#include <cstring>

#include "text_format.h"

namespace converter {

// Copies n bytes; short runs, the usual size of a field, without a call.
// Overlapping fixed-size moves cover every length and never read or write
// outside the n bytes.
inline void copy_bytes(char* out, const char* from, std::size_t n) {
  if (n >= 8) {
    if (n > 64) {
      std::memcpy(out, from, n);
    } else if (n > 32) {
      std::memcpy(out, from, 32);
      std::memcpy(out + n - 32, from + n - 32, 32);
    } else if (n > 16) {
      std::memcpy(out, from, 16);
      std::memcpy(out + n - 16, from + n - 16, 16);
    } else {
      std::memcpy(out, from, 8);
      std::memcpy(out + n - 8, from + n - 8, 8);
    }
  } else if (n >= 4) {
    std::memcpy(out, from, 4);
    std::memcpy(out + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    out[0] = from[0];
    out[n / 2] = from[n / 2];
    out[n - 1] = from[n - 1];
  }
}

// Copies n bytes and returns the end of the copy; may copy up to kAtOnce
// (at most COPY_SLACK) bytes more, so `from` must be readable and `out`
// writable that far. kAtOnce suits the usual length: a field, a line.
template <std::size_t kAtOnce = COPY_SLACK>
inline char* copy_with_slack(char* out, const char* from, std::size_t n) {
  static_assert(kAtOnce <= COPY_SLACK);
  std::memcpy(out, from, kAtOnce);
  if (n > kAtOnce) std::memcpy(out + kAtOnce, from + kAtOnce, n - kAtOnce);
  return out + n;
}

// The usual field's length and more.
inline constexpr std::size_t FIELD_AT_ONCE = 32;

}  // namespace converter

#endif  // CONVERTER_FRAME_COPY_BYTES_H_
