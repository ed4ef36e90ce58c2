// File names between Windows' UTF-16 and the frame's byte strings. WTF-8 is
// UTF-8 that also carries unpaired surrogates, which Windows allows in
// names, so every name survives the trip unchanged.
#ifndef CONVERTER_FRAME_WIDE_TEXT_H_
#define CONVERTER_FRAME_WIDE_TEXT_H_

#include <cstddef>
#include <string_view>

namespace converter {

// Writes code point `c` (at most U+10FFFF) as UTF-8 and returns the end.
inline char* put_utf8(char32_t c, char* out) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The most bytes that `units` UTF-16 units take as WTF-8.
inline constexpr std::size_t wtf8_size_bound(std::size_t units) { return 3 * units; }

// Writes `wide` as WTF-8 to `out` and returns the number of bytes.
std::size_t utf16_to_wtf8(std::u16string_view wide, char* out);

inline constexpr std::size_t WTF8_TOO_LONG = static_cast<std::size_t>(-1);
// Writes `bytes` as UTF-16 to `out`, at most `capacity` units, and returns
// the number of units, or WTF8_TOO_LONG when they do not fit. A byte that
// starts no WTF-8 sequence becomes U+FFFD.
std::size_t wtf8_to_utf16(std::string_view bytes, char16_t* out, std::size_t capacity);

}  // namespace converter

#endif  // CONVERTER_FRAME_WIDE_TEXT_H_
