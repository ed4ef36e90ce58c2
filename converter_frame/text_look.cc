/*
 * Goes over a file's first bytes twice: byte by byte, past any end-of-file mark, until one is not
 * text; then line by line up to that mark, for the first record, the first beyond ASCII and the
 * first whose leading field has a cut character. A record number still 0 means not found yet, so
 * the first find stays.
 */
#include "text_look.h"

#include "fields.h"
#include "line_splitter.h"

namespace converter {
namespace {

// Shift-JIS (code page 932): these begin a double-byte character.
bool is_lead_byte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

// Tab, LF, FF, CR, ESC and the end-of-file mark are a DOS text's.
bool is_text_byte(unsigned char byte) {
  if (byte >= 0x20) return byte != 0x7F;
  return byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == 0x1B ||
         byte == static_cast<unsigned char>(END_OF_INPUT);
}

}  // namespace

std::size_t first_cut_character(std::string_view field, std::string_view marks) {
  for (std::size_t at = 0; at + 1 < field.size(); ++at) {
    if (!is_lead_byte(static_cast<unsigned char>(field[at]))) continue;
    if (marks.find(field[at + 1]) != std::string_view::npos) return at;
    // Steps over the second byte, which may look like a lead byte too: in 0x83 0x83 0x5C, with
    // 0x5C a mark, the last byte stands alone and nothing is cut.
    ++at;
  }
  return field.size();
}

TextLook look_at_text(char* bytes, std::size_t size, bool whole, std::string_view marks) {
  TextLook look;
  for (std::size_t at = 0; at < size && !look.not_text; ++at) {
    look.not_text = !is_text_byte(static_cast<unsigned char>(bytes[at]));
  }
  const std::size_t before_end = before_end_of_input(bytes, size);
  LineSplitter lines;
  // Nothing behind an end-of-file mark can continue the last line, so the text before one counts
  // as whole.
  lines.reset(bytes, before_end, whole || before_end < size);
  std::size_t number = 1;
  std::string_view line;
  for (const char* at = bytes; lines.read_line(line); at = lines.unread().data()) {
    const char* const after = lines.unread().data();
    const LookedLine looked = {number, static_cast<std::size_t>(at - bytes), static_cast<std::size_t>(after - at)};
    if (look.first.number == 0) look.first = looked;
    if (look.beyond_ascii.number == 0) {
      for (const char* byte = at; byte < after; ++byte) {
        if (static_cast<unsigned char>(*byte) >= 0x80) {
          look.beyond_ascii = looked;
          break;
        }
      }
    }
    if (look.cut.number == 0) {
      const std::string_view field = line.substr(0, span_to_separator(line));
      if (first_cut_character(field, marks) < field.size()) look.cut = looked;
    }
    // A record without an LF leaves the number as it is: what follows is still the same line to an
    // editor.
    if (after > at && after[-1] == LINE_END) ++number;
  }
  return look;
}

}  // namespace converter
