#include "bracket_conversion.h"

namespace flombic {

using converter::span_of_separators;
using converter::span_to_separator;

void convert_record(std::string_view line, char* first_field, std::size_t first_field_length,
                    converter::OutputStream& output) {
  const std::size_t a = first_field_length;
  const std::size_t b = span_of_separators(line.substr(a));
  const std::string_view text = line.substr(a + b);
  std::string_view field(first_field, first_field_length);

  if (field.find(PHRASE_MARK) != std::string_view::npos) {
    for (std::size_t i = 0; i < a; ++i) {
      if (first_field[i] == PHRASE_MARK) first_field[i] = ' ';
    }
    output.write_piece(field);
    output.put('\n');
    output.write_piece("[+]");
    output.write_piece(text);
    return;
  }

  output.write_piece(field);
  const std::size_t c = span_to_separator(text);
  const std::size_t d = span_of_separators(text.substr(c));
  output.put('\n');
  output.put('[');
  output.write_piece(text.substr(0, c));
  output.put(']');
  output.write_piece(text.substr(c + d));
}

const converter::ConverterProfile PROFILE = {
    " usage: FLOMBIC infile-name outfile-name \n",
    "FLOMBIC (Ver0.2)  start\n\n",
    "\nFLOMBIC  end                         \x1B[>5l\n",
    convert_record,
};

}  // namespace flombic
