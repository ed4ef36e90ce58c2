// Showing Shift-JIS half-width katakana where the console does not take
// Shift-JIS: the single bytes A1 to DF are U+FF61 to U+FF9F; bytes below 80
// are ASCII. Other bytes never occur in the texts this is used for.
#ifndef CONVERTER_FRAME_KATAKANA_H_
#define CONVERTER_FRAME_KATAKANA_H_

#include <cstddef>
#include <string_view>

namespace converter {

// The most bytes or units a text of n bytes can take once converted.
inline constexpr std::size_t utf8_size_bound(std::size_t n) { return 3 * n; }

// Writes `sjis` as UTF-8 to `out` (utf8_size_bound(sjis.size()) bytes) and
// returns the number of bytes written.
std::size_t halfwidth_katakana_to_utf8(std::string_view sjis, char* out);

// The same as UTF-16 code units, one per byte of `sjis`.
std::size_t halfwidth_katakana_to_utf16(std::string_view sjis, char16_t* out);

}  // namespace converter

#endif  // CONVERTER_FRAME_KATAKANA_H_
