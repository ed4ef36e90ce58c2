#ifndef CONVERTER_FRAME_FIELDS_H_
#define CONVERTER_FRAME_FIELDS_H_

#include <cstddef>
#include <string_view>

namespace converter {

inline bool is_separator(char byte) { return byte == ' ' || byte == '\t'; }

// Bytes of `text` before its first separator (all of it when it has none).
inline std::size_t span_to_separator(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && !is_separator(text[n])) ++n;
  return n;
}

// Leading bytes of `text` that are separators.
inline std::size_t span_of_separators(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && is_separator(text[n])) ++n;
  return n;
}

// Copies the first n bytes of `text` to `destination` and terminates them;
// the destination holds at least n + 1 bytes.
void copy_field(char* destination, std::string_view text, std::size_t n);

}  // namespace converter

#endif  // CONVERTER_FRAME_FIELDS_H_
