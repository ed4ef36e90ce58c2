#include "bracket_conversion.h"

namespace flombic {

using converter::copy_piece;
using converter::copy_short_piece;
using converter::copy_text;
using converter::MAX_LINE_BYTES;
using converter::span_of_separators;
using converter::span_to_separator;

void convert_record(std::string_view line, std::size_t first_field_length,
                    converter::OutputStream& output) {
  const std::string_view first_field = line.substr(0, first_field_length);
  const std::size_t gap = span_of_separators(line.substr(first_field_length));
  // The second field and all after it.
  const std::string_view text = line.substr(first_field_length + gap);

  // The line's bytes at most once each, their line ends as CR LF, and the
  // brackets and two line ends of our own.
  char* out = output.reserve(2 * MAX_LINE_BYTES + 8);
  char* const field_out = out;
  out = copy_short_piece(out, first_field);
  if (converter::span_to_any<PHRASE_MARK>(first_field) < first_field.size()) {
    for (char* byte = field_out; byte != out; ++byte) {
      if (*byte == PHRASE_MARK) *byte = ' ';
    }
    out = copy_text(out, "\n");
    out = copy_text(out, "[+]");
    out = copy_piece(out, text);
    output.commit(out);
    return;
  }

  const std::size_t second_length = span_to_separator(text);
  const std::size_t second_gap = span_of_separators(text.substr(second_length));
  out = copy_text(out, "\n");
  *out++ = '[';
  out = copy_short_piece(out, text.substr(0, second_length));
  *out++ = ']';
  out = copy_piece(out, text.substr(second_length + second_gap));
  output.commit(out);
}

}  // namespace flombic
