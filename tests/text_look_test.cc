/*
 * Holds the look at a file's text to what the conversions do with the same bytes. The first test
 * derives the truth by running both programs on one-character fields and compares
 * first_cut_character() with the outcome, so a change to either side shows. The second runs
 * look_at_text() over a table of small files, with Molken's marks alone, and compares the three
 * lines it reports and its verdict on whether the bytes are text.
 */
#include <gtest/gtest.h>

#include <string>

#include "bracket_conversion.h"
#include "byte_chunks.h"
#include "marker_conversion.h"
#include "memory_io.h"
#include "text_look.h"

namespace converter {
namespace {

using testing::convert_one;

// Sized by sizeof, so a zero byte among the marks would not end the view early.
const std::string_view kMolkenMarks(molken::FIELD_MARKS, sizeof molken::FIELD_MARKS);
const std::string_view kFlombicMarks(flombic::FIELD_MARKS, sizeof flombic::FIELD_MARKS);

// A double-byte character is cut exactly where the conversion, given it as
// its whole first field, keeps something else than the field.
TEST(TextLook, CutCharactersAreThoseTheConversionsCut) {
  for (int lead : {0x81, 0x83, 0x9F, 0xE0, 0xFC}) {
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      const std::string field = {static_cast<char>(lead), static_cast<char>(trail)};
      const std::string line = field + "\tx\n";
      // The bytes behind the field are matched too, so a field that is kept but followed by
      // something else counts as cut.
      const bool molken_keeps = convert_one(molken::PROFILE, line).starts_with(field + "\t00 ");
      const bool flombic_keeps = convert_one(flombic::PROFILE, line).starts_with(field + "\n");
      // The field's size, here 2, is the answer when no character is cut.
      EXPECT_EQ(first_cut_character(field, kMolkenMarks) == field.size(), molken_keeps) << lead << " " << trail;
      EXPECT_EQ(first_cut_character(field, kFlombicMarks) == field.size(), flombic_keeps) << lead << " " << trail;
    }
  }
}

struct LookCase {
  const char* name;
  std::string bytes;
  bool whole;
  bool not_text;
  // Number from 1, byte offset and size with the line end; all zero when no such line is found.
  LookedLine first, beyond_ascii, cut;
};

// In the first case the opening line takes 5 + 1 + 4 + 2 = 12 bytes, so the second is {2, 12, 18}.
const LookCase kLookCases[] = {
    {"clean", "ab^cd\tREST\r\nka|n^ji\t\x82\xA9\tkanji\r\n", true, false, {1, 0, 12}, {2, 12, 18}, {}},
    {"ta in a first field", "ab\tx\n\x83^\x83^\t\x83^\r\n", true, false, {1, 0, 5}, {2, 5, 9}, {2, 5, 9}},
    {"ta after the field", "ab\t\x83^\n", true, false, {1, 0, 6}, {1, 0, 6}, {}},
    {"lead byte before a marker of its own", "\x82\xA9^x\n", true, false, {1, 0, 5}, {1, 0, 5}, {}},
    {"lone LF and CR in a line", "a\rb\nc\n", true, false, {1, 0, 4}, {}, {}},
    {"NUL", std::string("ab\0cd\n", 6), true, true, {1, 0, 6}, {}, {}},
    {"PNG", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), true, true, {1, 0, 6}, {1, 0, 6}, {}},
    {"nothing after the end-of-file mark", "a\n\x1a\x83^\t\n", true, false, {1, 0, 2}, {}, {}},
    {"ESC is text", "\x1b[1A\tx\n", true, false, {1, 0, 7}, {}, {}},
    {"a line cut where the bytes end", "ab\n\x83^", false, false, {1, 0, 3}, {}, {}},
    {"the last line of a whole file", "ab\n\x83^", true, false, {1, 0, 3}, {2, 3, 2}, {2, 3, 2}},
    {"pieces of a long line share its number", std::string(1021, 'a') + "\x83^\n\x83^\n", true, false,
     {1, 0, 1021}, {1, 1021, 3}, {1, 1021, 3}},
    {"empty", "", true, false, {}, {}, {}},
};

TEST(TextLook, FindsWhatThePageWarnsOf) {
  for (const LookCase& c : kLookCases) {
    // The slack lies behind the text and is left out of the size passed on.
    std::string bytes = c.bytes + std::string(SLACK, '\0');
    const TextLook look = look_at_text(bytes.data(), c.bytes.size(), c.whole, kMolkenMarks);
    EXPECT_EQ(look.not_text, c.not_text) << c.name;
    for (auto [got, want, what] : {std::tuple{look.first, c.first, "first"},
                                   std::tuple{look.beyond_ascii, c.beyond_ascii, "beyond ASCII"},
                                   std::tuple{look.cut, c.cut, "cut"}}) {
      EXPECT_EQ(got.number, want.number) << c.name << ": " << what;
      EXPECT_EQ(got.start, want.start) << c.name << ": " << what;
      EXPECT_EQ(got.size, want.size) << c.name << ": " << what;
    }
  }
}

}  // namespace
}  // namespace converter
