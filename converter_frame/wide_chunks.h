// The AVX2 forms of byte_chunks.h's routines, for x86-64 processors that
// have AVX2, BMI1 and POPCNT, chosen at run time: the programs are built
// for the baseline x86-64, whose SSE2 forms stay the fallback and the only
// forms elsewhere. Each routine here computes what its twin there computes
// and says what more it may read or write past its text.
#ifndef CONVERTER_FRAME_WIDE_CHUNKS_H_
#define CONVERTER_FRAME_WIDE_CHUNKS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "byte_chunks.h"
#include "text_format.h"

#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__))
#define CONVERTER_WIDE_CHUNKS 1
#include <immintrin.h>
// What a function needs to use the routines below; the callers the
// compiler may inline them into carry it too.
#define CONVERTER_WIDE __attribute__((target("avx2,bmi,popcnt")))
#endif

namespace converter {

// How the hot path moves its bytes: by byte_chunks.h's SSE2 (or portable)
// chunks, or by this header's AVX2 ones.
enum class KernelLevel { kChunks, kWide };

// The widest level this processor runs.
inline KernelLevel best_kernel_level() {
#ifdef CONVERTER_WIDE_CHUNKS
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("popcnt")) {
    return KernelLevel::kWide;
  }
#endif
  return KernelLevel::kChunks;
}

namespace kernels {
// Set once before main; only the tests change it, between runs.
inline KernelLevel level_in_use = best_kernel_level();
}  // namespace kernels

// The level the hot path takes.
inline KernelLevel kernel_level() { return kernels::level_in_use; }

// For the tests alone: the hot path takes `level` from now on, which must
// be best_kernel_level() or narrower.
inline void force_kernel_level_for_tests(KernelLevel level) { kernels::level_in_use = level; }

#ifdef CONVERTER_WIDE_CHUNKS
namespace wide {

// Which of the 32 bytes at `bytes` are one of `Values`; no alignment
// needed.
template <char... Values>
CONVERTER_WIDE inline std::uint32_t match_mask(const char* bytes) {
  const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  __m256i hits = _mm256_setzero_si256();
  ((hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(Values)))), ...);
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
}

template <char... Values>
CONVERTER_WIDE inline std::uint32_t set_mask(ByteSet<Values...>, const char* bytes) {
  return match_mask<Values...>(bytes);
}

// span_to_any() a mask of 32 bytes at a time.
template <char... Values>
CONVERTER_WIDE inline std::size_t span_to_any(std::string_view text) {
  static_assert(SLACK >= 32);
  const char* const data = text.data();
  for (std::size_t base = 0;; base += 32) {
    const std::uint32_t hits = match_mask<Values...>(data + base);
    if (hits != 0) {
      const std::size_t at = base + static_cast<std::size_t>(_tzcnt_u32(hits));
      return at < text.size() ? at : text.size();
    }
    if (base + 32 >= text.size()) return text.size();
  }
}

// span_of_any() a mask of 32 bytes at a time.
template <char... Values>
CONVERTER_WIDE inline std::size_t span_of_any(std::string_view text) {
  const char* const data = text.data();
  for (std::size_t base = 0;; base += 32) {
    const std::uint32_t others = ~match_mask<Values...>(data + base);
    if (others != 0) {
      const std::size_t at = base + static_cast<std::size_t>(_tzcnt_u32(others));
      return at < text.size() ? at : text.size();
    }
    if (base + 32 >= text.size()) return text.size();
  }
}

// replace_bytes() 32 bytes at a time; rewrites up to 31 bytes behind them
// with their own values.
template <char From, char To>
CONVERTER_WIDE inline void replace_bytes(char* bytes, std::size_t size) {
  const __m256i places = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                          18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  for (std::size_t base = 0; base < size; base += 32) {
    const std::size_t left = size - base < 32 ? size - base : 32;
    __m256i* const at = reinterpret_cast<__m256i*>(bytes + base);
    const __m256i chunk = _mm256_loadu_si256(at);
    const __m256i hits = _mm256_and_si256(_mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(From)),
                                          _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(left)), places));
    _mm256_storeu_si256(at, _mm256_blendv_epi8(chunk, _mm256_set1_epi8(To), hits));
  }
}

// copy_chunked() by 32-byte moves.
template <std::size_t kAtOnce>
CONVERTER_WIDE inline char* copy_chunked(char* out, const char* from, std::size_t n) {
  static_assert(kAtOnce % 32 == 0 && kAtOnce <= SLACK);
  for (std::size_t at = 0; at < kAtOnce; at += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at)));
  }
  if (n > kAtOnce) std::memcpy(out + kAtOnce, from + kAtOnce, n - kAtOnce);
  return out + n;
}

