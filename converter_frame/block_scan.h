// One pass over a block of input for what the records need of every byte:
// for each 64 bytes, a mask of each class of bytes (bit i for byte i),
// beside the plain twin that says what it computes. The record cut reads
// its line ends off these masks, and the fields their separators.
#ifndef CONVERTER_FRAME_BLOCK_SCAN_H_
#define CONVERTER_FRAME_BLOCK_SCAN_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "byte_chunks.h"
#include "text_format.h"
#include "wide_chunks.h"

namespace converter {

// Bytes of one scan word: one bit each.
inline constexpr std::size_t SCAN_BYTES = 64;
static_assert(SLACK >= SCAN_BYTES);

// The byte classes a scan looks for, each a ByteSet.
template <class... Sets>
struct ScanClasses {
  static constexpr std::size_t COUNT = sizeof...(Sets);
};

// For each class of Classes, which of the SCAN_BYTES bytes at `bytes` are
// in it: masks[k] for the k-th class.
template <class... Sets>
constexpr void scan_word_plain(ScanClasses<Sets...>, const char* bytes, std::uint64_t* masks) {
  std::size_t k = 0;
  ((masks[k++] = [&] {
     std::uint64_t mask = 0;
     for (std::size_t i = 0; i < SCAN_BYTES; ++i) mask |= std::uint64_t{Sets::contains(bytes[i])} << i;
     return mask;
   }()),
   ...);
}

// The same by byte_chunks.h's masks of 16 bytes (SSE2, or WebAssembly's
// vectors, or the byte loop).
template <class... Sets>
inline void scan_word(ScanClasses<Sets...>, const char* bytes, std::uint64_t* masks) {
  std::size_t k = 0;
  ((masks[k++] = std::uint64_t{Sets::mask(bytes)} | std::uint64_t{Sets::mask(bytes + 16)} << 16 |
                 std::uint64_t{Sets::mask(bytes + 32)} << 32 | std::uint64_t{Sets::mask(bytes + 48)} << 48),
   ...);
}

// scan_word() for `count` words from `bytes` on, into rows of `Stride`
// masks from `masks` on.
template <std::size_t Stride, class Classes>
inline void scan_words(Classes classes, const char* bytes, std::size_t count, std::uint64_t (*masks)[Stride]) {
  for (std::size_t w = 0; w < count; ++w) converter::scan_word(classes, bytes + w * SCAN_BYTES, masks[w]);
}

#ifdef CONVERTER_WIDE_CHUNKS
namespace wide {

// Which bytes of `chunk` are one of `Values`, as vector lanes.
template <char First, char... Values>
CONVERTER_WIDE inline __m256i hits_of(ByteSet<First, Values...>, __m256i chunk) {
  __m256i hits = _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(First));
  ((hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(Values)))), ...);
  return hits;
}

// scan_word() by masks of 32 bytes, each half loaded once.
template <class... Sets>
CONVERTER_WIDE inline void scan_word(ScanClasses<Sets...>, const char* bytes, std::uint64_t* masks) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
  std::size_t k = 0;
  ((masks[k++] = std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hits_of(Sets{}, low)))} |
                 std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hits_of(Sets{}, high)))} << 32),
   ...);
}

// scan_words() by masks of 32 bytes.
template <std::size_t Stride, class Classes>
CONVERTER_WIDE inline void scan_words(Classes classes, const char* bytes, std::size_t count,
                                      std::uint64_t (*masks)[Stride]) {
  for (std::size_t w = 0; w < count; ++w) wide::scan_word(classes, bytes + w * SCAN_BYTES, masks[w]);
}

}  // namespace wide
#endif

// The masks of bytes in memory, scanned word by word as far as a reader
// asks and kept for the last RING_WORDS words, so that a line's masks, a
// line's worth and its line end, are all still there while the line is
// converted. Each scan names its classes (at most MAX_CLASSES), the same
// between two resets, and the kernels whose scan_words() it runs.
class ScanRing {
 public:
  static constexpr std::size_t MAX_CLASSES = 2;
  static constexpr std::size_t RING_WORDS = 32;
  // Words scanned at once: a multiple of them fills the ring.
  static constexpr std::size_t SCAN_AHEAD = 4;
  static_assert(RING_WORDS % SCAN_AHEAD == 0);
  static_assert(RING_WORDS * SCAN_BYTES >= 2 * (MAX_LINE_BYTES + 2));

