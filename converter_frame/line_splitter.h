// Where a record may end and where the input ends, for bytes in memory. The
// line reader splits what it reads with it; the chunked run cuts its chunks
// with it and its workers split them, so both deliver the same records.
#ifndef CONVERTER_FRAME_LINE_SPLITTER_H_
#define CONVERTER_FRAME_LINE_SPLITTER_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "block_scan.h"
#include "byte_chunks.h"
#include "kernels.h"
#include "text_format.h"

namespace converter {

// Room in front of a block read for the bytes carried over from the block
// before, a line's worth, so that the block itself starts on an I/O
// boundary.
inline constexpr std::size_t CARRY_ROOM = IO_BUFFER_ALIGNMENT;
static_assert(CARRY_ROOM >= MAX_LINE_BYTES);

// How many of `bytes` come before the input's end: the first 0x1A, behind
// which nothing is read.
inline std::size_t before_end_of_input(const char* bytes, std::size_t size) {
  return span_to_byte<END_OF_INPUT>({bytes, size});
}

// Where `size` bytes that begin a record, are not the input's last and
// hold no LF (`last_byte` the last of them) may be cut so that the records
// on both sides are those of the whole; 0 for nowhere. (Behind an LF
// nothing is pending: no CR, no NUL, no count towards the line limit.)
// Such bytes are one line's records, MAX_LINE_BYTES each, and may end
// behind any of them but one whose last byte is a CR that an LF in the
// next bytes would take: only their number and their last byte decide.
inline std::size_t record_boundary_without_line_end(std::size_t size, char last_byte) {
  std::size_t cut = size - size % MAX_LINE_BYTES;
  if (cut > 0 && cut == size && last_byte == CARRIAGE_RETURN) cut -= MAX_LINE_BYTES;
  return cut;
}

// What the scan of a block looks for: the line ends and NULs that cut the
// records, and the field separators.
using LineStops = ByteSet<LINE_END, '\0'>;
using Separators = ByteSet<FIELD_SEPARATORS[0], FIELD_SEPARATORS[1]>;
using LineClasses = ScanClasses<LineStops, Separators>;
inline constexpr std::size_t STOPS_CLASS = 0;
inline constexpr std::size_t SEPARATORS_CLASS = 1;

// A line as the splitter hands it out, with the scan of its bytes: the
// separators of its first 64 bytes copied out of the ring, where the
// stores of a record cannot change them for all the compiler knows.
class ScannedLine {
 public:
  std::string_view text;

  // The line's first separator from `from` on, or its size.
  std::size_t find_separator(std::size_t from) const { return find<false>(from); }
  // The line's first byte from `from` on that is no separator, or its size.
  std::size_t skip_separators(std::size_t from) const { return find<true>(from); }

 private:
  friend class LineSplitter;

  template <bool kOthers>
  std::size_t find(std::size_t from) const {
    const std::size_t size = text.size();
    if (from < SCAN_BYTES) {
      const std::uint64_t word = (kOthers ? ~separators_ : separators_) & ~std::uint64_t{0} << from;
      if (word != 0) {
        const std::size_t at = static_cast<std::size_t>(std::countr_zero(word));
        return at < size ? at : size;
      }
      if (size <= SCAN_BYTES) return size;
      from = SCAN_BYTES;
    }
    return ring_->find_scanned<kOthers>(SEPARATORS_CLASS, at_ + from, at_ + size) - at_;
  }

  std::uint64_t separators_ = 0;  // bit i for byte i, whatever past the line
  const ScanRing* ring_ = nullptr;
  std::size_t at_ = 0;  // where the line begins in the ring's bytes
};

// Splits bytes in memory into lines, in place: a CR LF becomes an LF there.
class LineSplitter {
 public:
  // From now on splits the `size` bytes at `bytes`, which hold no 0x1A;
  // SLACK bytes behind them may be read and must stay put while the lines
  // are in use. `final` when no byte follows them: a line without a line
  // end there is the last one, and a CR there an ordinary byte.
  void reset(char* bytes, std::size_t size, bool final) {
    bytes_ = bytes;
    next_ = 0;
    end_ = size;
    final_ = final;
    ring_.reset(bytes, size);
  }

  // Sets `line` to the next line's content and returns true; false when no
  // line is left or, unless final, when the next may go on behind the
  // bytes. A line has at most MAX_LINE_BYTES bytes, ends in LF when the
  // input had a line end there, and stops at its first NUL. The view points
  // into the bytes, valid while they are; SLACK bytes behind it may be read.
  // Its bytes are scanned by the kernels' scan_words().
  template <class Kernels>
  bool read_line(ScannedLine& line) {
    using Classes = LineClasses;
    char* const start = bytes_ + next_;
    const std::size_t unread = end_ - next_;
    // One byte past the limit: a CR LF there still fits as a single LF.
    const std::size_t window = unread < MAX_LINE_BYTES + 1 ? unread : MAX_LINE_BYTES + 1;
    // The first LF, and the first NUL in front of it if any. Behind a NUL
    // only the LF matters: further NULs, stop by stop, would cost a search
    // a byte on a run of them.
    std::size_t nul = window;
    std::size_t before = ring_.find<Classes, Kernels>(STOPS_CLASS, next_, next_ + window) - next_;
    if (before < window && start[before] != LINE_END) {
      nul = before;
      before = line_end_behind(start, before, window);
    }
    std::size_t length;
    if (before < window) {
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
    } else if (final_ && unread > 0) {
      // The last line, without a line end.
      length = unread;
      next_ = end_;
    } else {
      // Nothing left, or the line may go on behind the bytes and a CR there
      // meet its LF.
      return false;
    }
    line.text = {start, nul < length ? nul : length};
    line.ring_ = &ring_;
    line.at_ = static_cast<std::size_t>(start - bytes_);
    line.separators_ = ring_.bits(SEPARATORS_CLASS, line.at_);
    return true;
  }

  // The same, without the scan's masks.
  bool read_line(std::string_view& line) {
    ScannedLine scanned;
    if (!read_line<ChunkKernels>(scanned)) return false;
    line = scanned.text;
    return true;
  }

  // Where the first LF behind byte `from` stands among the `window`
  // bytes at `start`, or `window`. Out of the loop's way: a NUL is rare.
  [[gnu::noinline, gnu::cold]] static std::size_t line_end_behind(const char* start, std::size_t from,
                                                                  std::size_t window) {
    return from + 1 + span_to_byte<LINE_END>({start + from + 1, window - from - 1});
  }

  // The bytes not yet handed out: at most a line's worth once read_line()
  // has returned false.
  std::string_view unread() const { return {bytes_ + next_, end_ - next_}; }

 private:
  char* bytes_ = nullptr;
  std::size_t next_ = 0;      // first unread byte
  std::size_t end_ = 0;       // one past the last
  bool final_ = true;
  ScanRing ring_;
};

}  // namespace converter

#endif  // CONVERTER_FRAME_LINE_SPLITTER_H_
