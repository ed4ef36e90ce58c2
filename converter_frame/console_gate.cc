#include "console_gate.h"

#include <algorithm>

namespace converter {

std::uint64_t RecordLedger::console_cut(std::uint64_t accepted) const {
  for (std::size_t i = 0; i < size_; ++i) {
    if (output_base_ + marks_[i].output > accepted) return console_base_ + marks_[i].console;
  }
  return NO_CUT;
}

std::uint64_t RecordLedger::output_needed(std::uint64_t console_end) const {
  if (console_end <= console_base_) return output_base_;
  const Mark* const end = marks_ + size_;
  const Mark* const mark = std::lower_bound(static_cast<const Mark*>(marks_), end, console_end - console_base_,
                                            [](const Mark& m, std::uint64_t at) { return m.console < at; });
  return mark == end ? NO_CUT : output_base_ + mark->output;
}

void ConsoleGate::pass(std::string_view first, std::string_view second) {
  if (second.empty()) {
    if (!first.empty()) console_.write(first.data(), first.size());
  } else if (first.empty()) {
    console_.write(second.data(), second.size());
  } else {
    console_.write_gathered(first.data(), first.size(), second.data(), second.size());
  }
}

std::size_t ConsoleGate::write_gathered(const char* data, std::size_t first, const char* more, std::size_t second) {
  const std::size_t size = first + second;
  const std::uint64_t start = passed_;
  passed_ += size;
  if (!output_failed_) {
    // A block the output has just handed on may have carried these
    // records already; else the output's buffer goes first, cut short.
    const bool written =
        ledger_.output_needed(passed_) <= output_.handed_on() ? !output_.failed() : output_.flush();
    if (written) {
      if (second == 0) return console_.write(data, first);
      return console_.write_gathered(data, first, more, second);
    }
    output_failed_ = true;
    cut_ = ledger_.console_cut(output_.accepted());
  }
  // Bytes behind the cut are dropped on purpose, not lost.
  pass(before_cut({data, first}, start, cut_),
       second == 0 ? std::string_view() : before_cut({more, second}, start + first, cut_));
  return size;
}

}  // namespace converter
