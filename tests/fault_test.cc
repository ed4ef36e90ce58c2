// The faults a batch user meets, on the real programs: full disks, file
// size limits, failing reads, read-only files, links, FIFOs, block devices,
// vanishing readers, closed consoles, too little memory and very large
// inputs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "programs.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

class Faults : public ProgramTest {
 protected:
  // Writes `copies` of the sample, each with a line end, and `tail` to
  // in.txt; returns what an undisturbed run makes of it.
  std::string sample_input(int copies, const std::string& tail = "") {
    std::string input;
    for (int i = 0; i < copies; ++i) input += program().sample_in + "\r\n";
    return reference_for(input + tail);
  }
  // Writes `input` to in.txt; returns what an undisturbed run makes of it.
  std::string reference_for(const std::string& input) {
    write_file(dir / "in.txt", input);
    EXPECT_EQ(convert(dir / "in.txt", dir / "reference.txt").status, 0);
    return read_file(dir / "reference.txt");
  }
  // What a run into out.txt that met a file size limit of `limit` bytes
  // leaves: the message, status 1, and the reference's first bytes.
  void expect_stopped_at_the_limit(const RunResult& r, const std::string& reference, long long limit,
                                   const std::string& row = "") {
    EXPECT_EQ(r.status, 1) << row;
    EXPECT_EQ(r.err, "can't write outfile '" + (dir / "out.txt") + "'.\r\n") << row;
    const std::string written = read_file(dir / "out.txt");
    EXPECT_EQ(static_cast<long long>(written.size()), limit) << row;
    EXPECT_TRUE(reference.starts_with(written)) << row;
  }
};

std::string repeated(const std::string& line, int copies) {
  std::string text;
  for (int i = 0; i < copies; ++i) text += line;
  return text;
}

TEST_P(Faults, DevNullAsBothIsNoConflict) {
  RunResult r = convert("/dev/null", "/dev/null");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, program().start_banner + program().end_banner);
}

TEST_P(Faults, LinksToTheInputAreTheSameFile) {
  write_file(dir / "in.txt", program().sample_in);
  fs::create_hard_link(dir.path() / "in.txt", dir.path() / "hard.txt");
  fs::create_symlink(dir.path() / "in.txt", dir.path() / "soft.txt");
  fs::create_symlink(dir.path() / "soft.txt", dir.path() / "soft2.txt");
  for (const char* link : {"hard.txt", "soft.txt", "soft2.txt"}) {
    RunResult r = convert(dir / "in.txt", dir / link);
    EXPECT_EQ(r.status, 1) << link;
    EXPECT_EQ(r.out, "") << link;
    EXPECT_EQ(r.err, "outfile '" + (dir / link) + "' is the same file as infile.\r\n") << link;
    EXPECT_EQ(read_file(dir / "in.txt"), program().sample_in) << link;
  }
}

// Time bounds for runs that must not wait: far above what a loaded machine
// measured (the suite 20 times beside a build: at most 18 ms for the full
// disk, 43 ms for the failed write), for emulators that run the programs
// tens of times slower.
constexpr long long kFullDiskMs = 5000;
constexpr long long kFailedWriteMs = 3000;

TEST_P(Faults, FullDiskIsAFailure) {
  // One record waits in the buffer until the close; 40000 fill many blocks.
  for (std::size_t lines : {1u, 40000u}) {
    std::string input;
    for (std::size_t i = 0; i < lines; ++i) input += "ab^cd\tREST\r\n";
    write_file(dir / "in.txt", input);
    const auto start = std::chrono::steady_clock::now();
    RunResult r = convert(dir / "in.txt", "/dev/full");
    const long long took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 1) << lines;
    EXPECT_EQ(r.err, "can't write outfile '/dev/full'.\r\n") << lines;
    EXPECT_TRUE(r.out.starts_with(program().start_banner)) << lines;
    EXPECT_EQ(r.out.find(program().end_banner), std::string::npos) << lines;
    std::printf("full disk, %zu lines: %lld ms (at most %lld)\n", lines, took_ms, kFullDiskMs);
    EXPECT_LT(took_ms, kFullDiskMs) << lines << " lines";
    if (lines > 1) {
      // Stopped at the first failed block, long before the last record.
      EXPECT_LT(r.out.size(), lines * progress("ab^cd").size() / 2);
    }
  }
}

TEST_P(Faults, ReadErrorIsAFailure) {
  if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem here";
  write_file(dir / "out.txt", "old contents");
  RunResult r = convert("/proc/self/mem", dir / "out.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Can't read infile '/proc/self/mem'.\r\n");
  EXPECT_EQ(r.out, program().start_banner);
  EXPECT_EQ(read_file(dir / "out.txt"), "");
}

