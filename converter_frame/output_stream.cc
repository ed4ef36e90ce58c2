#include "output_stream.h"

#include <algorithm>

namespace converter {

void OutputStream::hand_on(const char* data, std::size_t size) {
  if (!failed_ && size > 0) {
    const std::size_t taken = sink_.write(data, size);
    accepted_ += taken;
    failed_ = taken != size;
  }
  handed_on_ += size;
}

void OutputStream::hand_on_front(std::size_t size) {
  const std::size_t first = std::min(size, used_);
  const std::size_t second = size - first;
  if (second == 0) {
    hand_on(block_, first);
    used_ -= first;
    std::memmove(block_, block_ + first, used_);
  } else {
    if (!failed_) {
      const std::size_t taken = first == 0 ? sink_.write(in_place_, second)
                                           : sink_.write_gathered(block_, first, in_place_, second);
      accepted_ += taken;
      failed_ = taken != size;
    }
    handed_on_ += size;
    used_ = 0;
    in_place_ += second;
    in_place_size_ -= second;
  }
  restart_claims();
}

void OutputStream::drain() { hand_on_front(used_ + in_place_size_); }

void OutputStream::claim(char* room) {
  char* const from = claimed_ > room ? claimed_ : room;
  const std::size_t left = static_cast<std::size_t>(block_ + block_bytes(capacity_) - from);
  const std::size_t size = left < CLAIM_BYTES ? left : CLAIM_BYTES;
  std::memset(from, 0, size);
  claimed_ = from + size;
}

// Fills the block and hands it on, and hands on whole blocks straight from
// `data` while the block is empty; the rest waits in the block.
void OutputStream::append_in_blocks(const char* data, std::size_t size) {
  while (size > 0) {
    if (used_ == 0 && size >= capacity_) {
      hand_on(data, capacity_);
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

void OutputStream::write(std::string_view text) {
  const char* data = text.data();
  std::size_t size = text.size();
  while (const void* found = std::memchr(data, LINE_END, size)) {
    std::size_t before = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    append(data, before);
    append(DISK_LINE_END, sizeof DISK_LINE_END);
    data += before + 1;
    size -= before + 1;
  }
  append(data, size);
}

void OutputStream::write_number(long value, int min_digits) {
  char digits[32];
  char* end = digits + sizeof digits;
  char* p = end;
  unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value)
                                      : static_cast<unsigned long>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (end - p < min_digits && p > digits + 1) *--p = '0';
  if (value < 0) *--p = '-';
  append(p, static_cast<std::size_t>(end - p));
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