  // From now on scans the bytes at `bytes`, whose words may be read whole:
  // up to SCAN_BYTES - 1 bytes behind their end.
  void reset(const char* bytes, std::size_t size) {
    bytes_ = bytes;
    words_ = (size + SCAN_BYTES - 1) / SCAN_BYTES;
    scanned_ = 0;
  }

  // Scans the words up to the one that holds byte `at`, one of the bytes,
  // unless scanned; a few words at once, none past the bytes' last.
  template <class Classes, class Kernels>
  void scan_through(std::size_t at) {
    static_assert(Classes::COUNT <= MAX_CLASSES);
    while (scanned_ <= at / SCAN_BYTES) {
      const std::size_t count = words_ - scanned_ < SCAN_AHEAD ? words_ - scanned_ : SCAN_AHEAD;
      Kernels::scan_words(Classes{}, bytes_ + scanned_ * SCAN_BYTES, count, masks_ + scanned_ % RING_WORDS);
      scanned_ += count;
    }
  }

  // The first byte of class `k` from `from` on and before `to`, or `to`
  // when there is none; scans as far as it looks.
  template <class Classes, class Kernels>
  std::size_t find(std::size_t k, std::size_t from, std::size_t to) {
    std::size_t word_start = from - from % SCAN_BYTES;
    if (word_start >= to) return to;
    scan_through<Classes, Kernels>(word_start);
    std::uint64_t word = masks_[word_start / SCAN_BYTES % RING_WORDS][k] & from_bit(from, word_start);
    while (word == 0) {
      word_start += SCAN_BYTES;
      if (word_start >= to) return to;
      scan_through<Classes, Kernels>(word_start);
      word = masks_[word_start / SCAN_BYTES % RING_WORDS][k];
    }
    return first_of(word, word_start, to);
  }

  // Which bytes of class `k` stand in the 64 from byte `from` on, bit i
  // for byte from + i; only those of scanned words mean anything.
  std::uint64_t bits(std::size_t k, std::size_t from) const {
    const std::size_t word = from / SCAN_BYTES;
    const unsigned shift = static_cast<unsigned>(from % SCAN_BYTES);
    // Two shifts, so that none is by 64.
    return masks_[word % RING_WORDS][k] >> shift |
           masks_[(word + 1) % RING_WORDS][k] << (SCAN_BYTES - 1 - shift) << 1;
  }

  // The first byte from `from` on and before `to`, all of them scanned,
  // that is in class `k` (or with kOthers, that is not), or `to`.
  template <bool kOthers = false>
  std::size_t find_scanned(std::size_t k, std::size_t from, std::size_t to) const {
    const std::uint64_t flip = kOthers ? ~std::uint64_t{0} : 0;
    std::size_t word_start = from - from % SCAN_BYTES;
    std::uint64_t word = (masks_[word_start / SCAN_BYTES % RING_WORDS][k] ^ flip) & from_bit(from, word_start);
    while (word == 0) {
      word_start += SCAN_BYTES;
      if (word_start >= to) return to;
      word = masks_[word_start / SCAN_BYTES % RING_WORDS][k] ^ flip;
    }
    return first_of(word, word_start, to);
  }

 private:
  static std::uint64_t from_bit(std::size_t from, std::size_t word_start) {
    return ~std::uint64_t{0} << (from - word_start);
  }
  static std::size_t first_of(std::uint64_t word, std::size_t word_start, std::size_t to) {
    const std::size_t at = word_start + static_cast<std::size_t>(std::countr_zero(word));
    return at < to ? at : to;
  }

  const char* bytes_ = nullptr;
  std::size_t words_ = 0;    // words that hold bytes
  std::size_t scanned_ = 0;  // words scanned from bytes_ on
  std::uint64_t masks_[RING_WORDS][MAX_CLASSES] = {};
};

}  // namespace converter

#endif  // CONVERTER_FRAME_BLOCK_SCAN_H_
