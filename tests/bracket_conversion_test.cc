#include <gtest/gtest.h>

#include <string>

#include "bracket_conversion.h"
#include "memory_io.h"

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

}  // namespace
}  // namespace flombic
