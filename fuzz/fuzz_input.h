// Helpers shared by the fuzz targets: splitting the fuzzer's bytes into
// read sizes and text, checking properties.
#ifndef FUZZ_FUZZ_INPUT_H_
#define FUZZ_FUZZ_INPUT_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "converter_frame.h"
#include "memory_io.h"

namespace fuzzing {

using converter::testing::ChunkedSource;
using converter::testing::StringSink;

// Crashes loudly so the fuzzer and the replay both see a failed property.
inline void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

// The first bytes (up to the first 0xFF, at most 8) pick read sizes; the
// rest is the text. Read sizes are 1 to 254, a zero byte means "all".
struct FuzzInput {
  std::vector<std::size_t> read_sizes;
  std::string text;
};

inline FuzzInput split_input(const std::uint8_t* data, std::size_t size) {
  FuzzInput input;
  std::size_t i = 0;
  for (; i < size && i < 8 && data[i] != 0xFF; ++i) {
    input.read_sizes.push_back(data[i] == 0 ? static_cast<std::size_t>(-1) : data[i]);
  }
  if (i < size && data[i] == 0xFF) ++i;
  input.text.assign(reinterpret_cast<const char*>(data) + i, size - i);
  return input;
}

inline std::vector<std::string> lines_of(std::string_view text,
                                         const std::vector<std::size_t>& read_sizes) {
  ChunkedSource source{std::string(text), read_sizes};
  return converter::testing::read_all_lines(source);
}

}  // namespace fuzzing

#endif  // FUZZ_FUZZ_INPUT_H_
