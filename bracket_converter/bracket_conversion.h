#ifndef BRACKET_CONVERTER_BRACKET_CONVERSION_H_
#define BRACKET_CONVERTER_BRACKET_CONVERSION_H_

#include <cstddef>
#include <string_view>

#include "converter_frame.h"

namespace flombic {

// A first field holding this is a phrase; each one becomes a space.
inline constexpr char PHRASE_MARK = '+';
// Every byte of a first field that is not kept as it is.
inline constexpr char FIELD_MARKS[] = {PHRASE_MARK};

// The loops over the lines, each record the first field on a line of its
// own, then the second field in brackets followed by the rest; a phrase
// gets "[+]" and everything from its second field on.
extern const converter::RecordLoops RECORD_LOOPS;

// The record of `line`, whose first field is its first `first_field_length`
// bytes, by the kernels of a level, as the loops take it.
struct Conversion {
  template <class Kernels>
  static void convert(const converter::ScannedLine& line, std::size_t first_field_length,
                      converter::TextBuffer& output);
};

extern const converter::ConverterProfile PROFILE;

}  // namespace flombic

#endif  // BRACKET_CONVERTER_BRACKET_CONVERSION_H_
