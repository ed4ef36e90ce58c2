#include "line_reader.h"

#include <cstring>

namespace converter {

void LineReader::refill() {
  // read_line() asks only when at most a line's worth is left.
  const std::string_view unread = splitter_.unread();
  char* const block = buffer_.data() + CARRY_ROOM;
  char* const bytes = block - unread.size();
  std::memmove(bytes, unread.data(), unread.size());
  std::size_t size = unread.size();
  const ByteSource::Result got = source_.read(block, READ_BLOCK_SIZE);
  if (got.status == ByteSource::Status::kData && got.bytes > 0) {
    const std::size_t kept = before_end_of_input(block, got.bytes);
    size += kept;
    met_end_of_input_ = kept < got.bytes;
    finished_ = met_end_of_input_;
  } else {
    finished_ = true;
    failed_ = got.status == ByteSource::Status::kError;
  }
  // What the scans read past the last line is never undefined.
  std::memset(bytes + size, 0, SLACK);
  splitter_.reset(bytes, size, finished_);
}

}  // namespace converter
