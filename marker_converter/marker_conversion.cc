#include "marker_conversion.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "kernels.h"
#include "record_loop.h"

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

// Counted from the end: a marker behind the last kept byte is 1.
std::size_t code_of(const char* marker_at, const char* cleaned_end) {
  return static_cast<std::size_t>(cleaned_end - marker_at) + 1;
}

#ifdef CONVERTER_WIDE_CHUNKS
// The codes of the markers of a field of under 32 bytes, four at most,
// whose codes have two digits, from the field's masks: bit i of `noted`
// for a marker at byte i, of `kept` for a kept byte; `tail` is 1 when the
// field's line end is kept behind them. Four are written whatever their
// count, so that the usual record takes no branch on it.
[[gnu::always_inline]] inline char* put_short_codes(char* out, std::uint32_t noted, std::uint32_t kept,
                                                    std::size_t tail) {
  const std::size_t count = static_cast<std::size_t>(std::popcount(noted));
  std::uint32_t bits = noted;
#pragma GCC unroll 4
  for (std::size_t m = 0; m < 4; ++m) {
    // The kept bytes behind the marker, and one; once the markers run
    // out, any code of two digits.
    const std::uint32_t up_to_marker = bits ^ (bits - 1);
    std::size_t code = static_cast<std::size_t>(std::popcount(kept & ~up_to_marker)) + tail + 1;
    // No marker at all writes "00"; a mask, where a choice would be a branch.
    if (m == 0) code &= 0 - static_cast<std::size_t>(count > 0);
    std::memcpy(out + 2 * m, TWO_DIGITS + 2 * code, 2);
    bits &= bits - 1;
  }
  return out + 2 * (count + (count == 0 ? 1 : 0));
}
#endif

using Markers = converter::ByteSet<MARKERS[0], MARKERS[1], MARKERS[2]>;
using Drops = converter::ByteSet<DROP_BYTE>;

// The record, with the markers and drop bytes removed by the level's
// kernels. Masks of the field itself cost less than those of a whole block:
// the markers count in the first field alone.
template <class Kernels>
[[gnu::always_inline]] inline void convert_by(const converter::ScannedLine& scanned, std::size_t first_field_length,
                                              converter::TextBuffer& output) {
  const std::string_view line = scanned.text;
  char* const start = output.reserve(MAX_RECORD_BYTES);

  // The cleaned field goes straight to the output, its line end (if it has
  // one, it is its last byte) held back to become CR LF.
  std::size_t length = first_field_length;
  const bool ends_line = length > 0 && line[length - 1] == converter::LINE_END;
  if (ends_line) --length;

#ifdef CONVERTER_WIDE_CHUNKS
  if constexpr (Kernels::GATHERS) {
    // The usual field: its kept bytes gathered by their mask and the codes
    // counted off it.
    if (length < 32) {
      const std::uint32_t inside = (std::uint32_t{1} << length) - 1;
      const std::uint32_t noted =
          Kernels::template field_mask<MARKERS[0], MARKERS[1], MARKERS[2]>(line.data()) & inside;
      const std::uint32_t kept = ~(noted | Kernels::template field_mask<DROP_BYTE>(line.data())) & inside;
      if (std::popcount(noted) <= 4) {
        char* out = Kernels::keep_bytes(start, line.data(), kept);
        if (ends_line) {
          *out++ = converter::CARRIAGE_RETURN;
          *out++ = converter::LINE_END;
        }
        *out++ = '\t';
        out = put_short_codes(out, noted, kept, ends_line ? 1 : 0);
        *out++ = ' ';
        out = Kernels::copy_piece(out, line);
        output.commit(out);
        return;
      }
    }
  }
#endif

  // Where each marker stands in the cleaned field.
  char* marker_at[MAX_LINE_BYTES + 4];
  const std::string_view field = line.substr(0, length);
  const converter::Removal cleaned = Kernels::template remove_bytes<Markers, Drops>(start, field, marker_at);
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
    out = put_code(out, code_of(marker_at[m], cleaned_end));
  }
  *out++ = ' ';
  out = Kernels::copy_piece(out, line);
  output.commit(out);
}

}  // namespace

template <class Kernels>
[[gnu::always_inline]] inline void Conversion::convert(const converter::ScannedLine& line,
                                                       std::size_t first_field_length, converter::TextBuffer& output) {
  convert_by<Kernels>(line, first_field_length, output);
}

const converter::RecordLoops RECORD_LOOPS = converter::LOOPS_OF<Conversion>;
// For a loop elsewhere that takes each record's turn itself.
template void Conversion::convert<converter::ChunkKernels>(const converter::ScannedLine&, std::size_t,
                                                           converter::TextBuffer&);

}  // namespace molken
