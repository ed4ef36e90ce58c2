#ifndef CONVERTER_FRAME_OUTPUT_STREAM_H_
#define CONVERTER_FRAME_OUTPUT_STREAM_H_

#include <cstddef>
#include <string_view>

#include "text_format.h"

namespace converter {

// Where an output stream's bytes go: a file, the console, or memory in tests.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all `size` bytes or reports failure.
  virtual bool write(const char* data, std::size_t size) = 0;
};

// A DOS text stream for writing: every LF goes out as CR LF. Bytes collect
// in a WRITE_BLOCK_SIZE buffer owned by the stream; the first failed write
// makes the stream failed for good and drops what follows.
class OutputStream {
 public:
  // With `flush_each_write`, end_write() hands the bytes on at once (a
  // console); otherwise they leave in full blocks and at flush().
  OutputStream(ByteSink& sink, bool flush_each_write)
      : sink_(sink), flush_each_write_(flush_each_write) {}
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  void write(std::string_view text);
  void put(char byte);
  // Decimal, at least `min_digits` digits, zero-padded on the left.
  void write_number(long value, int min_digits = 1);
  // Marks the end of one logical write (a message, a progress line).
  void end_write() {
    if (flush_each_write_) flush();
  }
  // Hands every buffered byte to the sink; false if any write has failed.
  bool flush();
  bool failed() const { return failed_; }

 private:
  void append_raw(const char* data, std::size_t size);
  void drain();

  ByteSink& sink_;
  const bool flush_each_write_;
  bool failed_ = false;
  std::size_t used_ = 0;
  char buffer_[WRITE_BLOCK_SIZE];
};

}  // namespace converter

#endif  // CONVERTER_FRAME_OUTPUT_STREAM_H_
