// Dictionary-like DOS text lines: words with markers, Shift-JIS readings,
// '+' phrases in about one line in ten, two- and three-field lines, now and
// then a line longer than the converters' line limit. Short lines are the
// same words with a short reading and now and then a short third field,
// about 30 bytes a line against about 60.
#ifndef BENCH_CORPUS_LINES_H_
#define BENCH_CORPUS_LINES_H_

#include <cstdint>
#include <string>

namespace corpus {

// Deterministic: the same lines in the same order on every run.
class LineGenerator {
 public:
  // Appends one line, CR LF included.
  void line(std::string& out);
  void short_line(std::string& out);

 private:
  std::uint32_t next(std::uint32_t bound);
  void ascii_word(std::string& out, int min, int spread);
  void sjis_text(std::string& out, int chars);
  void word_with_markers(std::string& out);
  void first_field(std::string& out);

  std::uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

inline std::uint32_t LineGenerator::next(std::uint32_t bound) {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 7;
  state_ ^= state_ << 17;
  return static_cast<std::uint32_t>(state_ % bound);
}

inline void LineGenerator::ascii_word(std::string& out, int min, int spread) {
  int n = min + static_cast<int>(next(static_cast<std::uint32_t>(spread)));
  for (int i = 0; i < n; ++i) out += static_cast<char>('a' + next(26));
}

// Hiragana and kanji, with now and then a trail byte that looks like a marker.
inline void LineGenerator::sjis_text(std::string& out, int chars) {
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

inline void LineGenerator::word_with_markers(std::string& out) {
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

inline void LineGenerator::first_field(std::string& out) {
  if (next(10) == 0) {
    ascii_word(out, 2, 6);
    out += '+';
    ascii_word(out, 2, 6);
  } else {
    word_with_markers(out);
  }
  out += next(4) == 0 ? ' ' : '\t';
}

inline void LineGenerator::line(std::string& out) {
  first_field(out);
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

inline void LineGenerator::short_line(std::string& out) {
  first_field(out);
  sjis_text(out, 4 + static_cast<int>(next(4)));
  if (next(2) == 0) {
    out += '\t';
    ascii_word(out, 3, 6);
  }
  out += "\r\n";
}

}  // namespace corpus

#endif  // BENCH_CORPUS_LINES_H_
