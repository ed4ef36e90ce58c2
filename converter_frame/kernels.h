// The kernels of one level, as the record loop and the conversions take
// them: byte_chunks.h's (SSE2, WebAssembly's vectors, or the byte loop)
// or wide_chunks.h's (AVX2). Each knows the slack it needs; the frame
// picks the level once for a run of the loop.
#ifndef CONVERTER_FRAME_KERNELS_H_
#define CONVERTER_FRAME_KERNELS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "block_scan.h"
#include "byte_chunks.h"
#include "output_stream.h"
#include "wide_chunks.h"

namespace converter {

struct ChunkKernels {
  template <class Classes, std::size_t Stride>
  static void scan_words(Classes classes, const char* bytes, std::size_t count, std::uint64_t (*masks)[Stride]) {
    converter::scan_words(classes, bytes, count, masks);
  }
  template <char... Values>
  static std::size_t span_to_any(std::string_view text) {
    return converter::span_to_any<Values...>(text);
  }
  // A piece of a line, LF as CR LF, into a reserve().
  static char* copy_piece(char* out, std::string_view piece) { return converter::copy_piece(out, piece); }
  // The same for a field, which is usually short.
  static char* copy_field(char* out, std::string_view piece) { return copy_short_piece(out, piece); }
  template <char From, char To>
  static void replace_bytes(char* bytes, std::size_t size) {
    converter::replace_bytes<From, To>(bytes, size);
  }
  template <class Noted, class Dropped>
  static Removal remove_bytes(char* out, std::string_view text, char** noted_at) {
    return converter::remove_bytes<Noted, Dropped>(out, text, noted_at);
  }
  // Whether field_mask() and keep_bytes() are there.
  static constexpr bool GATHERS = false;
};

#ifdef CONVERTER_WIDE_CHUNKS
struct WideKernels {
  template <class Classes, std::size_t Stride>
  CONVERTER_WIDE static void scan_words(Classes classes, const char* bytes, std::size_t count,
                                        std::uint64_t (*masks)[Stride]) {
    wide::scan_words(classes, bytes, count, masks);
  }
  template <char... Values>
  CONVERTER_WIDE static std::size_t span_to_any(std::string_view text) {
    return wide::span_to_any<Values...>(text);
  }
  CONVERTER_WIDE static char* copy_piece(char* out, std::string_view piece) {
    return wide::copy_piece<SLACK>(out, piece);
  }
  CONVERTER_WIDE static char* copy_field(char* out, std::string_view piece) {
    return wide::copy_piece<32>(out, piece);
  }
  template <char From, char To>
  CONVERTER_WIDE static void replace_bytes(char* bytes, std::size_t size) {
    wide::replace_bytes<From, To>(bytes, size);
  }
  template <class Noted, class Dropped>
  CONVERTER_WIDE static Removal remove_bytes(char* out, std::string_view text, char** noted_at) {
    return wide::remove_bytes<Noted, Dropped>(out, text, noted_at);
  }
  static constexpr bool GATHERS = true;
  // Which of the 32 bytes at `bytes` are one of `Values`.
  template <char... Values>
  CONVERTER_WIDE static std::uint32_t field_mask(const char* bytes) {
    return wide::match_mask<Values...>(bytes);
  }
  // The bytes of the 32 at `bytes` whose bits are set in `kept`, in order.
  CONVERTER_WIDE static char* keep_bytes(char* out, const char* bytes, std::uint32_t kept) {
    return wide::keep_bytes(out, bytes, kept);
  }
};
#endif

}  // namespace converter

#endif  // CONVERTER_FRAME_KERNELS_H_
