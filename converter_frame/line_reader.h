#ifndef CONVERTER_FRAME_LINE_READER_H_
#define CONVERTER_FRAME_LINE_READER_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_masks.h"
#include "text_format.h"

namespace converter {

// Where the reader's bytes come from: a file, or memory in tests.
class ByteSource {
 public:
  enum class Status { kData, kEnd, kError };
  struct Result {
    Status status;
    std::size_t bytes;  // > 0 exactly when status is kData
  };
  virtual ~ByteSource() = default;
  // Reads at most `capacity` bytes into `buffer`; may return fewer at any time.
  virtual Result read(char* buffer, std::size_t capacity) = 0;
};

// Splits a DOS text stream into lines. Reads the source in READ_BLOCK_SIZE
// blocks into a buffer of its own that lives as long as the reader; a line
// that lies within one block is handed out where it lies, without a copy.
class LineReader {
 public:
  explicit LineReader(ByteSource& source) : source_(source) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Sets `line` to the next line's content and returns true, or returns
  // false when no line is left. A line has at most MAX_LINE_BYTES bytes and
  // ends in LF when the input had a line end there; its content stops at its
  // first NUL. The view points into the reader's buffers and is valid until
  // the next call; COPY_SLACK bytes behind its end may be read too.
  bool read_line(std::string_view& line) {
    // The usual line lies whole in the block, behind no pending CR, and
    // holds no NUL: handed out without a call. Everything else goes the
    // general way.
    std::string_view raw;
    if (!pending_cr_ && next_ < end_) {
      raw = line_in_block();
      if (!raw.empty() && nul_ >= raw.data() + raw.size()) {
        line = raw;
        return true;
      }
    }
    return read_any_line(raw, line);
  }

  // True once a read failed; the lines before it were delivered as usual.
  bool failed() const { return failed_; }

 private:
  // Where the first LF stands among the `window` bytes at `text`, or
  // `window` when there is none; reads whole chunks, into the slack.
  static std::size_t find_line_end(const char* text, std::size_t window) {
    for (std::size_t base = 0; base < window; base += 128) {
      const std::uint64_t low = match_mask_64<LINE_END>(text + base);
      const std::uint64_t high = match_mask_64<LINE_END>(text + base + 64);
      if ((low | high) != 0) {
        // Both counted, then one picked by a mask: the halves hit at random,
        // and compilers turn a plain choice back into a branch. The top bit
        // keeps each count from a branch on zero and changes none that is
        // picked.
        constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
        const std::size_t low_at = static_cast<std::size_t>(std::countr_zero(low | kTop));
        const std::size_t high_at = 64 + static_cast<std::size_t>(std::countr_zero(high | kTop));
        const std::size_t pick_high = std::size_t{0} - static_cast<std::size_t>(low == 0);
        const std::size_t at = base + (low_at ^ ((low_at ^ high_at) & pick_high));
        return at < window ? at : window;
      }
    }
    return window;
  }
  static_assert(COPY_SLACK >= 128);

  // The next line as stored, NUL bytes included, when it lies whole in the
  // block and no CR is pending; empty, and nothing read, when it runs past
  // the block's end.
  std::string_view line_in_block() {
    char* start = block_ + next_;
    const std::size_t available = end_ - next_;
    // One byte past the limit: a CR LF there still fits as a single LF.
    const std::size_t window = available < MAX_LINE_BYTES + 1 ? available : MAX_LINE_BYTES + 1;
    const std::size_t before = find_line_end(start, window);
    if (before < window) {
      if (before > 0 && start[before - 1] == CARRIAGE_RETURN) {
        // CR LF becomes the LF, in place.
        start[before - 1] = LINE_END;
        next_ += before + 1;
        return {start, before};
      }
      if (before == MAX_LINE_BYTES) {
        // Full just before its LF, which opens the next line.
        next_ += MAX_LINE_BYTES;
        return {start, MAX_LINE_BYTES};
      }
      next_ += before + 1;
      return {start, before + 1};
    }
    if (available > MAX_LINE_BYTES) {
      // No LF within reach: a full piece of an over-long line.
      next_ += MAX_LINE_BYTES;
      return {start, MAX_LINE_BYTES};
    }
    return {};
  }
  // Any line, in every case the format knows; `raw` is the line as stored
  // if line_in_block() already gave it.
  bool read_any_line(std::string_view raw, std::string_view& line);
  // Makes unread bytes available; false when the input is over.
  bool fill();
  // The block's first NUL from the next unread byte on, or its end.
  const char* find_nul() const;
  // Assembles a line that runs past the end of the block into `line_`.
  std::size_t gather_line();

  ByteSource& source_;
  // The slack behind block_'s valid bytes is cleared at every read; line_
  // is cleared once.
  alignas(IO_BUFFER_ALIGNMENT) char block_[READ_BLOCK_SIZE + COPY_SLACK];
  char line_[LINE_BUFFER_SIZE + COPY_SLACK] = {};
  std::size_t next_ = 0;      // first unread byte in block_
  std::size_t end_ = 0;       // one past the last valid byte in block_
  const char* nul_ = block_;  // what find_nul() gave for the unread bytes
  bool pending_cr_ = false;   // a CR ended the last block; the next byte decides it
  bool finished_ = false;     // end, 0x1A or a failed read: no more reads
  bool failed_ = false;
};

}  // namespace converter

#endif  // CONVERTER_FRAME_LINE_READER_H_
