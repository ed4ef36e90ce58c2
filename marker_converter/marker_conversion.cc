#include "marker_conversion.h"

namespace molken {

void convert_record(std::string_view line, char* first_field, std::size_t first_field_length,
                    converter::OutputStream& output) {
  // Kept bytes and marker counts never outnumber the field's bytes.
  char cleaned[converter::FIRST_FIELD_BUFFER_SIZE];
  unsigned short kept_before[converter::FIRST_FIELD_BUFFER_SIZE];
  std::size_t kept = 0;
  std::size_t markers = 0;
  for (std::size_t i = 0; i < first_field_length; ++i) {
    char byte = first_field[i];
    if (is_marker(byte)) {
      kept_before[markers++] = static_cast<unsigned short>(kept);
    } else if (byte != DROP_BYTE) {
      cleaned[kept++] = byte;
    }
  }

  output.write(std::string_view(cleaned, kept));
  output.put('\t');
  if (markers == 0) output.write("00");
  for (std::size_t m = 0; m < markers; ++m) {
    // Counted from the end: a marker behind the last kept byte is 1.
    output.write_number(static_cast<long>(kept - kept_before[m] + 1), 2);
  }
  output.put(' ');
  output.write(line);
}

const converter::ConverterProfile PROFILE = {
    " usage: MOLKEN infile-name outfile-name \n",
    "MOLKEN  (Ver1.2)  start\n\n",
    "MOLKEN end\n",
    convert_record,
};

}  // namespace molken