TEST_P(Faults, ReadOnlyOutputIsLeftAlone) {
  write_file(dir / "in.txt", program().sample_in);
  write_file(dir / "out.txt", "keep me");
  // A copy in a folder of ours, which the other user may enter wherever the
  // build folder lies.
  const fs::perms open_to_all = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec;
  const std::string copy = dir / (program().name + fs::path(program().path).extension().string());
  fs::copy_file(program().path, copy);
  fs::permissions(copy, open_to_all);
  fs::permissions(dir.path(), open_to_all);
  RunOptions options;
  if (geteuid() == 0) {
    // Root writes anything; an ordinary user who owns the file may not.
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "running as root and there is no user 'nobody' to become";
    ASSERT_EQ(chown((dir / "out.txt").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    options.run_as_user = "nobody";
  }
  fs::permissions(dir.path() / "out.txt", fs::perms::owner_read | fs::perms::group_read |
                                              fs::perms::others_read);
  RunResult r = run(copy, {dir / "in.txt", dir / "out.txt"}, options);
  if (r.status == kCannotDropPrivileges) GTEST_SKIP() << "cannot drop root privileges here";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "can't open outfile '" + (dir / "out.txt") + "'.\r\n");
  EXPECT_EQ(read_file(dir / "out.txt"), "keep me");
}

// A FIFO as the input, written in pieces of one size with a pause now and
// then, gives what the same bytes in a regular file give.
// Feeds a FIFO from a process of its own. A fork while another thread of
// the test sits in a system call can hang under an emulator, so the test
// stays one thread when it starts the program.
class FifoWriter {
 public:
  explicit FifoWriter(const std::function<bool()>& body) : pid_(fork()) {
    if (pid_ == 0) _exit(body() ? 0 : 1);
  }
  // Ends the writer wherever it is; join() then gives false.
  void kill_now() {
    if (pid_ > 0) kill(pid_, SIGKILL);
  }
  // True once the writer has done all it was to do.
  bool join() {
    int status = 0;
    return pid_ > 0 && waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_;
};

TEST_P(Faults, FifoInputInOddPieces) {
  const std::string reference = sample_input(40, std::string(2500, 'L') + "\r\n" + program().sample_in);
  const std::string input = read_file(dir / "in.txt");

  for (std::size_t piece : {1u, 2u, 3u, 7u, 511u, 1021u, 4096u}) {
    const std::string fifo = dir / ("fifo" + std::to_string(piece));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    FifoWriter writer([&] {
      FILE* f = std::fopen(fifo.c_str(), "wb");
      if (!f) return false;
      std::setvbuf(f, nullptr, _IONBF, 0);
      for (std::size_t at = 0, n = 0; at < input.size(); at += piece, ++n) {
        std::fwrite(input.data() + at, 1, std::min(piece, input.size() - at), f);
        if (n % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      return std::fclose(f) == 0;
    });
    RunResult r = convert(fifo, dir / "out.txt");
    EXPECT_TRUE(writer.join()) << piece;
    EXPECT_EQ(r.status, 0) << piece;
    EXPECT_EQ(r.err, "") << piece;
    EXPECT_TRUE(read_file(dir / "out.txt") == reference) << "pieces of " << piece;
  }
}

TEST_P(Faults, ClosedPipeOnStandardOutputIsNotFatal) {
  const std::string reference = sample_input(50000);
  // A non-blocking pipe whose reader is gone fails as a blocking one does,
  // rather than being waited on for ever.
  for (bool non_blocking : {false, true}) {
    RunOptions options;
    options.pipe_reader_bytes = 10;
    options.pipe_non_blocking = non_blocking;
    options.kill_after_seconds = 60;
    RunResult r = convert(dir / "in.txt", dir / "out.txt", options);
    EXPECT_EQ(r.status, 0) << "non-blocking: " << non_blocking;
    EXPECT_EQ(r.err, "") << "non-blocking: " << non_blocking;
    EXPECT_TRUE(read_file(dir / "out.txt") == reference) << "non-blocking: " << non_blocking;
  }
}

// A standard output that says "try again" to a reader a little slower than
// the program: a pipe with O_NONBLOCK on its write end, as a parent that
// shares its own hands it on, read 64 KiB at a time with pauses between.
RunOptions slow_reader_of_a_non_blocking_pipe() {
  RunOptions options;
  options.pipe_reader_bytes = std::numeric_limits<long>::max();
  options.pipe_non_blocking = true;
  options.pipe_reader_pause_ms = 2;
  return options;
}

// About 3 MB of input, more progress than a pipe holds many times over.
constexpr int kSlowReaderCopies = 70000;

TEST_P(Faults, NonBlockingStandardOutputWaitsForASlowReader) {
  const std::string reference = sample_input(kSlowReaderCopies);
  RunResult r = convert(dir / "in.txt", dir / "out.txt", slow_reader_of_a_non_blocking_pipe());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string expected =
      program().start_banner + repeated(kSampleProgress, kSlowReaderCopies) + program().end_banner;
  EXPECT_EQ(r.out.size(), expected.size());
  EXPECT_TRUE(r.out == expected);
  EXPECT_TRUE(read_file(dir / "out.txt") == reference);
}

// The output file as that same pipe: records and progress share it.
TEST_P(Faults, OutputToANonBlockingStandardOutputWaitsForASlowReader) {
  const std::string reference = sample_input(kSlowReaderCopies);
  RunResult r = convert(dir / "in.txt", "/dev/stdout", slow_reader_of_a_non_blocking_pipe());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.size(), program().start_banner.size() + kSlowReaderCopies * kSampleProgress.size() +
                              reference.size() + program().end_banner.size());
  EXPECT_TRUE(r.out.starts_with(program().start_banner));
  EXPECT_TRUE(r.out.ends_with(program().end_banner));
}

TEST_P(Faults, HelpOrVersionThatCannotBeWrittenFails) {
  RunOptions options;
  options.full_output = true;
  for (const char* option : {"--help", "--version"}) {
    EXPECT_EQ(run(program().path, {option}, options).status, 1) << option;
  }
}

TEST_P(Faults, ClosedConsoleStillConverts) {
  // Enough progress to fill the console's buffer more than once.
  const std::string reference = sample_input(20000);
  RunOptions options;
  options.close_console = true;
  RunResult r = convert(dir / "in.txt", dir / "out.txt", options);
  EXPECT_EQ(r.status, 0);
  // Nothing meant for the console may land in the output file.
  EXPECT_TRUE(read_file(dir / "out.txt") == reference);
}

// AddressSanitizer's runtime is in a program's figures: about 4 MiB more,
// and it varies by a little.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kRuntimeKib = 5 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long kRuntimeKib = 5 * 1024;
#else
constexpr long kRuntimeKib = 0;
#endif
#else
constexpr long kRuntimeKib = 0;
#endif
constexpr bool kSanitized = kRuntimeKib > 0;

// Under qemu and under AddressSanitizer a run takes long, and its peak
// memory figure spreads far wider from run to run than natively (under
// qemu in steps of 128 KiB). Measured on this machine, 10 to 25 rounds of
// 4, 26 and 256 MB for each program, three at a time, with a ring of
// 256 KiB blocks and eight slots more than workers: the sequential run's
// figures spanned up to 408 KiB (AddressSanitizer; qemu 264 KiB), the
// chunked run's up to 708 KiB (qemu; AddressSanitizer 568 KiB). There a
// growth may have that span, rounded up, on top of the program's own.
// The ring of 512 KiB blocks and two slots more, at 40 against 256 MB,
// stayed within it in three rounds under qemu for aarch64.
// Under Node its own heap grows with the garbage of every read and write
// until it is collected: at 256 MB up to 3.4 MiB more than at 4 MB in four
// rounds of each.
// There both rows are runs record by record.
#ifdef NODE_PROGRAMS
constexpr long kSlowSequentialSpreadKib = 6144;
constexpr long kSlowChunkedSpreadKib = 6144;
#else
constexpr long kSlowSequentialSpreadKib = 512;
constexpr long kSlowChunkedSpreadKib = 768;
#endif

// Peak memory is the same for 256 MB as for less. The sequential run's
// buffers are full at 4 MB; the chunked run sizes its ring to the input up
// to 32 MiB, so that it is compared with 40 MB.
TEST_P(Faults, LargeInputInConstantMemory) {
  std::string block;
  while (block.size() < (1 << 20)) block += program().sample_in + "\r\n";
  for (auto [name, megabytes] :
       {std::pair{"small.txt", 4}, std::pair{"forty.txt", 40}, std::pair{"large.txt", 256}}) {
    FILE* f = std::fopen((dir / name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < megabytes; ++i) {
      ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
    }
    ASSERT_EQ(std::fclose(f), 0);
  }
  // The sequential run, and the chunked one as many workers as the
  // environment or the processors give; each thread's first pages and
  // stack come on top of the ring, by more or less from run to run. The
  // growths follow their spread on a loaded machine (the suite 20 times
  // with three tests at once beside a build, on three processors, and the
  // test 20 times with eight workers): the sequential run's peak spanned
  // 1616 to 1976 KiB and grew by -284 to 272 KiB, the chunked run's grew by
  // -544 to 472 KiB (peaks of 24184 to 26176 KiB with eight workers).
  const struct {
    const char* workers;
    const char* smaller;  // the input the large one is compared with
    long bound_kib;
    long growth_kib;
    long slow_spread_kib;  // more growth allowed under an emulator or a sanitizer
  } kRuns[] = {{"1", "small", 4 * 1024, 384, kSlowSequentialSpreadKib},
               {"", "forty", 32 * 1024, 1024, kSlowChunkedSpreadKib}};
  for (const auto& row : kRuns) {
    auto peak_kib = [&](const std::string& name) {
      const std::string report = dir / (name + ".peak");
      RunOptions quiet;
      quiet.discard_output = true;
      quiet.workers = row.workers;
      std::vector<std::string> args = start_command(program().path);
      args.insert(args.begin(), report);
      args.insert(args.end(), {dir / (name + ".txt"), dir / (name + ".out")});
      RunResult r = run(PEAK_MEMORY_PROGRAM, args, quiet);
      EXPECT_EQ(r.status, 0) << name << ", workers '" << row.workers << "'";
      return std::stol(read_file(report));
    };
    const long smaller = peak_kib(row.smaller);
    const long large = peak_kib("large");
    EXPECT_GT(fs::file_size(dir.path() / "large.out"), fs::file_size(dir.path() / "large.txt"));
    const long growth_kib = row.growth_kib + (emulated() || kSanitized ? row.slow_spread_kib : 0);
    // On every run, so that the spread of the figures can be read from the
    // test logs.
    std::printf("peak KiB, workers '%s': %ld at %s, %ld at 256 MB, growth %ld (at most %ld), bound %ld\n",
                row.workers, smaller, row.smaller, large, large - smaller, growth_kib,
                row.bound_kib + kRuntimeKib);
    EXPECT_LE(large - smaller, growth_kib)
        << "peak grew from " << smaller << " KiB at " << row.smaller << " to " << large
        << " KiB at 256 MB, workers '" << row.workers << "'";
    // An emulator's own memory is in its figures: there only the growth
    // speaks for the program.
    if (!emulated()) {
      EXPECT_LT(large, row.bound_kib + kRuntimeKib)
          << "peak " << large << " KiB at 256 MB, workers '" << row.workers << "'";
    }
  }
}

// What the chunks must be cut around: lines longer than a block and than
// a record, CR LF and lone CRs, NUL bytes, Shift-JIS, a last line without
// line end before a 0x1A; over 7 MiB, so that the programs give it eight
// workers, a worker for each MiB.
std::string awkward_input() {
  std::string input;
  for (int i = 0; input.size() < (7 << 20) + 1; ++i) {
    input += kSampleIn + "\r\n";
    input += std::string(static_cast<std::size_t>(i % 70), static_cast<char>('a' + i % 26)) + "\r\n";
    if (i % 97 == 0) input += std::string(70000 + static_cast<std::size_t>(i), 'L') + "\r\n";
    if (i % 53 == 0) input += std::string(1020 + static_cast<std::size_t>(i % 3), 'R') + "\r\r\n";
    if (i % 41 == 0) input += std::string("nul\0after\tx\r\n", 13);
  }
  return input + "no line end\x1A" + kSampleIn;
}

// Run record by record, with the default workers, on two processors (two
// workers beside the reader and the writer, on a ring of few slots) and
// with odd numbers of workers, the programs write the same bytes
// everywhere.
TEST_P(Faults, AnyNumberOfWorkersWritesTheSameBytes) {
  write_file(dir / "in.txt", awkward_input());
  RunOptions sequential;
  sequential.workers = "1";
  const RunResult expected = convert(dir / "in.txt", dir / "sequential.txt", sequential);
  ASSERT_EQ(expected.status, 0);
  const std::string reference = read_file(dir / "sequential.txt");
  const struct {
    const char* workers;
    int processors;
  } kRuns[] = {{"", 0}, {"", 2}, {"2", 0}, {"3", 0}, {"7", 0}};
  for (const auto& run : kRuns) {
    RunOptions options;
    options.workers = run.workers;
    options.processors = run.processors;
    const std::string what = std::string("workers: '") + run.workers + "', processors: " +
                             std::to_string(run.processors);
    // Longer than the output: emptied, while the chunks convert, before
    // the first byte is written.
    write_file(dir / "out.txt", std::string(reference.size() + 4096, 'o'));
    const RunResult r = convert(dir / "in.txt", dir / "out.txt", options);
    EXPECT_EQ(r.status, expected.status) << what;
    EXPECT_EQ(r.err, expected.err) << what;
    EXPECT_TRUE(r.out == expected.out) << what;
    EXPECT_TRUE(read_file(dir / "out.txt") == reference) << what;
  }
}

// The Node programs run on one thread.
#ifdef NODE_PROGRAMS
constexpr bool kOneThread = true;
#else
constexpr bool kOneThread = false;
#endif

// Whether `text` is `start`, " chunks of N bytes, M slots" and the line
// end, for whole numbers N and M from 1.
bool says_chunks(std::string_view text, std::string_view start) {
  const auto take = [&text](std::string_view word) {
    if (!text.starts_with(word)) return false;
    text.remove_prefix(word.size());
    return true;
  };
  const auto number = [&text] {
    if (text.empty() || text[0] < '1' || text[0] > '9') return false;
    while (!text.empty() && text[0] >= '0' && text[0] <= '9') text.remove_prefix(1);
    return true;
  };
  return take(start) && take(" chunks of ") && number() && take(" bytes, ") && number() &&
         take(" slots\r\n") && text.empty();
}

// Asked, a run says its plan on the error stream and changes nothing else:
// record by record for a small file, for one worker asked and on one
// processor; the workers asked, or one on two processors, for a larger one.
// The Node programs have one thread, and always the one plan. A setting
// that is no number is the default, whatever the tests' environment holds.
TEST_P(Faults, ShowsItsPlanWhenAsked) {
  const std::string small_input = program().sample_in + "\r\n";
  std::string large_input;
  while (large_input.size() < (3u << 20)) large_input += small_input;
  const char* const sequential = "plan: record by record\r\n";
  const struct {
    const char* name;
    const std::string& input;
    const char* workers;
    int processors;
    const char* plan;  // the error stream, or its start before the chunks
  } kRows[] = {
      {"small file", small_input, "default", 0, sequential},
      {"one worker asked", large_input, "1", 0, sequential},
      {"one processor", large_input, "default", 1, sequential},
      {"three workers asked", large_input, "3", 0, "plan: 3 workers,"},
      {"two processors", large_input, "default", 2, "plan: 1 worker,"},
  };
  for (const auto& row : kRows) {
    write_file(dir / "in.txt", row.input);
    RunOptions options;
    options.workers = row.workers;
    options.processors = row.processors;
    const RunResult quiet = convert(dir / "in.txt", dir / "quiet.txt", options);
    options.show_plan = true;
    const RunResult shown = convert(dir / "in.txt", dir / "shown.txt", options);
    EXPECT_EQ(quiet.status, 0) << row.name;
    EXPECT_EQ(quiet.err, "") << row.name;
    EXPECT_TRUE((kOneThread || row.plan == sequential) ? shown.err == sequential
                                                       : says_chunks(shown.err, row.plan))
        << row.name << ": " << shown.err;
    EXPECT_EQ(shown.status, quiet.status) << row.name;
    EXPECT_TRUE(shown.out == quiet.out) << row.name;
    EXPECT_TRUE(read_file(dir / "shown.txt") == read_file(dir / "quiet.txt")) << row.name;
  }
}

#ifdef __linux__
// A file that opens for writing but cannot be emptied: the run ends as if
// it could not be opened, before the banner, on both paths, though the
// chunked run reads and converts while the emptying is tried.
TEST_P(Faults, OutputThatCannotBeEmptiedIsLeftAlone) {
  write_file(dir / "in.txt", awkward_input());
  for (const char* workers : {"1", ""}) {
    const int memory = memfd_create("out", MFD_ALLOW_SEALING | MFD_CLOEXEC);
    ASSERT_GE(memory, 0);
    ASSERT_EQ(write(memory, "keep me", 7), 7);
    ASSERT_EQ(fcntl(memory, F_ADD_SEALS, F_SEAL_SHRINK), 0);
    const std::string out = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(memory);
    RunOptions options;
    options.workers = workers;
    const std::string what = std::string("workers: '") + workers + "'";
    const RunResult r = convert(dir / "in.txt", out, options);
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_EQ(r.err, "can't open outfile '" + out + "'.\r\n") << what;
    EXPECT_EQ(read_file(out), "keep me") << what;
    close(memory);
  }
}
#endif

// Threads that cannot be started and memory that cannot be had for the
// workers are no failure: the run goes on with fewer or sequentially.
TEST_P(Faults, DeniedThreadsAndMemoryAreNoFailure) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than any limit here";
#else
  if (emulated()) GTEST_SKIP() << "the emulator needs more address space than any limit here";
  // Over 2 MiB, so that the chunked run is tried.
  const std::string reference = sample_input(45000);
  for (long mib : {32, 64, 128, 512}) {
    RunOptions options;
    options.workers = "64";
    options.address_space_limit = static_cast<long long>(mib) << 20;
    const RunResult r = convert(dir / "in.txt", dir / "out.txt", options);
    EXPECT_EQ(r.status, 0) << mib << " MiB";
    EXPECT_EQ(r.err, "") << mib << " MiB";
    EXPECT_EQ(r.out.size(), program().start_banner.size() + 45000 * kSampleProgress.size() +
                                program().end_banner.size())
        << mib << " MiB";
    EXPECT_TRUE(read_file(dir / "out.txt") == reference) << mib << " MiB";
  }
#endif
}

constexpr long long kFileSizeLimit = 64 * 1024;

// Past a file size limit a write fails as on a full disk; no signal may end
// the program without a word.
TEST_P(Faults, FileSizeLimitOnTheOutputIsAWriteFailure) {
  // Short first fields, long records: the output passes the limit, the
  // progress does not.
  const std::string reference = reference_for(repeated("x " + std::string(200, 'r') + "\r\n", 1000));
  ASSERT_GT(reference.size(), 2 * kFileSizeLimit);
  RunOptions options;
  options.file_size_limit = kFileSizeLimit;
  RunResult r = convert(dir / "in.txt", dir / "out.txt", options);
  expect_stopped_at_the_limit(r, reference, kFileSizeLimit);
  EXPECT_TRUE(r.out.starts_with(program().start_banner));
  EXPECT_EQ(r.out.find(program().end_banner), std::string::npos);
}

TEST_P(Faults, FileSizeLimitOnTheConsoleIsNotFatal) {
  // One-byte fields: the progress passes the limit, the output does not.
  const std::string reference = reference_for(repeated("x y\r\n", 4000));
  ASSERT_LT(reference.size(), kFileSizeLimit);
  RunOptions options;
  options.file_size_limit = kFileSizeLimit;
  RunResult r = convert(dir / "in.txt", dir / "out.txt", options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.size(), kFileSizeLimit);
  EXPECT_TRUE(read_file(dir / "out.txt") == reference);
}

// Opens `fifo` for writing once a reader has it open; -1 when none comes
// within 20 seconds.
int open_fifo_writer(const std::string& fifo) {
  for (int tries = 0; tries < 2000; ++tries) {
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, 0);
      return fd;
    }
    if (errno != ENXIO) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// Writes all of `input` into `fifo` once a reader has it open, and closes
// it; whether all went.
bool feed_fifo(const std::string& fifo, const std::string& input) {
  const int fd = open_fifo_writer(fifo);
  if (fd < 0) return false;
  const bool written = write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
  return close(fd) == 0 && written;
}

// The same FIFO as both would wait for itself as a writer for ever; it is
// refused from the names, before the input is opened.
TEST_P(Faults, SameFifoIsRefused) {
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(dir.path() / "fifo", dir.path() / "link");
  for (const std::string& out : {fifo, dir / "link"}) {
    RunOptions options;
    options.kill_after_seconds = 10;
    RunResult r = convert(fifo, out, options);
    EXPECT_EQ(r.status, 1) << out;
    EXPECT_EQ(r.out, "") << out;
    EXPECT_EQ(r.err, "outfile '" + out + "' is the same file as infile.\r\n") << out;
  }
}

// A FIFO whose writer comes only after the program started is waited for.
TEST_P(Faults, FifoInputWithALateWriter) {
  const std::string reference = sample_input(3);
  const std::string input = read_file(dir / "in.txt");
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  FifoWriter writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return feed_fifo(fifo, input);
  });
  RunOptions options;
  options.kill_after_seconds = 10;
  RunResult r = convert(fifo, dir / "out.txt", options);
  EXPECT_TRUE(writer.join());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(read_file(dir / "out.txt") == reference);
}

// Once the output fails the run ends, whatever the input does: here a FIFO
// whose writer keeps it open long after its last byte.
TEST_P(Faults, FailedWriteEndsTheRunWhileTheInputWaits) {
  constexpr long long kLimit = 200 * 1024;
  std::string input;
  while (input.size() < 400000) input += program().sample_in + "\r\n";
  input.resize(400000);
  const std::string reference = reference_for(input);
  ASSERT_GT(reference.size(), 2 * kLimit);
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  FifoWriter writer([&] {
    const int fd = open_fifo_writer(fifo);
    if (fd < 0) return false;
    const bool written = write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
    std::this_thread::sleep_for(std::chrono::seconds(12));
    return close(fd) == 0 && written;
  });
  RunOptions options;
  options.file_size_limit = kLimit;
  // A run that waits for the writer is ended long before the writer is.
  options.kill_after_seconds = 6;
  const auto start = std::chrono::steady_clock::now();
  RunResult r = convert(fifo, dir / "out.txt", options);
  const long long took_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  writer.kill_now();
  writer.join();
  // The failure comes within a fraction of a second of the start.
  std::printf("failed write while the input waits: %lld ms (at most %lld)\n", took_ms, kFailedWriteMs);
  EXPECT_LT(took_ms, kFailedWriteMs);
  expect_stopped_at_the_limit(r, reference, kLimit);
  EXPECT_TRUE(r.out.starts_with(program().start_banner));
  EXPECT_EQ(r.out.find(program().end_banner), std::string::npos);
}

// After a failed write the run has taken no more of a FIFO than the man
// pages say: what it converted, 64 KiB more record by record on one
// thread, and the read-ahead's 512 KiB more where a thread of its own
// reads the FIFO. The rest is there for whoever reads it next: the test.
TEST_P(Faults, FailedWriteLeavesTheRestOfAFifo) {
  constexpr int kCopies = 150000;  // 8 MB
  const std::string reference = sample_input(kCopies);
  const std::string input = read_file(dir / "in.txt");
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The test's own end, open before the writer's, so that the FIFO keeps
  // its bytes once the program has gone.
  const int rest = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(rest, 0);
  FifoWriter writer([&] { return feed_fifo(fifo, input); });
  constexpr long long kLimit = 2 << 20;
  RunOptions options;
  options.file_size_limit = kLimit;
  options.kill_after_seconds = 20;
  const RunResult r = convert(fifo, dir / "out.txt", options);
  ASSERT_EQ(fcntl(rest, F_SETFL, 0), 0);
  std::size_t left = 0;
  std::vector<char> buffer(1 << 16);
  for (ssize_t n; (n = read(rest, buffer.data(), buffer.size())) > 0;) left += static_cast<std::size_t>(n);
  close(rest);
  EXPECT_TRUE(writer.join());
  expect_stopped_at_the_limit(r, reference, kLimit);

  // The run converted no more than the records whose output reaches the
  // block of 256 KiB that crossed the limit, and the one that filled it.
  const std::size_t copy_in = input.size() / kCopies;
  const std::size_t copy_out = reference.size() / kCopies;
  const std::size_t converted = ((kLimit + 256 * 1024) / copy_out + 1) * copy_in;
  const char* workers = std::getenv("CONVERTER_WORKERS");
  const bool one_thread = workers && std::string(workers) == "1";
  const std::size_t most = converted + copy_in + 64 * 1024 + (one_thread ? 0 : 512 * 1024);
  const std::size_t taken = input.size() - left;
  EXPECT_LE(taken, most) << (one_thread ? "one thread" : "read ahead");
  EXPECT_GT(taken, static_cast<std::size_t>(kLimit) / copy_out * copy_in);
}

// Where a run on one thread has the memory it needs, a read-ahead whose
// ring or thread cannot be had is no failure: the run goes on without it.
// Tried on a FIFO under address-space limits from the least that a run on
// one thread takes to 12 MiB above it, a span in which the reader's stack
// cannot be had at first and then can.
TEST_P(Faults, ReadAheadThatCannotBeHadIsNoFailure) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than any limit here";
#else
  if (emulated() || kSanitized) GTEST_SKIP() << "an emulator's or a sanitizer's own address space hides the program's";
  const std::string reference = sample_input(2000);
  const std::string input = read_file(dir / "in.txt");
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto attempt = [&](long long limit, const char* workers) {
    FifoWriter writer([&] { return feed_fifo(fifo, input); });
    RunOptions options;
    options.address_space_limit = limit;
    options.workers = workers;
    options.kill_after_seconds = 20;
    RunResult r = convert(fifo, dir / "out.txt", options);
    // A run short of memory never opens the FIFO.
    writer.kill_now();
    writer.join();
    return r;
  };
  long long enough = 1LL << 30;
  if (attempt(enough, "1").status != 0) GTEST_SKIP() << "no complete run within 1 GiB of address space";
  constexpr long long kStep = 256 * 1024;
  for (long long short_of = 0; enough - short_of > kStep;) {
    const long long middle = short_of + (enough - short_of) / 2;
    (attempt(middle, "1").status == 0 ? enough : short_of) = middle;
  }
  for (long long more = 1; more <= 12; ++more) {
    const long long limit = enough + (more << 20);
    const RunResult r = attempt(limit, "2");
    EXPECT_EQ(r.status, 0) << limit;
    EXPECT_EQ(r.err, "") << limit;
    EXPECT_TRUE(read_file(dir / "out.txt") == reference) << limit;
  }
#endif
}

