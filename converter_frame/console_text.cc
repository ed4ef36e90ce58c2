/*
 * Decodes each write's code page 932 bytes into one buffer of console units, sent on when the next
 * character lacks room and at the end.
 */
#include "console_text.h"

#include "wide_text.h"

namespace converter {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;
constexpr std::size_t REPLACEMENT_UNITS = platform::CONSOLE_UNITS_PER_CP932_BYTE;

// The type of units_ picks one of the two overloads; the other stays unused.
[[maybe_unused]] std::size_t put_replacement(char* out) {
  return static_cast<std::size_t>(put_utf8(REPLACEMENT, out) - out);
}
[[maybe_unused]] std::size_t put_replacement(char16_t* out) {
  *out = static_cast<char16_t>(REPLACEMENT);
  return 1;
}

}  // namespace

// Every character takes at most REPLACEMENT_UNITS units: an empty buffer
// always takes the next one.
static_assert(Cp932TextSink::CAPACITY >= REPLACEMENT_UNITS);

std::size_t Cp932TextSink::write(const char* data, std::size_t size) {
  std::string_view text(data, size);
  std::size_t used = 0;
  while (!text.empty()) {
    std::size_t units = 0;
    const auto stop = decoder_.decode(&text, units_ + used, CAPACITY - used, &units);
    used += units;
    if (stop == platform::Cp932Decoder::Stop::kEnd) break;
    // Without room for U+FFFD the invalid byte stays in `text`: the buffer is written out, and the
    // next pass meets the byte again.
    if (stop == platform::Cp932Decoder::Stop::kInvalid && CAPACITY - used >= REPLACEMENT_UNITS) {
      used += put_replacement(units_ + used);
      text.remove_prefix(1);
      continue;
    }
    if (!console_.write(units_, used)) return 0;
    used = 0;
  }
  // With nothing left over, as for an empty write, no console call is made.
  return used == 0 || console_.write(units_, used) ? size : 0;
}

}  // namespace converter
