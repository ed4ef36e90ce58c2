// Writes a deterministic dictionary-like DOS text file of whole lines to
// standard output: the longest run of the generator's lines that fits in
// SIZE bytes. A smaller corpus is the start of every larger one. With
// --short-lines, its lines are about 30 bytes long instead of about 60.
#include <cstdio>
#include <cstring>
#include <string>

#include "corpus_lines.h"

namespace {

// SIZE is a number of bytes, with kB, MB or GB for powers of 1000 and
// KiB, MiB or GiB for powers of 1024; -1 when it is none of these.
long long parse_size(const char* text) {
  long long value = 0;
  const char* p = text;
  if (*p < '0' || *p > '9') return -1;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (value > (1LL << 50)) return -1;
    value = value * 10 + (*p - '0');
  }
  static const struct {
    const char* suffix;
    long long factor;
  } kUnits[] = {{"", 1},
                {"kB", 1000},
                {"MB", 1000 * 1000},
                {"GB", 1000 * 1000 * 1000},
                {"KiB", 1LL << 10},
                {"MiB", 1LL << 20},
                {"GiB", 1LL << 30}};
  for (const auto& unit : kUnits) {
    if (std::strcmp(p, unit.suffix) == 0) {
      return value <= (1LL << 50) / unit.factor ? value * unit.factor : -1;
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool short_lines = argc == 3 && std::strcmp(argv[1], "--short-lines") == 0;
  const long long target = argc == 2 || short_lines ? parse_size(argv[argc - 1]) : -1;
  if (target < 0) {
    std::fprintf(stderr,
                 "usage: make_corpus [--short-lines] SIZE > file\n"
                 "SIZE: bytes, or a number with kB, MB, GB (1000s) or KiB, MiB, GiB (1024s)\n");
    return 2;
  }
  corpus::LineGenerator generator;
  std::string block;
  std::string line;
  long long written = 0;
  for (;;) {
    line.clear();
    if (short_lines) {
      generator.short_line(line);
    } else {
      generator.line(line);
    }
    const bool fits = written + static_cast<long long>(block.size() + line.size()) <= target;
    if (fits) block += line;
    if (!fits || block.size() >= (1 << 20)) {
      if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size()) return 1;
      written += static_cast<long long>(block.size());
      block.clear();
    }
    if (!fits) break;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
