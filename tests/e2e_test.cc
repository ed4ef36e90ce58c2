// Both programs on real files: output file, standard output, error stream
// and exit status, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string kArgumentCount =
    "\xCA\xDF\xD7\xD2\xC0\xC9\x20\xB6\xBD\xDE\xB6\xDE\x20\xC1\xB6\xDE\xB2\xCF\xBD\x2E\x20";
const std::string kProgressPrefix = "\x1B[1A";
const std::string kBlanks(20, ' ');

struct Program {
  const char* name;
  std::string path;
  std::string usage;
  std::string start_banner;
  std::string end_banner;
  // A small file and what it converts to.
  std::string sample_in;
  std::string sample_out;
};

void PrintTo(const Program& program, std::ostream* os) { *os << program.name; }

const std::string kSampleIn =
    "ab^cd\tREST\r\n"
    "A+B\tREAD\tREST\r\n"
    "word\r\n"
    "\x83\x5E~x y\r\n"
    "last\tone";

std::string progress(const std::string& field) {
  return kProgressPrefix + field + kBlanks + "\r\n";
}

const std::string kSampleProgress = progress("ab^cd") + progress("A+B") + progress("word\r\n") +
                                    progress("\x83\x5E~x") + progress("last");

std::vector<Program> programs() {
  return {
      {"molken", molken_program(), " usage: MOLKEN infile-name outfile-name \r\n",
       "MOLKEN  (Ver1.2)  start\r\n\r\n", "MOLKEN end\r\n", kSampleIn,
       "abcd\t03 ab^cd\tREST\r\n"
       "AB\t02 A+B\tREAD\tREST\r\n"
       "word\r\n\t00 word\r\n"
       "\x83x\t02 \x83\x5E~x y\r\n"
       "last\t00 last\tone"},
      {"flombic", flombic_program(), " usage: FLOMBIC infile-name outfile-name \r\n",
       "FLOMBIC (Ver0.2)  start\r\n\r\n",
       "\r\nFLOMBIC  end" + std::string(25, ' ') + "\x1B[>5l\r\n", kSampleIn,
       "ab^cd\r\n[REST\r\n]"
       "A B\r\n[+]READ\tREST\r\n"
       "word\r\n\r\n[]"
       "\x83\x5E~x\r\n[y\r\n]"
       "last\r\n[one]"},
  };
}

class EndToEnd : public ::testing::TestWithParam<Program> {
 protected:
  const Program& program() const { return GetParam(); }
  RunResult convert(const std::string& in, const std::string& out, const RunOptions& options = {}) {
    return run(program().path, {in, out}, options);
  }
  TempDir dir;
};

