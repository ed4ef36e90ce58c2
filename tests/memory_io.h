// In-memory sources and sinks for driving the frame without files.
#ifndef TESTS_MEMORY_IO_H_
#define TESTS_MEMORY_IO_H_

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "chunk_plan.h"
#include "converter_frame.h"
#include "plain_reference.h"

namespace converter::testing {

// Hands out `data` in reads whose sizes cycle through `pattern` (never more
// than the reader asks for), in order or at any place; optionally fails
// instead of ending, or takes `stall` over each read from its very start,
// as a first chunk from a slow disk.
class ChunkedSource : public PositionalSource {
 public:
  explicit ChunkedSource(std::string data, std::vector<std::size_t> pattern = {},
                         bool fail_at_end = false, std::chrono::microseconds stall = {})
      : data_(std::move(data)), pattern_(std::move(pattern)), fail_at_end_(fail_at_end), stall_(stall) {}

  Result read(char* buffer, std::size_t capacity) override {
    const Result got = read_at(offset_, buffer, capacity);
    offset_ += got.bytes;
    return got;
  }
  Result read_at(std::uint64_t offset, char* buffer, std::size_t capacity) override {
    if (offset == 0 && stall_.count() > 0) std::this_thread::sleep_for(stall_);
    if (offset >= data_.size()) return {fail_at_end_ ? Status::kError : Status::kEnd, 0};
    const auto at = static_cast<std::size_t>(offset);
    std::size_t n = data_.size() - at;
    if (!pattern_.empty()) n = std::min(n, pattern_[reads_++ % pattern_.size()]);
    n = std::min(n, capacity);
    std::memcpy(buffer, data_.data() + at, n);
    return {Status::kData, n};
  }

 private:
  std::string data_;
  std::vector<std::size_t> pattern_;
  bool fail_at_end_;
  std::chrono::microseconds stall_;
  std::size_t offset_ = 0;
  std::atomic<std::size_t> reads_ = 0;  // from any thread
};

// Collects what it is given; can refuse every write after `capacity` bytes.
class StringSink : public ByteSink {
 public:
  explicit StringSink(std::size_t capacity = std::string::npos) : capacity_(capacity) {}
  std::size_t write(const char* data, std::size_t size) override {
    if (bytes.size() + size > capacity_) return 0;
    bytes.append(data, size);
    return size;
  }
  // As one write, when a derived sink says it gathers.
  std::size_t write_gathered(const char* data, std::size_t first, const char* more, std::size_t second) override {
    if (bytes.size() + first + second > capacity_) return 0;
    bytes.append(data, first).append(more, second);
    return first + second;
  }
  std::string bytes;

 private:
  std::size_t capacity_;
};

// Every write a run issues, in order: 'o' for the output file, 'c' for the
// console, and its size.
using WriteList = std::vector<std::pair<char, std::size_t>>;

// Takes bytes up to `limit` and fails a write there, as a file under a size
// limit or on a full disk takes part of the write that meets the end.
class LimitedSink : public ByteSink {
 public:
  explicit LimitedSink(std::size_t limit, WriteList* writes = nullptr) : limit_(limit), writes_(writes) {}
  std::size_t write(const char* data, std::size_t size) override {
    if (writes_) writes_->emplace_back('o', size);
    const std::size_t taken = std::min(size, limit_ - bytes.size());
    bytes.append(data, taken);
    return taken;
  }
  // One write of both pieces, as a file's writev.
  bool gathers() const override { return true; }
  std::size_t write_gathered(const char* data, std::size_t first, const char* more, std::size_t second) override {
    if (writes_) writes_->emplace_back('o', first + second);
    const std::size_t taken = std::min(first, limit_ - bytes.size());
    bytes.append(data, taken);
    if (taken < first) return taken;
    const std::size_t more_taken = std::min(second, limit_ - bytes.size());
    bytes.append(more, more_taken);
    return taken + more_taken;
  }
  std::string bytes;