std::size_t progress_lines(const std::string& console) {
  std::size_t lines = 0;
  for (std::size_t at = console.find(kProgressPrefix); at != std::string::npos;
       at = console.find(kProgressPrefix, at + 1)) {
    ++lines;
  }
  return lines;
}

// After a failed write a console that is no terminal holds the progress of
// every record up to the first one whose output did not all reach the
// file, and nothing after it: a redirected log ends at the record that was
// lost. Records of one size R make that record number L / R for a file
// size limit of L bytes.
TEST_P(Faults, ProgressEndsAtTheFirstRecordNotWritten) {
  auto field = [](int record) {
    char text[16];
    std::snprintf(text, sizeof text, "w%06d^x", record);
    return std::string(text);
  };
  const std::string rest = "\t" + std::string(200, 'r') + "\r\n";
  const struct {
    const char* name;
    int records;
    long long whole_records;  // the limit: the output of this many records
    long long extra_bytes;    // and this much of the next one
  } kCases[] = {
      {"inside the first record", 5000, 0, 200},
      {"on a record boundary", 5000, 1000, 0},
      {"a few hundred KB in", 5000, 1500, 77},
      // Many chunks of the chunked run.
      {"several MB in", 40000, 25000, 150},
      {"on a record boundary several MB in", 40000, 30000, 0},
  };
  int converted = 0;
  std::string reference;
  for (const auto& c : kCases) {
    if (c.records != converted) {
      std::string input;
      for (int i = 0; i < c.records; ++i) input += field(i) + rest;
      reference = reference_for(input);
      converted = c.records;
    }
    ASSERT_EQ(reference.size() % static_cast<std::size_t>(c.records), 0u) << c.name;
    const long long record = static_cast<long long>(reference.size()) / c.records;
    ASSERT_LT(c.extra_bytes, record) << c.name;
    const long long limit = c.whole_records * record + c.extra_bytes;
    std::string expected = program().start_banner;
    for (int i = 0; i <= c.whole_records; ++i) expected += progress(field(i));

    RunOptions options;
    options.file_size_limit = limit;
    options.pipe_reader_bytes = 1L << 30;
    const RunResult r = convert(dir / "in.txt", dir / "out.txt", options);
    expect_stopped_at_the_limit(r, reference, limit, c.name);
    EXPECT_TRUE(r.out == expected) << c.name << ": " << progress_lines(r.out) << " progress lines, not "
                                   << c.whole_records + 1 << "; " << r.out.size() << " bytes, not "
                                   << expected.size();
  }
}

