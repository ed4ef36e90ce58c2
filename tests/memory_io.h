// In-memory sources and sinks for driving the frame without files.
#ifndef TESTS_MEMORY_IO_H_
#define TESTS_MEMORY_IO_H_

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "chunked_run.h"
#include "converter_frame.h"

namespace converter::testing {

// Hands out `data` in reads whose sizes cycle through `pattern` (never more
// than the reader asks for); optionally fails instead of ending.
class ChunkedSource : public ByteSource {
 public:
  explicit ChunkedSource(std::string data, std::vector<std::size_t> pattern = {},
                         bool fail_at_end = false)
      : data_(std::move(data)), pattern_(std::move(pattern)), fail_at_end_(fail_at_end) {}

  Result read(char* buffer, std::size_t capacity) override {
    if (offset_ == data_.size()) return {fail_at_end_ ? Status::kError : Status::kEnd, 0};
    std::size_t n = data_.size() - offset_;
    if (!pattern_.empty()) n = std::min(n, pattern_[reads_++ % pattern_.size()]);
    n = std::min(n, capacity);
    std::memcpy(buffer, data_.data() + offset_, n);
    offset_ += n;
    return {Status::kData, n};
  }

 private:
  std::string data_;
  std::vector<std::size_t> pattern_;
  bool fail_at_end_;
  std::size_t offset_ = 0;
  std::size_t reads_ = 0;
};

// Collects what it is given; can refuse every write after `capacity` bytes.
class StringSink : public ByteSink {
 public:
  explicit StringSink(std::size_t capacity = std::string::npos) : capacity_(capacity) {}
  bool write(const char* data, std::size_t size) override {
    if (bytes.size() + size > capacity_) return false;
    bytes.append(data, size);
    return true;
  }
  std::string bytes;

 private:
  std::size_t capacity_;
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
inline std::string convert_one(ConvertRecord convert_record, std::string_view text) {
  ChunkedSource source{std::string(text)};
  auto reader = std::make_unique<LineReader>(source);
  std::string_view line;
  if (!reader->read_line(line) || line != text) {
    throw std::invalid_argument("not one line as the reader delivers it: " + std::string(text));
  }
  StringSink sink;
  // The conversions see LF; the stream doubles it, so undo that here.
  {
    OutputStream out(sink, false);
    convert_record(line, span_to_separator(line), out);
    out.flush();
  }
  std::string plain;
  for (std::size_t i = 0; i < sink.bytes.size(); ++i) {
    if (sink.bytes[i] == '\r' && i + 1 < sink.bytes.size() && sink.bytes[i + 1] == '\n') continue;
    plain += sink.bytes[i];
  }
  return plain;
}
inline std::string convert_one(const ConverterProfile& profile, std::string_view text) {
  return convert_one(profile.convert_record, text);
}

// What a run leaves on the output file and the console, and how it ended.
struct RunBytes {
  std::string output;
  std::string console;
  bool read_failed = false;
  bool operator==(const RunBytes&) const = default;
};

// The frame's loop over `input`, as the sequential run does it.
inline RunBytes run_sequential(const ConverterProfile& profile, ByteSource& input) {
  StringSink output_sink, console_sink;
  auto reader = std::make_unique<LineReader>(input);
  auto output = std::make_unique<OutputStream>(output_sink, false);
  auto console = std::make_unique<OutputStream>(console_sink, false);
  convert_lines(*reader, *console, *output, profile);
  output->flush();
  console->flush();
  return {output_sink.bytes, console_sink.bytes, reader->failed()};
}

// The chunked run over `input`, with `workers` workers and blocks of
// `block_size` bytes.
inline RunBytes run_chunked(const ConverterProfile& profile, ByteSource& input, unsigned workers,
                            std::size_t block_size) {
  StringSink output_sink, console_sink;
  auto output = std::make_unique<OutputStream>(output_sink, false);
  auto console = std::make_unique<OutputStream>(console_sink, false);
  const std::unique_ptr<ChunkedRun> run = ChunkedRun::create(workers, block_size);
  const bool started = run != nullptr;
  const ChunkedRun::Outcome outcome =
      started ? run->run(input, *console, *output, profile) : ChunkedRun::Outcome::kNotStarted;
  output->flush();
  console->flush();
  if (outcome == ChunkedRun::Outcome::kNotStarted) return {"not started", "", false};
  return {output_sink.bytes, console_sink.bytes, outcome == ChunkedRun::Outcome::kReadFailed};
}

}  // namespace converter::testing

#endif  // TESTS_MEMORY_IO_H_
