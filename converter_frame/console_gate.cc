#include "console_gate.h"

namespace converter {

std::uint64_t RecordLedger::console_cut(std::uint64_t accepted) const {
  for (std::size_t i = 0; i < size_; ++i) {
    if (output_base_ + marks_[i].output > accepted) return console_base_ + marks_[i].console;
  }
  return NO_CUT;
}

std::size_t ConsoleGate::write(const char* data, std::size_t size) {
  const std::uint64_t start = passed_;
  passed_ += size;
  if (!output_failed_) {
    if (output_.flush()) return console_.write(data, size);
    output_failed_ = true;
    cut_ = ledger_.console_cut(output_.accepted());
  }
  // Bytes behind the cut are dropped on purpose, not lost.
  const std::string_view kept = before_cut({data, size}, start, cut_);
  if (!kept.empty()) console_.write(kept.data(), kept.size());
  return size;
}

}  // namespace converter