// output_stream.h's copy_piece() (kAtOnce of SLACK) and copy_short_piece()
// (of 32) by 32-byte moves: a piece of a line, its LF as CR LF, into a
// reserve().
template <std::size_t kAtOnce>
CONVERTER_WIDE inline char* copy_piece(char* out, std::string_view piece) {
  const bool ends_line = !piece.empty() && piece.back() == LINE_END;
  out = copy_chunked<kAtOnce>(out, piece.data(), piece.size() - (ends_line ? 1 : 0));
  if (ends_line) {
    *out++ = CARRIAGE_RETURN;
    *out++ = LINE_END;
  }
  return out;
}

// For each set of 8 kept bits, the places of its ones in order: the
// shuffle that gathers those bytes of 8 at the front.
struct GatherTable {
  std::uint64_t order[256];
};
constexpr GatherTable make_gather_table() {
  GatherTable table{};
  for (unsigned kept = 0; kept < 256; ++kept) {
    std::uint64_t order = 0;
    unsigned n = 0;
    for (unsigned i = 0; i < 8; ++i) {
      if ((kept >> i) & 1) order |= std::uint64_t{i} << (8 * n++);
    }
    table.order[kept] = order;
  }
  return table;
}
inline constexpr GatherTable GATHER = make_gather_table();

// Writes the bytes of `chunk` whose bits are set in `kept` (16 bits) to
// `out`, in order, and returns their end; writes 16 bytes from `out` on.
CONVERTER_WIDE inline char* gather16(char* out, __m128i chunk, std::uint32_t kept) {
  const std::uint32_t low = kept & 0xFF;
  const std::uint32_t high = kept >> 8;
  const __m128i order = _mm_set_epi64x(static_cast<long long>(GATHER.order[high] + 0x0808080808080808u),
                                       static_cast<long long>(GATHER.order[low]));
  const __m128i gathered = _mm_shuffle_epi8(chunk, order);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), gathered);
  out += _mm_popcnt_u32(low);
  _mm_storeu_si64(out, _mm_unpackhi_epi64(gathered, gathered));
  return out + _mm_popcnt_u32(high);
}

// keep_bytes_plain() by shuffles, for 32 bytes; writes 32 bytes from
// `out` on.
CONVERTER_WIDE inline char* keep_bytes(char* out, const char* bytes, std::uint32_t kept) {
  char* const end = gather16(out, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), kept & 0xFFFF);
  return gather16(end, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16)), kept >> 16);
}

// remove_bytes() with the kept bytes gathered by shuffles: a text of under
// 32 bytes, the usual field, in one pass of masks and without a branch on
// its length or on up to four noted bytes; a longer one as there. noted_at
// needs room for text.size() + 4 entries; for a short text, those of the
// first four past the noted bytes' count point at the copy's end.
template <class Noted, class Dropped>
CONVERTER_WIDE inline Removal remove_bytes(char* out, std::string_view text, char** noted_at) {
  const std::size_t size = text.size();
  if (size >= 32) return converter::remove_bytes<Noted, Dropped>(out, text, noted_at);
  const char* const data = text.data();
  const std::uint32_t inside = (std::uint32_t{1} << size) - 1;
  const std::uint32_t noted = set_mask(Noted{}, data) & inside;
  const std::uint32_t kept = ~(noted | set_mask(Dropped{}, data)) & inside;
  // The second half keeps nothing of a text of 16 bytes or fewer.
  char* const end = keep_bytes(out, data, kept);
  // The kept bytes in front of each noted one; once the noted bits run
  // out, all of them.
  std::uint32_t bits = noted;
#pragma GCC unroll 4
  for (std::size_t k = 0; k < 4; ++k) {
    noted_at[k] = out + _mm_popcnt_u32(kept & (_blsmsk_u32(bits) >> 1));
    bits = _blsr_u32(bits);
  }
  for (std::size_t k = 4; bits != 0; ++k) {
    noted_at[k] = out + _mm_popcnt_u32(kept & (_blsmsk_u32(bits) >> 1));
    bits = _blsr_u32(bits);
  }
  return {end, static_cast<std::size_t>(_mm_popcnt_u32(noted))};
}

}  // namespace wide
#endif  // CONVERTER_WIDE_CHUNKS

}  // namespace converter

#endif  // CONVERTER_FRAME_WIDE_CHUNKS_H_
