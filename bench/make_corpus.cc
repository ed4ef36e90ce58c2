// Writes a deterministic dictionary-like DOS text file of about N MB to
// standard output: words with markers, Shift-JIS readings, '+' phrases in
// about one line in ten, two- and three-field lines, now and then a line
// longer than the converters' line limit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::uint64_t state = 0x9E3779B97F4A7C15ULL;

std::uint32_t next(std::uint32_t bound) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return static_cast<std::uint32_t>(state % bound);
}

void ascii_word(std::string& out, int min, int spread) {
  int n = min + static_cast<int>(next(static_cast<std::uint32_t>(spread)));
  for (int i = 0; i < n; ++i) out += static_cast<char>('a' + next(26));
}

// Hiragana and kanji, with now and then a trail byte that looks like a marker.
void sjis_text(std::string& out, int chars) {
  static const unsigned char kTrails[] = {0x5E, 0x7C, 0x7E};
  for (int i = 0; i < chars; ++i) {
    if (next(12) == 0) {
      out += static_cast<char>(0x83);
      out += static_cast<char>(kTrails[next(3)]);
    } else if (next(2) == 0) {
      out += static_cast<char>(0x82);
      out += static_cast<char>(0x9F + next(83));
    } else {
      out += static_cast<char>(0x88 + next(8));
      out += static_cast<char>(0x40 + next(60));
    }
  }
}

void word_with_markers(std::string& out) {
  static const char kMarks[] = "^|~";
  int pieces = 2 + static_cast<int>(next(3));
  for (int p = 0; p < pieces; ++p) {
    if (next(3) == 0) {
      sjis_text(out, 1 + static_cast<int>(next(3)));
    } else {
      ascii_word(out, 1, 5);
    }
    if (p + 1 < pieces || next(4) == 0) out += kMarks[next(3)];
  }
}

void line(std::string& out) {
  if (next(10) == 0) {
    ascii_word(out, 2, 6);
    out += '+';
    ascii_word(out, 2, 6);
  } else {
    word_with_markers(out);
  }
  out += next(4) == 0 ? ' ' : '\t';
  sjis_text(out, 5 + static_cast<int>(next(8)));
  if (next(5) != 0) {
    out += '\t';
    ascii_word(out, 12, 16);
    out += ' ';
    ascii_word(out, 6, 10);
  }
  if (next(2000) == 0) out.append(1500 + next(1500), 'L');
  out += "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus MEGABYTES > file\n");
    return 2;
  }
  const long long target = std::atoll(argv[1]) * 1000 * 1000;
  std::string block;
  long long written = 0;
  while (written < target) {
    block.clear();
    while (block.size() < (1 << 20)) line(block);
    if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size()) return 1;
    written += static_cast<long long>(block.size());
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
