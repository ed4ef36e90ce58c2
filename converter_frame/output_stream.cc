#include "output_stream.h"

#include <algorithm>

namespace converter {

void OutputStream::hand_on(const char* data, std::size_t first, const char* more, std::size_t second) {
  const std::size_t size = first + second;
  if (!failed_ && size > 0) {
    const std::size_t taken = second == 0  ? sink_.write(data, first)
                              : first == 0 ? sink_.write(more, second)
                                           : sink_.write_gathered(data, first, more, second);
    accepted_ += taken;
    failed_ = taken != size;
  }
  handed_on_ += size;
}

// The block's bytes first, then the lent ones behind them.
void OutputStream::hand_on_front(std::size_t size) {
  const std::size_t first = std::min(size, used_);
  const std::size_t second = size - first;
  hand_on(block_, first, lent_, second);
  used_ -= first;
  std::memmove(block_, block_ + first, used_);
  lent_ += second;
  lent_size_ -= second;
}

// Fills the block and hands it on, and hands on whole blocks straight from
// `data` while the block is empty; the rest waits in the block.
void OutputStream::append_past_capacity(const char* data, std::size_t size) {
  while (size > 0) {
    if (used_ == 0 && size >= capacity_) {
      hand_on(data, capacity_, nullptr, 0);
      data += capacity_;
      size -= capacity_;
      continue;
    }
    const std::size_t take = std::min(size, capacity_ - used_);
    std::memcpy(block_ + used_, data, take);
    used_ += take;
    data += take;
    size -= take;
    if (used_ == capacity_) drain();
  }
}

bool OutputStream::flush() {
  drain();
  return !failed_;
}

bool OutputStream::flush_before(std::uint64_t position) {
  if (position > handed_on_) {
    hand_on_front(static_cast<std::size_t>(std::min(position, this->position()) - handed_on_));
  }
  return !failed_;
}

}  // namespace converter
