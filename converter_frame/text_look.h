// A look at a file's first bytes before it is converted, for the page's
// warnings: whether it looks like text at all, where its first byte beyond
// ASCII stands, and where a first field holds a Shift-JIS double-byte
// character that the conversion cuts in two. The lines are the programs'
// own; nothing here is on the conversion's path.
#ifndef CONVERTER_FRAME_TEXT_LOOK_H_
#define CONVERTER_FRAME_TEXT_LOOK_H_

#include <cstddef>
#include <string_view>

namespace converter {

// A record of the bytes looked at: its line as an editor numbers them
// (from 1; 0 for none) and where its bytes stand among them, its line end
// included.
struct LookedLine {
  std::size_t number = 0;
  std::size_t start = 0;
  std::size_t size = 0;
};

struct TextLook {
  // A NUL, or a control byte that no text file holds, anywhere in the
  // bytes, the end-of-file mark's far side too.
  bool not_text = false;
  LookedLine first;
  LookedLine beyond_ascii;
  LookedLine cut;
};

// Where in `field` a double-byte character has a second byte among
// `marks`, the bytes the conversion takes for marks in a first field (a
// character set the programs do not know, whose halves it treats as any
// bytes): the offset of its first byte, or field.size() for none.
std::size_t first_cut_character(std::string_view field, std::string_view marks);

// Looks at the `size` bytes at `bytes`, the first of a file (`whole` when
// they are all of it), which it may change, with SLACK bytes behind them
// readable. `marks` as for first_cut_character().
TextLook look_at_text(char* bytes, std::size_t size, bool whole, std::string_view marks);

}  // namespace converter

#endif  // CONVERTER_FRAME_TEXT_LOOK_H_
