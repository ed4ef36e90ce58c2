#include "bracket_conversion.h"

namespace flombic {

using converter::copy_piece;
using converter::copy_piece_with_slack;
using converter::FIELD_AT_ONCE;
using converter::span_of_separators;
using converter::span_to_any;
using converter::span_to_separator;

void convert_record(std::string_view line, char* first_field, std::size_t first_field_length,
                    converter::OutputStream& output) {
  const std::size_t a = first_field_length;
  const std::size_t b = span_of_separators(line.substr(a));
  const std::string_view text = line.substr(a + b);
  // The field is the line's start. Read there unless it changes: the frame
  // has only just written its copy, and loads across those fresh stores
  // would wait.
  const std::string_view field = line.substr(0, a);

  // Field and line are at most MAX_LINE_BYTES each; three line ends and the
  // brackets come on top, and the copies' slack.
  char* out = output.reserve(3 * converter::FIRST_FIELD_BUFFER_SIZE);
  if (span_to_any<PHRASE_MARK>(field) < a) {
    for (std::size_t i = 0; i < a; ++i) {
      if (first_field[i] == PHRASE_MARK) first_field[i] = ' ';
    }
    out = copy_piece_with_slack<FIELD_AT_ONCE>(out, std::string_view(first_field, a));
    out = copy_piece(out, "\n");
    out = copy_piece(out, "[+]");
    out = copy_piece_with_slack(out, text);
    output.commit(out);
    return;
  }

  const std::size_t c = span_to_separator(text);
  const std::size_t d = span_of_separators(text.substr(c));
  out = copy_piece_with_slack<FIELD_AT_ONCE>(out, field);
  out = copy_piece(out, "\n");
  *out++ = '[';
  out = copy_piece_with_slack<FIELD_AT_ONCE>(out, text.substr(0, c));
  *out++ = ']';
  out = copy_piece_with_slack(out, text.substr(c + d));
  output.commit(out);
}

const converter::ConverterProfile PROFILE = {
    " usage: FLOMBIC infile-name outfile-name \n",
    "FLOMBIC (Ver0.2)  start\n\n",
    "\nFLOMBIC  end                         \x1B[>5l\n",
    convert_record,
    "Usage: flombic infile outfile\n"
    "       flombic --help | --version\n"
    "Converts the DOS text file infile into outfile: each line's first field on\n"
    "a line of its own, then its second field in brackets and the rest; a first\n"
    "field holding + is a phrase, its pluses become spaces and [+] leads the rest.\n"
    "Every message and convention: man flombic (on Windows, README.md).\n",
    "FLOMBIC (Ver0.2)",
};

}  // namespace flombic
