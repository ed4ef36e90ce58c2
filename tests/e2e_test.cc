// Both programs on real files: output file, standard output, error stream
// and exit status, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "e2e_support.h"
#include "programs.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

using EndToEnd = ProgramTest;

// Complete runs: the banners around one progress line per record, nothing
// on the error stream, status 0, and the output file as converted.
TEST_P(EndToEnd, CompleteRuns) {
  struct {
    const char* name;
    std::string input;
    std::string existing_output;  // what out.txt holds before; none when empty
    std::string progress;
    std::string output;
  } const cases[] = {
      {"small file", program().sample_in, "", kSampleProgress, program().sample_out},
      {"existing output emptied, input ends at ctrl-z", program().sample_in + "\x1A" "ignored\r\n",
       std::string(100000, 'o'),
       kSampleProgress, program().sample_out},
      {"empty input", "", "", "", ""},
  };
  for (const auto& c : cases) {
    write_file(dir / "in.txt", c.input);
    fs::remove(dir.path() / "out.txt");
    if (!c.existing_output.empty()) write_file(dir / "out.txt", c.existing_output);
    RunResult r = convert(dir / "in.txt", dir / "out.txt");
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.out, program().start_banner + c.progress + program().end_banner) << c.name;
    EXPECT_EQ(read_file(dir / "out.txt"), c.output) << c.name;
  }
}