TEST_P(EndToEnd, ConvertsASmallFile) {
  write_file(dir / "in.txt", program().sample_in);
  RunResult r = convert(dir / "in.txt", dir / "out.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, program().start_banner + kSampleProgress + program().end_banner);
  EXPECT_EQ(read_file(dir / "out.txt"), program().sample_out);
}

TEST_P(EndToEnd, EmptiesAnExistingOutputAndStopsAtCtrlZ) {
  write_file(dir / "in.txt", program().sample_in + "\x1A" "ignored\r\n");
  write_file(dir / "out.txt", std::string(100000, 'o'));
  RunResult r = convert(dir / "in.txt", dir / "out.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, program().start_banner + kSampleProgress + program().end_banner);
  EXPECT_EQ(read_file(dir / "out.txt"), program().sample_out);
}

TEST_P(EndToEnd, EmptyInputGivesBannersAndEmptyOutput) {
  write_file(dir / "in.txt", "");
  RunResult r = convert(dir / "in.txt", dir / "out.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, program().start_banner + program().end_banner);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir / "out.txt"), "");
}

TEST_P(EndToEnd, WrongArgumentCounts) {
  const std::vector<std::vector<std::string>> calls = {{}, {"a"}, {"a", "b", "c"}};
  for (const auto& args : calls) {
    RunResult r = run(program().path, args);
    std::string count = std::to_string(args.size() + 1);
    EXPECT_EQ(r.status, 1) << count;
    EXPECT_EQ(r.out, "") << count;
    EXPECT_EQ(r.err, kArgumentCount + count + "\r\n" + program().usage) << count;
  }
  EXPECT_FALSE(fs::exists("b"));
}

// The early failures and the same-file refusal: one message, nothing on
// standard output, status 1, and the files as they were.
TEST_P(EndToEnd, RefusesBeforeConverting) {
  write_file(dir / "in.txt", program().sample_in);
  fs::create_directory(dir.path() / "folder");
  fs::create_hard_link(dir.path() / "in.txt", dir.path() / "hard.txt");
  fs::create_symlink(dir.path() / "in.txt", dir.path() / "soft.txt");
  const std::string in = dir / "in.txt";
  const std::string same = "outfile '%' is the same file as infile.\r\n";
  struct {
    const char* name;
    std::string infile, outfile, message;  // '%' stands for the name in the message
    std::string created;                   // a file that must not come into being
  } const cases[] = {
      {"missing input", dir / "none.txt", dir / "out.txt", "Can't open infile '%'.\r\n",
       dir / "out.txt"},
      {"input is a folder", dir / "folder", dir / "out.txt", "Can't open infile '%'.\r\n",
       dir / "out.txt"},
      {"output folder missing", in, dir / "no/out.txt", "can't open outfile '%'.\r\n", dir / "no"},
      {"output is a folder", in, dir / "folder", "can't open outfile '%'.\r\n", ""},
      {"same name", in, in, same, ""},
      {"other spelling", in, (dir.path() / "folder" / ".." / "in.txt").string(), same, ""},
      {"hard link", in, dir / "hard.txt", same, ""},
      {"symbolic link", in, dir / "soft.txt", same, ""},
  };
  for (const auto& c : cases) {
    RunResult r = convert(c.infile, c.outfile);
    std::string message = c.message;
    const std::string& named = message[0] == 'C' ? c.infile : c.outfile;
    message.replace(message.find('%'), 1, named);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, message) << c.name;
    EXPECT_EQ(read_file(in), program().sample_in) << c.name;
    if (!c.created.empty()) {
      EXPECT_FALSE(fs::exists(c.created)) << c.name;
    }
  }
}

TEST_P(EndToEnd, DevNullAsBothIsNoConflict) {
  RunResult r = convert("/dev/null", "/dev/null");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, program().start_banner + program().end_banner);
}

TEST_P(EndToEnd, FullDiskIsAFailure) {
  // Small enough to sit in one buffer until the close, and large enough to
  // fill several.
  for (std::size_t lines : {1u, 40000u}) {
    std::string input;
    for (std::size_t i = 0; i < lines; ++i) input += "ab^cd\tREST\r\n";
    write_file(dir / "in.txt", input);
    RunResult r = convert(dir / "in.txt", "/dev/full");
    EXPECT_EQ(r.status, 1) << lines;
    EXPECT_EQ(r.err, "can't write outfile '/dev/full'.\r\n") << lines;
    EXPECT_TRUE(r.out.starts_with(program().start_banner)) << lines;
    EXPECT_EQ(r.out.find(program().end_banner), std::string::npos) << lines;
    // Stopped at the first failed block, long before the last record.
    if (lines > 1) {
      EXPECT_LT(r.out.size(), lines * progress("ab^cd").size() / 2);
    }
  }
}

TEST_P(EndToEnd, ReadErrorIsAFailure) {
  if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem here";
  RunResult r = convert("/proc/self/mem", dir / "out.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Can't read infile '/proc/self/mem'.\r\n");
  EXPECT_EQ(r.out, program().start_banner);
  EXPECT_EQ(read_file(dir / "out.txt"), "");
}

TEST_P(EndToEnd, ClosedPipeOnStandardOutputIsNotFatal) {
  std::string input;
  for (int i = 0; i < 50000; ++i) input += program().sample_in + "\r\n";
  write_file(dir / "in.txt", input);
  RunOptions options;
  options.pipe_reader_bytes = 10;
  RunResult r = convert(dir / "in.txt", dir / "out.txt", options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  RunResult reference = convert(dir / "in.txt", dir / "reference.txt");
  EXPECT_EQ(read_file(dir / "out.txt"), read_file(dir / "reference.txt"));
}

TEST_P(EndToEnd, ClosedConsoleStillConverts) {
  write_file(dir / "in.txt", program().sample_in);
  RunOptions options;
  options.close_console = true;
  RunResult r = convert(dir / "in.txt", dir / "out.txt", options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir / "out.txt"), program().sample_out);
}

INSTANTIATE_TEST_SUITE_P(Programs, EndToEnd, ::testing::ValuesIn(programs()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
