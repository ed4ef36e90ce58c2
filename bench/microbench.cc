// Microbenchmarks of the hot path on the benchmark corpus's lines: the line
// reader in MB/s, each record conversion in records/s, and the frame's whole
// loop (reader, progress line, conversion) in MB/s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bracket_conversion.h"
#include "corpus_lines.h"
#include "marker_conversion.h"

namespace {

using converter::ByteSource;

// The shift comes to 8,388,608 bytes, and it is a floor: corpus_text stops at the first whole line
// that reaches it.
constexpr std::size_t kCorpusBytes = 8 << 20;

// About kCorpusBytes of corpus text, its lines ending in `line_end`.
std::string corpus_text(std::string_view line_end) {
  // A fresh generator starts from the same state on each call, so the CR LF and LF corpora hold
  // the same lines.
  corpus::LineGenerator generator;
  std::string text, line;
  while (text.size() < kCorpusBytes) {
    line.clear();
    generator.line(line);
    // Cuts the CR LF that line() puts on every line, so the size is at least 2 here and the
    // subtraction cannot wrap.
    line.resize(line.size() - 2);
    text.append(line).append(line_end);
  }
  return text;
}

// Keeps a reference and an offset that only grows: the string must outlive the source, and each
// pass over the data needs a new one.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(const std::string& data) : data_(data) {}
  Result read(char* buffer, std::size_t capacity) override {
    std::size_t n = std::min(capacity, data_.size() - offset_);
    if (n == 0) return {Status::kEnd, 0};
    std::memcpy(buffer, data_.data() + offset_, n);
    offset_ += n;
    return {Status::kData, n};
  }

 private:
  const std::string& data_;
  std::size_t offset_ = 0;
};

// Reports every write as taken in full, so no pass meets a failed write or pays for real output.
class DiscardSink : public converter::ByteSink {
 public:
  std::size_t write(const char*, std::size_t size) override { return size; }
};

void read_lines(benchmark::State& state, std::string_view line_end) {
  const std::string data = corpus_text(line_end);
  for (auto _ : state) {
    MemorySource source(data);
    // Made anew inside the timed loop, so the reader's allocation counts in the measured time.
    auto reader = std::make_unique<converter::LineReader>(source);
    std::size_t lines = 0;
    for (std::string_view line; reader->read_line(line);) ++lines;
    // Keeps the count in use, or the compiler could drop work whose result nobody reads.
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(data.size()));
}

void BM_ReadLinesCrLf(benchmark::State& state) { read_lines(state, "\r\n"); }
void BM_ReadLinesLf(benchmark::State& state) { read_lines(state, "\n"); }

// Everything the programs do between reading and writing.
void whole_loop(benchmark::State& state, const converter::ConverterProfile& profile) {
  const std::string data = corpus_text("\r\n");
  DiscardSink sink;
  auto console = std::make_unique<converter::OwningOutputStream>(sink, false);
  auto output = std::make_unique<converter::OwningOutputStream>(sink, false);
  // Declared before the ledger that points into it, so the array is destroyed after it; the
  // streams and ledger carry on from one iteration to the next.
  auto marks = std::make_unique<converter::RecordLedger::Mark[]>(converter::RecordLedger::CAPACITY);
  converter::RecordLedger ledger(marks.get());
  for (auto _ : state) {
    MemorySource source(data);
    auto reader = std::make_unique<converter::LineReader>(source);
    converter::convert_lines(*reader, *console, *output, profile, ledger);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(data.size()));
}

void BM_MolkenLoop(benchmark::State& state) { whole_loop(state, molken::PROFILE); }
void BM_FlombicLoop(benchmark::State& state) { whole_loop(state, flombic::PROFILE); }

BENCHMARK(BM_ReadLinesCrLf);
BENCHMARK(BM_ReadLinesLf);
BENCHMARK(BM_MolkenLoop);
BENCHMARK(BM_FlombicLoop);

}  // namespace

// Defines main, so it stands outside the unnamed namespace.
BENCHMARK_MAIN();
