#ifndef CONVERTER_FRAME_LINE_READER_H_
#define CONVERTER_FRAME_LINE_READER_H_

#include <cstddef>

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
// blocks into a buffer of its own that lives as long as the reader.
class LineReader {
 public:
  explicit LineReader(ByteSource& source) : source_(source) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Stores the next line and a terminating NUL into `buffer` (at least 2
  // bytes; at most size - 1 bytes are stored) and returns how many bytes it
  // stored, or 0 when no line is left. The buffer's content is the caller's.
  std::size_t read_line(char* buffer, std::size_t size);

  // True once a read failed; the lines before it were delivered as usual.
  bool failed() const { return failed_; }

 private:
  // Makes unread bytes available; false when the input is over.
  bool fill();

  ByteSource& source_;
  char block_[READ_BLOCK_SIZE];
  std::size_t next_ = 0;      // first unread byte in block_
  std::size_t end_ = 0;       // one past the last valid byte in block_
  bool pending_cr_ = false;   // a CR ended the last block; the next byte decides it
  bool finished_ = false;     // end, 0x1A or a failed read: no more reads
  bool failed_ = false;
};

}  // namespace converter

#endif  // CONVERTER_FRAME_LINE_READER_H_
