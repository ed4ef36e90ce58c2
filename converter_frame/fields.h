#ifndef CONVERTER_FRAME_FIELDS_H_
#define CONVERTER_FRAME_FIELDS_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_masks.h"
#include "copy_bytes.h"
#include "text_format.h"

namespace converter {

inline bool is_separator(char byte) {
  return byte == FIELD_SEPARATORS[0] || byte == FIELD_SEPARATORS[1];
}

// Bytes of `text` before its first byte that is one of `Values` (all of it
// when it has none). `text` is followed by COPY_SLACK readable bytes, as
// every line the reader hands out and every piece of one is: the scan
// reads whole chunks, and the usual field needs no more than one.
template <char... Values>
inline std::size_t span_to_any(std::string_view text) {
  static_assert(COPY_SLACK >= 2 * MASK_BYTES);
  const char* data = text.data();
  for (std::size_t base = 0;; base += 2 * MASK_BYTES) {
    const std::uint32_t hits =
        match_mask<Values...>(data + base) | match_mask<Values...>(data + base + MASK_BYTES) << MASK_BYTES;
    if (hits != 0) {
      const std::size_t at = base + static_cast<std::size_t>(std::countr_zero(hits));
      return at < text.size() ? at : text.size();
    }
    if (base + 2 * MASK_BYTES >= text.size()) return text.size();
  }
}

// Bytes of `text` before its first separator, on text with slack as above.
inline std::size_t span_to_separator(std::string_view text) {
  return span_to_any<FIELD_SEPARATORS[0], FIELD_SEPARATORS[1]>(text);
}

// Leading bytes of `text` that are separators.
inline std::size_t span_of_separators(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && is_separator(text[n])) ++n;
  return n;
}

// Copies the first n bytes of `text` (followed by COPY_SLACK readable
// bytes) to `destination` and terminates them; the destination holds at
// least n + FIELD_AT_ONCE bytes.
inline void copy_field(char* destination, std::string_view text, std::size_t n) {
  copy_with_slack<FIELD_AT_ONCE>(destination, text.data(), n);
  destination[n] = '\0';
}

}  // namespace converter

#endif  // CONVERTER_FRAME_FIELDS_H_
