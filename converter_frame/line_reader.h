#ifndef CONVERTER_FRAME_LINE_READER_H_
#define CONVERTER_FRAME_LINE_READER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_chunks.h"
#include "line_splitter.h"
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

// A source that can also be read at any place, from several threads at
// once: a regular file, or memory in tests. A run reads it one way or the
// other, not both.
class PositionalSource : public ByteSource {
 public:
  // As read() would at `offset` of the source.
  virtual Result read_at(std::uint64_t offset, char* buffer, std::size_t capacity) = 0;
};

// Splits a DOS text stream into lines. Reads the source in READ_BLOCK_SIZE
// blocks into a buffer of its own that lives as long as the reader, and
// hands every line out where it lies, without a copy.
class LineReader {
 public:
  // Each page of the buffer costs a fault at its first use, a few percent
  // of a 1 MiB run at 256 KiB; blocks of 64 KiB and more read as fast.
  static constexpr std::size_t READ_BLOCK_SIZE = 64 * 1024;

  explicit LineReader(ByteSource& source) : source_(source) { restart(); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Sets `line` to the next line's content and returns true, or returns
  // false when no line is left; lines are as LineSplitter::read_line()
  // gives them. The view points into the reader's buffer and is valid until
  // the next call; SLACK bytes behind its end may be read too.
  bool read_line(std::string_view& line) {
    ScannedLine scanned;
    if (!read_line<ChunkKernels>(scanned)) return false;
    line = scanned.text;
    return true;
  }
  // The same with the scan of the line's bytes, as
  // LineSplitter::read_line() makes it.
  template <class Kernels>
  bool read_line(ScannedLine& line) {
    buffer_.lift_fence();
    while (!splitter_.read_line<Kernels>(line)) {
      if (finished_) return false;
      refill();
    }
    buffer_.fence_from(line.text.data() + line.text.size() + SLACK);
    return true;
  }

  // True once a read failed; the lines before it were delivered as usual.
  bool failed() const { return failed_; }
  // True once a 0x1A ended the input.
  bool met_end_of_input() const { return met_end_of_input_; }
  // Reads its source anew from the source's present place, as if just made.
  void restart() {
    splitter_.reset(buffer_.data(), 0, false);
    finished_ = false;
    failed_ = false;
    met_end_of_input_ = false;
  }

 private:
  // Moves the unread bytes, at most a line's worth, in front of the block and
  // reads the next block behind them; sets finished_ at the end of the
  // input, at a 0x1A or after a failed read.
  void refill();

  ByteSource& source_;
  // Unread bytes carried over in front of the block, the block on an I/O
  // boundary, and the slack behind the valid bytes, cleared at every read;
  // fenced behind the last line's slack.
  SlackBuffer<CARRY_ROOM + READ_BLOCK_SIZE + SLACK> buffer_;
  LineSplitter splitter_;
  bool finished_ = false;  // end, 0x1A or a failed read: no more reads
  bool failed_ = false;
  bool met_end_of_input_ = false;
};

}  // namespace converter

#endif  // CONVERTER_FRAME_LINE_READER_H_
