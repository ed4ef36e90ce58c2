#include "marker_conversion.h"

namespace molken {
namespace {

// Two digits of every number below 100, for the position codes.
constexpr char kTwoDigits[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

// Per byte: whether it stays in the word, whether it marks a position.
struct ByteClasses {
  unsigned char kept[256];
  unsigned char marks[256];
};

constexpr ByteClasses make_byte_classes() {
  ByteClasses classes{};
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    classes.marks[b] = is_marker(byte) ? 1 : 0;
    classes.kept[b] = is_marker(byte) || byte == DROP_BYTE ? 0 : 1;
  }
  return classes;
}

constexpr ByteClasses kClasses = make_byte_classes();

// At least two digits, as "%02d" gives them; codes never exceed 1022.
char* put_code(char* out, std::size_t code) {
  if (code >= 100) {
    if (code >= 1000) *out++ = static_cast<char>('0' + code / 1000);
    *out++ = static_cast<char>('0' + code / 100 % 10);
    code %= 100;
  }
  *out++ = kTwoDigits[2 * code];
  *out++ = kTwoDigits[2 * code + 1];
  return out;
}

}  // namespace

void convert_record(std::string_view line, char* first_field, std::size_t first_field_length,
                    converter::OutputStream& output) {
  // Field and line are at most MAX_LINE_BYTES each, every code four digits at
  // most, and each can gain a CR.
  constexpr std::size_t kMaxRecord = 6 * converter::FIRST_FIELD_BUFFER_SIZE;
  char* const start = output.reserve(kMaxRecord);
  char* out = start;

  // The cleaned field goes straight to the output, its line end (if it has
  // one, it is its last byte) held back to become CR LF.
  std::size_t length = first_field_length;
  const bool ends_line = length > 0 && first_field[length - 1] == converter::LINE_END;
  if (ends_line) --length;
  // Where each marker stands in the cleaned field.
  const char* marker_at[converter::FIRST_FIELD_BUFFER_SIZE];
  std::size_t markers = 0;
  // Branch-free: markers stand at random places, and mispredicted
  // branches would cost more than the stores.
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char byte = static_cast<unsigned char>(first_field[i]);
    *out = static_cast<char>(byte);
    marker_at[markers] = out;
    out += kClasses.kept[byte];
    markers += kClasses.marks[byte];
  }
  // The line end is a kept byte too.
  const char* const cleaned_end = out + (ends_line ? 1 : 0);
  if (ends_line) {
    *out++ = converter::CARRIAGE_RETURN;
    *out++ = converter::LINE_END;
  }

  *out++ = '\t';
  if (markers == 0) {
    *out++ = '0';
    *out++ = '0';
  }
  for (std::size_t m = 0; m < markers; ++m) {
    // Counted from the end: a marker behind the last kept byte is 1.
    out = put_code(out, static_cast<std::size_t>(cleaned_end - marker_at[m]) + 1);
  }
  *out++ = ' ';
  out = converter::copy_piece(out, line);
  output.commit(out);
}

const converter::ConverterProfile PROFILE = {
    " usage: MOLKEN infile-name outfile-name \n",
    "MOLKEN  (Ver1.2)  start\n\n",
    "MOLKEN end\n",
    convert_record,
};

}  // namespace molken
