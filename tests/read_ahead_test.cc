// The read-ahead against the input it reads: the same bytes and the same
// end through any sizes of reads on either side, the same run through the
// line reader, no read past the input's end, no more held than its ring,
// and no wait on a reader stuck in a read once the output has failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "chunk_plan.h"
#include "memory_io.h"
#include "platform.h"
#include "read_ahead.h"
#include "run_cases.h"

namespace converter {
namespace {

using testing::ChunkedSource;
using testing::eventually;
using testing::kProfiles;
using testing::kSample;
using testing::repeat;
using testing::RunBytes;
using testing::run_sequential;
using Status = ByteSource::Status;

constexpr std::size_t kBlock = ReadAhead::BLOCK_SIZE;
// How long a test waits for the reader thread.
constexpr std::chrono::seconds kWaitLimit{5};

// Bytes that differ at every offset, so that a block out of place shows.
std::string numbered(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) text += std::to_string(i) + (i % 7 ? " " : "\r\n");
  text.resize(size);
  return text;
}

// Everything `ahead` hands on, asked for in reads of `capacities` in turn,
// and the status after the last byte.
std::pair<std::string, Status> drain(ReadAhead& ahead, const std::vector<std::size_t>& capacities) {
  std::string bytes;
  std::vector<char> buffer(*std::max_element(capacities.begin(), capacities.end()));
  for (std::size_t n = 0;; ++n) {
    const ByteSource::Result got = ahead.read(buffer.data(), capacities[n % capacities.size()]);
    if (got.status != Status::kData) return {bytes, got.status};
    EXPECT_GT(got.bytes, 0u);
    EXPECT_LE(got.bytes, capacities[n % capacities.size()]);
    bytes.append(buffer.data(), got.bytes);
  }
}

TEST(ReadAhead, HandsOnTheBytesAndTheEndWhateverTheReadSizes) {
  const std::size_t kSizes[] = {0, 1, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock, ReadAhead::RING_BYTES + 7,
                                5 * kBlock + 3};
  // The input's reads: whole blocks, odd pieces, pieces that end a few
  // bytes short of a block, and a line's worth. Each is a block handed
  // over, and two threads that take turns at every few bytes take long.
  const std::vector<std::size_t> kSourceReads[] = {{kBlock}, {1, 4093, 65536}, {kBlock - 3}, {MAX_LINE_BYTES}};
  // The taker's reads: the line reader's, smaller and larger than a block,
  // and a byte at a time.
  const std::vector<std::size_t> kTakerReads[] = {
      {LineReader::READ_BLOCK_SIZE}, {kBlock + 1}, {3 * kBlock}, {1, 1000, 65537}, {1}};
  for (std::size_t size : kSizes) {
    const std::string input = numbered(size);
    for (bool fails : {false, true}) {
      for (const auto& source_reads : kSourceReads) {
        for (const auto& taker_reads : kTakerReads) {
          if (taker_reads[0] == 1 && size > 2 * kBlock) continue;  // long enough at the small sizes
          ChunkedSource source(input, source_reads, fails);
          const auto ahead = ReadAhead::start(source);
          ASSERT_NE(ahead, nullptr);
          const auto [bytes, end] = drain(*ahead, taker_reads);
          const std::string row = std::to_string(size) + " bytes, input reads of " +
                                  std::to_string(source_reads[0]) + ", taken in " +
                                  std::to_string(taker_reads[0]) + (fails ? ", failing" : "");
          EXPECT_TRUE(bytes == input) << row << ": " << bytes.size() << " bytes";
          EXPECT_EQ(end, fails ? Status::kError : Status::kEnd) << row;
          // Once ended, it stays ended.
          char byte;
          EXPECT_EQ(ahead->read(&byte, 1).status, end) << row;
          EXPECT_TRUE(ahead->stop_and_may_close_input()) << row;
        }
      }
    }
  }
}

struct RunCase {
  const char* name;
  std::string input;
  bool fail_at_end = false;
};

// Lines across every block edge of the ring and of the line reader, a
// CR LF split across one, a line longer than a record at one, a 0x1A.
const RunCase kRunCases[] = {
    {"dictionary lines over many blocks", repeat(kSample, 40000)},
    {"empty input", ""},
    {"cr lf across the first block edge", std::string(kBlock - 1, 'a') + "\r\n" + kSample},
    {"long line across a block edge", std::string(kBlock - 500, 'b') + "\r\n" + std::string(3000, 'L') +
                                          "\r\n" + repeat(kSample, 20000)},
    {"ctrl-z in the third block", repeat(kSample, 12000) + "cut\x1Ahidden\r\n" + repeat(kSample, 100)},
    {"read fails after many blocks", repeat(kSample, 30000), true},
    {"read fails inside a line", repeat(kSample, 30000) + "half a li", true},
};

// The input's reads: whole blocks, odd pieces, and pieces of a line.
const std::vector<std::size_t> kRunReads[] = {{}, {1, 4093, 65536}, {MAX_LINE_BYTES}};

TEST(ReadAhead, TheRunThroughItWritesWhatTheRunWithoutWrites) {
  for (const RunCase& c : kRunCases) {
    for (const ConverterProfile* profile : kProfiles) {
      ChunkedSource whole(c.input, {}, c.fail_at_end);
      const RunBytes full = run_sequential(*profile, whole);
      ASSERT_EQ(full.read_failed, c.fail_at_end) << c.name;
      // Complete, and with the output failing at once, a block in, or far in.
      for (std::size_t limit : {std::string::npos, std::size_t{0}, OutputStream::WRITE_BLOCK_SIZE + 3,
                                full.output.size() / 2}) {
        ChunkedSource direct(c.input, {}, c.fail_at_end);
        const RunBytes expected = run_sequential(*profile, direct, limit);
        for (const auto& reads : kRunReads) {
          ChunkedSource source(c.input, reads, c.fail_at_end);
          const auto ahead = ReadAhead::start(source);
          ASSERT_NE(ahead, nullptr);
          const RunBytes got = run_sequential(*profile, *ahead, limit);
          ahead->stop_and_may_close_input();
          EXPECT_TRUE(got == expected)
              << c.name << ", " << profile->start_banner.substr(0, 7) << ", limit " << limit << ", reads of "
              << (reads.empty() ? 0 : reads[0]) << ": output " << got.output.size() << " of "
              << expected.output.size() << " bytes, console " << got.console.size() << " of "
              << expected.console.size() << ", read failed " << got.read_failed;
        }
      }
    }
  }
}

// A terminal, or a writer that keeps its end open: gives its bytes in
// pieces, and then either ends, or waits in the read until the test lets
// it go (at the latest after a minute). Counts its reads and the bytes
// given.
class WaitingSource : public ByteSource {
 public:
  WaitingSource(std::string data, std::size_t piece, bool ends)
      : data_(std::move(data)), piece_(piece), ends_(ends) {}
  Result read(char* buffer, std::size_t capacity) override {
    ++reads;
    if (offset_ == data_.size()) {
      if (ends_) return {Status::kEnd, 0};
      std::unique_lock guard(lock_);
      waiting = true;
      woken_.wait_for(guard, std::chrono::minutes(1), [&] { return released_; });
      return {Status::kEnd, 0};
    }
    const std::size_t n = std::min({capacity, piece_, data_.size() - offset_});
    std::memcpy(buffer, data_.data() + offset_, n);
    offset_ += n;
    given += n;
    return {Status::kData, n};
  }
  void release() {
    {
      std::lock_guard guard(lock_);
      released_ = true;
    }
    woken_.notify_all();
  }
  std::atomic<std::size_t> reads = 0;
  std::atomic<std::size_t> given = 0;
  std::atomic<bool> waiting = false;

