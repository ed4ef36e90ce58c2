/*
 * Converts text between UTF-16 and WTF-8, passing lone surrogates through instead of replacing
 * them. Towards WTF-8, pairs are joined first and the caller must provide enough room. Back to
 * UTF-16, malformed bytes become U+FFFD one at a time, and only a lack of room makes the call
 * fail.
 */
#include "wide_text.h"

namespace converter {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point that starts at bytes[at] and its length in bytes; a byte
// that starts no well-formed sequence stands alone, as U+FFFD.
char32_t decode(std::string_view bytes, std::size_t at, std::size_t* length) {
  const unsigned char lead = static_cast<unsigned char>(bytes[at]);
  *length = 1;
  if (lead < 0x80) return lead;
  std::size_t extra;
  char32_t c;
  char32_t least;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, c = lead & 0x07, least = 0x10000;
  } else {
    return REPLACEMENT;
  }
  // Cut off by the end of the text; length stays 1, so the bytes after the lead are decoded
  // afresh.
  if (bytes.size() - at <= extra) return REPLACEMENT;
  for (std::size_t i = 1; i <= extra; ++i) {
    const unsigned char byte = static_cast<unsigned char>(bytes[at + i]);
    if (!is_continuation(byte)) return REPLACEMENT;
    c = (c << 6) | (byte & 0x3F);
  }
  // Overlong forms fall below least: E0 80 80 gives 0, under 0x800. ED A0 80 passes as the
  // surrogate D800.
  if (c < least || c > 0x10FFFF) return REPLACEMENT;
  *length = extra + 1;
  return c;
}

}  // namespace

std::size_t utf16_to_wtf8(std::u16string_view wide, char* out) {
  char* const start = out;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (is_high_surrogate(c) && i + 1 < wide.size() && is_low_surrogate(wide[i + 1])) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; ++i skips the low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
    }
    out = put_utf8(c, out);
  }
  return static_cast<std::size_t>(out - start);
}

std::size_t wtf8_to_utf16(std::string_view bytes, char16_t* out, std::size_t capacity) {
  std::size_t units = 0;
  for (std::size_t at = 0, length; at < bytes.size(); at += length) {
    const char32_t c = decode(bytes, at, &length);
    const std::size_t needed = c < 0x10000 ? 1 : 2;
    // units never exceeds capacity, so the subtraction cannot wrap, and a pair is never written by
    // half.
    if (capacity - units < needed) return WTF8_TOO_LONG;
    if (needed == 1) {
      out[units++] = static_cast<char16_t>(c);
    } else {
      out[units++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out[units++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return units;
}

}  // namespace converter
