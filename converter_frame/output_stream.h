#ifndef CONVERTER_FRAME_OUTPUT_STREAM_H_
#define CONVERTER_FRAME_OUTPUT_STREAM_H_

#include <cstddef>
#include <cstdint>

#include "slack_buffer.h"
#include "text_buffer.h"

namespace converter {

// Where an output stream's bytes go: a file, the console, or memory in tests.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes the `size` bytes and returns `size`, or returns how many of them
  // it wrote before it failed.
  virtual std::size_t write(const char* data, std::size_t size) = 0;
  // A sink that gathers writes the `first` bytes at `data` and the `second`
  // at `more` in one write, as if they lay together. Streams give two
  // pieces only to a sink that gathers; any other writes them in turn.
  virtual bool gathers() const { return false; }
  virtual std::size_t write_gathered(const char* data, std::size_t first, const char* more, std::size_t second) {
    const std::size_t taken = write(data, first);
    return taken == first ? taken + write(more, second) : taken;
  }
};

// A DOS text stream for writing: every LF goes out as CR LF. Bytes collect
// in a block that the stream is given (OwningOutputStream has its own) and
// leave in blocks of exactly its capacity, each as soon as it is full, or
// fewer at a flush: where a stream's writes are cut depends only on the
// bytes and the flushes, not on how they were put in, so that the chunked
// run can cut its writes where the sequential run does. The first failed
// write makes the stream failed for good and drops what follows.
class OutputStream : public TextBuffer {
 public:
  // Large enough that the per-call cost of the system vanishes against the
  // copying.
  static constexpr std::size_t WRITE_BLOCK_SIZE = 256 * 1024;

  // Blocks of `capacity` bytes (at least a record's worth) at `block`,
  // which holds block_bytes(capacity) bytes and outlives the stream. With
  // `flush_each_write`, end_write() hands the bytes on at once (a console);
  // otherwise they leave in full blocks and at flush().
  OutputStream(ByteSink& sink, bool flush_each_write, char* block, std::size_t capacity)
      : TextBuffer(block, capacity, flush_each_write), sink_(sink) {}
  ~OutputStream() = default;

  // Hands every buffered byte to the sink; false if any write has failed.
  bool flush();
  // The same for the bytes before `position` of the stream; the rest stay
  // buffered.
  bool flush_before(std::uint64_t position);
  bool failed() const { return failed_; }

  // Bytes given to the stream since it began, as they go to disk.
  std::uint64_t position() const { return handed_on_ + used_ + lent_size_; }
  // Where the block that is filling ends: bytes given up to there stay in
  // the stream unless it is flushed.
  std::uint64_t block_end() const { return handed_on_ + capacity_; }
  // How many of them were given to the sink, or dropped once a write had
  // failed.
  std::uint64_t handed_on() const { return handed_on_; }
  // How many of them the sink took: all that were handed on, or fewer once
  // a write failed.
  std::uint64_t accepted() const { return accepted_; }

 private:
  friend class LentBytes;

  void filled() override { hand_on_front(capacity_); }
  void append_past_capacity(const char* data, std::size_t size) override;
  void write_ended() override { flush(); }
  // The first `size` of the bytes given and not handed on, in one write.
  void hand_on_front(std::size_t size);
  // Gives the sink the `first` bytes at `data` and the `second` at `more`
  // in one write unless a write has failed, and counts them.
  void hand_on(const char* data, std::size_t first, const char* more, std::size_t second);
  void drain() { hand_on_front(used_ + lent_size_); }
  // LentBytes's: the `size` bytes at `bytes`, which follow those lent
  // before, join the stream.
  void take_lent(const char* bytes, std::size_t size) {
    if (size == 0) return;
    if (!gathers_) {
      append(bytes, size);
      return;
    }
    if (lent_size_ == 0) lent_ = bytes;
    lent_size_ += size;
    while (used_ + lent_size_ >= capacity_) hand_on_front(capacity_);
  }
  // The lent bytes not handed on go into the block: fewer than its room.
  void keep_lent() {
    if (lent_size_ == 0) return;
    std::memcpy(block_ + used_, lent_, lent_size_);
    used_ += lent_size_;
    lent_size_ = 0;
  }

  ByteSink& sink_;
  const bool gathers_ = sink_.gathers();
  bool failed_ = false;
  std::uint64_t handed_on_ = 0;
  std::uint64_t accepted_ = 0;
  // Bytes lent and not yet handed on, behind the block's used_.
  const char* lent_ = nullptr;
  std::size_t lent_size_ = 0;
};

namespace detail {
struct OwnedStreamBlock {
  SlackBuffer<OutputStream::block_bytes(OutputStream::WRITE_BLOCK_SIZE)> block;
};
}  // namespace detail

// An output stream in WRITE_BLOCK_SIZE blocks of its own. The block is a
// base, so that it is made before the stream that points into it.
class OwningOutputStream final : private detail::OwnedStreamBlock, public OutputStream {
 public:
  OwningOutputStream(ByteSink& sink, bool flush_each_write)
      : OutputStream(sink, flush_each_write, block.data(), WRITE_BLOCK_SIZE) {}
};

}  // namespace converter

#endif  // CONVERTER_FRAME_OUTPUT_STREAM_H_