// An old output that the run leaves empty still takes the run's time, as
// opening it with truncation would give it: make and its kind compare the
// times.
TEST_P(EndToEnd, OutputLeftEmptyTakesTheRunsTime) {
  write_file(dir / "in.txt", "");
  write_file(dir / "out.txt", "");
  const fs::path out = dir.path() / "out.txt";
  const fs::file_time_type old_time = fs::last_write_time(out) - std::chrono::hours(24 * 365);
  fs::last_write_time(out, old_time);
  const RunResult r = convert(dir / "in.txt", dir / "out.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, program().start_banner + program().end_banner);
  EXPECT_EQ(read_file(dir / "out.txt"), "");
  EXPECT_GT(fs::last_write_time(out), old_time + std::chrono::hours(24));
}

// An input large enough for the worker threads, over a longer old output:
// each repeat of a piece of whole lines converts as the piece alone does.
TEST_P(EndToEnd, LargeInputOverALongerOldOutput) {
  const std::string piece = program().sample_in + "\r\n";
  write_file(dir / "piece.txt", piece);
  const RunResult alone = convert(dir / "piece.txt", dir / "piece-out.txt");
  ASSERT_EQ(alone.status, 0);
  const std::string banners = program().start_banner + program().end_banner;
  ASSERT_GT(alone.out.size(), banners.size());
  const std::string piece_progress =
      alone.out.substr(program().start_banner.size(), alone.out.size() - banners.size());
  const std::string piece_output = read_file(dir / "piece-out.txt");

  constexpr std::size_t kPieces = (3 << 20) / 64;  // 2.5 MB, over the 2 MiB the threads start at
  std::string input, progress, output;
  for (std::size_t i = 0; i < kPieces; ++i) {
    input += piece;
    progress += piece_progress;
    output += piece_output;
  }
  write_file(dir / "in.txt", input);
  write_file(dir / "out.txt", std::string(output.size() + 100000, 'o'));
  const RunResult r = convert(dir / "in.txt", dir / "out.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out == program().start_banner + progress + program().end_banner);
  EXPECT_TRUE(read_file(dir / "out.txt") == output);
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

TEST_P(EndToEnd, HelpAndVersionAlone) {
  const std::string name = program().name;
  RunResult help = run(program().path, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with("Usage: " + name + " infile outfile\r\n")) << help.out;
  EXPECT_NE(help.out.find("man " + name), std::string::npos) << help.out;
  // The file the Windows .zip holds the reference in.
  EXPECT_NE(help.out.find("README.txt"), std::string::npos) << help.out;
  // DOS text like every console write: each LF has its CR.
  std::size_t lines = 0;
  for (std::size_t i = 0; i < help.out.size(); ++i) {
    if (help.out[i] != '\n') continue;
    ++lines;
    EXPECT_TRUE(i > 0 && help.out[i - 1] == '\r') << "line " << lines;
  }
  EXPECT_GE(lines, 4u);
  EXPECT_TRUE(help.out.ends_with("\r\n"));

  RunResult version = run(program().path, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.out, program().version_name + ", molken-flombic " CONVERTER_PROJECT_VERSION "\r\n");
}

// Only a lone argument is an option; anything else is counted and opened
// as file names, as it always was.
TEST_P(EndToEnd, HelpAndVersionAmongOtherArgumentsAreFileNames) {
  const std::string count_message = kArgumentCount + "%\r\n" + program().usage;
  struct {
    std::vector<std::string> args;
    std::string message;  // '%' stands for the argument count
  } const cases[] = {
      {{"--help", dir / "out.txt"}, "Can't open infile '--help'.\r\n"},
      {{"--version", "--help"}, "Can't open infile '--version'.\r\n"},
      {{"--help", "--version", "x"}, count_message},
      {{"-h"}, count_message},
      {{"--HELP"}, count_message},
      {{"--version="}, count_message},
      {{"--vers"}, count_message},
      {{" --help"}, count_message},
  };
  for (const auto& c : cases) {
    std::string call;
    for (const auto& arg : c.args) call += " [" + arg + "]";
    std::string message = c.message;
    if (const auto at = message.find('%'); at != std::string::npos) {
      message.replace(at, 1, std::to_string(c.args.size() + 1));
    }
    RunResult r = run(program().path, c.args);
    EXPECT_EQ(r.status, 1) << call;
    EXPECT_EQ(r.out, "") << call;
    EXPECT_EQ(r.err, message) << call;
  }
  EXPECT_FALSE(fs::exists(dir / "out.txt"));
}

// The early failures and the same-file refusal: one message, nothing on
// standard output, status 1, and the files as they were.
TEST_P(EndToEnd, RefusesBeforeConverting) {
  write_file(dir / "in.txt", program().sample_in);
  fs::create_directory(dir.path() / "folder");
  const std::string in = dir / "in.txt";
  const std::string same = "outfile '%' is the same file as infile.\r\n";
  enum Named { kInfile, kOutfile };
  struct {
    const char* name;
    std::string infile, outfile;
    std::string message;    // '%' stands for the name of the file it names
    Named names;
    std::string created;    // a file that must not come into being
  } const cases[] = {
      {"missing input", dir / "none.txt", dir / "out.txt", "Can't open infile '%'.\r\n", kInfile,
       dir / "out.txt"},
      {"input is a folder", dir / "folder", dir / "out.txt", "Can't open infile '%'.\r\n", kInfile,
       dir / "out.txt"},
      {"output folder missing", in, dir / "no/out.txt", "can't open outfile '%'.\r\n", kOutfile,
       dir / "no"},
      {"output is a folder", in, dir / "folder", "can't open outfile '%'.\r\n", kOutfile, ""},
      {"same name", in, in, same, kOutfile, ""},
      {"other spelling", in, (dir.path() / "folder" / ".." / "in.txt").string(), same, kOutfile,
       ""},
  };
  for (const auto& c : cases) {
    RunResult r = convert(c.infile, c.outfile);
    std::string message = c.message;
    message.replace(message.find('%'), 1, c.names == kInfile ? c.infile : c.outfile);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, message) << c.name;
    EXPECT_EQ(read_file(in), program().sample_in) << c.name;
    if (!c.created.empty()) {
      EXPECT_FALSE(fs::exists(c.created)) << c.name;
    }
  }
}

// The standard output and a file named on the command line are never one
// file: the progress would run into the input without end, or the records
// and the progress over each other.
TEST_P(EndToEnd, RefusesTheStandardOutputAsAFile) {
  const std::string in = dir / "in.txt";
  const std::string shared = dir / "shared.txt";
  write_file(in, program().sample_in);
  write_file(shared, "keep me");
  struct {
    const char* name;
    std::string outfile, standard_output, message;
  } const cases[] = {
      {"standard output is the input", dir / "out.txt", in,
       "standard output is the same file as infile '" + in + "'.\r\n"},
      {"output is the standard output's file", shared, shared,
       "outfile '" + shared + "' is the same file as standard output.\r\n"},
#ifndef _WIN32
      {"output is /dev/stdout", "/dev/stdout", shared,
       "outfile '/dev/stdout' is the same file as standard output.\r\n"},
#endif
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.stdout_path = c.standard_output;
    RunResult r = convert(in, c.outfile, options);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, c.message) << c.name;
    EXPECT_EQ(read_file(in), program().sample_in) << c.name;
    EXPECT_EQ(read_file(shared), "keep me") << c.name;
    EXPECT_FALSE(fs::exists(dir.path() / "out.txt")) << c.name;
  }
}

const std::string kOmega = "\xCE\xA9";                               // Ω
const std::string kKanji = "\xE3\x81\x8B\xE3\x82\x93\xE3\x81\x98";  // かんじ

// Names beyond ASCII reach the file system as they are, never as a
// look-alike (Ω as O) or as question marks.
TEST_P(EndToEnd, NamesBeyondAsciiAreKept) {
  write_file(dir / "in.txt", program().sample_in);
  write_file(dir / "O.txt", "keep me");
  for (const std::string& name : {kOmega + ".txt", kKanji + ".txt"}) {
    RunResult r = convert(dir / "in.txt", dir / name);
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(r.err, "") << name;
    EXPECT_EQ(read_file(dir / name), program().sample_out) << name;
  }
  write_file(dir / (kKanji + "-in.txt"), program().sample_in);
  RunResult r = convert(dir / (kKanji + "-in.txt"), dir / "out.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir / "out.txt"), program().sample_out);

  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.insert(name_of(entry.path().filename()));
  }
  EXPECT_EQ(names, (std::set<std::string>{"in.txt", "O.txt", kOmega + ".txt", kKanji + ".txt",
                                          kKanji + "-in.txt", "out.txt"}));
  EXPECT_EQ(read_file(dir / "O.txt"), "keep me");
}

// A name in a message to a file or pipe: its bytes as given on POSIX; on
// Windows in the ANSI code page where every character has its own there,
// else as UTF-8.
TEST_P(EndToEnd, NamesInMessagesAsTheStreamTakesThem) {
  struct {
    std::string name;  // UTF-8
    std::string cp1252, cp932;
  } const cases[] = {
      {"\xC3\xA9", "\xE9", "\xC3\xA9"},  // é, which Shift-JIS lacks
      {kOmega, kOmega, "\x83\xB6"},    // never O in code page 1252
      {kKanji, kKanji, "\x82\xA9\x82\xF1\x82\xB6"},
  };
  for (const auto& c : cases) {
    std::string shown = c.name;
#ifdef _WIN32
    const UINT code_page = GetACP();
    if (code_page != 1252 && code_page != 932) {
      GTEST_SKIP() << "no expectations for code page " << code_page;
    }
    shown = code_page == 1252 ? c.cp1252 : c.cp932;
#endif
    RunResult r = convert("none-" + c.name + ".txt", dir / "out.txt");
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, "Can't open infile 'none-" + shown + ".txt'.\r\n") << c.name;
  }
}

