// The chunked run against the sequential one on the same bytes: the same
// output file, the same console bytes, the same end, whatever the block
// size, the number of workers and the sizes of the reads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "batch_writer.h"
#include "memory_io.h"
#include "slot_buffer.h"
#include "run_cases.h"

namespace converter {
namespace {

using testing::ChunkedSource;
using testing::eventually;
using testing::kProfiles;
using testing::kSample;
using testing::repeat;
using testing::ConsoleMoments;
using testing::RunBytes;
using testing::run_chunked;
using testing::run_sequential;
using testing::StringSink;
using testing::WriteList;

// Lines of every length from 0 to 70, CR LF ended: their ends fall on
// every offset of any block.
std::string every_length() {
  std::string text;
  for (int round = 0; round < 3; ++round) {
    for (std::size_t n = 0; n <= 70; ++n) text += std::string(n, static_cast<char>('a' + n % 26)) + "\r\n";
  }
  return text;
}

const std::string kRecord(MAX_LINE_BYTES, 'r');

struct ChunkCase {
  const char* name;
  std::string input;
  bool fail_at_end = false;  // the read after the last byte fails
  // Over the first read of the first chunk: the writer, waiting for it,
  // converts the chunks behind it meanwhile.
  std::chrono::microseconds stall{};
};

const ChunkCase kChunkCases[] = {
    {"dictionary lines", repeat(kSample, 300)},
    {"line ends at every offset", every_length()},
    {"lone cr at every offset", repeat("ab\rc\r\rde\r\r\r\n", 600)},
    {"no line end at all", std::string(10000, 'x')},
    // Whose chunks end right at their blocks' ends, with nothing read behind.
    {"lf lines that fill a block", repeat("abc\n", 3072)},
    {"no final line end", repeat(kSample, 100) + "last\tline"},
    {"cr last byte of the input", repeat(kSample, 100) + "tail\r"},
    {"line longer than a block", repeat(kSample, 20) + std::string(9000, 'L') + "\r\n" + repeat(kSample, 20)},
    {"whole records and cr lf", repeat(kRecord, 3) + "\r\n" + repeat(kRecord, 2) + "\n" + kSample},
    {"records ending in cr before lf",
     repeat(std::string(MAX_LINE_BYTES - 1, 'c') + "\r", 4) + "\n" + std::string(2 * MAX_LINE_BYTES - 1, 'd') +
         "\r\n" + kSample},
    {"1020, 1021 and 1022 bytes", repeat(std::string(MAX_LINE_BYTES - 1, 'e') + "\r\n" + kRecord + "\r\n" +
                                             kRecord + "f\r\n",
                                         4)},
    {"nul bytes", repeat(std::string("ab\0cd\tx\r\n\0\r\nw\0", 15), 300) + std::string(3000, 'n') +
                      std::string("\0", 1) + "m\r\n"},
    {"ctrl-z far in", repeat(kSample, 400) + "cut\x1Ahidden\r\n" + repeat(kSample, 50)},
    {"ctrl-z after a cr", repeat(kSample, 400) + "cut\r\x1A\nhidden"},
    {"ctrl-z first", "\x1A" + repeat(kSample, 100)},
    {"empty input", ""},
    // More console bytes in one chunk than a stream buffer holds.
    {"lines of a line end only", repeat("\r\n", 100000)},
    // Whose slots fill while the writer converts them ahead.
    {"lines of a line end only behind a slow chunk", repeat("\r\n", 100000), false, std::chrono::milliseconds(5)},
    {"read fails after many lines", repeat(kSample, 300), true},
    {"read fails inside a line", repeat(kSample, 300) + "half a li", true},
    {"read fails inside a long line", repeat(kSample, 30) + std::string(7000, 'z'), true},
    {"read fails after a cr", repeat(kSample, 300) + "x\r", true},
};

// Around the least block, one that a record pair fills exactly, and the
// real one; 1 counts as the least.
const std::size_t kBlockSizes[] = {1, MIN_CHUNK_BLOCK_SIZE + 1, 2 * MAX_LINE_BYTES, 4096, CHUNK_BLOCK_SIZE};
const unsigned kWorkers[] = {1, 3};
const std::vector<std::size_t> kReadPatterns[] = {{}, {1, 2, 3}, {MAX_LINE_BYTES}};

TEST(ChunkedRun, WritesWhatTheSequentialRunWrites) {
  for (const ChunkCase& c : kChunkCases) {
    for (const ConverterProfile* profile : kProfiles) {
      ChunkedSource whole(c.input, {}, c.fail_at_end);
      const RunBytes expected = run_sequential(*profile, whole);
      ASSERT_EQ(expected.read_failed, c.fail_at_end) << c.name;
      for (std::size_t block : kBlockSizes) {
        for (unsigned workers : kWorkers) {
          for (const auto& pattern : kReadPatterns) {
            ChunkedSource source(c.input, pattern, c.fail_at_end, c.stall);
            const RunBytes got = run_chunked(*profile, source, workers, block);
            EXPECT_TRUE(got == expected)
                << c.name << ", " << profile->start_banner.substr(0, 7) << ", block " << block << ", "
                << workers << " workers, first read " << (pattern.empty() ? 0 : pattern[0]) << ": output "
                << got.output.size() << " of " << expected.output.size() << " bytes, console "
                << got.console.size() << " of " << expected.console.size() << ", read failed "
                << got.read_failed;
          }
        }
      }
    }
  }
}

// Plans as the programs make them, and beyond: many workers over few
// chunks, the smallest blocks, many slots for few workers.
TEST(ChunkedRun, WritesWhatTheSequentialRunWritesByAnyPlan) {
  const ChunkPlan kPlans[] = {
      {16, 4096, 3},
      {8, MIN_CHUNK_BLOCK_SIZE, 2},
      {3, 64 * 1024, 11},
      {1, 4096, 1 + SLOTS_AHEAD},
      plan_chunks(LARGEST_SEQUENTIAL_INPUT + 1, 8),
      plan_chunks(LARGEST_SEQUENTIAL_INPUT + 1, 2),
  };
  for (const ChunkCase& c : kChunkCases) {
    for (const ConverterProfile* profile : kProfiles) {
      ChunkedSource whole(c.input, {}, c.fail_at_end);
      const RunBytes expected = run_sequential(*profile, whole);
      for (const ChunkPlan& plan : kPlans) {
        ChunkedSource source(c.input, {MAX_LINE_BYTES}, c.fail_at_end, c.stall);
        EXPECT_TRUE(run_chunked(*profile, source, plan) == expected)
            << c.name << ", " << profile->start_banner.substr(0, 7) << ", " << plan.workers << " workers, blocks of "
            << plan.block_size << ", " << plan.slots << " slots";
      }
    }
  }
}

// The very writes of the sequential run, in the same order, to the same
// stream, of the same sizes, a failed one included: then a full disk that
// the output and the log share, a datagram socket, or any reader that sees
// the writes one at a time gets the same from any number of workers.
TEST(ChunkedRun, IssuesTheWritesOfTheSequentialRun) {
  std::string shorts;  // lines of 1 to 12 bytes, whose progress outgrows their records
  for (std::size_t i = 0; shorts.size() < 3000000; ++i) {
    shorts += std::string(i % 12, static_cast<char>('a' + i % 7)) + "\n";
  }
  const struct {
    const char* name;
    std::string input;
    std::chrono::microseconds stall{};  // as in kChunkCases
  } kInputs[] = {
      {"dictionary lines", repeat(kSample, 60000)},
      {"short lines", shorts},
      {"lines of a line end only", repeat("\n", 700000)},
      {"lines of a line end only behind a slow chunk", repeat("\n", 700000), std::chrono::milliseconds(20)},
      {"separator-less lines", repeat(std::string(97, 'q') + "^+\r\n", 30000)},
      {"longest lines", repeat(kRecord + "\r\n" + std::string(500, '^') + "\n", 2000)},
  };
  const ChunkPlan kPlans[] = {{3, 4096, 11},
                              {1, 64 * 1024, 3},
                              {2, MIN_CHUNK_BLOCK_SIZE, 2},
                              {8, MEDIUM_CHUNK_BLOCK_SIZE, 10},
                              {64, CHUNK_BLOCK_SIZE, 66},
                              {4, 128 * 1024, 6}};
  for (const auto& in : kInputs) {
    for (const ConverterProfile* profile : kProfiles) {
      ChunkedSource whole(in.input);
      const RunBytes full = run_sequential(*profile, whole);
      const std::size_t kLimits[] = {std::string::npos, 0, 300000, full.output.size() / 2 + 1,
                                     full.output.size() - 1};
      for (const std::size_t limit : kLimits) {
        ChunkedSource again(in.input);
        WriteList expected;
        const RunBytes sequential = run_sequential(*profile, again, limit, nullptr, &expected);
        ASSERT_TRUE(limit != std::string::npos || expected.size() > 10) << in.name;
        for (const ChunkPlan& plan : kPlans) {
          ChunkedSource source(in.input, {MAX_LINE_BYTES}, false, in.stall);
          WriteList writes;
          const RunBytes chunked = run_chunked(*profile, source, plan, limit, nullptr, &writes);
          std::size_t same = 0;
          while (same < writes.size() && same < expected.size() && writes[same] == expected[same]) ++same;
          const auto at = [&](const WriteList& list) {
            return same < list.size() ? std::string(1, list[same].first) + " " + std::to_string(list[same].second)
                                      : std::string("none");
          };
          EXPECT_TRUE(writes == expected && chunked == sequential)
              << in.name << ", " << profile->start_banner.substr(0, 7) << ", limit " << limit << ", "
              << plan.workers << " workers, block " << plan.block_size << ": " << writes.size() << " writes against "
              << expected.size() << ", write " << same << " is " << at(writes) << " against " << at(expected);
        }
      }
    }
  }
}

// The writer's turns alone, on one thread: records in batches of any size
// get the writes that the loop over the lines issues for them, to a full
// disk too, and to a console made to flush each write, where every record
// is one of the writer's events.
TEST(BatchWriter, IssuesTheWritesOfTheLoopOverTheLines) {
  const struct {
    const char* name;
    std::string input;
  } kInputs[] = {
      {"dictionary lines", repeat(kSample, 20000)},
      {"lines of a line end only", repeat("\n", 200000)},
      {"longest lines", repeat(kRecord + "\r\n" + std::string(500, '^') + "\n", 300)},
  };
  constexpr std::size_t kBuffer = 4 * 1024 * 1024;
  constexpr std::size_t kMarks = 64 * 1024;
  std::vector<char> output_block(SlotBuffer::block_bytes(kBuffer)), console_block(SlotBuffer::block_bytes(kBuffer));
  auto slot_output = std::make_unique<SlotBuffer>(output_block.data(), kBuffer);
  auto slot_console = std::make_unique<SlotBuffer>(console_block.data(), kBuffer);
  const auto marks = std::make_unique<RecordLedger::Mark[]>(kMarks);
  // The writes, output and console of `loop` over the lines of `input`.
  struct Run {
    WriteList writes;
    std::string output, console;
    bool operator==(const Run&) const = default;
  };
  const auto run = [](const std::string& input, std::size_t limit, bool flushes, const auto& loop) {
    Run got;
    testing::LimitedSink output(limit, &got.writes);
    testing::WitnessSink console(output, nullptr, &got.writes);
    ChunkedSource source(input);
    auto lines = std::make_unique<LineReader>(source);
    testing::GatedStreams streams(output, console, flushes);
    loop(*lines, streams);
    streams.output->flush();
    streams.console->flush();
    got.output = output.bytes;
    got.console = console.bytes;
    return got;
  };
  for (const auto& in : kInputs) {
    for (const ConverterProfile* profile : kProfiles) {
      for (const bool flushes : {false, true}) {
        for (const std::size_t limit : {std::string::npos, std::size_t{0}, std::size_t{300001}}) {
          const Run expected = run(in.input, limit, flushes, [&](LineReader& lines, testing::GatedStreams& streams) {
            convert_lines(lines, *streams.console, *streams.output, *profile, streams.ledger);
          });
          for (const std::size_t batch_records : {std::size_t{1}, std::size_t{7}, std::size_t{5000}, kMarks}) {
            const Run got = run(in.input, limit, flushes, [&](LineReader& lines, testing::GatedStreams& streams) {
              BatchWriter writer(*streams.console, *streams.output, streams.ledger);
              // Batches of at most batch_records, as a ledger of that many
              // marks takes them.
              RecordLedger batch_ledger(marks.get(), batch_records);
              struct Batches final : BatchEnd {
                BatchWriter& writer;
                SlotBuffer& console;
                SlotBuffer& output;
                RecordLedger& ledger;
                Batches(BatchWriter& w, SlotBuffer& c, SlotBuffer& o, RecordLedger& l)
                    : writer(w), console(c), output(o), ledger(l) {}
                bool hand_over() override {
                  const bool written = writer.write({console.bytes(), output.bytes(), ledger.marks(), ledger.size()});
                  output.restart();
                  console.restart();
                  ledger.clear(0, 0);
                  return written;
                }
              } batches{writer, *slot_console, *slot_output, batch_ledger};
              profile->record_loops.batches(lines, *slot_console, *slot_output, batch_ledger, batches);
              // What is left, unless a write failed and left none.
              const bool written = !streams.output->failed() && batches.hand_over();
              EXPECT_EQ(written, !streams.output->failed());
            });
            EXPECT_TRUE(got == expected) << in.name << ", " << profile->start_banner.substr(0, 7)
                                         << (flushes ? ", flushing" : "") << ", limit " << limit << ", batches of "
                                         << batch_records << ": " << got.writes.size() << " writes against "
                                         << expected.writes.size();
          }
        }
      }
    }
  }
}

// Where an output that fails leaves the console: at the progress line of
// the first record whose output did not reach the file in full, on the
// sequential run and the chunked one alike, wherever the write fails.
TEST(ChunkedRun, StopsTheConsoleAtTheRecordTheOutputFailedIn) {
  // Dictionary lines, and lines so short that a chunk's progress and marks
  // outgrow its slot and go to the writer in the middle of the chunk.
  for (const std::string line : {"w^x\tREST\r\n", "^\r\n"}) {
    ChunkedSource one(line);
    const RunBytes alone = run_sequential(molken::PROFILE, one);
    const std::string& record = alone.output;
    const std::string& progress = alone.console;
    const std::size_t kLines = 1600000 / record.size();
    const std::string input = repeat(line, kLines);
    const struct {
      const char* name;
      std::size_t limit;
    } kLimits[] = {
        {"nothing", 0},
        {"inside the first record", 5},
        {"on a record's end", 1000 * record.size()},
        {"one past it", 1000 * record.size() + 1},
        {"a block in", OutputStream::WRITE_BLOCK_SIZE + 7},
        {"far in", 1234567},
        {"one short of the end", kLines * record.size() - 1},
    };
    const ChunkPlan kPlans[] = {{3, 4096, 11}, {8, CHUNK_BLOCK_SIZE, 16}, {4, MEDIUM_CHUNK_BLOCK_SIZE, 6}};
    for (const auto& row : kLimits) {
      const std::size_t records = row.limit / record.size() + 1;
      const RunBytes rule{repeat(record, kLines).substr(0, row.limit), repeat(progress, records), false, true};
      // At each write, not only at the end, as a log followed live shows it:
      // no progress line before its record is in the file, but the one of
      // the record the output failed in.
      const auto early = [&](const ConsoleMoments& moments) {
        for (const auto& [console, output] : moments) {
          const std::size_t failed_in = output >= row.limit ? 1 : 0;
          if (console / progress.size() > output / record.size() + failed_in) {
            return std::to_string(console / progress.size()) + " progress lines with " +
                   std::to_string(output / record.size()) + " records in the file";
          }
        }
        return std::string();
      };
      ChunkedSource whole(input);
      ConsoleMoments moments;
      const RunBytes sequential = run_sequential(molken::PROFILE, whole, row.limit, &moments);
      EXPECT_TRUE(sequential == rule) << line.size() << "-byte lines, " << row.name
                                      << ": the sequential run's console has "
                                      << sequential.console.size() / progress.size() << " progress lines, not "
                                      << records;
      EXPECT_EQ(early(moments), "") << line.size() << "-byte lines, " << row.name << ", the sequential run";
      for (const ChunkPlan& plan : kPlans) {
        ChunkedSource source(input);
        moments.clear();
        const RunBytes chunked = run_chunked(molken::PROFILE, source, plan, row.limit, &moments);
        EXPECT_EQ(early(moments), "") << line.size() << "-byte lines, " << row.name << ", " << plan.workers
                                      << " workers, block " << plan.block_size;
        EXPECT_TRUE(chunked == rule) << line.size() << "-byte lines, " << row.name << ", " << plan.workers
                                     << " workers, block " << plan.block_size << ": the console has "
                                     << chunked.console.size() / progress.size() << " progress lines, not "
                                     << records << ", output " << chunked.output.size();
      }
    }
  }
}

// What any tuning of the plan must keep: the sequential run for small
// inputs; blocks on a page boundary that can hold a whole record; enough
// chunks that every worker gets a few; and memory bounded by the workers
// (a few slots each, of blocks no larger than the largest), not by the
// input.
TEST(ChunkedRun, PlanKeepsItsBoundsForAnyInputSize) {
  for (const long long size : {-1LL, 0LL, LARGEST_SEQUENTIAL_INPUT}) {
    EXPECT_EQ(plan_chunks(size, 8).workers, 0u) << size << " bytes";
  }
  EXPECT_EQ(plan_chunks(1LL << 30, 0).workers, 0u);
  const long long kSizes[] = {LARGEST_SEQUENTIAL_INPUT + 1, 3 << 20, 4 << 20, 5 * WORKER_INPUT + 1, 8 << 20,
                              LARGE_INPUT - 1, LARGE_INPUT, 70000000, 200000000, 400LL << 20, 1LL << 34};
  for (const long long size : kSizes) {
    for (const unsigned workers : {1u, 2u, 3u, 8u, MAX_WORKERS}) {
      const ChunkPlan plan = plan_chunks(size, workers);
      const std::string row = std::to_string(size) + " bytes, " + std::to_string(workers) + " workers";
      ASSERT_GE(plan.workers, 1u) << row;
      EXPECT_LE(plan.workers, workers) << row;
      EXPECT_EQ(plan.block_size % IO_BUFFER_ALIGNMENT, 0u) << row;
      EXPECT_GE(plan.block_size, MIN_CHUNK_BLOCK_SIZE) << row;
      EXPECT_LE(plan.block_size, CHUNK_BLOCK_SIZE) << row;
      const unsigned long long chunks = static_cast<unsigned long long>(size) / plan.block_size + 1;
      EXPECT_GE(chunks, (CHUNKS_PER_WORKER - 1) * plan.workers) << row;
      EXPECT_GE(plan.slots, 1u) << row;
      EXPECT_LE(plan.slots, plan.workers + SLOTS_AHEAD) << row;
      EXPECT_LE(plan.slots, chunks) << row;
    }
  }
}

// Sees how far it is read, to see where a run stopped reading.
class CountingSource : public PositionalSource {
 public:
  explicit CountingSource(PositionalSource& source) : source_(source) {}
  Result read(char* buffer, std::size_t capacity) override {
    const Result got = source_.read(buffer, capacity);
    reach += got.bytes;
    return got;
  }
  Result read_at(std::uint64_t offset, char* buffer, std::size_t capacity) override {
    const Result got = source_.read_at(offset, buffer, capacity);
    const std::uint64_t end = offset + got.bytes;
    for (std::uint64_t seen = reach; seen < end && !reach.compare_exchange_weak(seen, end);) {
    }
    return got;
  }
  std::atomic<std::uint64_t> reach = 0;  // the furthest byte read, plus one

