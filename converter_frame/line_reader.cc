#include "line_reader.h"

namespace converter {

void LineReader::refill() {
  // read_line() asks only when at most a line's worth is left.
  const std::size_t unread = end_ - next_;
  char* const buffer = buffer_.data();
  char* const block = buffer + CARRY_ROOM;
  std::memmove(block - unread, buffer + next_, unread);
  next_ = CARRY_ROOM - unread;
  end_ = CARRY_ROOM;
  const ByteSource::Result got = source_.read(block, READ_BLOCK_SIZE);
  if (got.status == ByteSource::Status::kData && got.bytes > 0) {
    end_ += got.bytes;
    // Ctrl-Z ends the input; cut the block there and never read again.
    if (const void* eof = std::memchr(block, END_OF_INPUT, got.bytes)) {
      end_ = static_cast<std::size_t>(static_cast<const char*>(eof) - buffer);
      finished_ = true;
    }
  } else {
    finished_ = true;
    failed_ = got.status == ByteSource::Status::kError;
  }
  // What the scans read past the last line is never undefined.
  std::memset(buffer + end_, 0, SLACK);
  nul_ = find_nul();
}

const char* LineReader::find_nul() const {
  const void* nul = std::memchr(bytes_ + next_, '\0', end_ - next_);
  return nul ? static_cast<const char*>(nul) : bytes_ + end_;
}

}  // namespace converter
