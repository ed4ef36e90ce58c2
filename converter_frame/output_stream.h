#ifndef CONVERTER_FRAME_OUTPUT_STREAM_H_
#define CONVERTER_FRAME_OUTPUT_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "byte_chunks.h"
#include "slack_buffer.h"
#include "text_format.h"

namespace converter {

// Where an output stream's bytes go: a file, the console, or memory in tests.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes the `size` bytes and returns `size`, or returns how many of them
  // it wrote before it failed.
  virtual std::size_t write(const char* data, std::size_t size) = 0;
  // A sink that gathers writes the `first` bytes at `data` and the `second`
  // at `more` in one write, as if they lay together; the others are never
  // asked to.
  virtual bool gathers() const { return false; }
  virtual std::size_t write_gathered(const char* data, std::size_t first, const char* more, std::size_t second) {
    const std::size_t taken = write(data, first);
    return taken == first ? taken + write(more, second) : taken;
  }
};

// Writes `piece`, a piece of one line (an LF can only be its last byte), to
// `out` as it goes to disk, its LF as CR LF, its bytes through kCopy, and
// returns the end of it.
template <char* (*kCopy)(char*, const char*, std::size_t)>
inline char* copy_piece_by(char* out, std::string_view piece) {
  const bool ends_line = !piece.empty() && piece.back() == LINE_END;
  out = kCopy(out, piece.data(), piece.size() - (ends_line ? 1 : 0));
  if (ends_line) {
    *out++ = CARRIAGE_RETURN;
    *out++ = LINE_END;
  }
  return out;
}

// Any such piece of text, LF as CR LF: writes nothing beyond what it
// returns, at most piece.size() + 1 bytes.
inline char* copy_text(char* out, std::string_view piece) {
  return copy_piece_by<copy_plain>(out, piece);
}

// A piece of a line as read_line() delivered it, LF as CR LF, into a
// reserve(): it moves whole chunks.
inline char* copy_piece(char* out, std::string_view piece) {
  return copy_piece_by<copy_chunked<SLACK>>(out, piece);
}

// The same for a field, which is usually short.
inline char* copy_short_piece(char* out, std::string_view piece) {
  return copy_piece_by<copy_chunked<2 * MASK_BYTES>>(out, piece);
}

// A DOS text stream for writing: every LF goes out as CR LF. Bytes collect
// in a block that the stream is given (OwningOutputStream has its own) and
// leave in blocks of exactly its capacity, each as soon as it is full, or
// fewer at a flush: where a stream's writes are cut depends only on the
// bytes and the flushes, not on how they were put in, so that the chunked
// run can cut its writes where the sequential run does. The first failed
// write makes the stream failed for good and drops what follows.
class OutputStream {
 public:
  // Large enough that the per-call cost of the system vanishes against the
  // copying.
  static constexpr std::size_t WRITE_BLOCK_SIZE = 256 * 1024;
  // The most one reserve() may ask for: more than a record's output, or a
  // progress line, can take.
  static constexpr std::size_t MAX_RESERVE = 16 * 1024;

  // Blocks of `capacity` bytes (at least a record's worth) at `block`,
  // which holds block_bytes(capacity) bytes and outlives the stream. With
  // `flush_each_write`, end_write() hands the bytes on at once (a console);
  // otherwise they leave in full blocks and at flush().
  OutputStream(ByteSink& sink, bool flush_each_write, char* block, std::size_t capacity)
      : sink_(sink), flush_each_write_(flush_each_write), block_(block), capacity_(capacity) {}
  // A block, and room behind it for a reserve begun just before its end.
  static constexpr std::size_t block_bytes(std::size_t capacity) { return capacity + MAX_RESERVE + SLACK; }
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  // Any text, LF anywhere in it.
  void write(std::string_view text);
  void put(char byte) {
    if (byte == LINE_END) {
      append(DISK_LINE_END, sizeof DISK_LINE_END);
    } else {
      append(&byte, 1);
    }
  }
  // Bytes already as they go to disk (each LF behind its CR), as they are,
  // which stay put until settle(): a sink that gathers takes them from
  // there, behind the block's bytes, in the very writes the block would
  // have made; others get them copied now. Bytes that follow the last ones
  // given this way join them without a copy.
  void write_in_place(std::string_view bytes) {
    if (bytes.empty()) return;
    if (!gathers_) {
      append(bytes.data(), bytes.size());
      return;
    }
    if (in_place_size_ > 0 && bytes.data() != in_place_ + in_place_size_) settle();
    if (in_place_size_ == 0) in_place_ = bytes.data();
    in_place_size_ += bytes.size();
    while (used_ + in_place_size_ >= capacity_) hand_on_front(capacity_);
  }
  // Copies the bytes given in place and not yet handed on into the block:
  // fewer than a block's room.
  void settle() {
    if (in_place_size_ == 0) return;
    std::memcpy(block_ + used_, in_place_, in_place_size_);
    used_ += in_place_size_;
    in_place_size_ = 0;
  }
  // Decimal, at least `min_digits` digits, zero-padded on the left.
  void write_number(long value, int min_digits = 1);

