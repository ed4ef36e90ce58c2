#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace converter
