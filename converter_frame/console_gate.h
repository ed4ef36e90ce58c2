// The console held behind the output file, so that a log of a failed run
// tells the truth: a record's progress line reaches a redirected console
// only once the record's output has reached the file, and after a failed
// write the console ends with the progress line of the first record whose
// output did not reach the file in full. The loop over the lines sends
// the progress lines on as soon as a block of output has carried their
// records; the output leaves early only where the progress lines outgrow
// its records and fill the console's buffer first.
#ifndef CONVERTER_FRAME_CONSOLE_GATE_H_
#define CONVERTER_FRAME_CONSOLE_GATE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "output_stream.h"

namespace converter {

// Where each record's progress line and output end, in the console's and
// the output's stream, for the records since it was last cleared.
class RecordLedger {
 public:
  struct Mark {
    std::uint32_t console;  // from the ledger's bases
    std::uint32_t output;
  };
  // Records between two clears in the sequential run. The most a ledger
  // may take keeps their console and output bytes below 4 GiB.
  static constexpr std::size_t CAPACITY = 16 * 1024;
  static constexpr std::size_t MAX_CAPACITY = 512 * 1024;

  // Keeps its marks at `marks`, room for `capacity` of them, which outlive
  // it.
  explicit RecordLedger(Mark* marks, std::size_t capacity = CAPACITY)
      : marks_(marks), capacity_(capacity < MAX_CAPACITY ? capacity : MAX_CAPACITY) {}
  RecordLedger(const RecordLedger&) = delete;
  RecordLedger& operator=(const RecordLedger&) = delete;

  bool full() const { return size_ == capacity_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  // The marks since the last clear, from its bases.
  const Mark* marks() const { return marks_; }
  // A record ends at these positions.
  void mark(std::uint64_t console_end, std::uint64_t output_end) {
    marks_[size_++] = {static_cast<std::uint32_t>(console_end - console_base_),
                       static_cast<std::uint32_t>(output_end - output_base_)};
  }
  // Forgets every mark; the records to come begin at these positions. The
  // records before them must need no cut: their bytes are all handed on.
  void clear(std::uint64_t console_from, std::uint64_t output_from) {
    size_ = 0;
    console_base_ = console_from;
    output_base_ = output_from;
  }
  // Where the console ends when the output's file took only its first
  // `accepted` bytes: behind the progress line of the first marked record
  // whose output goes further; NO_CUT when none does, as the record in hand
  // is then the one, and its progress line the console's last.
  static constexpr std::uint64_t NO_CUT = UINT64_MAX;
  std::uint64_t console_cut(std::uint64_t accepted) const;
  // How far the output must have been handed on before the console may
  // pass its bytes up to `console_end`: to the end of the record whose
  // progress line they end in; NO_CUT when that record is not yet marked.
  std::uint64_t output_needed(std::uint64_t console_end) const;

 private:
  Mark* const marks_;
  const std::size_t capacity_;
  std::size_t size_ = 0;
  std::uint64_t console_base_ = 0;
  std::uint64_t output_base_ = 0;
};

// The front of `bytes`, which begin at position `from` of their stream,
// that lies before position `cut` of it: what a console cut there keeps.
inline std::string_view before_cut(std::string_view bytes, std::uint64_t from, std::uint64_t cut) {
  if (cut <= from) return {};
  return cut - from < bytes.size() ? bytes.substr(0, static_cast<std::size_t>(cut - from)) : bytes;
}

// The console's sink: passes on console bytes only once the output has
// handed on the records they tell of, flushing the output first where it
// has not, and once the output has failed, only up to the ledger's cut.
class ConsoleGate : public ByteSink {
 public:
  ConsoleGate(ByteSink& console, OutputStream& output, const RecordLedger& ledger)
      : console_(console), output_(output), ledger_(ledger) {}
  std::size_t write(const char* data, std::size_t size) override { return write_gathered(data, size, nullptr, 0); }
  bool gathers() const override { return console_.gathers(); }
  std::size_t write_gathered(const char* data, std::size_t first, const char* more, std::size_t second) override;

 private:
  // The pieces that are not empty, in one write.
  void pass(std::string_view first, std::string_view second);

  ByteSink& console_;
  OutputStream& output_;
  const RecordLedger& ledger_;
  std::uint64_t passed_ = 0;  // the console's bytes given to it
  bool output_failed_ = false;
  std::uint64_t cut_ = 0;  // once the output has failed
};

}  // namespace converter

#endif  // CONVERTER_FRAME_CONSOLE_GATE_H_
