#include "marker_conversion.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "byte_masks.h"

namespace molken {
namespace {

using converter::FIRST_FIELD_BUFFER_SIZE;
using converter::MASK_BYTES;

// Mask reads and run copies start inside the line and read up to
// 4 * MASK_BYTES, into the slack behind it.
static_assert(converter::COPY_SLACK >= 4 * MASK_BYTES);

// Two digits of every number below 100, for the position codes.
constexpr char kTwoDigits[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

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

inline std::uint64_t marker_mask(const char* bytes) {
  return converter::match_mask<MARKERS[0], MARKERS[1], MARKERS[2]>(bytes);
}
inline std::uint64_t drop_mask(const char* bytes) { return converter::match_mask<DROP_BYTE>(bytes); }

// Copies n bytes from inside the line; writes MASK_BYTES at least, which
// the record's reserve covers.
inline char* copy_run(char* out, const char* from, std::size_t n) {
  std::memcpy(out, from, MASK_BYTES);
  if (n > MASK_BYTES) std::memcpy(out + MASK_BYTES, from + MASK_BYTES, n - MASK_BYTES);
  return out + n;
}

// The cleaned field as it is written at `out`: the kept bytes move in
// runs, one before each left-out byte, and each marker's place goes to
// marker_at.
struct Cleaning {
  char* out;
  const char* field;
  std::size_t length;
  const char** marker_at;
  std::size_t from = 0;  // where the next run starts in the field
  std::size_t markers = 0;

  // Moves the run up to `at`, a left-out byte or the field's end; past the
  // end a step moves nothing.
  void step(std::size_t at, bool marker) {
    out = copy_run(out, field + from, at - from);
    marker_at[markers] = out;
    markers += marker ? 1 : 0;
    from = std::min(at + 1, length);
  }
  // The cleaned field's end.
  char* finish() {
    step(length, false);
    return out;
  }
};

// A field of 64 bytes or more.
[[gnu::noinline]] Cleaning clean_long_field(Cleaning cleaning) {
  const char* const field = cleaning.field;
  const std::size_t length = cleaning.length;
  constexpr std::size_t kWords = (FIRST_FIELD_BUFFER_SIZE + 63) / 64;
  std::uint64_t left_out[kWords] = {};
  std::uint64_t marks[kWords] = {};
  for (std::size_t base = 0; base < length; base += MASK_BYTES) {
    const std::uint64_t marker_bits = marker_mask(field + base);
    const std::uint64_t drop_bits = drop_mask(field + base);
    marks[base / 64] |= marker_bits << base % 64;
    left_out[base / 64] |= (marker_bits | drop_bits) << base % 64;
  }
  const std::size_t words = (length + 63) / 64;
  if (length % 64 != 0) {
    const std::uint64_t inside = (std::uint64_t{1} << (length % 64)) - 1;
    marks[words - 1] &= inside;
    left_out[words - 1] &= inside;
  }
  for (std::size_t word = 0; word < words; ++word) {
    for (std::uint64_t bits = left_out[word]; bits != 0; bits &= bits - 1) {
      const int bit = std::countr_zero(bits);
      cleaning.step(word * 64 + static_cast<std::size_t>(bit), (marks[word] >> bit) & 1);
    }
  }
  return cleaning;
}

// A field of under 64 bytes, the usual case, in registers. Markers stand at
// random places and their number varies, so the first four left-out bytes
// take no branch: steps past the last one find the field's end.
inline Cleaning clean_field(Cleaning cleaning) {
  const char* const field = cleaning.field;
  const std::size_t length = cleaning.length;
  std::uint64_t marks = marker_mask(field) | marker_mask(field + MASK_BYTES) << MASK_BYTES;
  std::uint64_t left_out = marks | drop_mask(field) | drop_mask(field + MASK_BYTES) << MASK_BYTES;
  if (length > 2 * MASK_BYTES) {
    for (std::size_t base = 2 * MASK_BYTES; base < 64; base += MASK_BYTES) {
      const std::uint64_t marker_bits = marker_mask(field + base);
      marks |= marker_bits << base;
      left_out |= (marker_bits | drop_mask(field + base)) << base;
    }
  }
  // The rest of the line and the slack stand behind the field.
  const std::uint64_t end_bit = std::uint64_t{1} << length;
  marks &= end_bit - 1;
  left_out &= end_bit - 1;
  // Counting from the end bit on, or the top bit, needs no branch on zero.
  const std::uint64_t stop = end_bit | std::uint64_t{1} << 63;
  std::uint64_t bits = left_out;
#pragma GCC unroll 4
  for (int step = 0; step < 4; ++step) {
    const std::uint64_t lowest = bits & (0 - bits);
    cleaning.step(static_cast<std::size_t>(std::countr_zero(bits | stop)), (marks & lowest) != 0);
    bits &= bits - 1;
  }
  for (; bits != 0; bits &= bits - 1) {
    const int bit = std::countr_zero(bits);
    cleaning.step(static_cast<std::size_t>(bit), (marks >> bit) & 1);
  }
  return cleaning;
}

}  // namespace

void convert_record(std::string_view line, char* /*first_field*/, std::size_t first_field_length,
                    converter::OutputStream& output) {
  // The field is the line's start. Read there: the frame has only just
  // written its copy, and loads across those fresh stores would wait.
  const char* const field = line.data();
  // Field and line are at most MAX_LINE_BYTES each, every code four digits
  // at most, each can gain a CR, and a run copy may write MASK_BYTES ahead.
  constexpr std::size_t kMaxRecord = 6 * FIRST_FIELD_BUFFER_SIZE;
  char* const start = output.reserve(kMaxRecord);

  // The cleaned field goes straight to the output, its line end (if it has
  // one, it is its last byte) held back to become CR LF.
  std::size_t length = first_field_length;
  const bool ends_line = length > 0 && field[length - 1] == converter::LINE_END;
  if (ends_line) --length;

  // Where each marker stands in the cleaned field; the first three point at
  // its start until a marker takes them.
  const char* marker_at[FIRST_FIELD_BUFFER_SIZE];
  marker_at[0] = marker_at[1] = marker_at[2] = start;
  const Cleaning begun{start, field, length, marker_at};
  Cleaning cleaning = length < 64 ? clean_field(begun) : clean_long_field(begun);
  char* out = cleaning.finish();
  const std::size_t markers = cleaning.markers;
  // The line end is a kept byte too.
  const char* const cleaned_end = out + (ends_line ? 1 : 0);
  if (ends_line) {
    *out++ = converter::CARRIAGE_RETURN;
    *out++ = converter::LINE_END;
  }

  *out++ = '\t';
  if (markers <= 3 && cleaned_end - start < 99) {
    // Three codes of two digits, each kept only if its marker exists; the
    // others point at the field's start and stay below 100.
    for (std::size_t m = 0; m < 3; ++m) {
      const std::size_t code = static_cast<std::size_t>(cleaned_end - marker_at[m]) + 1;
      std::memcpy(out, kTwoDigits + 2 * code, 2);
      out += m < markers ? 2 : 0;
    }
    // "00" stands when no code came before it.
    out[0] = '0';
    out[1] = '0';
    out += markers == 0 ? 2 : 0;
  } else {
    if (markers == 0) {
      *out++ = '0';
      *out++ = '0';
    }
    for (std::size_t m = 0; m < markers; ++m) {
      // Counted from the end: a marker behind the last kept byte is 1.
      out = put_code(out, static_cast<std::size_t>(cleaned_end - marker_at[m]) + 1);
    }
  }
  *out++ = ' ';
  out = converter::copy_piece_with_slack(out, line);
  output.commit(out);
}

const converter::ConverterProfile PROFILE = {
    " usage: MOLKEN infile-name outfile-name \n",
    "MOLKEN  (Ver1.2)  start\n\n",
    "MOLKEN end\n",
    convert_record,
    "Usage: molken infile outfile\n"
    "       molken --help | --version\n"
    "Converts the DOS text file infile into outfile, one record per line: the\n"
    "line's first field without its markers ^ | + and drops ~, a tab, each\n"
    "marker's position code, a space and the line itself.\n"
    "Every message and convention: man molken (on Windows, README.md).\n",
    "MOLKEN (Ver1.2)",
};

}  // namespace molken