 private:
  std::size_t limit_;
  WriteList* writes_;
};

// The output stream and the console stream as the programs have them when
// the console is a file or a pipe: the console behind the output.
struct GatedStreams {
  GatedStreams(ByteSink& output_sink, ByteSink& console_sink, bool console_flushes_each_write = false)
      : output(std::make_unique<OwningOutputStream>(output_sink, false)),
        gate(console_sink, *output, ledger),
        console(std::make_unique<OwningOutputStream>(gate, console_flushes_each_write)) {}
  std::unique_ptr<RecordLedger::Mark[]> marks = std::make_unique<RecordLedger::Mark[]>(RecordLedger::CAPACITY);
  RecordLedger ledger{marks.get()};
  std::unique_ptr<OwningOutputStream> output;
  ConsoleGate gate;
  std::unique_ptr<OwningOutputStream> console;
};

// Every line the reader delivers, as it delivers them.
inline std::vector<std::string> read_all_lines(ByteSource& source) {
  auto reader = std::make_unique<LineReader>(source);  // too large for a fuzzer's stack
  std::vector<std::string> lines;
  for (std::string_view line; reader->read_line(line);) lines.emplace_back(line);
  return lines;
}

// One record through a conversion, with the frame's field cut, before LF
// becomes CR LF: what the format tables state. `text` is one line as the
// reader delivers it, and goes through the reader to be one.
inline std::string convert_one(const ConverterProfile& profile, std::string_view text) {
  ChunkedSource source{std::string(text)};
  auto reader = std::make_unique<LineReader>(source);
  {
    std::string_view line;
    if (!reader->read_line(line) || line != text || reader->read_line(line)) {
      throw std::invalid_argument("not one line as the reader delivers it: " + std::string(text));
    }
  }
  ChunkedSource again{std::string(text)};
  reader = std::make_unique<LineReader>(again);
  StringSink sink, console_sink;
  // The conversions see LF; the stream doubles it, so undo that here.
  {
    GatedStreams streams(sink, console_sink);
    convert_lines(*reader, *streams.console, *streams.output, profile, streams.ledger);
    streams.output->flush();
  }
  std::string plain;
  for (std::size_t i = 0; i < sink.bytes.size(); ++i) {
    if (sink.bytes[i] == '\r' && i + 1 < sink.bytes.size() && sink.bytes[i + 1] == '\n') continue;
    plain += sink.bytes[i];
  }
  return plain;
}

// What the frame's loop writes for `input`, read in pieces of
// `read_sizes`: the output file's bytes and the console's.
struct FrameRun {
  std::string output;
  std::string console;
};

inline FrameRun run_frame(const ConverterProfile& profile, std::string input,
                          std::vector<std::size_t> read_sizes = {}) {
  ChunkedSource source(std::move(input), std::move(read_sizes));
  StringSink output_sink, console_sink;
  {
    auto reader = std::make_unique<LineReader>(source);
    GatedStreams streams(output_sink, console_sink);
    convert_lines(*reader, *streams.console, *streams.output, profile, streams.ledger);
    if (!streams.output->flush() || !streams.console->flush()) throw std::runtime_error("a memory write failed");
  }
  return {std::move(output_sink.bytes), std::move(console_sink.bytes)};
}

// What is wrong with `actual`, `what` by name, against the plain
// reference's `expected`; nothing when they are the same.
inline std::string difference(std::string_view what, std::string_view actual,
                              std::string_view expected) {
  if (actual == expected) return "";
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return std::string(what) + ": " + std::to_string(actual.size()) +
         " bytes against the plain reference's " + std::to_string(expected.size()) +
         ", the first difference at byte " + std::to_string(at) + ". ";
}

// How the frame's loop with `profile` on `input`, read in pieces of
// `read_sizes`, differs from the plain run with `plain_record`: in the
// output file's bytes or the console's; nothing when in neither.
inline std::string difference_from_plain(const ConverterProfile& profile,
                                         plain::Record plain_record, std::string input,
                                         std::vector<std::size_t> read_sizes = {}) {
  const plain::Run expected = plain::run(plain_record, input);
  const FrameRun run = run_frame(profile, std::move(input), std::move(read_sizes));
  return difference("the output file", run.output, expected.output) +
         difference("the progress lines", run.console, expected.console);
}

// The same numbers on every run, for generated inputs.
class Numbers {
 public:
  explicit Numbers(std::uint32_t seed) : state_(seed) {}
  std::uint32_t below(std::uint32_t bound) {
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 8) % bound;
  }

 private:
  std::uint32_t state_;
};

