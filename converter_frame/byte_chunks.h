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

// WebAssembly's C library (Emscripten's) looks for a byte a word at a time;
// elsewhere memchr has vectors of its own.
#if defined(CONVERTER_BYTE_CHUNKS_SSE2) && defined(__EMSCRIPTEN__)
#define CONVERTER_BYTE_CHUNKS_FIND 1
#endif

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace converter {

inline constexpr std::size_t SLACK = 128;
// Where the blocks that the system reads into and writes from begin: it
// reads into a buffer a few bytes past a page boundary several times
// slower (writes from one measured the same).
inline constexpr std::size_t IO_BUFFER_ALIGNMENT = 4096;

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

// The same for one value, reading nothing past the text: memchr, or where
// the C library's is slow two masks at a time and the last few bytes one
// by one.
template <char Value>
inline std::size_t span_to_byte(std::string_view text) {
  const char* const data = text.data();
  const std::size_t size = text.size();
#ifdef CONVERTER_BYTE_CHUNKS_FIND
  std::size_t base = 0;
  for (; base + 2 * MASK_BYTES <= size; base += 2 * MASK_BYTES) {
    const std::uint32_t hits =
        match_mask<Value>(data + base) | match_mask<Value>(data + base + MASK_BYTES) << MASK_BYTES;
    if (hits != 0) return base + static_cast<std::size_t>(std::countr_zero(hits));
  }
  return base + span_to_any_plain<Value>(text.substr(base));
#else
  const void* const found = size == 0 ? nullptr : std::memchr(data, Value, size);
  return found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
#endif
}

// Bytes at the start of `text` that are one of `Values`.
template <char... Values>
constexpr std::size_t span_of_any_plain(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && ((text[n] == Values) || ...)) ++n;
  return n;
}

// The same two masks at a time: the usual run, a single separator, takes
// no branch on its length.
template <char... Values>
inline std::size_t span_of_any(std::string_view text) {
  static_assert(SLACK >= 2 * MASK_BYTES);
  const char* const data = text.data();
  for (std::size_t base = 0;; base += 2 * MASK_BYTES) {
    const std::uint32_t others = ~(match_mask<Values...>(data + base) |
                                   match_mask<Values...>(data + base + MASK_BYTES) << MASK_BYTES);
    if (others != 0) {
      const std::size_t at = base + static_cast<std::size_t>(std::countr_zero(others));
      return at < text.size() ? at : text.size();
    }
    if (base + 2 * MASK_BYTES >= text.size()) return text.size();
  }
}

// Turns every byte `From` of the `size` bytes at `bytes` into `To`.
template <char From, char To>
constexpr void replace_bytes_plain(char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] == From) bytes[i] = To;
  }
}

// The same a mask at a time, without a branch on each byte; rewrites up to
// MASK_BYTES - 1 bytes behind them with their own values.
template <char From, char To>
inline void replace_bytes(char* bytes, std::size_t size) {
#ifdef CONVERTER_BYTE_CHUNKS_SSE2
  const __m128i places = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  for (std::size_t base = 0; base < size; base += MASK_BYTES) {
    const std::size_t left = size - base < MASK_BYTES ? size - base : MASK_BYTES;
    __m128i* const at = reinterpret_cast<__m128i*>(bytes + base);
    const __m128i chunk = _mm_loadu_si128(at);
    const __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(From)),
                                       _mm_cmplt_epi8(places, _mm_set1_epi8(static_cast<char>(left))));
    _mm_storeu_si128(at, _mm_or_si128(_mm_andnot_si128(hits, chunk), _mm_and_si128(hits, _mm_set1_epi8(To))));
  }
#else
  replace_bytes_plain<From, To>(bytes, size);
#endif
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

// A few byte values, for the routines below.
template <char... Values>
struct ByteSet {
  static constexpr bool contains(char byte) { return ((byte == Values) || ...); }
  static unsigned mask(const char* bytes) { return match_mask<Values...>(bytes); }
};

// What a removal wrote: the copy's end and how many noted bytes it met.
struct Removal {
  char* end;
  std::size_t noted;
};

// Copies `text` to `out` without its bytes of Noted and Dropped; for the
// k-th byte of Noted, noted_at[k] is set to where it stood in the copy.
template <class Noted, class Dropped>
Removal remove_bytes_plain(char* out, std::string_view text, char** noted_at) {
  std::size_t noted = 0;
  for (const char byte : text) {
    if (Noted::contains(byte)) {
      noted_at[noted++] = out;
    } else if (!Dropped::contains(byte)) {
      *out++ = byte;
    }
  }
  return {out, noted};
}

