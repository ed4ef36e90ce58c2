#include "bracket_conversion.h"

namespace flombic {

using converter::copy_piece;
using converter::copy_short_piece;
using converter::copy_text;
using converter::MAX_LINE_BYTES;
using converter::span_of_separators;
using converter::span_to_separator;

// The line's bytes at most once each and a CR for its one LF, then our own
// line end and "[+]" (or the two brackets).
constexpr std::size_t MAX_RECORD_BYTES = MAX_LINE_BYTES + 1 + 2 + 3;

void convert_record(std::string_view line, std::size_t first_field_length,
                    converter::OutputStream& output) {
  const std::string_view first_field = line.substr(0, first_field_length);
  const std::size_t gap = span_of_separators(line.substr(first_field_length));
  // The second field and all after it.
  const std::string_view text = line.substr(first_field_length + gap);

  char* out = output.reserve(MAX_RECORD_BYTES);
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
