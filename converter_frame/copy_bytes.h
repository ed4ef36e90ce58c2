#ifndef CONVERTER_FRAME_COPY_BYTES_H_
#define CONVERTER_FRAME_COPY_BYTES_H_

#include <cstddef>
#include <cstring>

#include "text_format.h"

namespace converter {

// Copies exactly n bytes and returns the end of the copy.
inline char* copy_exactly(char* out, const char* from, std::size_t n) {
  std::memcpy(out, from, n);
  return out + n;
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
