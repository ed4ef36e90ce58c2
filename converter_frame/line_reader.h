#ifndef CONVERTER_FRAME_LINE_READER_H_
#define CONVERTER_FRAME_LINE_READER_H_

#include <cstddef>
#include <cstring>
#include <string_view>

#include "byte_chunks.h"
#include "slack_buffer.h"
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
// blocks into a buffer of its own that lives as long as the reader, or
// takes bytes already in memory where they are, and hands every line out
// where it lies, without a copy.
class LineReader {
 public:
  // Large enough that the per-call cost of the system vanishes against the
  // copying.
  static constexpr std::size_t READ_BLOCK_SIZE = 256 * 1024;

  explicit LineReader(ByteSource& source) : source_(source) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Sets `line` to the next line's content and returns true, or returns
  // false when no line is left. A line has at most MAX_LINE_BYTES bytes and
  // ends in LF when the input had a line end there; its content stops at its
  // first NUL. The view points into the reader's buffer (or the bytes given
  // to restart_in) and is valid until the next call; SLACK bytes behind its
  // end may be read too.
  bool read_line(std::string_view& line) {
    buffer_.lift_fence();
    for (;;) {
      char* const start = bytes_ + next_;
      const std::size_t unread = end_ - next_;
      // One byte past the limit: a CR LF there still fits as a single LF.
      const std::size_t window = unread < MAX_LINE_BYTES + 1 ? unread : MAX_LINE_BYTES + 1;
      const void* const lf = std::memchr(start, LINE_END, window);
      std::size_t length;
      if (lf != nullptr) {
        const std::size_t before = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
        if (before > 0 && start[before - 1] == CARRIAGE_RETURN) {
          // CR LF becomes the LF, in place.
          start[before - 1] = LINE_END;
          length = before;
          next_ += before + 1;
        } else if (before == MAX_LINE_BYTES) {
          // Full just before its LF, which opens the next line.
          length = MAX_LINE_BYTES;
          next_ += MAX_LINE_BYTES;
        } else {
          length = before + 1;
          next_ += length;
        }
      } else if (unread > MAX_LINE_BYTES) {
        // No LF within reach: a full piece of an over-long line.
        length = MAX_LINE_BYTES;
        next_ += MAX_LINE_BYTES;
      } else if (finished_) {
        // The last line, without a line end; a CR there is an ordinary byte.
        if (unread == 0) return false;
        length = unread;
        next_ = end_;
      } else {
        // The line may go on in the next block, a CR there may meet its LF.
        refill();
        continue;
      }
      line = {start, length};
      if (nul_ < start + length) {
        line = line.substr(0, static_cast<std::size_t>(nul_ - start));
        nul_ = find_nul();
      }
      if (bytes_ == buffer_.data()) buffer_.fence_from(line.data() + line.size() + SLACK);
      return true;
    }
  }

  // True once a read failed; the lines before it were delivered as usual.
  bool failed() const { return failed_; }

  // From now on reads `bytes`, `size` of them and no 0x1A among them, as a
  // whole input, in place, and nothing from the source: the chunked run's
  // workers take one chunk after another so. Lines point into them, a CR LF
  // among them becomes an LF there, and SLACK bytes behind them may be
  // read, so those must be there and stay put until the lines are done
  // with.
  void restart_in(char* bytes, std::size_t size) {
    bytes_ = bytes;
    next_ = 0;
    end_ = size;
    finished_ = true;
    failed_ = false;
    nul_ = find_nul();
  }

 private:
  // Moves the unread bytes, at most a line's worth, in front of the block and
  // reads the next block behind them; sets finished_ at the end of the
  // input, at a 0x1A or after a failed read.
  void refill();
  // The first NUL among the unread bytes, or their end.
  const char* find_nul() const;

  ByteSource& source_;
  // Unread bytes carried over in front of the block, the block on an I/O
  // boundary, and the slack behind the valid bytes, cleared at every read;
  // fenced behind the last line's slack.
  static constexpr std::size_t CARRY_ROOM = IO_BUFFER_ALIGNMENT;
  static_assert(CARRY_ROOM >= MAX_LINE_BYTES);
  SlackBuffer<CARRY_ROOM + READ_BLOCK_SIZE + SLACK> buffer_;
  char* bytes_ = buffer_.data();       // buffer_'s, or those read in place
  std::size_t next_ = 0;               // first unread byte in bytes_
  std::size_t end_ = 0;                // one past the last valid byte in bytes_
  const char* nul_ = bytes_;           // what find_nul() gave for the unread bytes
  bool finished_ = false;              // end, 0x1A or a failed read: no more reads
  bool failed_ = false;
};

}  // namespace converter

#endif  // CONVERTER_FRAME_LINE_READER_H_
