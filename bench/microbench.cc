// Microbenchmarks of the hot path: the line reader in MB/s, each record
// conversion in records/s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bracket_conversion.h"
#include "marker_conversion.h"

namespace {

using converter::ByteSource;

// Lines like the benchmark corpus's: markers, Shift-JIS, phrases.
const std::vector<std::string>& sample_lines() {
  static const std::vector<std::string> lines = {
      "ka|n^ji\t\x8A\xBF\x8E\x9A\tkanji character",
      "to~ki^ \x82\xC6\x82\xAB\ttime of day",
      "ksqxx+ochb\t\x8E\x55\x8A\x40\x8C\x79",
      "\x83\x5E\x83\x7Cword^s\t\x82\xE6\x82\xDD\tpronunciation reading",
      "uqn+dshw\t\x82\x64\x82\x61\x82\x45\tqpnssothiajicbcxqzfh dushb",
      "ab^cd\tREST",
  };
  return lines;
}

std::string corpus(std::string_view line_end, std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) {
    for (const std::string& line : sample_lines()) text.append(line).append(line_end);
  }
  return text;
}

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

class DiscardSink : public converter::ByteSink {
 public:
  bool write(const char*, std::size_t) override { return true; }
};

void read_lines(benchmark::State& state, std::string_view line_end) {
  const std::string data = corpus(line_end, 8 << 20);
  for (auto _ : state) {
    MemorySource source(data);
    auto reader = std::make_unique<converter::LineReader>(source);
    std::size_t lines = 0;
    for (std::string_view line; reader->read_line(line);) ++lines;
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * data.size()));
}

void BM_ReadLinesCrLf(benchmark::State& state) { read_lines(state, "\r\n"); }
void BM_ReadLinesLf(benchmark::State& state) { read_lines(state, "\n"); }

void convert(benchmark::State& state, const converter::ConverterProfile& profile) {
  std::vector<std::string> lines;
  for (const std::string& line : sample_lines()) lines.push_back(line + "\n");
  DiscardSink sink;
  auto output = std::make_unique<converter::OutputStream>(sink, false);
  char first_field[converter::FIRST_FIELD_BUFFER_SIZE];
  for (auto _ : state) {
    for (const std::string& line : lines) {
      std::size_t n = converter::span_to_separator(line);
      converter::copy_field(first_field, line, n);
      profile.convert_record(line, first_field, n, *output);
    }
  }
  state.SetItemsProcessed(static_cast<long long>(state.iterations() * lines.size()));
}

void BM_MarkerConversion(benchmark::State& state) { convert(state, molken::PROFILE); }
void BM_BracketConversion(benchmark::State& state) { convert(state, flombic::PROFILE); }

BENCHMARK(BM_ReadLinesCrLf);
BENCHMARK(BM_ReadLinesLf);
BENCHMARK(BM_MarkerConversion);
BENCHMARK(BM_BracketConversion);

}  // namespace

BENCHMARK_MAIN();
