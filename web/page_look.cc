// The page's look at a file before it converts it (converter::look_at_text)
// as an export of a page module, with its program's field marks: the
// module is built with PAGE_CONVERSION_HEADER and PAGE_FIELD_MARKS naming
// them.
#include <emscripten.h>

#include <cstdint>

#include PAGE_CONVERSION_HEADER
#include "text_look.h"

namespace {

// not_text, then number, start and size of the first line, of the first
// beyond ASCII and of the first whose first field has a cut character.
std::uint32_t facts[10];

void put(std::uint32_t* at, const converter::LookedLine& line) {
  at[0] = static_cast<std::uint32_t>(line.number);
  at[1] = static_cast<std::uint32_t>(line.start);
  at[2] = static_cast<std::uint32_t>(line.size);
}

}  // namespace

// `bytes` as converter::look_at_text() takes them (SLACK bytes behind),
// `whole` nonzero when they are the whole file.
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint32_t* page_look(char* bytes, std::size_t size, int whole) {
  const converter::TextLook look =
      converter::look_at_text(bytes, size, whole != 0, {PAGE_FIELD_MARKS, sizeof PAGE_FIELD_MARKS});
  facts[0] = look.not_text ? 1 : 0;
  put(facts + 1, look.first);
  put(facts + 4, look.beyond_ascii);
  put(facts + 7, look.cut);
  return facts;
}
