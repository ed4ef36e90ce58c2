#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>
#include <string>

#include "marker_conversion.h"
#include "memory_io.h"

namespace molken {
namespace {

using converter::testing::ChunkedSource;
using converter::testing::convert_one;
using converter::testing::read_all_lines;
using converter::testing::StringSink;

std::string kept(std::size_t n) { return std::string(n, 'k'); }

struct RecordCase {
  const char* name;
  std::string line;
  std::string record;
};

const RecordCase kRecordCases[] = {
    {"one marker", "ab^cd\tREST\n", "abcd\t03 ab^cd\tREST\n"},
    {"two markers", "a^b|c\tX\n", "abc\t0302 a^b|c\tX\n"},
    {"marker first", "^abc x\n", "abc\t04 ^abc x\n"},
    {"marker last", "abc^ x\n", "abc\t01 abc^ x\n"},
    {"plus marks too", "ab+c x\n", "abc\t02 ab+c x\n"},
    {"drop not counted", "a~b^c x\n", "abc\t02 a~b^c x\n"},
    {"double marker", "ab^^c x\n", "abc\t0202 ab^^c x\n"},
    {"no marker", "abc x\n", "abc\t00 abc x\n"},
    {"empty line", "\n", "\n\t00 \n"},
    {"separator first", " lead\n", "\t00  lead\n"},
    {"last line without end", "last^x y", "lastx\t02 last^x y"},
    {"field holds line end", "ab^c\n", "abc\n\t03 ab^c\n"},
    {"long field, no marker", kept(120) + " x\n", kept(120) + "\t00 " + kept(120) + " x\n"},
    {"three-digit code", "^" + kept(101) + " x\n", kept(101) + "\t102 ^" + kept(101) + " x\n"},
    {"codes run together", "a^bbbbbbbbb|cc x\n", "abbbbbbbbbcc\t1203 a^bbbbbbbbb|cc x\n"},
    // Full counts, never wrapped at 256.
    {"behind 260th of 300", kept(260) + "^" + kept(40) + " x\n",
     kept(300) + "\t41 " + kept(260) + "^" + kept(40) + " x\n"},
    {"behind last of 256", kept(256) + "^ x\n", kept(256) + "\t01 " + kept(256) + "^ x\n"},
    {"shift-jis trail bytes", "\x83\x5E\x83\x7C\x83\x7E x\n",
     "\x83\x83\x83\t0302 \x83\x5E\x83\x7C\x83\x7E x\n"},
    {"markers after the field", "ab c^d+e\n", "ab\t00 ab c^d+e\n"},
    {"tab separates", "a^b\tc d\n", "ab\t02 a^b\tc d\n"},
};

TEST(MarkerConversion, WritesCleanedFieldCodesAndLine) {
  for (const RecordCase& c : kRecordCases) {
    EXPECT_EQ(convert_one(PROFILE, c.line), c.record) << c.name;
  }
}

TEST(MarkerConversion, LongestFieldAllMarkers) {
  std::string field(converter::MAX_LINE_BYTES, '^');
  std::string codes;
  for (std::size_t i = 0; i < field.size(); ++i) codes += "01";
  EXPECT_EQ(convert_one(PROFILE, field), "\t" + codes + " " + field);
}

// The record as the format states it, one byte at a time, before LF
// becomes CR LF.
std::string plain_record(const std::string& line) {
  const std::string field = line.substr(0, line.find_first_of(" \t"));
  const bool ends_line = !field.empty() && field.back() == '\n';
  std::string cleaned;
  std::vector<std::size_t> kept_before;
  for (std::size_t i = 0; i + (ends_line ? 1 : 0) < field.size(); ++i) {
    const char byte = field[i];
    if (byte == '^' || byte == '|' || byte == '+') {
      kept_before.push_back(cleaned.size());
    } else if (byte != '~') {
      cleaned += byte;
    }
  }
  if (ends_line) cleaned += '\n';
  std::string codes = kept_before.empty() ? "00" : "";
  for (std::size_t before : kept_before) {
    char code[8];
    std::snprintf(code, sizeof code, "%02zu", cleaned.size() - before + 1);
    codes += code;
  }
  return cleaned + "\t" + codes + " " + line;
}

// The output file's bytes for `input`, through the frame's loop.
std::string run_lines(const converter::ConverterProfile& profile, const std::string& input) {
  ChunkedSource source(input);
  StringSink console_sink, output_sink;
  auto reader = std::make_unique<converter::LineReader>(source);
  auto console = std::make_unique<converter::OutputStream>(console_sink, false);
  auto output = std::make_unique<converter::OutputStream>(output_sink, false);
  converter::convert_lines(*reader, *console, *output, profile);
  EXPECT_TRUE(output->flush());
  return output_sink.bytes;
}

std::string with_crlf(const std::string& text) {
  std::string out;
  for (char byte : text) out += byte == '\n' ? std::string("\r\n") : std::string(1, byte);
  return out;
}

TEST(MarkerConversion, AgreesWithTheFormatOnManyRecordsInARow) {
  // Fields of every length up to past a few mask words, dense and sparse in
  // markers and drop bytes, so that each field follows a longer one with
  // other bytes behind it in the buffer.
  std::uint32_t state = 12345;
  auto next = [&state](std::uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  };
  std::string input;
  for (int n = 0; n < 3000; ++n) {
    // Around one mask word, too.
    const std::size_t length = n % 7 == 0 ? next(300) : n % 5 == 0 ? 60 + next(8) : next(40);
    // One in seven fields has none at all.
    const std::uint32_t density = 1 + next(7);
    for (std::size_t i = 0; i < length; ++i) {
      input += density < 7 && next(density) == 0 ? "^|+~"[next(4)] : static_cast<char>('a' + next(26));
    }
    if (next(9) != 0) input += n % 2 ? " rest^ of|line" : "\tx";
    input += "\n";
  }
  input += std::string(converter::MAX_LINE_BYTES + 5, '|') + "\n";

  ChunkedSource lines_source(input);
  std::string expected;
  for (const std::string& line : read_all_lines(lines_source)) expected += plain_record(line);

  const std::string output = run_lines(PROFILE, input);
  ASSERT_EQ(output.size(), with_crlf(expected).size());
  EXPECT_TRUE(output == with_crlf(expected));
  // The plain twin says the same.
  converter::ConverterProfile plain = PROFILE;
  plain.convert_record = convert_record_plain;
  EXPECT_TRUE(run_lines(plain, input) == output);
}

TEST(MarkerConversion, PlainTwinGivesTheTablesRecords) {
  for (const RecordCase& c : kRecordCases) {
    EXPECT_EQ(convert_one(convert_record_plain, c.line), c.record) << c.name;
  }
}

}  // namespace
}  // namespace molken
