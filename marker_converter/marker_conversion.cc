#include "marker_conversion.h"

#include "byte_chunks.h"

namespace molken {
namespace {

using converter::MAX_LINE_BYTES;

// Field and line are at most MAX_LINE_BYTES each, every code four digits
// at most, and each can gain a CR.
constexpr std::size_t MAX_RECORD_BYTES = 6 * MAX_LINE_BYTES + 4;

// Two digits of every number below 100, for the position codes.
constexpr char TWO_DIGITS[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

// At least two digits, as "%02d" gives them; codes never exceed 1022.
char* put_code(char* out, std::size_t code) {
  if (code >= 100) {
    if (code >= 1000) *out++ = static_cast<char>('0' + code / 1000);
    *out++ = static_cast<char>('0' + code / 100 % 10);
    code %= 100;
  }
  *out++ = TWO_DIGITS[2 * code];
  *out++ = TWO_DIGITS[2 * code + 1];
  return out;
}

using Markers = converter::ByteSet<MARKERS[0], MARKERS[1], MARKERS[2]>;
using Drops = converter::ByteSet<DROP_BYTE>;

}  // namespace

void convert_record(std::string_view line, std::size_t first_field_length,
                    converter::OutputStream& output) {
  char* const start = output.reserve(MAX_RECORD_BYTES);

  // The cleaned field goes straight to the output, its line end (if it has
  // one, it is its last byte) held back to become CR LF.
  std::size_t length = first_field_length;
  const bool ends_line = length > 0 && line[length - 1] == converter::LINE_END;
  if (ends_line) --length;

  // Where each marker stands in the cleaned field.
  char* marker_at[MAX_LINE_BYTES + 1];
  const converter::Removal cleaned =
      converter::remove_bytes<Markers, Drops>(start, line.substr(0, length), marker_at);
  char* out = cleaned.end;
  // The line end is a kept byte too.
  const char* const cleaned_end = out + (ends_line ? 1 : 0);
  if (ends_line) {
    *out++ = converter::CARRIAGE_RETURN;
    *out++ = converter::LINE_END;
  }

  *out++ = '\t';
  if (cleaned.noted == 0) {
    *out++ = '0';
    *out++ = '0';
  }
  for (std::size_t m = 0; m < cleaned.noted; ++m) {
    // Counted from the end: a marker behind the last kept byte is 1.
    out = put_code(out, static_cast<std::size_t>(cleaned_end - marker_at[m]) + 1);
  }
  *out++ = ' ';
  out = converter::copy_piece(out, line);
  output.commit(out);
}

}  // namespace molken
