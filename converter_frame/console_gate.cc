#include "console_gate.h"

namespace converter {

std::uint64_t RecordLedger::console_cut(std::uint64_t accepted, std::uint64_t console_end) const {
  for (std::size_t i = 0; i < size_; ++i) {
    if (output_base_ + marks_[i].output > accepted) return console_base_ + marks_[i].console;
  }
  return console_end;
}

std::size_t ConsoleGate::write(const char* data, std::size_t size) {
  const std::uint64_t start = passed_;
  passed_ += size;
  if (cut_) return size;
  if (output_.flush()) return console_.write(data, size);
  // Bytes behind the cut are dropped on purpose, not lost.
  cut_ = true;
  const std::uint64_t cut = ledger_.console_cut(output_.accepted(), passed_);
  if (cut > start) console_.write(data, static_cast<std::size_t>(cut - start));
  return size;
}

}  // namespace converter
