/*
 * Checks how a line becomes a record under PROFILE: markers are cut from the first field and
 * turned into codes counted from the field's end. A hand-written table of exact records is run
 * against both the converter and a plain reference. The reference then judges a long generated
 * input. Converter checks run at each kernel level the processor has.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "marker_conversion.h"
#include "memory_io.h"
#include "kernel_levels.h"
#include "plain_reference.h"

namespace molken {
namespace {

using converter::testing::convert_one;

// Filler that is no marker, drop byte or separator, so each byte adds one to the code of a marker
// before it.
std::string kept(std::size_t n) { return std::string(n, 'k'); }

struct RecordCase {
  const char* name;
  std::string line;
  // Cleaned field, tab, codes without gaps, space, then the input line unchanged.
  std::string record;
};

// A code is the number of kept bytes behind its marker plus one, in at least two digits: in
// "a^b|c" the first marker has b and c behind it, giving 03, the second only c, giving 02. A '~'
// is removed without a code, and a field without markers gets 00. With no separator the line end
// belongs to the field and counts as kept, so "ab^c\n" gives 03.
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
    {"four markers", "^a|b+c^ x\n", "abc\t04030201 ^a|b+c^ x\n"},
    {"five markers", "^a|b+c^d| x\n", "abcd\t0504030201 ^a|b+c^d| x\n"},
    {"drops only", "~a~~ x\n", "a\t00 ~a~~ x\n"},
    {"31 bytes, markers at both ends", "^" + kept(29) + "^ x\n", kept(29) + "\t3001 ^" + kept(29) + "^ x\n"},
    {"32 bytes, markers at both ends", "^" + kept(30) + "^ x\n", kept(30) + "\t3101 ^" + kept(30) + "^ x\n"},
    {"31 bytes and the line end", "^" + kept(30) + "\n", kept(30) + "\n\t32 ^" + kept(30) + "\n"},
    {"markers behind 16 bytes", kept(16) + "^|" + kept(5) + " x\n", kept(21) + "\t0606 " + kept(16) + "^|" + kept(5) + " x\n"},
};

TEST(MarkerConversion, WritesCleanedFieldCodesAndLine) {
  converter::testing::at_every_kernel_level([] {
    for (const RecordCase& c : kRecordCases) {
      EXPECT_EQ(convert_one(PROFILE, c.line), c.record) << c.name;
    }
  });
}

// No byte is kept, so every code is 01 and n bytes of input give 3n + 2 of output.
TEST(MarkerConversion, LongestFieldAllMarkers) {
  std::string field(converter::MAX_LINE_BYTES, '^');
  std::string codes;
  for (std::size_t i = 0; i < field.size(); ++i) codes += "01";
  converter::testing::at_every_kernel_level(
      [&] { EXPECT_EQ(convert_one(PROFILE, field), "\t" + codes + " " + field); });
}

TEST(MarkerConversion, AgreesWithThePlainReferenceOnManyRecordsInARow) {
  // Fields of every length up to past a few mask words, dense and sparse in
  // markers and drop bytes, so that each field follows a longer one with
  // other bytes behind it in the buffer.
  converter::testing::Numbers pick(12345);
  std::string input;
  for (int n = 0; n < 3000; ++n) {
    // Around one mask word, too.
    const std::size_t length =
        n % 7 == 0 ? pick.below(300) : n % 5 == 0 ? 60 + pick.below(8) : pick.below(40);
    // One in seven fields has none at all.
    const std::uint32_t density = 1 + pick.below(7);
    for (std::size_t i = 0; i < length; ++i) {
      input += density < 7 && pick.below(density) == 0 ? "^|+~"[pick.below(4)]
                                                       : static_cast<char>('a' + pick.below(26));
    }
    // Lines that get no separator take the newline into their field. Markers in the " rest^
    // of|line" tail lie behind the separator and must get no code.
    if (pick.below(9) != 0) input += n % 2 ? " rest^ of|line" : "\tx";
    input += "\n";
  }
  // Five bytes over the line limit, so the reference must be matched there too.
  input += std::string(converter::MAX_LINE_BYTES + 5, '|') + "\n";

  converter::testing::at_every_kernel_level(
      [&] { EXPECT_EQ(converter::testing::difference_from_plain(PROFILE, plain::molken_record, input), ""); });
}

// Ties the reference to the hand-written records, since the generated input is judged by it alone.
TEST(MarkerConversion, PlainReferenceGivesTheTablesRecords) {
  for (const RecordCase& c : kRecordCases) {
    std::string record;
    plain::molken_record(c.line, record);
    EXPECT_EQ(record, c.record) << c.name;
  }
}

}  // namespace
}  // namespace molken
