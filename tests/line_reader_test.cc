/*
 * Checks how raw bytes are cut into lines, and that the result does not depend on where reads or
 * blocks end. A table of inputs with their expected lines is run through the buffered reader, the
 * in-place splitter and a plain reference. The reference then supplies the expected lines for
 * generated inputs. Further tests place CR LF pairs on read and block edges and make the source
 * fail at its end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "memory_io.h"
#include "plain_reference.h"

namespace converter {
namespace {

using testing::ChunkedSource;
using testing::read_all_lines;
using Lines = std::vector<std::string>;

// The longest piece one read_line call delivers. A longer line comes in several pieces: 1022 bytes
// and CR LF give this one, then "y\n".
const std::string kFull(MAX_LINE_BYTES, 'x');

struct ReaderCase {
  const char* name;
  std::string input;
  Lines lines;
};

// A CR is dropped only directly before an LF. The limit counts the folded line, so 1020 bytes and
// CR LF fit in one piece, while after 1021 bytes the "\n" becomes a piece of its own. A NUL drops
// the rest of its line, the LF included, and 0x1A ends the whole input.
const ReaderCase kReaderCases[] = {
    {"crlf folds", "ab\r\n", {"ab\n"}},
    {"lone lf", "ab\ncd\n", {"ab\n", "cd\n"}},
    {"lone cr stays", "ab\rcd\r\n", {"ab\rcd\n"}},
    {"cr cr lf", "ab\r\r\n", {"ab\r\n"}},
    {"no final line end", "xy", {"xy"}},
    {"cr last byte", "ab\r", {"ab\r"}},
    {"cr alone", "\r", {"\r"}},
    {"empty input", "", {}},
    {"empty lines", "\r\n\n", {"\n", "\n"}},
    {"ctrl-z ends input", "ab\r\n\x1A" "cd\r\n", {"ab\n"}},
    {"ctrl-z mid line", "xy\x1Az", {"xy"}},
    {"ctrl-z after last line end", "ab\r\n\x1A", {"ab\n"}},
    {"ctrl-z first", "\x1A" "ab\n", {}},
    {"cr before ctrl-z", "ab\r\x1A\n", {"ab\r"}},
    {"nul ends the content", std::string("a\0b\nc\n", 6), {"a", "c\n"}},
    {"nul first", std::string("\0b\n\0\0\nc", 8), {"", "", "c"}},
    {"nul in a long line", std::string(1500, 'x') + std::string("\0", 1) + "y\n",
     {kFull, std::string(1500 - MAX_LINE_BYTES, 'x')}},
    {"1020 bytes and crlf", std::string(MAX_LINE_BYTES - 1, 'x') + "\r\n",
     {std::string(MAX_LINE_BYTES - 1, 'x') + "\n"}},
    {"1020 bytes and lf", std::string(MAX_LINE_BYTES - 1, 'x') + "\n",
     {std::string(MAX_LINE_BYTES - 1, 'x') + "\n"}},
    {"1021 bytes and crlf", kFull + "\r\n", {kFull, "\n"}},
    {"1022 bytes and crlf", kFull + "y\r\n", {kFull, "y\n"}},
    {"1021 + 1021 + 458", kFull + kFull + std::string(458, 'z') + "\r\n",
     {kFull, kFull, std::string(458, 'z') + "\n"}},
    {"1020 bytes and lone cr", std::string(MAX_LINE_BYTES - 1, 'x') + "\rq\n",
     {std::string(MAX_LINE_BYTES - 1, 'x') + "\r", "q\n"}},
    {"1020 bytes, cr at end of input", std::string(MAX_LINE_BYTES - 1, 'x') + "\r",
     {std::string(MAX_LINE_BYTES - 1, 'x') + "\r"}},
    {"1021 bytes then cr lf line", kFull + "\r\r\n", {kFull, "\r\n"}},
};

// Read sizes that put block edges everywhere, a CR LF split among them.
const std::vector<std::size_t> kReadPatterns[] = {
    {}, {1}, {2}, {3}, {7}, {1, 2, 3}, {MAX_LINE_BYTES}, {MAX_LINE_BYTES + 1}, {4096}};

TEST(LineReader, DeliversTheSameLinesWhateverTheReadSizes) {
  for (const ReaderCase& c : kReaderCases) {
    for (const auto& pattern : kReadPatterns) {
      ChunkedSource source(c.input, pattern);
      EXPECT_EQ(read_all_lines(source), c.lines)
          << c.name << ", first read size " << (pattern.empty() ? 0 : pattern[0]);
    }
  }
}

// The generated test below trusts this reference for its expected lines, so it must first satisfy
// the hand-written table.
TEST(LineReader, PlainReaderGivesTheTablesLines) {
  for (const ReaderCase& c : kReaderCases) EXPECT_EQ(plain::lines(c.input), c.lines) << c.name;
}

TEST(LineReader, AgreesWithThePlainReaderOnGeneratedInputs) {
  // Lines that start right at a run near the length limit, CR and LF in
  // every order, NULs, now and then a 0x1A; read in every pattern.
  testing::Numbers pick(2024);
  for (int n = 0; n < 300; ++n) {
    std::string input;
    for (std::uint32_t pieces = pick.below(40); pieces > 0; --pieces) {
      switch (pick.below(6)) {
        case 0:
          input += '\n';
          // The LF before it makes the run start a line, and its length is 1019 to 1022 bytes, on
          // both sides of the limit. The next pieces decide how the line goes on.
          input.append(MAX_LINE_BYTES - 2 + pick.below(4), 'x');
          break;
        case 1:
          input += "\r\n";
          break;
        case 2:
          input += "\r\n"[pick.below(2)];
          break;
        case 3:
          // 0x1A stays rare because nothing after it is delivered; more of them would leave most
          // of the input untested.
          input += pick.below(30) == 0 ? '\x1A' : '\0';
          break;
        default:
          input.append(pick.below(12), static_cast<char>('a' + pick.below(26)));
          break;
      }
    }
    const Lines expected = plain::lines(input);
    for (const auto& pattern : kReadPatterns) {
      ChunkedSource source(input, pattern);
      ASSERT_EQ(read_all_lines(source), expected)
          << "input " << n << ", first read size " << (pattern.empty() ? 0 : pattern[0]);
    }
  }
}

TEST(LineSplitter, SplitsBytesInPlaceAsAWholeInput) {
  // One splitter serves all cases in both rounds, so reset must clear whatever the previous input
  // left behind.
  LineSplitter splitter;
  for (int round = 0; round < 2; ++round) {
    for (const ReaderCase& c : kReaderCases) {
      if (c.input.find(END_OF_INPUT) != std::string::npos) continue;
      // Line ends behind the bytes, which the scans may see but must not take.
      std::string bytes = c.input + std::string(SLACK, '\n');
      // The size leaves out the slack. The bytes are built afresh for each case because the
      // splitter works in place on them.
      splitter.reset(bytes.data(), c.input.size(), true);
      Lines lines;
      for (std::string_view line; splitter.read_line(line);) lines.emplace_back(line);
      EXPECT_EQ(lines, c.lines) << c.name << ", round " << round;
      // The slack must come back unchanged: nothing may be written behind the given size.
      EXPECT_EQ(bytes.substr(c.input.size()), std::string(SLACK, '\n')) << c.name;
    }
  }
}

TEST(LineReader, CrLfAcrossEveryReadBoundary) {
  // The CR ends one read and the LF begins the next, at every offset.
  std::string input;
  Lines expected;
  for (int i = 0; i < 40; ++i) {
    std::string body(static_cast<std::size_t>(i), static_cast<char>('a' + i % 26));
    input += body + "\r\n";
    expected.push_back(body + "\n");
  }
  // With read size 4 the first read ends on the CR of "b\r\n" at offset 3, and its LF at offset 4
  // opens the next read.
  for (std::size_t size = 1; size <= 64; ++size) {
    ChunkedSource source(input, {size});
    EXPECT_EQ(read_all_lines(source), expected) << "read size " << size;
  }
}

TEST(LineReader, ReadsPastItsOwnBlock) {
  // Lines straddle the reader's own block edge, CR LF split across it too.
  std::string input;
  Lines expected;
  while (input.size() < 3 * LineReader::READ_BLOCK_SIZE) {
    // Bodies have at most 996 bytes, so each line stays below the limit and is expected as one
    // piece. Their lengths vary with the input size: 0, 2, 6, 14 and so on.
    std::string body(input.size() % 997, 'q');
    input += body + "\r\n";
    expected.push_back(body + "\n");
  }
  ChunkedSource source(input);
  EXPECT_EQ(read_all_lines(source), expected);
}

TEST(LineReader, CrLfAcrossItsOwnBlockEdge) {
  // The CR is the last byte of the reader's first block, its LF the first
  // of the second; the long line before them comes in full pieces.
  const std::size_t before_cr = LineReader::READ_BLOCK_SIZE - 1;
  const std::string input = std::string(before_cr, 'a') + "\r\nb\r\n";
  // Whole pieces of the long line come first; the remainder then takes the folded line end.
  Lines expected(before_cr / MAX_LINE_BYTES, std::string(MAX_LINE_BYTES, 'a'));
  expected.push_back(std::string(before_cr % MAX_LINE_BYTES, 'a') + "\n");
  expected.push_back("b\n");
  ChunkedSource source(input);
  EXPECT_EQ(read_all_lines(source), expected);
}

// Bytes read before the error are still delivered, here "cd" without a line end. Only after
// read_line has returned false does failed() tell an error from a normal end.
TEST(LineReader, ReadErrorEndsInputAfterStoredBytes) {
  ChunkedSource source("ab\ncd", {}, /*fail_at_end=*/true);
  LineReader reader(source);
  std::string_view line;
  ASSERT_TRUE(reader.read_line(line));
  EXPECT_EQ(line, "ab\n");
  EXPECT_FALSE(reader.failed());
  ASSERT_TRUE(reader.read_line(line));
  EXPECT_EQ(line, "cd");
  EXPECT_FALSE(reader.read_line(line));
  EXPECT_TRUE(reader.failed());
}

}  // namespace
}  // namespace converter
