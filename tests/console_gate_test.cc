// The console behind the output: a progress line goes only once its
// record's output is in the file, and it goes as soon as a block of output
// has carried the record there.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "marker_conversion.h"
#include "memory_io.h"

namespace converter {
namespace {

using testing::ChunkedSource;
using testing::GatedStreams;
using testing::RunBytes;
using testing::run_sequential;

TEST(RecordLedger, OutputNeededBeforeTheConsolesBytes) {
  RecordLedger::Mark marks[4];
  RecordLedger ledger(marks, 4);
  ledger.clear(100, 1000);  // the records before ended there
  ledger.mark(130, 1050);
  ledger.mark(160, 1070);
  ledger.mark(200, 1120);
  const struct {
    std::uint64_t console_end;
    std::uint64_t needed;
  } kCases[] = {
      {90, 1000},  {100, 1000}, {101, 1050}, {130, 1050},
      {131, 1070}, {160, 1070}, {200, 1120}, {201, RecordLedger::NO_CUT},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ledger.output_needed(c.console_end), c.needed) << "console bytes up to " << c.console_end;
  }
}

// Every write of either stream, in turn.
struct WriteLog {
  struct Entry {
    bool console;
    std::size_t size;
  };
  std::vector<Entry> entries;
};

class LoggedSink : public ByteSink {
 public:
  LoggedSink(WriteLog& log, bool console) : log_(log), console_(console) {}
  std::size_t write(const char*, std::size_t size) override {
    log_.entries.push_back({console_, size});
    return size;
  }

 private:
  WriteLog& log_;
  bool console_;
};

// Each block of output goes whole and the progress lines of its records
// follow it at once; the output is never cut short for the console.
TEST(ConsoleGate, ProgressFollowsEachBlockOfOutput) {
  // A dictionary's line: its record is longer than its progress line.
  const std::string line = "ab^cd\tyomi\tthe rest of a dictionary's line\r\n";
  ChunkedSource one(line);
  const RunBytes alone = run_sequential(molken::PROFILE, one);
  const std::size_t record = alone.output.size(), progress = alone.console.size();
  std::string input;
  while (input.size() < 5 * OutputStream::WRITE_BLOCK_SIZE) input += line;

  WriteLog log;
  LoggedSink output_sink(log, false), console_sink(log, true);
  ChunkedSource source(input);
  auto reader = std::make_unique<LineReader>(source);
  GatedStreams streams(output_sink, console_sink);
  convert_lines(*reader, *streams.console, *streams.output, molken::PROFILE, streams.ledger);
  ASSERT_TRUE(streams.output->flush() && streams.console->flush());

  // More than any conversion keeps room for.
  constexpr std::size_t kRecordRoom = 8 * MAX_LINE_BYTES;
  std::size_t output = 0, console = 0, blocks = 0;
  for (std::size_t i = 0; i < log.entries.size(); ++i) {
    const WriteLog::Entry& write = log.entries[i];
    if (write.console) {
      console += write.size;
      EXPECT_EQ(console, output / record * progress) << "write " << i << ": the console is not at the file's records";
      continue;
    }
    output += write.size;
    if (output == input.size() / line.size() * record) continue;  // the last, at the end
    ++blocks;
    EXPECT_GE(write.size, OutputStream::WRITE_BLOCK_SIZE - kRecordRoom) << "write " << i << " cut the block short";
    ASSERT_LT(i + 1, log.entries.size());
    EXPECT_TRUE(log.entries[i + 1].console) << "write " << i << " is not followed by its progress lines";
  }
  EXPECT_GE(blocks, 4u);
}

}  // namespace
}  // namespace converter
