#ifndef CONVERTER_FRAME_FIELDS_H_
#define CONVERTER_FRAME_FIELDS_H_

#include <cstddef>
#include <string_view>

#include "byte_chunks.h"
#include "text_format.h"

namespace converter {

// Bytes of `text`, a line or a piece of one, before its first separator.
inline std::size_t span_to_separator(std::string_view text) {
  return span_to_any<FIELD_SEPARATORS[0], FIELD_SEPARATORS[1]>(text);
}

// Leading bytes of `text`, a line or a piece of one, that are separators.
inline std::size_t span_of_separators(std::string_view text) {
  return span_of_any<FIELD_SEPARATORS[0], FIELD_SEPARATORS[1]>(text);
}

}  // namespace converter

#endif  // CONVERTER_FRAME_FIELDS_H_
