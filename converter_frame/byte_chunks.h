// The byte routines of the hot path, each beside a plain twin that does the
// same one byte at a time and says what it computes; the tests hold every
// fast routine to its twin.
//
// The fast routines move whole chunks, so they may read up to SLACK bytes
// past the text they are given and write up to SLACK bytes past what they
// return. The line reader guarantees that many readable bytes behind every
// line it hands out, and the output stream that many writable bytes behind
// every reserve; a line, any piece of one and any reserve may be handed
// here as they are.
#ifndef CONVERTER_FRAME_BYTE_CHUNKS_H_
#define CONVERTER_FRAME_BYTE_CHUNKS_H_

#if defined(__SSE2__) || defined(_M_X64)
#define CONVERTER_BYTE_CHUNKS_SSE2 1
#include <emmintrin.h>
#endif

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace converter {

inline constexpr std::size_t SLACK = 128;

// Bytes of one mask: bit i stands for byte i.
inline constexpr std::size_t MASK_BYTES = 16;

// Which of the MASK_BYTES bytes at `bytes` are one of `Values`.
template <char... Values>
constexpr unsigned match_mask_plain(const char* bytes) {
  unsigned mask = 0;
  for (std::size_t i = 0; i < MASK_BYTES; ++i) {
    const char byte = bytes[i];
    mask |= static_cast<unsigned>(((byte == Values) || ...)) << i;
  }
  return mask;
}

// The same with one vector compare per value where the machine has SSE2;
// `bytes` needs no alignment.
template <char... Values>
inline unsigned match_mask(const char* bytes) {
#ifdef CONVERTER_BYTE_CHUNKS_SSE2
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  __m128i hits = _mm_setzero_si128();
  ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(Values)))), ...);
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
#else
  return match_mask_plain<Values...>(bytes);
#endif
}

// Bytes of `text` before its first byte that is one of `Values`, all of it
// when it has none.
template <char... Values>
constexpr std::size_t span_to_any_plain(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && !((text[n] == Values) || ...)) ++n;
  return n;
}

// The same two masks at a time; the usual field needs one step.
template <char... Values>
inline std::size_t span_to_any(std::string_view text) {
  static_assert(SLACK >= 2 * MASK_BYTES);
  const char* const data = text.data();
  for (std::size_t base = 0;; base += 2 * MASK_BYTES) {
    const std::uint32_t hits = match_mask<Values...>(data + base) |
                               match_mask<Values...>(data + base + MASK_BYTES) << MASK_BYTES;
    if (hits != 0) {
      const std::size_t at = base + static_cast<std::size_t>(std::countr_zero(hits));
      return at < text.size() ? at : text.size();
    }
    if (base + 2 * MASK_BYTES >= text.size()) return text.size();
  }
}

// Copies exactly n bytes and returns the end of the copy.
inline char* copy_plain(char* out, const char* from, std::size_t n) {
  std::memcpy(out, from, n);
  return out + n;
}

// The same, moving kAtOnce bytes first whatever n is: no branch on the
// length for a copy of up to kAtOnce bytes, which suits the usual one.
template <std::size_t kAtOnce>
inline char* copy_chunked(char* out, const char* from, std::size_t n) {
  static_assert(kAtOnce <= SLACK);
  std::memcpy(out, from, kAtOnce);
  if (n > kAtOnce) std::memcpy(out + kAtOnce, from + kAtOnce, n - kAtOnce);
  return out + n;
}

}  // namespace converter

#endif  // CONVERTER_FRAME_BYTE_CHUNKS_H_
