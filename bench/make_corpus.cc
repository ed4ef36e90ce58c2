// Writes a deterministic dictionary-like DOS text file of about N MB to
// standard output.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "corpus_lines.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus MEGABYTES > file\n");
    return 2;
  }
  const long long target = std::atoll(argv[1]) * 1000 * 1000;
  corpus::LineGenerator generator;
  std::string block;
  long long written = 0;
  while (written < target) {
    block.clear();
    while (block.size() < (1 << 20)) generator.line(block);
    if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size()) return 1;
    written += static_cast<long long>(block.size());
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
