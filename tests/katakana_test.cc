/*
 * Holds the argument-count message, stored as single-byte half-width katakana, against one
 * expected text in three ways. The project's own conversions to UTF-8 and UTF-16 are checked
 * first, and where iconv is available it decodes the same bytes, which confirms them independently
 * of the project's mapping.
 */
#include <gtest/gtest.h>

#include <string>

#include "converter_frame.h"
#include "katakana.h"
#include "messages.h"

#if !defined(_WIN32)
#include <iconv.h>
#endif

namespace converter {
namespace {

// What the argument-count message must read as on a UTF-8 screen.
const std::string kShown =
    "\xEF\xBE\x8A\xEF\xBE\x9F\xEF\xBE\x97\xEF\xBE\x92\xEF\xBE\x80\xEF\xBE\x89 "  // ﾊﾟﾗﾒﾀﾉ
    "\xEF\xBD\xB6\xEF\xBD\xBD\xEF\xBE\x9E\xEF\xBD\xB6\xEF\xBE\x9E "              // ｶｽﾞｶﾞ
    "\xEF\xBE\x81\xEF\xBD\xB6\xEF\xBE\x9E\xEF\xBD\xB2\xEF\xBE\x8F\xEF\xBD\xBD. ";  // ﾁｶﾞｲﾏｽ.

TEST(Katakana, MessageShowsAsHalfWidthKatakana) {
  const std::string_view message = ARGUMENT_COUNT_MESSAGE;
  char utf8[utf8_size_bound(sizeof ARGUMENT_COUNT_MESSAGE)];
  EXPECT_EQ(std::string(utf8, halfwidth_katakana_to_utf8(message, utf8)), kShown);

  char16_t wide[sizeof ARGUMENT_COUNT_MESSAGE];
  // One byte becomes one UTF-16 unit, so the unit count equals the byte count.
  std::size_t units = halfwidth_katakana_to_utf16(message, wide);
  ASSERT_EQ(units, message.size());
  EXPECT_EQ(wide[0], u'\uFF8A');
  EXPECT_EQ(wide[1], u'\uFF9F');
  EXPECT_EQ(wide[6], u' ');
  EXPECT_EQ(wide[units - 2], u'.');
}

TEST(Katakana, EdgesOfTheRange) {
  // Two katakana of three UTF-8 bytes each fill this exactly: 0xA1 becomes U+FF61 and 0xDF becomes
  // U+FF9F.
  char utf8[6];
  EXPECT_EQ(std::string(utf8, halfwidth_katakana_to_utf8("\xA1\xDF", utf8)),
            "\xEF\xBD\xA1\xEF\xBE\x9F");
  EXPECT_EQ(std::string(utf8, halfwidth_katakana_to_utf8("A.", utf8)), "A.");
}

#if !defined(_WIN32)
// The message's bytes are code page 932 for that same text.
TEST(Katakana, MessageBytesAreCodePage932) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP932 converter here";
  std::string in = ARGUMENT_COUNT_MESSAGE;
  char out[256];
  char* in_at = in.data();
  char* out_at = out;
  std::size_t in_left = in.size();
  std::size_t out_left = sizeof out;
  // iconv moves out_at past what it wrote, so out_at - out is the length of the result.
  ASSERT_NE(iconv(cd, &in_at, &in_left, &out_at, &out_left), static_cast<std::size_t>(-1));
  iconv_close(cd);
  EXPECT_EQ(std::string(out, static_cast<std::size_t>(out_at - out)), kShown);
}
#endif

}  // namespace
}  // namespace converter
