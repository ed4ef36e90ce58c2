#include "line_reader.h"

#include <cstring>

namespace converter {

bool LineReader::fill() {
  if (next_ < end_) return true;
  if (finished_) return false;
  next_ = end_ = 0;
  ByteSource::Result got = source_.read(block_, READ_BLOCK_SIZE);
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
  // The slack that scans read past the last line is never undefined.
  std::memset(block_ + end_, 0, COPY_SLACK);
  nul_ = find_nul();
  return next_ < end_;
}

const char* LineReader::find_nul() const {
  const void* nul = std::memchr(block_ + next_, '\0', end_ - next_);
  return nul ? static_cast<const char*>(nul) : block_ + end_;
}

bool LineReader::read_any_line(std::string_view raw, std::string_view& line) {
  if (raw.empty()) {
    // A block begins: its first line may lie whole in it.
    if (!pending_cr_ && next_ == end_ && fill()) raw = line_in_block();
    if (raw.empty()) raw = {line_, gather_line()};
    if (raw.empty()) return false;
  }
  const char* begin = raw.data();
  const char* end = begin + raw.size();
  if (begin == line_) {
    // Gathered lines are rare; the block's NUL may lie behind us now.
    if (nul_ < block_ + next_) nul_ = find_nul();
    const void* nul = std::memchr(begin, '\0', raw.size());
    line = nul ? raw.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - begin)) : raw;
    return true;
  }
  if (nul_ >= end) {
    line = raw;
    return true;
  }
  line = raw.substr(0, static_cast<std::size_t>(nul_ - begin));
  nul_ = find_nul();
  return true;
}

std::size_t LineReader::gather_line() {
  char* const buffer = line_;
  const std::size_t limit = MAX_LINE_BYTES;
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
  return stored;
}

}  // namespace converter
