/*
 * Maps each Shift-JIS byte to one UTF-16 unit, which is stored directly or encoded through
 * put_utf8().
 */
#include "katakana.h"

#include "wide_text.h"

namespace converter {
namespace {

constexpr unsigned char FIRST_KATAKANA = 0xA1;
constexpr unsigned char LAST_KATAKANA = 0xDF;
constexpr char16_t FIRST_HALFWIDTH = 0xFF61;

char16_t code_point(unsigned char byte) {
  if (byte >= FIRST_KATAKANA && byte <= LAST_KATAKANA) {
    // Byte B1 gives FF61 + 10 = FF71 (all hex), three bytes in UTF-8, hence the factor in
    // utf8_size_bound().
    return static_cast<char16_t>(FIRST_HALFWIDTH + (byte - FIRST_KATAKANA));
  }
  return byte;
}

}  // namespace

std::size_t halfwidth_katakana_to_utf8(std::string_view sjis, char* out) {
  char* const start = out;
  for (char byte : sjis) out = put_utf8(code_point(static_cast<unsigned char>(byte)), out);
  return static_cast<std::size_t>(out - start);
}

std::size_t halfwidth_katakana_to_utf16(std::string_view sjis, char16_t* out) {
  for (char byte : sjis) *out++ = code_point(static_cast<unsigned char>(byte));
  return sjis.size();
}

}  // namespace converter