#ifdef __linux__
// A loop device over a file of the test's own: a block device whose bytes
// are known and may be lost. path() is empty where none can be had.
class LoopDevice {
 public:
  LoopDevice(const std::string& backing, const TempDir& nodes) {
    const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    const int file = open(backing.c_str(), O_RDWR | O_CLOEXEC);
    // Another process may take the free device first.
    for (int tries = 0; control >= 0 && file >= 0 && fd_ < 0 && tries < 10; ++tries) {
      const int number = ioctl(control, LOOP_CTL_GET_FREE);
      if (number < 0) break;
      std::string path = "/dev/loop" + std::to_string(number);
      if (access(path.c_str(), F_OK) != 0) {
        path = nodes / ("loop" + std::to_string(number));
        if (mknod(path.c_str(), S_IFBLK | 0600, makedev(7, static_cast<unsigned>(number))) != 0) break;
      }
      const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) break;
      if (ioctl(fd, LOOP_SET_FD, file) == 0) {
        fd_ = fd;
        path_ = path;
      } else {
        close(fd);
      }
    }
    if (file >= 0) close(file);
    if (control >= 0) close(control);
  }
  ~LoopDevice() {
    if (fd_ < 0) return;
    ioctl(fd_, LOOP_CLR_FD, 0);
    close(fd_);
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// Reading a block device while writing it would overwrite what is still to
// be read: refused under any name for it, a second node included.
TEST_P(Faults, SameBlockDeviceIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "loop devices need root";
  std::string contents = repeated(program().sample_in + "\r\n", 2000);
  contents.resize(64 * 1024, 'x');
  write_file(dir / "disk.img", contents);
  {
    LoopDevice device(dir / "disk.img", dir);
    if (device.path().empty()) GTEST_SKIP() << "no loop device to be had here";
    struct stat st;
    ASSERT_EQ(stat(device.path().c_str(), &st), 0);
    std::vector<std::string> names = {device.path()};
    fs::create_symlink(device.path(), dir.path() / "link");
    names.push_back(dir / "link");
    if (mknod((dir / "alias").c_str(), S_IFBLK | 0600, st.st_rdev) == 0) names.push_back(dir / "alias");
    for (const std::string& out : names) {
      RunResult r = convert(device.path(), out);
      EXPECT_EQ(r.status, 1) << out;
      EXPECT_EQ(r.out, "") << out;
      EXPECT_EQ(r.err, "outfile '" + out + "' is the same file as infile.\r\n") << out;
    }
  }
  EXPECT_TRUE(read_file(dir / "disk.img") == contents);
}
#endif

#ifdef __linux__
// A full file system that the output file and the log share: who gets its
// last blocks follows from the order and sizes of the writes alone, which
// are the same for any number of workers, so are both files and the status.
TEST_P(Faults, SharedFullFileSystemEndsAlikeForAnyWorkers) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  std::string input;
  while (input.size() < 3000000) input += program().sample_in + "\r\n";
  write_file(dir / "in.txt", input);
  const std::string disk = dir / "disk";
  fs::create_directory(disk);
  struct Ending {
    int status;
    std::string output, log, err;
  };
  std::vector<std::pair<const char*, Ending>> endings;
  for (const char* workers : {"1", "2", "4", "8", "64"}) {
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=6m") != 0) {
      GTEST_SKIP() << "no tmpfs to be mounted here: " << std::strerror(errno);
    }
    RunOptions options;
    options.workers = workers;
    options.stdout_path = disk + "/log";
    const RunResult r = convert(dir / "in.txt", disk + "/out.txt", options);
    endings.push_back({workers, {r.status, read_file(disk + "/out.txt"), read_file(disk + "/log"), r.err}});
    ASSERT_EQ(umount(disk.c_str()), 0) << std::strerror(errno);
  }
  const Ending& first = endings.front().second;
  // The two files did fill the file system.
  EXPECT_GT(first.output.size() + first.log.size(), (6u << 20) - (64u << 10));
  for (const auto& [workers, ending] : endings) {
    EXPECT_EQ(ending.status, first.status) << workers << " workers";
    EXPECT_EQ(ending.err, first.err) << workers << " workers";
    EXPECT_TRUE(ending.output == first.output)
        << workers << " workers: output " << ending.output.size() << " bytes against " << first.output.size();
    EXPECT_TRUE(ending.log == first.log)
        << workers << " workers: log " << ending.log.size() << " bytes against " << first.log.size();
  }
}
#endif

