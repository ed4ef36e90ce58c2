#ifndef CONVERTER_FRAME_SLOT_BUFFER_H_
#define CONVERTER_FRAME_SLOT_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "text_buffer.h"

namespace converter {

// A batch of a chunk's progress lines or output as a worker of the chunked
// run puts them, in its slot's memory, for the writer to take once the
// batch is handed over. Nothing leaves it: the worker hands the batch over
// while there is room for a record in it.
class SlotBuffer final : public TextBuffer {
 public:
  // `capacity` bytes of batch at `block`, which holds block_bytes(capacity)
  // bytes and outlives the buffer.
  SlotBuffer(char* block, std::size_t capacity) : TextBuffer(block, capacity, false) { restart(); }

  // Bytes that may still be put before the batch must be handed over.
  std::size_t room() const { return used_ < capacity_ ? capacity_ - used_ : 0; }
  // The batch so far, from its start.
  std::uint64_t position() const { return used_; }
  const char* bytes() const { return block_; }
  // Begins a batch, empty.
  void restart() {
    used_ = 0;
    claimed_ = block_;
  }

  // Another processor reads the block once the batch is handed over, so
  // reserve() first writes zeros over the next CLAIM_BYTES of it: its lines
  // become this processor's in whole-line writes rather than in a miss at
  // each store of a record (measured: a worker's processor time per record
  // fell from 1.21 to 1.01 times the sequential run's at 200 MB).
  static constexpr std::size_t CLAIM_BYTES = 16 * 1024;

 private:
  // A record's bytes fit behind the capacity; the batch ends there.
  void filled() override {}
  void append_past_capacity(const char* data, std::size_t size) override {
    // Past even that, a record would run off the block.
    if (size > capacity_ + MAX_RESERVE - used_) std::abort();
    std::memcpy(block_ + used_, data, size);
    used_ += size;
  }
  // The CLAIM_BYTES from `room` or the last claim's end, whichever is
  // further.
  void claim(char* room) override {
    char* const from = claimed_ > room ? claimed_ : room;
    const std::size_t left = static_cast<std::size_t>(block_ + block_bytes(capacity_) - from);
    const std::size_t size = left < CLAIM_BYTES ? left : CLAIM_BYTES;
    std::memset(from, 0, size);
    claimed_ = from + size;
  }
};

}  // namespace converter

#endif  // CONVERTER_FRAME_SLOT_BUFFER_H_