// Copies the bytes of the 32 at `bytes` whose bits are set in `kept` (bit
// i for byte i), in order, to `out`, and returns the end of the copy.
inline char* keep_bytes_plain(char* out, const char* bytes, std::uint32_t kept) {
  for (std::size_t i = 0; i < 32; ++i) {
    if ((kept >> i) & 1) *out++ = bytes[i];
  }
  return out;
}

namespace removal {

// The copy as it goes: the kept bytes move in runs, one before each
// left-out byte, and each noted byte's place goes to noted_at.
struct Runs {
  char* out;
  const char* text;
  std::size_t length;
  char** noted_at;
  std::size_t from = 0;  // where the next run starts in the text
  std::size_t noted = 0;

  // Moves the run up to `at`, a left-out byte or the text's end; past the
  // end a step moves nothing. Writes noted_at[noted] whatever the byte is,
  // so the slots past the last noted byte may end up pointing anywhere in
  // the copy.
  void step(std::size_t at, bool is_noted) {
    out = copy_chunked<MASK_BYTES>(out, text + from, at - from);
    noted_at[noted] = out;
    noted += is_noted ? 1 : 0;
    from = std::min(at + 1, length);
  }
};

// The copy of a text of under 64 bytes whose noted and left-out bytes
// are given as masks (bit i for byte i; those past the text count for
// nothing). Left-out bytes stand at random places and their number
// varies, so the first four take no branch: steps past the last one find
// the text's end. Apart from the masks' making, so that under V8 the loop
// over the lines runs faster (measured: a seventh of MOLKEN's run).
inline Runs marked_text(Runs runs, std::uint64_t noted, std::uint64_t left_out) {
  // Only the text's own bytes count; noted is looked at where left_out is.
  const std::uint64_t end_bit = std::uint64_t{1} << runs.length;
  left_out &= end_bit - 1;
  // Counting from the end bit on, or the top bit, needs no branch on zero.
  const std::uint64_t stop = end_bit | std::uint64_t{1} << 63;
  std::uint64_t bits = left_out;
#pragma GCC unroll 4
  for (int step = 0; step < 4; ++step) {
    const std::uint64_t lowest = bits & (0 - bits);
    runs.step(static_cast<std::size_t>(std::countr_zero(bits | stop)), (noted & lowest) != 0);
    bits &= bits - 1;
  }
  for (; bits != 0; bits &= bits - 1) {
    const int bit = std::countr_zero(bits);
    runs.step(static_cast<std::size_t>(bit), (noted >> bit) & 1);
  }
  return runs;
}

// A text of under 64 bytes in registers, its masks made here.
template <class Noted, class Dropped>
inline Runs short_text(Runs runs) {
  const char* const text = runs.text;
  // The usual field lies within the first two masks: read them whatever
  // its length.
  std::uint64_t noted = Noted::mask(text) | Noted::mask(text + MASK_BYTES) << MASK_BYTES;
  std::uint64_t left_out =
      noted | Dropped::mask(text) | Dropped::mask(text + MASK_BYTES) << MASK_BYTES;
  for (std::size_t base = 2 * MASK_BYTES; base < runs.length; base += MASK_BYTES) {
    const std::uint64_t noted_bits = Noted::mask(text + base);
    noted |= noted_bits << base;
    left_out |= (noted_bits | Dropped::mask(text + base)) << base;
  }
  return marked_text(runs, noted, left_out);
}

}  // namespace removal

// The same by masks and runs for a text of under 64 bytes, the usual
// field, and by the byte loop for a longer one, which is rare. noted_at
// needs room for text.size() + 1 entries; those past the noted bytes'
// count keep what they held or are overwritten with places inside the copy.
template <class Noted, class Dropped>
inline Removal remove_bytes(char* out, std::string_view text, char** noted_at) {
  if (text.size() >= 64) return remove_bytes_plain<Noted, Dropped>(out, text, noted_at);
  const removal::Runs begun{out, text.data(), text.size(), noted_at};
  removal::Runs runs = removal::short_text<Noted, Dropped>(begun);
  runs.step(text.size(), false);
  return {runs.out, runs.noted};
}

}  // namespace converter

#endif  // CONVERTER_FRAME_BYTE_CHUNKS_H_
