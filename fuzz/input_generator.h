// Deterministic random inputs for the fuzz targets' replay and seed corpus,
// biased toward the bytes the formats care about.
#ifndef FUZZ_INPUT_GENERATOR_H_
#define FUZZ_INPUT_GENERATOR_H_

#include <cstdint>
#include <string>

namespace fuzzing {

class InputGenerator {
 public:
  explicit InputGenerator(std::uint64_t seed) : state_(seed | 1) {}

  // Read sizes, the 0xFF that ends them, then text.
  std::string next() {
    std::string input;
    const int sizes = static_cast<int>(below(4));
    for (int i = 0; i < sizes; ++i) input += static_cast<char>(1 + below(254));
    input += '\xFF';
    const std::uint32_t pieces = below(40);
    for (std::uint32_t i = 0; i < pieces; ++i) piece(input);
    return input;
  }

 private:
  std::uint32_t below(std::uint32_t bound) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(state_ % bound);
  }

  void piece(std::string& out) {
    static const char kSpecial[] = {'^', '|', '+', '~', ' ', '\t', '\r', '\n', '\x1A', '\0'};
    switch (below(8)) {
      case 0:  // a line near the length limit
        out.append(1015 + below(12), static_cast<char>('a' + below(26)));
        break;
      case 1:
        out += "\r\n";
        break;
      case 2:  // a Shift-JIS lead byte and a trail byte that looks special
        out += static_cast<char>(0x81 + below(31));
        out += "^|~\x5C"[below(4)];
        break;
      case 3:
        out += kSpecial[below(below(50) == 0 ? sizeof kSpecial : sizeof kSpecial - 2)];
        break;
      default:
        for (std::uint32_t n = below(8); n > 0; --n) out += static_cast<char>('a' + below(26));
        break;
    }
  }

  std::uint64_t state_;
};

}  // namespace fuzzing

#endif  // FUZZ_INPUT_GENERATOR_H_
