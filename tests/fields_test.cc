#include <gtest/gtest.h>

#include <string>

#include "fields.h"
#include "memory_io.h"

namespace converter {
namespace {

using testing::PaddedText;

// `size` bytes of `filler` and the slack the scans may read, which holds
// separators: they lie behind the text and must not count.
std::string with_slack(std::size_t size, char filler) {
  return std::string(size, filler) + std::string(SLACK, ' ');
}

TEST(Fields, SpanToSeparatorFindsTheFirstSpaceOrTab) {
  // Neighbours of the separators' values must not be taken for them.
  const std::string fillers[] = {"a", "\xA0", "\x89", "\x21", "\x1F", "\x08", "\x0A", "\x00"};
  constexpr std::size_t kSize = 3 * 2 * MASK_BYTES;
  for (const std::string& filler : fillers) {
    for (std::size_t at = 0; at < kSize; ++at) {
      for (char separator : {' ', '\t'}) {
        std::string text = with_slack(kSize, filler[0]);
        text[at] = separator;
        if (at + 3 < kSize) text[at + 3] = separator == ' ' ? '\t' : ' ';
        EXPECT_EQ(span_to_separator(PaddedText(text).text()), at)
            << int(filler[0]) << " at " << at;
      }
    }
    for (std::size_t size = 0; size < kSize; ++size) {
      EXPECT_EQ(span_to_separator(PaddedText(with_slack(size, filler[0])).text()), size)
          << int(filler[0]) << " size " << size;
    }
  }
}

TEST(Fields, SpanOfSeparators) {
  // Separators in the slack must not count.
  const auto span = [](std::string text) {
    return span_of_separators(PaddedText(text + std::string(SLACK, ' ')).text());
  };
  EXPECT_EQ(span(" \t \tx y"), 4u);
  EXPECT_EQ(span("x "), 0u);
  EXPECT_EQ(span(""), 0u);
  EXPECT_EQ(span(" \t "), 3u);
  EXPECT_EQ(span(std::string(3 * MASK_BYTES, '\t') + "x"), 3 * MASK_BYTES);
}

}  // namespace
}  // namespace converter