 private:
  std::string data_;
  std::size_t piece_;
  bool ends_;
  std::size_t offset_ = 0;
  std::mutex lock_;
  std::condition_variable woken_;
  bool released_ = false;
};

// Once the output fails the run ends, though the reader waits in a read
// that would not return for a minute; that reader keeps the input, which
// must not be closed.
TEST(ReadAhead, FailedWriteEndsTheRunWhileTheReaderWaits) {
  // A block of lines, more than the output's first block holds converted.
  std::string input = repeat(kSample, kBlock / kSample.size());
  input += std::string(kBlock - input.size() - 2, 'x') + "\r\n";
  ChunkedSource direct(input);
  ASSERT_GT(run_sequential(molken::PROFILE, direct).output.size(), OutputStream::WRITE_BLOCK_SIZE);
  WaitingSource source(input, kBlock, false);
  auto ahead = ReadAhead::start(source);
  ASSERT_NE(ahead, nullptr);
  ASSERT_TRUE(eventually([&] { return source.waiting.load(); }, kWaitLimit));
  const auto start = std::chrono::steady_clock::now();
  const RunBytes got = run_sequential(molken::PROFILE, *ahead, 1000);
  const bool input_closable = ahead->stop_and_may_close_input();
  const long long took_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(got.output_failed);
  EXPECT_LT(took_ms, 5000) << "the run took " << took_ms << " ms";
  EXPECT_FALSE(input_closable);
  source.release();
  ahead.reset();  // the reader returns from its read and ends
}

// A terminal may have more lines behind the end of the input: neither its
// end nor a 0x1A is read past.
TEST(ReadAhead, ReadsNothingPastTheEnd) {
  const struct {
    const char* name;
    std::string input;
    std::size_t reads;  // of 4096 bytes at most, the end's included
  } kEnds[] = {
      {"a 0x1A in the first read", "ab\r\n\x1A" "cd\r\n", 1},
      {"a 0x1A in the third read", repeat("x\r\n", 3000) + "\x1A" + repeat("y\r\n", 3000), 3},
      {"the end after two reads", repeat("z\r\n", 2700), 3},
      {"the end at once", "", 1},
  };
  for (const auto& c : kEnds) {
    WaitingSource source(c.input, 4096, true);
    auto ahead = ReadAhead::start(source);
    ASSERT_NE(ahead, nullptr);
    ChunkedSource direct(c.input);
    EXPECT_TRUE(run_sequential(molken::PROFILE, *ahead) == run_sequential(molken::PROFILE, direct)) << c.name;
    EXPECT_TRUE(ahead->stop_and_may_close_input()) << c.name;
    ahead.reset();
    EXPECT_EQ(source.reads, c.reads) << c.name;
  }
}

// While the run takes nothing, the reader fills its ring and stops there;
// each block taken lets it read one more.
TEST(ReadAhead, ReadsNoFurtherAheadThanItsRing) {
  WaitingSource source(repeat(kSample, 100000), kBlock, false);
  auto ahead = ReadAhead::start(source);
  ASSERT_NE(ahead, nullptr);
  std::vector<char> buffer(kBlock);
  for (std::size_t taken = 0; taken <= 2 * kBlock; taken += kBlock) {
    ASSERT_TRUE(eventually([&] { return source.given >= taken + ReadAhead::RING_BYTES; }, kWaitLimit)) << taken;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(source.given, taken + ReadAhead::RING_BYTES) << taken;
    ASSERT_EQ(ahead->read(buffer.data(), kBlock).bytes, kBlock);
  }
  EXPECT_FALSE(ahead->stop_and_may_close_input());
}

#ifndef _WIN32
// The sequential run's input reads ahead of a pipe where the run may have a
// second thread, and of a regular file, whose reads never wait for a
// writer, never; either way its run writes what the input's own does.
TEST(SequentialInput, ReadsAPipeAheadNotAFile) {
  const bool two_threads = worker_count(std::getenv(WORKERS_VARIABLE), platform::usable_processors()) > 0;
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  char name[] = "/tmp/read_ahead_test.XXXXXX";
  const int file = mkstemp(name);
  ASSERT_GE(file, 0);
  unlink(name);
  const std::string input = repeat(kSample, 30000);
  ChunkedSource direct(input);
  const RunBytes expected = run_sequential(molken::PROFILE, direct);
  for (const int fd : {ends[0], file}) {
    const bool pipe_end = fd == ends[0];
    // The descriptor only tells what the input is.
    ChunkedSource source(input, {4093});
    SequentialInput sequential(source);
    EXPECT_EQ(sequential.read_ahead(), nullptr);
    sequential.read_ahead_from(fd);
    EXPECT_EQ(sequential.read_ahead() != nullptr, pipe_end && two_threads) << (pipe_end ? "pipe" : "file");
    EXPECT_TRUE(run_sequential(molken::PROFILE, sequential) == expected) << (pipe_end ? "pipe" : "file");
    EXPECT_TRUE(sequential.stop_and_may_close_input()) << (pipe_end ? "pipe" : "file");
  }
  close(file);
  close(ends[0]);
  close(ends[1]);
}
#endif

}  // namespace
}  // namespace converter
