#include <gtest/gtest.h>

#include <string>

#include "byte_masks.h"
#include "fields.h"

namespace converter {
namespace {

TEST(Fields, SpanToSeparatorFindsTheFirstSpaceOrTab) {
  // Neighbours of the separators' values must not be taken for them.
  const std::string fillers[] = {"a", "\xA0", "\x89", "\x21", "\x1F", "\x08", "\x0A", "\x00"};
  for (const std::string& filler : fillers) {
    for (std::size_t at = 0; at < 40; ++at) {
      for (char separator : {' ', '\t'}) {
        std::string text(40, filler[0]);
        text[at] = separator;
        if (at + 3 < text.size()) text[at + 3] = separator == ' ' ? '\t' : ' ';
        EXPECT_EQ(span_to_separator(text), at) << int(filler[0]) << " at " << at;
      }
    }
    for (std::size_t size = 0; size < 20; ++size) {
      EXPECT_EQ(span_to_separator(std::string(size, filler[0])), size) << int(filler[0]);
    }
  }
}

TEST(Fields, SpanOfSeparatorsAndCopy) {
  EXPECT_EQ(span_of_separators(" \t \tx y"), 4u);
  EXPECT_EQ(span_of_separators("x "), 0u);
  EXPECT_EQ(span_of_separators(""), 0u);
  char buffer[8];
  copy_field(buffer, "abcdef", 3);
  EXPECT_STREQ(buffer, "abc");
}

TEST(ByteMasks, VectorFormAgreesWithTheByteLoop) {
  // Every byte value at every place, beside the values looked for.
  for (int value = 0; value < 256; ++value) {
    for (int at = 0; at < MASK_BYTES; ++at) {
      char bytes[MASK_BYTES];
      for (int i = 0; i < MASK_BYTES; ++i) bytes[i] = "^~+|\x7E\x5E"[i % 6];
      bytes[at] = static_cast<char>(value);
      ASSERT_EQ((match_mask<'^', '|', '+'>(bytes)), (match_mask_portable<'^', '|', '+'>(bytes)))
          << value << " at " << at;
      ASSERT_EQ(match_mask<'~'>(bytes), match_mask_portable<'~'>(bytes)) << value << " at " << at;
    }
  }
  const char sample[MASK_BYTES + 1] = "a^b|c+d~\x83^ \t^|+~";
  EXPECT_EQ((match_mask_portable<'^', '|', '+'>(sample)), 0b0111001000101010u);
}

}  // namespace
}  // namespace converter
