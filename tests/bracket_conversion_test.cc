#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "bracket_conversion.h"
#include "memory_io.h"
#include "plain_reference.h"

namespace flombic {
namespace {

using converter::testing::convert_one;

struct RecordCase {
  const char* name;
  std::string line;
  std::string record;
};

const RecordCase kRecordCases[] = {
    {"three fields", "WORD\tREAD\tREST\n", "WORD\n[READ]REST\n"},
    {"separator runs", "WORD  READ \t REST MORE\n", "WORD\n[READ]REST MORE\n"},
    {"phrase", "A+B\tREAD\tREST\n", "A B\n[+]READ\tREST\n"},
    {"phrase of three", "A+B+C READ\n", "A B C\n[+]READ\n"},
    {"two fields", "WORD\tREAD\n", "WORD\n[READ\n]"},
    {"one field", "WORD\n", "WORD\n\n[]"},
    {"one-field phrase", "A+B\n", "A B\n\n[+]"},
    {"empty line", "\n", "\n\n[]"},
    {"separators before line end", "WORD\tREAD\t\n", "WORD\n[READ]\n"},
    {"separator then line end", "WORD \n", "WORD\n[\n]"},
    {"separator first", "\tREAD\tREST\n", "\n[READ]REST\n"},
    {"last line without end", "W R", "W\n[R]"},
    {"plus outside first field", "WORD\tA+B\tREST\n", "WORD\n[A+B]REST\n"},
    {"phrase keeps separators from second field on", "A+B  READ \t REST\n",
     "A B\n[+]READ \t REST\n"},
    {"shift-jis stays whole", "\x8C\xBE\x97\x74 \x82\xB1\x82\xC6\n", "\x8C\xBE\x97\x74\n[\x82\xB1\x82\xC6\n]"},
};

TEST(BracketConversion, WritesFirstFieldThenBracketedSecond) {
  for (const RecordCase& c : kRecordCases) {
    EXPECT_EQ(convert_one(PROFILE, c.line), c.record) << c.name;
  }
}

TEST(BracketConversion, PlainReferenceGivesTheTablesRecords) {
  for (const RecordCase& c : kRecordCases) {
    std::string record;
    plain::flombic_record(c.line, record);
    EXPECT_EQ(record, c.record) << c.name;
  }
}

TEST(BracketConversion, AgreesWithThePlainReferenceOnManyRecordsInARow) {
  // Zero to four fields of every length up to past a few mask words, runs
  // of both separators between and after them, phrases and pluses further
  // on, lines with and without their line end and over-long ones.
  std::uint32_t state = 54321;
  auto next = [&state](std::uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  };
  std::string input;
  for (int n = 0; n < 3000; ++n) {
    for (std::uint32_t fields = next(5); fields > 0; --fields) {
      const std::size_t length = n % 7 == 0 ? next(300) : next(40);
      for (std::size_t i = 0; i < length; ++i) {
        input += next(12) == 0 ? '+' : static_cast<char>('a' + next(26));
      }
      for (std::uint32_t gap = next(4); gap > 0; --gap) input += " \t"[next(2)];
    }
    if (next(20) != 0) input += "\n";
  }
  input += std::string(converter::MAX_LINE_BYTES + 5, '+') + " x\n";

  const plain::Run expected = plain::run(plain::flombic_record, input);
  const converter::testing::FrameRun run = converter::testing::run_frame(PROFILE, input);
  ASSERT_EQ(run.output.size(), expected.output.size());
  EXPECT_TRUE(run.output == expected.output);
  EXPECT_TRUE(run.console == expected.console);
}

}  // namespace
}  // namespace flombic
