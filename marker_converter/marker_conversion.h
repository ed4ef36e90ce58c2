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

// The loops over the lines, each record the first field without markers
// and drop bytes, a tab, one position code per marker ("00" when none), a
// space and the line.
extern const converter::RecordLoops RECORD_LOOPS;

// The record of `line`, whose first field is its first `first_field_length`
// bytes, by the kernels of a level, as the loops take it.
struct Conversion {
  template <class Kernels>
  static void convert(const converter::ScannedLine& line, std::size_t first_field_length,
                      converter::TextBuffer& output);
};

extern const converter::ConverterProfile PROFILE;

}  // namespace molken

#endif  // MARKER_CONVERTER_MARKER_CONVERSION_H_