 private:
  PositionalSource& source_;
};

TEST(ChunkedRun, FailedOutputStopsEverything) {
  const std::string input = repeat(kSample, 200000);  // 10 MB
  for (std::size_t capacity : {std::size_t{0}, std::size_t{1}, 3 * OutputStream::WRITE_BLOCK_SIZE + 5}) {
    ChunkedSource whole(input);
    const RunBytes full = run_sequential(molken::PROFILE, whole);

    ChunkedSource file(input);
    CountingSource source(file);
    StringSink output_sink(capacity), console_sink;
    testing::GatedStreams streams(output_sink, console_sink);
    const auto run = ChunkedRun::create({4, 4096, 12});
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->run(source, *streams.console, *streams.output, streams.ledger, molken::PROFILE),
              ChunkedRun::Outcome::kOutputFailed);
    EXPECT_FALSE(streams.output->flush()) << capacity;
    streams.console->flush();
    // Nothing beyond the failure is written, and reading stopped long before
    // the end: the ring holds a few blocks. (The reader reads the end of
    // each block that the worker reads too, so what counts is how far.)
    EXPECT_LE(output_sink.bytes.size(), capacity);
    EXPECT_TRUE(full.output.starts_with(output_sink.bytes)) << capacity;
    EXPECT_TRUE(full.console.starts_with(console_sink.bytes)) << capacity;
    EXPECT_LT(console_sink.bytes.size(), full.console.size() / 10) << capacity;
    EXPECT_LT(source.reach, input.size() / 10) << capacity;
  }
}

// As when no thread can be had; and it writes nothing unless started.
TEST(ChunkedRun, CanBeDroppedWithoutARun) {
  for (unsigned workers : {1u, 8u}) {
    const auto run = ChunkedRun::create({workers, 4096, workers + 8});
    ASSERT_NE(run, nullptr);
    StringSink output_sink, console_sink;
    testing::GatedStreams streams(output_sink, console_sink);
    EXPECT_EQ(run->write(*streams.console, *streams.output, streams.ledger), ChunkedRun::Outcome::kNotStarted);
  }
}

// Started while the old output is emptied: it fills its slots, and reads
// no further, until the writer comes; then it writes what the sequential
// run writes, a failed output included. Dropped instead, as when emptying
// fails, it ends, whatever its threads were doing.
TEST(ChunkedRun, FillsItsSlotsBeforeTheWriterComes) {
  constexpr std::size_t kSlots = 6;
  const std::string empty_lines = repeat("\r\n", 400000);
  const struct {
    const char* name;
    std::string input;
    std::size_t block;
  } kCases[] = {
      {"dictionary lines", repeat(kSample, 20000), 4096},
      // Whose output outgrows its stream: the workers wait with a block
      // handed over.
      {"empty lines", empty_lines, 64 * 1024},
  };
  for (const auto& c : kCases) {
    for (const std::size_t output_limit : {std::string::npos, std::size_t{1000}}) {
      ChunkedSource whole(c.input);
      const RunBytes expected = run_sequential(molken::PROFILE, whole, output_limit);
      ChunkedSource file(c.input);
      CountingSource source(file);
      const auto run = ChunkedRun::create({4, c.block, kSlots});
      ASSERT_NE(run, nullptr);
      ASSERT_TRUE(run->start(source, molken::PROFILE));
      // Each chunk is cut from at most a block's bytes behind the one
      // before: the last slot's reaches into the last block.
      eventually([&] { return source.reach > (kSlots - 1) * c.block; }, std::chrono::seconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_GT(source.reach, (kSlots - 1) * c.block) << c.name;
      EXPECT_LE(source.reach, kSlots * c.block) << c.name;

      testing::LimitedSink output_sink(output_limit);
      StringSink console_sink;
      testing::GatedStreams streams(output_sink, console_sink);
      const ChunkedRun::Outcome outcome = run->write(*streams.console, *streams.output, streams.ledger);
      EXPECT_EQ(outcome == ChunkedRun::Outcome::kOutputFailed, expected.output_failed) << c.name;
      EXPECT_EQ(streams.output->flush(), !expected.output_failed) << c.name;
      streams.console->flush();
      EXPECT_TRUE(output_sink.bytes == expected.output) << c.name << ", limit " << output_limit;
      EXPECT_TRUE(console_sink.bytes == expected.console) << c.name << ", limit " << output_limit;
    }
  }
  for (const ChunkPlan& plan : {ChunkPlan{1, 4096, 1}, ChunkPlan{4, 4096, 6}, ChunkPlan{64, 4096, 66}}) {
    ChunkedSource source(empty_lines);
    const auto run = ChunkedRun::create(plan);
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(run->start(source, molken::PROFILE)) << plan.workers << " workers";
  }
}

TEST(ChunkedRun, FailedConsoleChangesNothingElse) {
  const std::string input = repeat(kSample, 20000);
  ChunkedSource whole(input);
  const RunBytes full = run_sequential(flombic::PROFILE, whole);

  ChunkedSource source(input, {4000});
  StringSink output_sink, console_sink(100);
  testing::GatedStreams streams(output_sink, console_sink);
  const auto run = ChunkedRun::create({3, 2048, 11});
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->run(source, *streams.console, *streams.output, streams.ledger, flombic::PROFILE),
            ChunkedRun::Outcome::kInputEnded);
  EXPECT_TRUE(streams.output->flush());
  EXPECT_FALSE(streams.console->flush());
  EXPECT_TRUE(output_sink.bytes == full.output);
  EXPECT_EQ(console_sink.bytes, "");
}

TEST(ChunkedRun, WorkerCountFromTheSettingOrTheProcessors) {
  struct Case {
    const char* setting;
    unsigned processors;
    unsigned workers;
  };
  const Case cases[] = {
      {nullptr, 1, 0},  {nullptr, 2, 1},   {nullptr, 3, 3},     {nullptr, 4, 4},    {nullptr, 8, 8},
      {nullptr, 15, 8}, {nullptr, 0, 0},   {"1", 15, 0},        {"1", 2, 0},        {"2", 2, 2},
      {"3", 15, 3},     {"12", 2, 12},     {"64", 2, 64},       {"65", 2, 1},
      {"0", 4, 4},      {"", 4, 4},        {"-2", 4, 4},        {"2x", 4, 4},       {" 2", 4, 4},
      {"99999999999999999999", 4, 4},      {"007", 15, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(worker_count(c.setting, c.processors), c.workers)
        << (c.setting ? c.setting : "(unset)") << " with " << c.processors << " processors";
  }
}

}  // namespace
}  // namespace converter
