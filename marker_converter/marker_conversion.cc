#include "marker_conversion.h"

#include <cstring>

#include "byte_chunks.h"
#include "wide_chunks.h"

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

// Counted from the end: a marker behind the last kept byte is 1.
std::size_t code_of(const char* marker_at, const char* cleaned_end) {
  return static_cast<std::size_t>(cleaned_end - marker_at) + 1;
}

// The codes of `count` markers, four at most, of a field of under 32
// bytes, whose codes have two digits: four are written whatever their
// count, so that the usual record takes no branch on it. The first four
// places must point into the cleaned field or at its end.
char* put_short_codes(char* out, char* const* marker_at, std::size_t count, const char* cleaned_end) {
  // No marker at all writes "00"; a mask, where a choice would be a branch.
  const std::size_t first = code_of(marker_at[0], cleaned_end) & (0 - static_cast<std::size_t>(count > 0));
  std::memcpy(out, TWO_DIGITS + 2 * first, 2);
#pragma GCC unroll 3
  for (std::size_t m = 1; m < 4; ++m) {
    std::memcpy(out + 2 * m, TWO_DIGITS + 2 * code_of(marker_at[m], cleaned_end), 2);
  }
  return out + 2 * (count + (count == 0 ? 1 : 0));
}

// The record, with the markers and drop bytes removed by kRemove and the
// line copied by kCopyPiece. kFourPlaces: kRemove points the first four
// places past the markers' count into the cleaned field or at its end
// whenever the field has under 32 bytes.
template <converter::Removal (*kRemove)(char*, std::string_view, char**),
          char* (*kCopyPiece)(char*, std::string_view), bool kFourPlaces>
[[gnu::always_inline]] inline void convert_by(std::string_view line, std::size_t first_field_length,
                                              converter::TextBuffer& output) {
  char* const start = output.reserve(MAX_RECORD_BYTES);

  // The cleaned field goes straight to the output, its line end (if it has
  // one, it is its last byte) held back to become CR LF.
  std::size_t length = first_field_length;
  const bool ends_line = length > 0 && line[length - 1] == converter::LINE_END;
  if (ends_line) --length;

  // Where each marker stands in the cleaned field.
  char* marker_at[MAX_LINE_BYTES + 4];
  const converter::Removal cleaned = kRemove(start, line.substr(0, length), marker_at);
  char* out = cleaned.end;
  // The line end is a kept byte too.
  const char* const cleaned_end = out + (ends_line ? 1 : 0);
  if (ends_line) {
    *out++ = converter::CARRIAGE_RETURN;
    *out++ = converter::LINE_END;
  }

  *out++ = '\t';
  if (kFourPlaces && length < 32 && cleaned.noted <= 4) {
    out = put_short_codes(out, marker_at, cleaned.noted, cleaned_end);
  } else {
    if (cleaned.noted == 0) {
      *out++ = '0';
      *out++ = '0';
    }
    for (std::size_t m = 0; m < cleaned.noted; ++m) {
      out = put_code(out, code_of(marker_at[m], cleaned_end));
    }
  }
  *out++ = ' ';
  out = kCopyPiece(out, line);
  output.commit(out);
}

// Each level in a function of its own, so that the choice between them
// costs a test and a jump.
[[gnu::noinline]] void convert_chunks(std::string_view line, std::size_t first_field_length,
                                      converter::TextBuffer& output) {
  convert_by<converter::remove_bytes<Markers, Drops>, converter::copy_piece, false>(
      line, first_field_length, output);
}

#ifdef CONVERTER_WIDE_CHUNKS
[[gnu::noinline]] CONVERTER_WIDE void convert_wide(std::string_view line, std::size_t first_field_length,
                                 converter::TextBuffer& output) {
  convert_by<converter::wide::remove_bytes<Markers, Drops>,
             converter::wide::copy_piece<converter::SLACK>, true>(line, first_field_length, output);
}
#endif

}  // namespace

void convert_record(std::string_view line, std::size_t first_field_length,
                    converter::TextBuffer& output) {
#ifdef CONVERTER_WIDE_CHUNKS
  if (converter::kernel_level() == converter::KernelLevel::kWide) {
    return convert_wide(line, first_field_length, output);
  }
#endif
  convert_chunks(line, first_field_length, output);
}

}  // namespace molken
