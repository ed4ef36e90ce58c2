// Which of 16 bytes hold one of a few given values, as a bit mask with bit i
// for byte i: one vector compare per value where the machine has SSE2, a
// byte loop elsewhere.
#ifndef CONVERTER_FRAME_BYTE_MASKS_H_
#define CONVERTER_FRAME_BYTE_MASKS_H_

#if defined(__SSE2__) || defined(_M_X64)
#define CONVERTER_BYTE_MASKS_SSE2 1
#include <emmintrin.h>
#endif

#include <cstdint>

namespace converter {

inline constexpr int MASK_BYTES = 16;

// The loop that every machine can run; also the reference for the vector form.
template <char... Values>
constexpr unsigned match_mask_portable(const char* bytes) {
  unsigned mask = 0;
  for (int i = 0; i < MASK_BYTES; ++i) {
    const char byte = bytes[i];
    mask |= static_cast<unsigned>(((byte == Values) || ...)) << i;
  }
  return mask;
}

// Reads exactly MASK_BYTES bytes from `bytes`, which need no alignment.
template <char... Values>
inline unsigned match_mask(const char* bytes) {
#ifdef CONVERTER_BYTE_MASKS_SSE2
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  __m128i hits = _mm_setzero_si128();
  ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(Values)))), ...);
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
#else
  return match_mask_portable<Values...>(bytes);
#endif
}

// The same over 4 * MASK_BYTES bytes, bit i for byte i.
template <char... Values>
inline std::uint64_t match_mask_64(const char* bytes) {
  return static_cast<std::uint64_t>(match_mask<Values...>(bytes)) |
         static_cast<std::uint64_t>(match_mask<Values...>(bytes + MASK_BYTES)) << MASK_BYTES |
         static_cast<std::uint64_t>(match_mask<Values...>(bytes + 2 * MASK_BYTES)) << 2 * MASK_BYTES |
         static_cast<std::uint64_t>(match_mask<Values...>(bytes + 3 * MASK_BYTES)) << 3 * MASK_BYTES;
}

}  // namespace converter

#endif  // CONVERTER_FRAME_BYTE_MASKS_H_
