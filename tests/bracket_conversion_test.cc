/*
 * Checks the bracket conversion in two ways that support each other. A table of hand-written
 * records is held against both the fast conversion and the plain reference; then a long generated
 * input compares those two with each other. The fast code runs at every kernel level, since each
 * level may take its own path.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "bracket_conversion.h"
#include "memory_io.h"
#include "kernel_levels.h"
#include "plain_reference.h"

namespace flombic {
namespace {

using converter::testing::convert_one;

// `name` only labels a failure; `line` is a std::string because some cases are built by
// concatenation.
struct RecordCase {
  const char* name;
  std::string line;
  std::string record;
};

// A line end belongs to the field it touches: "WORD\tREAD\n" closes its bracket behind the line
// end, and "WORD\n" gives two line ends before "[]". A plus in the first field selects the "[+]"
// form, which leaves the rest uncut.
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
    {"long phrase", "A+B+CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC+D R\n",
     "A B CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC D\n[+]R\n"},
    {"long separator run", "W" + std::string(40, ' ') + "R" + std::string(33, '\t') + "X\n", "W\n[R]X\n"},
    {"shift-jis stays whole", "\x8C\xBE\x97\x74 \x82\xB1\x82\xC6\n", "\x8C\xBE\x97\x74\n[\x82\xB1\x82\xC6\n]"},
};

TEST(BracketConversion, WritesFirstFieldThenBracketedSecond) {
  converter::testing::at_every_kernel_level([] {
    for (const RecordCase& c : kRecordCases) {
      EXPECT_EQ(convert_one(PROFILE, c.line), c.record) << c.name;
    }
  });
}

// Ties the reference to the table, so that agreement with it in the next test carries weight.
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
  converter::testing::Numbers pick(54321);
  std::string input;
  for (int n = 0; n < 3000; ++n) {
    for (std::uint32_t fields = pick.below(5); fields > 0; --fields) {
      const std::size_t length = n % 7 == 0 ? pick.below(300) : pick.below(40);
      for (std::size_t i = 0; i < length; ++i) {
        input += pick.below(12) == 0 ? '+' : static_cast<char>('a' + pick.below(26));
      }
      // A gap of zero joins two neighbouring fields into one.
      for (std::uint32_t gap = pick.below(4); gap > 0; --gap) input += " \t"[pick.below(2)];
    }
    // Without its line end, a record runs on into the next one.
    if (pick.below(20) != 0) input += "\n";
  }
  // Pluses fill the line past the length limit before any separator comes.
  input += std::string(converter::MAX_LINE_BYTES + 5, '+') + " x\n";

  converter::testing::at_every_kernel_level(
      [&] { EXPECT_EQ(converter::testing::difference_from_plain(PROFILE, plain::flombic_record, input), ""); });
}

}  // namespace
}  // namespace flombic