  // Room for up to `size` bytes (at most MAX_RESERVE) written straight
  // into the buffer, for hot paths, and SLACK more that may be scribbled on;
  // commit() takes them up to `end`. The caller writes LF as CR LF itself
  // (the copies above do it).
  char* reserve(std::size_t size) {
    if (in_place_size_ > 0) settle();
    char* const room = block_ + used_;
    if (room + size > claimed_) claim(room);
    fence_.fence(room + size + SLACK, block_ + block_bytes(capacity_));
    return room;
  }
  void commit(char* end) {
    fence_.lift();
    used_ = static_cast<std::size_t>(end - block_);
    if (used_ >= capacity_) hand_on_front(capacity_);
  }
  // Bytes that may still be given before a block leaves.
  std::size_t room() const { return capacity_ - used_ - in_place_size_; }
  // Marks the end of one logical write (a message, a progress line).
  void end_write() {
    if (flush_each_write_) flush();
  }
  // Hands every buffered byte to the sink; false if any write has failed.
  bool flush();
  // The same for the bytes before `position` of the stream; the rest stay
  // buffered.
  bool flush_before(std::uint64_t position);
  bool failed() const { return failed_; }

  // For a block that another processor reads from once it is handed on
  // (a chunked run's slot): reserve() first writes zeros over the next
  // CLAIM_BYTES of the block, so that its lines become this processor's in
  // whole-line writes rather than in a miss at each store of a record
  // (measured: a worker's processor time per record fell from 1.21 to 1.01
  // times the sequential run's at 200 MB).
  void claim_ahead() {
    claims_ = true;
    restart_claims();
  }
  static constexpr std::size_t CLAIM_BYTES = 16 * 1024;

  // Bytes given to the stream since it began, as they go to disk.
  std::uint64_t position() const { return handed_on_ + used_ + in_place_size_; }
  // How many of them were given to the sink, or dropped once a write had
  // failed.
  std::uint64_t handed_on() const { return handed_on_; }
  // How many of them the sink took: all that were handed on, or fewer once
  // a write failed.
  std::uint64_t accepted() const { return accepted_; }
  // The bytes given but not yet handed on, valid until the next call, of a
  // stream settled.
  std::string_view unwritten() const { return {block_, used_}; }
  // Begins anew, as if just made, with nothing buffered.
  void restart() {
    failed_ = false;
    used_ = 0;
    in_place_size_ = 0;
    handed_on_ = 0;
    accepted_ = 0;
    restart_claims();
  }

 private:
  static constexpr char DISK_LINE_END[] = {CARRIAGE_RETURN, LINE_END};

  // Bytes as they are, no LF among them.
  void append(const char* data, std::size_t size) {
    if (in_place_size_ > 0) settle();
    if (size < capacity_ - used_) {
      std::memcpy(block_ + used_, data, size);
      used_ += size;
    } else {
      append_in_blocks(data, size);
    }
  }
  void append_in_blocks(const char* data, std::size_t size);
  // Zeros the CLAIM_BYTES of the block from `room` or the last claim's end,
  // whichever is further.
  void claim(char* room);
  void restart_claims() { claimed_ = claims_ ? block_ + used_ : block_ + block_bytes(capacity_); }
  // Gives bytes to the sink unless a write has failed, and counts them.
  void hand_on(const char* data, std::size_t size);
  // The first `size` of the bytes given and not handed on, in one write.
  void hand_on_front(std::size_t size);
  void drain();

  ByteSink& sink_;
  const bool flush_each_write_;
  const bool gathers_ = sink_.gathers();
  bool failed_ = false;
  std::size_t used_ = 0;
  std::uint64_t handed_on_ = 0;
  std::uint64_t accepted_ = 0;
  char* const block_;
  const std::size_t capacity_;
  SlackFence fence_;  // behind the last room's slack
  bool claims_ = false;
  char* claimed_ = block_ + block_bytes(capacity_);  // reserve() claims from here
  // Bytes given in place, behind the block's used_.
  const char* in_place_ = nullptr;
  std::size_t in_place_size_ = 0;
};

namespace detail {
struct OwnedStreamBlock {
  SlackBuffer<OutputStream::block_bytes(OutputStream::WRITE_BLOCK_SIZE)> block;
};
}  // namespace detail

// An output stream in WRITE_BLOCK_SIZE blocks of its own. The block is a
// base, so that it is made before the stream that points into it.
class OwningOutputStream : private detail::OwnedStreamBlock, public OutputStream {
 public:
  OwningOutputStream(ByteSink& sink, bool flush_each_write)
      : OutputStream(sink, flush_each_write, block.data(), WRITE_BLOCK_SIZE) {}
};

}  // namespace converter

#endif  // CONVERTER_FRAME_OUTPUT_STREAM_H_