// A copy of `bytes` in an allocation of its own and exactly as long, for
// the texts a fast routine is handed with their slack: the text ends SLACK
// bytes before the copy does, so that AddressSanitizer reports a read or
// write one byte past the slack.
class PaddedText {
 public:
  explicit PaddedText(std::string_view bytes)
      : size_(bytes.size()), data_(new char[size_]) {
    if (size_ < SLACK) throw std::invalid_argument("no room for the slack");
    std::memcpy(data_.get(), bytes.data(), size_);
  }
  // The bytes from `begin` on up to the slack.
  std::string_view text(std::size_t begin = 0) const {
    return {data_.get() + begin, size_ - SLACK - begin};
  }
  char* data() { return data_.get(); }
  // All of it, the slack included.
  std::string_view bytes() const { return {data_.get(), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;
};


// What a run leaves on the output file and the console, and how it ended.
struct RunBytes {
  std::string output;
  std::string console;
  bool read_failed = false;
  bool output_failed = false;
  bool operator==(const RunBytes&) const = default;
};

// At each write to the console: its bytes after the write, and the output
// file's bytes then.
using ConsoleMoments = std::vector<std::pair<std::size_t, std::size_t>>;

// The console of a run, noting each moment of it when asked to.
class WitnessSink : public StringSink {
 public:
  WitnessSink(const LimitedSink& output, ConsoleMoments* moments, WriteList* writes = nullptr)
      : output_(output), moments_(moments), writes_(writes) {}
  std::size_t write(const char* data, std::size_t size) override {
    if (writes_) writes_->emplace_back('c', size);
    const std::size_t taken = StringSink::write(data, size);
    if (moments_) moments_->emplace_back(bytes.size(), output_.bytes.size());
    return taken;
  }
  bool gathers() const override { return true; }
  std::size_t write_gathered(const char* data, std::size_t first, const char* more, std::size_t second) override {
    if (writes_) writes_->emplace_back('c', first + second);
    const std::size_t taken = StringSink::write_gathered(data, first, more, second);
    if (moments_) moments_->emplace_back(bytes.size(), output_.bytes.size());
    return taken;
  }

 private:
  const LimitedSink& output_;
  ConsoleMoments* moments_;
  WriteList* writes_;
};

// The frame's loop over `input`, as the sequential run does it, into an
// output file that takes `output_limit` bytes at most.
inline RunBytes run_sequential(const ConverterProfile& profile, ByteSource& input,
                               std::size_t output_limit = std::string::npos,
                               ConsoleMoments* moments = nullptr, WriteList* writes = nullptr) {
  LimitedSink output_sink(output_limit, writes);
  WitnessSink console_sink(output_sink, moments, writes);
  auto reader = std::make_unique<LineReader>(input);
  GatedStreams streams(output_sink, console_sink);
  convert_lines(*reader, *streams.console, *streams.output, profile, streams.ledger);
  const bool written = streams.output->flush();
  streams.console->flush();
  return {output_sink.bytes, console_sink.bytes, written && reader->failed(), !written};
}

// The chunked run over `input` by `plan`, into an output file that takes
// `output_limit` bytes at most.
inline RunBytes run_chunked(const ConverterProfile& profile, PositionalSource& input, const ChunkPlan& plan,
                            std::size_t output_limit = std::string::npos, ConsoleMoments* moments = nullptr,
                            WriteList* writes = nullptr) {
  LimitedSink output_sink(output_limit, writes);
  WitnessSink console_sink(output_sink, moments, writes);
  GatedStreams streams(output_sink, console_sink);
  const std::unique_ptr<ChunkedRun> run = ChunkedRun::create(plan);
  const bool started = run != nullptr;
  const ChunkedRun::Outcome outcome =
      started ? run->run(input, *streams.console, *streams.output, streams.ledger, profile) : ChunkedRun::Outcome::kNotStarted;
  const bool written = streams.output->flush();
  streams.console->flush();
  if (outcome == ChunkedRun::Outcome::kNotStarted) return {"not started", "", false, false};
  // The last block may fail once the run has handed it back, as in the
  // sequential run.
  if (outcome == ChunkedRun::Outcome::kOutputFailed && written) return {"outcome against the stream", "", false, false};
  return {output_sink.bytes, console_sink.bytes, written && outcome == ChunkedRun::Outcome::kReadFailed, !written};
}

// The same with `workers` workers and blocks of `block_size` bytes, as
// many slots as a run of the programs would have.
inline RunBytes run_chunked(const ConverterProfile& profile, PositionalSource& input, unsigned workers,
                            std::size_t block_size, std::size_t output_limit = std::string::npos) {
  return run_chunked(profile, input, ChunkPlan{workers, block_size, workers + SLOTS_AHEAD},
                     output_limit);
}

}  // namespace converter::testing

#endif  // TESTS_MEMORY_IO_H_