// The standard output may be the output file where it is no file.
TEST_P(Faults, OutputToAPipedStandardOutput) {
  write_file(dir / "in.txt", program().sample_in);
  RunOptions options;
  options.pipe_reader_bytes = 1 << 20;
  RunResult r = convert(dir / "in.txt", "/dev/stdout", options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find(program().sample_out), std::string::npos) << r.out;
}

// Short of memory, the program says so and touches no file: whatever the
// run needs is allocated before a file is created or emptied. Tried under
// address-space limits just below the least a complete run takes.
TEST_P(Faults, OutOfMemoryTouchesNoFile) {
  if (emulated()) GTEST_SKIP() << "an emulator's own address space hides the program's";
  const std::string reference = sample_input(1);
  auto attempt = [&](long long limit) {
    write_file(dir / "out.txt", "keep me");
    RunOptions options;
    options.address_space_limit = limit;
    return convert(dir / "in.txt", dir / "out.txt", options);
  };
  long long enough = 1LL << 30;
  if (attempt(enough).status != 0) {
    GTEST_SKIP() << "no complete run within 1 GiB of address space (a sanitizer's runtime?)";
  }
  constexpr long long kStep = 64 * 1024;
  for (long long short_of = 0; enough - short_of > kStep;) {
    const long long middle = short_of + (enough - short_of) / 2;
    (attempt(middle).status == 0 ? enough : short_of) = middle;
  }
  int refused = 0;
  for (long long limit = enough - kStep; limit > enough - 64 * kStep; limit -= kStep) {
    RunResult r = attempt(limit);
    const std::string written = read_file(dir / "out.txt");
    if (r.status == 0) {
      EXPECT_TRUE(written == reference) << limit;
      continue;
    }
    EXPECT_EQ(written, "keep me") << limit;
    EXPECT_EQ(r.out, "") << limit;
    // 127: the loader could not map a library, nothing of the program ran;
    // under any lower limit it fails sooner still.
    if (r.status == 127) break;
    EXPECT_EQ(r.status, 1) << limit;
    EXPECT_EQ(r.err, "not enough memory.\r\n") << limit;
    ++refused;
  }
  EXPECT_GT(refused, 0) << "no limit left the program short of memory";
}

INSTANTIATE_TEST_SUITE_P(Programs, Faults, ::testing::ValuesIn(programs()), program_name);

}  // namespace
}  // namespace e2e