#ifndef _WIN32
// The output file may be the standard output's own pipe: records and
// progress then share it, in one order whatever the number of workers.
TEST_P(EndToEnd, OutputOnTheConsolesOwnPipe) {
  std::string input;
  for (int i = 0; i < 200000; ++i) {
    input += "w" + std::to_string(i) + "^x\tREST " + std::to_string(i) + "\r\n";
  }
  write_file(dir / "in.txt", input);
  RunOptions apart;
  apart.workers = "1";
  const RunResult console = convert(dir / "in.txt", dir / "out.txt", apart);
  ASSERT_EQ(console.status, 0);
  const std::size_t shared_size = console.out.size() + read_file(dir / "out.txt").size();

  std::string sequential;
  for (const char* workers : {"1", "2", "8"}) {
    RunOptions options;
    options.workers = workers;
    options.pipe_reader_bytes = 1L << 30;
    const RunResult r = convert(dir / "in.txt", "/dev/stdout", options);
    EXPECT_EQ(r.status, 0) << "workers: " << workers;
    EXPECT_EQ(r.err, "") << "workers: " << workers;
    EXPECT_EQ(r.out.size(), shared_size) << "workers: " << workers;
    if (sequential.empty()) {
      sequential = r.out;
      continue;
    }
    const auto differ = std::mismatch(r.out.begin(), r.out.end(), sequential.begin(), sequential.end());
    EXPECT_TRUE(r.out == sequential) << "workers: " << workers << ", from byte "
                                     << differ.first - r.out.begin() << " on";
  }
}
#endif

INSTANTIATE_TEST_SUITE_P(Programs, EndToEnd, ::testing::ValuesIn(programs()), program_name);

}  // namespace
}  // namespace e2e
