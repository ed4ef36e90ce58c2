#include "line_reader.h"

#include <cstring>

namespace converter {

bool LineReader::fill() {
  if (next_ < end_) return true;
  if (finished_) return false;
  next_ = end_ = 0;
  ByteSource::Result got = source_.read(block_, sizeof block_);
  if (got.status != ByteSource::Status::kData || got.bytes == 0) {
    finished_ = true;
    failed_ = got.status == ByteSource::Status::kError;
    return false;
  }
  end_ = got.bytes;
  // Ctrl-Z ends the input; cut the block there and never read again.
  if (const void* eof = std::memchr(block_, END_OF_INPUT, end_)) {
    end_ = static_cast<std::size_t>(static_cast<const char*>(eof) - block_);
    finished_ = true;
  }
  return next_ < end_;
}

std::size_t LineReader::read_line(char* buffer, std::size_t size) {
  const std::size_t limit = size - 1;
  std::size_t stored = 0;
  while (stored < limit) {
    if (pending_cr_) {
      pending_cr_ = false;
      // CR as the last byte of the input is an ordinary byte.
      if (!fill()) {
        buffer[stored++] = CARRIAGE_RETURN;
        break;
      }
      if (block_[next_] == LINE_END) {
        ++next_;
        buffer[stored++] = LINE_END;
        break;
      }
      buffer[stored++] = CARRIAGE_RETURN;
      continue;
    }
    if (!fill()) break;

    const std::size_t room = limit - stored;
    const std::size_t available = end_ - next_;
    const char* start = block_ + next_;
    // One byte past the room: a CR LF there still fits as a single LF.
    const std::size_t window = available < room + 1 ? available : room + 1;
    if (const void* found = std::memchr(start, LINE_END, window)) {
      const std::size_t before = static_cast<std::size_t>(static_cast<const char*>(found) - start);
      if (before > 0 && start[before - 1] == CARRIAGE_RETURN) {
        std::memcpy(buffer + stored, start, before - 1);
        stored += before - 1;
      } else if (before == room) {
        // The line is full just before its LF, which opens the next line.
        std::memcpy(buffer + stored, start, room);
        stored += room;
        next_ += room;
        break;
      } else {
        std::memcpy(buffer + stored, start, before);
        stored += before;
      }
      buffer[stored++] = LINE_END;
      next_ += before + 1;
      break;
    }
    std::size_t take = window < room ? window : room;
    // A CR that ends the block may pair with an LF in the next one.
    if (take == available && start[take - 1] == CARRIAGE_RETURN) {
      --take;
      pending_cr_ = true;
      ++next_;
    }
    std::memcpy(buffer + stored, start, take);
    stored += take;
    next_ += take;
  }
  buffer[stored] = '\0';
  return stored;
}

}  // namespace converter
