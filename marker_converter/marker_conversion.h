#ifndef MARKER_CONVERTER_MARKER_CONVERSION_H_
#define MARKER_CONVERTER_MARKER_CONVERSION_H_

#include <cstddef>
#include <string_view>

#include "converter_frame.h"

namespace molken {

// All three markers mean the same: a position in the word.
inline constexpr char MARKERS[] = {'^', '|', '+'};
// Removed from the word, marking nothing.
inline constexpr char DROP_BYTE = '~';
// Every byte of a first field that is not kept as it is.
inline constexpr char FIELD_MARKS[] = {MARKERS[0], MARKERS[1], MARKERS[2], DROP_BYTE};

// Writes the first field without markers and drop bytes, a tab, one
// position code per marker ("00" when none), a space and the line.
void convert_record(std::string_view line, std::size_t first_field_length,
                    converter::TextBuffer& output);

extern const converter::ConverterProfile PROFILE;

}  // namespace molken

#endif  // MARKER_CONVERTER_MARKER_CONVERSION_H_
