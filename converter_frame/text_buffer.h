// What a record's conversion and a progress line write to: DOS text, every
// LF as CR LF, in a block of memory; and the copies they write with.
#ifndef CONVERTER_FRAME_TEXT_BUFFER_H_
#define CONVERTER_FRAME_TEXT_BUFFER_H_

#include <cstddef>
#include <cstring>
#include <string_view>

#include "byte_chunks.h"
#include "slack_buffer.h"
#include "text_format.h"

namespace converter {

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

// DOS text put into a block of memory, every LF as CR LF: what a record's
// conversion and a progress line write to. What happens to the bytes once
// the block holds its capacity is the derived class's: an output stream
// hands them on, a chunked run's slot keeps them for the writer.
class TextBuffer {
 public:
  // The most one reserve() may ask for: more than a record's output, or a
  // progress line, can take.
  static constexpr std::size_t MAX_RESERVE = 16 * 1024;
  // A block of `capacity`, and room behind it for a reserve begun just
  // before its end.
  static constexpr std::size_t block_bytes(std::size_t capacity) { return capacity + MAX_RESERVE + SLACK; }

  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  // Any text, LF anywhere in it.
  void write(std::string_view text);
  void put(char byte) {
    if (byte == LINE_END) {
      append(DISK_LINE_END, sizeof DISK_LINE_END);
    } else {
      append(&byte, 1);
    }
  }
  // Decimal, at least `min_digits` digits, zero-padded on the left.
  void write_number(long value, int min_digits = 1);

  // Room for up to `size` bytes (at most MAX_RESERVE) written straight
  // into the block, for hot paths, and SLACK more that may be scribbled on;
  // commit() takes them up to `end`. The caller writes LF as CR LF itself
  // (the copies above do it).
  char* reserve(std::size_t size) {
    char* const room = block_ + used_;
    if (room + size > claimed_) claim(room);
    fence_.fence(room + size + SLACK, block_ + block_bytes(capacity_));
    return room;
  }
  void commit(char* end) {
    fence_.lift();
    used_ = static_cast<std::size_t>(end - block_);
    if (used_ >= capacity_) filled();
  }
  // Marks the end of one logical write (a message, a progress line).
  void end_write() {
    if (flush_each_write_) write_ended();
  }
  // Whether end_write() hands the bytes on.
  bool flushes_each_write() const { return flush_each_write_; }

 protected:
  // Blocks of `capacity` bytes (at least a record's worth) at `block`,
  // which holds block_bytes(capacity) bytes and outlives the buffer.
  TextBuffer(char* block, std::size_t capacity, bool flush_each_write)
      : block_(block), capacity_(capacity), flush_each_write_(flush_each_write) {}
  ~TextBuffer() = default;

  // Bytes as they are, no LF among them.
  void append(const char* data, std::size_t size) {
    if (size < capacity_ - used_) {
      std::memcpy(block_ + used_, data, size);
      used_ += size;
    } else {
      append_past_capacity(data, size);
    }
  }
  // The block holds `capacity` bytes or more.
  virtual void filled() = 0;
  // Bytes that take the block to its capacity or beyond.
  virtual void append_past_capacity(const char* data, std::size_t size) = 0;
  // end_write() of a buffer made to flush each write.
  virtual void write_ended() {}
  // reserve() asked for room past claimed_, which lies at the block's end
  // unless a derived class moves it.
  virtual void claim(char*) { claimed_ = block_ + block_bytes(capacity_); }

  char* const block_;
  const std::size_t capacity_;
  std::size_t used_ = 0;
  // reserve() calls claim() for room that reaches past this.
  char* claimed_ = block_ + block_bytes(capacity_);

 private:
  static constexpr char DISK_LINE_END[] = {CARRIAGE_RETURN, LINE_END};

  const bool flush_each_write_;
  SlackFence fence_;  // behind the last room's slack
};

}  // namespace converter

#endif  // CONVERTER_FRAME_TEXT_BUFFER_H_
