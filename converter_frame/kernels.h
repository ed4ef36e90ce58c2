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
  // A piece of a line, LF as CR LF, into a reserve().
  static char* copy_piece(char* out, std::string_view piece) { return converter::copy_piece(out, piece); }
  // The same for a field, which is usually short.
  static char* copy_field(char* out, std::string_view piece) { return copy_short_piece(out, piece); }
  template <char From, char To>
  static void replace_bytes(char* bytes, std::size_t size) {
    converter::replace_bytes<From, To>(bytes, size);
  }
  // remove_marked(), for texts of under MARKED_TEXT bytes.
  static constexpr std::size_t MARKED_TEXT = 64;
  template <class Noted, class Dropped>
  static Removal remove_marked(char* out, std::string_view text, std::uint64_t noted, std::uint64_t dropped,
                               char** noted_at) {
    return converter::remove_marked(out, text, noted, dropped, noted_at);
  }
  template <class Noted, class Dropped>
  static Removal remove_bytes(char* out, std::string_view text, char** noted_at) {
    return converter::remove_bytes<Noted, Dropped>(out, text, noted_at);
  }
  // Whether keep_bytes() is there.
  static constexpr bool GATHERS = false;
};

#ifdef CONVERTER_WIDE_CHUNKS
struct WideKernels {
  template <class Classes, std::size_t Stride>
  CONVERTER_WIDE static void scan_words(Classes classes, const char* bytes, std::size_t count,
                                        std::uint64_t (*masks)[Stride]) {
    wide::scan_words(classes, bytes, count, masks);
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
  static constexpr std::size_t MARKED_TEXT = 32;
  template <class Noted, class Dropped>
  CONVERTER_WIDE static Removal remove_marked(char* out, std::string_view text, std::uint64_t noted,
                                              std::uint64_t dropped, char** noted_at) {
    return wide::remove_marked(out, text, static_cast<std::uint32_t>(noted), static_cast<std::uint32_t>(dropped),
                               noted_at);
  }
  template <class Noted, class Dropped>
  CONVERTER_WIDE static Removal remove_bytes(char* out, std::string_view text, char** noted_at) {
    return wide::remove_bytes<Noted, Dropped>(out, text, noted_at);
  }
  // The bytes of the 32 at `bytes` whose bits are set in `kept`, in order.
  static constexpr bool GATHERS = true;
  CONVERTER_WIDE static char* keep_bytes(char* out, const char* bytes, std::uint32_t kept) {
    return wide::keep_bytes(out, bytes, kept);
  }
};
#endif

}  // namespace converter

#endif  // CONVERTER_FRAME_KERNELS_H_
