#include <gtest/gtest.h>

#include <string>

#include "memory_io.h"

namespace converter {
namespace {

using testing::StringSink;

TEST(OutputStream, WritesEveryLfAsCrLfAndNothingElse) {
  StringSink sink;
  OutputStream out(sink, false);
  out.write("x\ny");
  out.put('\n');
  out.write("\r\x1A\t");
  out.put('z');
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(sink.bytes, "x\r\ny\r\n\r\x1A\tz");
}

TEST(OutputStream, CopiesEveryLengthExactly) {
  std::string source;
  for (int i = 0; i < 80; ++i) source += static_cast<char>('!' + i);
  for (std::size_t n = 0; n <= 70; ++n) {
    std::string out(80, '.');
    copy_piece(out.data() + 1, std::string_view(source).substr(3, n));
    EXPECT_EQ(out, "." + source.substr(3, n) + std::string(79 - n, '.')) << n;
  }
  char piece[8];
  EXPECT_EQ(std::string(piece, copy_piece(piece, "ab\n")), "ab\r\n");
  EXPECT_EQ(std::string(piece, copy_piece(piece, "ab")), "ab");
  EXPECT_EQ(std::string(piece, copy_piece(piece, "")), "");
}

TEST(OutputStream, CopiesWithSlackEveryLengthUpToItsEnd) {
  std::string source;
  for (std::size_t i = 0; i < 4 * COPY_SLACK; ++i) source += static_cast<char>('!' + i % 90);
  for (std::size_t n = 0; n <= 3 * COPY_SLACK; ++n) {
    std::string out(4 * COPY_SLACK + 1, '.');
    char* end = copy_with_slack(out.data() + 1, source.data() + 3, n);
    ASSERT_EQ(end, out.data() + 1 + n) << n;
    EXPECT_EQ(out.substr(0, n + 1), "." + source.substr(3, n)) << n;
  }
  char piece[3 + COPY_SLACK];
  const std::string line = "ab\n" + std::string(COPY_SLACK, '\0');
  EXPECT_EQ(std::string(piece, copy_piece_with_slack(piece, std::string_view(line).substr(0, 3))),
            "ab\r\n");
}

TEST(OutputStream, FormatsNumbers) {
  struct {
    long value;
    int digits;
    const char* text;
  } const cases[] = {{3, 2, "03"}, {12, 2, "12"}, {104, 2, "104"}, {0, 2, "00"},
                     {1, 1, "1"},  {4, 1, "4"},   {-7, 1, "-7"},   {1022, 2, "1022"}};
  for (const auto& c : cases) {
    StringSink sink;
    OutputStream out(sink, false);
    out.write_number(c.value, c.digits);
    out.flush();
    EXPECT_EQ(sink.bytes, c.text) << c.value << " with " << c.digits << " digits";
  }
}

TEST(OutputStream, HoldsBytesUntilAFullBlockOrFlush) {
  StringSink sink;
  OutputStream out(sink, false);
  out.write("abc");
  out.end_write();
  EXPECT_EQ(sink.bytes, "");
  std::string big(WRITE_BLOCK_SIZE, 'b');
  out.write(big);
  EXPECT_EQ(sink.bytes.size(), WRITE_BLOCK_SIZE);
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(sink.bytes, "abc" + big);
}

TEST(OutputStream, ConsoleStreamHandsOnEachWrite) {
  StringSink sink;
  OutputStream out(sink, true);
  out.write("one\n");
  out.end_write();
  EXPECT_EQ(sink.bytes, "one\r\n");
}

TEST(OutputStream, FirstFailureSticks) {
  StringSink sink(WRITE_BLOCK_SIZE);
  OutputStream out(sink, false);
  out.write(std::string(WRITE_BLOCK_SIZE + 1, 'a'));
  EXPECT_FALSE(out.failed());
  out.write(std::string(WRITE_BLOCK_SIZE, 'a'));
  EXPECT_TRUE(out.failed());
  EXPECT_FALSE(out.flush());
  EXPECT_EQ(sink.bytes.size(), WRITE_BLOCK_SIZE);
}

}  // namespace
}  // namespace converter
