/*
 * Checks the conversion between UTF-16 file names and WTF-8 bytes in both directions. Two helpers
 * size the buffers and cut the results to length, and tables of names and byte strings run through
 * them. Well-formed rows must survive both ways, while malformed bytes are only decoded. The
 * capacity test calls the decoder directly, because the helper's buffer always has room enough.
 */
#include <gtest/gtest.h>

#include <string>

#include "wide_text.h"

namespace converter {
namespace {

std::string to_wtf8(const std::u16string& wide) {
  std::string bytes(wtf8_size_bound(wide.size()), '\0');
  bytes.resize(utf16_to_wtf8(wide, bytes.data()));
  return bytes;
}

// One unit per byte is enough room: a four-byte sequence gives two units, and a malformed byte
// gives one. The too-long result is a marker and not a length, so it is turned into a text that
// fails the comparison before resize could use it.
std::u16string to_utf16(const std::string& bytes) {
  std::u16string wide(bytes.size(), u'\0');
  const std::size_t units = wtf8_to_utf16(bytes, wide.data(), wide.size());
  if (units == WTF8_TOO_LONG) return u"(too long)";
  wide.resize(units);
  return wide;
}

// Names that must come back unchanged, whatever Windows allows in them.
struct NameCase {
  const char* name;
  std::u16string wide;
  std::string bytes;
};

const NameCase kNameCases[] = {
    {"empty", u"", ""},
    {"ascii", u"in.txt", "in.txt"},
    {"two bytes", u"\u00E9\u03A9", "\xC3\xA9\xCE\xA9"},
    {"three bytes", u"\u304B\u3093\u3058.txt", "\xE3\x81\x8B\xE3\x82\x93\xE3\x81\x98.txt"},
    {"edges of each length", u"\u007F\u0080\u07FF\u0800\uFFFF", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
    {"surrogate pair", u"\U0001D11E", "\xF0\x9D\x84\x9E"},
    {"highest code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    {"lone high surrogate", std::u16string(1, char16_t{0xD800}) + u"x", "\xED\xA0\x80x"},
    {"lone low surrogate", std::u16string(1, char16_t{0xDFFF}), "\xED\xBF\xBF"},
    {"low before high", std::u16string{char16_t{0xDC00}, char16_t{0xD800}}, "\xED\xB0\x80\xED\xA0\x80"},
    {"high at the end", u"a" + std::u16string(1, char16_t{0xDBFF}), "a\xED\xAF\xBF"},
};

TEST(WideText, NamesRoundTrip) {
  for (const NameCase& c : kNameCases) {
    EXPECT_EQ(to_wtf8(c.wide), c.bytes) << c.name;
    EXPECT_EQ(to_utf16(c.bytes), c.wide) << c.name;
  }
}

// Bytes that no UTF-16 name gives: each one that starts no sequence stands
// for U+FFFD, and decoding goes on behind it.
TEST(WideText, MalformedBytesBecomeReplacements) {
  // Some literals are split because a hex escape takes in every hex digit after it: "\x80b" would
  // be read as one escape. F4 90 lies past the end because F4 allows at most 8F as its second
  // byte.
  const struct {
    const char* name;
    std::string bytes;
    std::u16string wide;
  } cases[] = {
      {"stray continuation", "a\x80" "b", u"a\uFFFDb"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three bytes", "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"cut short at the end", "x\xE3\x81", u"x\uFFFD\uFFFD"},
      {"cut short by ascii", "\xE3" "a", u"\uFFFDa"},
      {"never a lead byte", "\xFF", u"\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf16(c.bytes), c.wide) << c.name;
}

TEST(WideText, DecodingStopsAtTheCapacity) {
  char16_t wide[3];
  EXPECT_EQ(wtf8_to_utf16("abc", wide, 3), 3u);
  EXPECT_EQ(wtf8_to_utf16("abcd", wide, 3), WTF8_TOO_LONG);
  // A surrogate pair needs both units.
  EXPECT_EQ(wtf8_to_utf16("ab\xF0\x9D\x84\x9E", wide, 3), WTF8_TOO_LONG);
  // One unit for the letter and two for the pair fill the buffer exactly, which still counts as
  // fitting.
  EXPECT_EQ(wtf8_to_utf16("a\xF0\x9D\x84\x9E", wide, 3), 3u);
}

}  // namespace
}  // namespace converter
