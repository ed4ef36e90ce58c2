// The two programs under test, their texts and a small sample file each.
#ifndef TESTS_PROGRAMS_H_
#define TESTS_PROGRAMS_H_

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace e2e {

inline const std::string kArgumentCount =
    "\xCA\xDF\xD7\xD2\xC0\xC9\x20\xB6\xBD\xDE\xB6\xDE\x20\xC1\xB6\xDE\xB2\xCF\xBD\x2E\x20";
// ESC [1A moves the cursor up one line, so a progress line overwrites the one before it.
inline const std::string kProgressPrefix = "\x1B[1A";
inline const std::string kBlanks(20, ' ');

struct Program {
  const char* name;
  std::string path;
  std::string usage;
  std::string start_banner;
  std::string end_banner;
  // A small file and what it converts to.
  std::string sample_in;
  std::string sample_out;
  // What --version prints before the project's version.
  std::string version_name;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Program.
// Failure messages then show the name instead of a dump of the object.
inline void PrintTo(const Program& program, std::ostream* os) { *os << program.name; }

// The third line has no space or tab, so its first field runs on through the line end. In the
// fourth, the byte 0x5E after 0x83 is also '^' and counts as a marker. The last line ends without
// CR LF.
inline const std::string kSampleIn =
    "ab^cd\tREST\r\n"
    "A+B\tREAD\tREST\r\n"
    "word\r\n"
    "\x83\x5E~x y\r\n"
    "last\tone";

// The field is taken as it goes to disk. In "word\r\n" the line end belongs to the field, so the
// blanks land on the line below it.
inline std::string progress(const std::string& field) {
  return kProgressPrefix + field + kBlanks + "\r\n";
}

inline const std::string kSampleProgress = progress("ab^cd") + progress("A+B") + progress("word\r\n") +
                                    progress("\x83\x5E~x") + progress("last");

// In the molken sample, "ab^cd" keeps "abcd" with two bytes behind the marker, and two plus one
// gives "03". In the flombic sample, "word" brings its own line end and has no second field, which
// leaves an empty line and then "[]".
inline std::vector<Program> programs() {
  return {
      {"molken", molken_program(), " usage: MOLKEN infile-name outfile-name \r\n",
       "MOLKEN  (Ver1.2)  start\r\n\r\n", "MOLKEN end\r\n", kSampleIn,
       "abcd\t03 ab^cd\tREST\r\n"
       "AB\t02 A+B\tREAD\tREST\r\n"
       "word\r\n\t00 word\r\n"
       "\x83x\t02 \x83\x5E~x y\r\n"
       "last\t00 last\tone",
       "MOLKEN (Ver1.2)"},
      {"flombic", flombic_program(), " usage: FLOMBIC infile-name outfile-name \r\n",
       "FLOMBIC (Ver0.2)  start\r\n\r\n",
       "\r\nFLOMBIC  end" + std::string(25, ' ') + "\x1B[>5l\r\n", kSampleIn,
       "ab^cd\r\n[REST\r\n]"
       "A B\r\n[+]READ\tREST\r\n"
       "word\r\n\r\n[]"
       "\x83\x5E~x\r\n[y\r\n]"
       "last\r\n[one]",
       "FLOMBIC (Ver0.2)"},
  };
}

// A test run once for each program, with a fresh temporary folder.
class ProgramTest : public ::testing::TestWithParam<Program> {
 protected:
  const Program& program() const { return GetParam(); }
  // Both paths go to the program as given and are not joined to dir, so a test has to build them
  // itself.
  RunResult convert(const std::string& in, const std::string& out, const RunOptions& options = {}) {
    return run(program().path, {in, out}, options);
  }
  TempDir dir;
};

// GoogleTest puts this into the test's name, so each name must be unique and made of letters,
// digits and underscores only.
inline std::string program_name(const ::testing::TestParamInfo<Program>& info) {
  return info.param.name;
}

}  // namespace e2e

#endif  // TESTS_PROGRAMS_H_
