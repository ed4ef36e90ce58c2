// The console's code page 932 text as a terminal under a UTF-8 locale or a
// Windows console shows it, through the platform's own decoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "console_text.h"
#include "memory_io.h"
#include "platform.h"
#include "record_loop.h"
#include "wide_text.h"

namespace converter {
namespace {

using platform::ConsoleUnit;
using testing::ChunkedSource;
using testing::StringSink;
using Units = std::basic_string<ConsoleUnit>;

#ifdef _WIN32
constexpr auto kTextEncoding = platform::ConsoleEncoding::kWide;
Units units_of(const std::u16string& text) { return text; }
#else
constexpr auto kTextEncoding = platform::ConsoleEncoding::kUtf8;
Units units_of(const std::u16string& text) {
  std::string bytes(wtf8_size_bound(text.size()), '\0');
  bytes.resize(utf16_to_wtf8(text, bytes.data()));
  return bytes;
}
#endif

// The screen: every write it takes, apart; or, failing, none.
class Screen : public ConsoleUnitSink {
 public:
  bool write(const ConsoleUnit* units, std::size_t count) override {
    if (fail) return false;
    writes.emplace_back(units, count);
    return true;
  }
  Units shown() const {
    Units all;
    for (const Units& w : writes) all += w;
    return all;
  }
  std::vector<Units> writes;
  bool fail = false;
};

// A static program has no iconv modules to load, and Emscripten's C
// library no code page 932 (its Shift_JIS takes invalid pairs for
// characters); a dynamic one on glibc and Windows always have it.
class Cp932Text : public ::testing::Test {
 protected:
  void SetUp() override {
    if (decoder_.open()) return;
#ifdef CONVERTER_STATIC_PROGRAMS
    GTEST_SKIP() << "this static build cannot load iconv's modules: its console keeps the "
                    "bytes (ConsoleOutput.TextOnlyWhereShownAndDecodable)";
#elif defined(__EMSCRIPTEN__)
    GTEST_SKIP() << "Emscripten's C library has no code page 932: its console keeps the "
                    "bytes (ConsoleOutput.TextOnlyWhereShownAndDecodable)";
#else
    FAIL() << "the platform has no code page 932 decoder";
#endif
  }
  Units shown(std::string_view bytes) {
    Screen screen;
    Cp932TextSink sink(decoder_, screen);
    EXPECT_EQ(sink.write(bytes.data(), bytes.size()), bytes.size());
    return screen.shown();
  }

  platform::Cp932Decoder decoder_;
  Screen screen_;
  Cp932TextSink sink_{decoder_, screen_};
};

struct TextCase {
  const char* name;
  std::string bytes;
  std::u16string shown;
};

const std::string kBlanks(20, ' ');
const std::u16string kWideBlanks(20, u' ');

const TextCase kTextCases[] = {
    {"ascii, its backslash and tilde too", "word ~\\|^+", u"word ~\\|^+"},
    {"double-byte kana", "\x82\xA9\x82\xF1\x82\xB6^", u"かんじ^"},
    {"kanji, a trail byte that is 5C", "\x8A\xBF\x8E\x9A\x83\x5C", u"漢字ソ"},
    {"half-width katakana at both ends of the range", "\xA1\xB6\xC5\xDF", u"｡ｶﾅﾟ"},
    {"a progress line", "\x1B[1A\x82\xA9\x82\xF1\x82\xB6^" + kBlanks + "\r\n",
     u"\x1B[1Aかんじ^" + kWideBlanks + u"\r\n"},
    {"a lead byte cut at the field's end before the blanks", "\x1B[1Aab\x82" + kBlanks + "\r\n",
     u"\x1B[1Aab\uFFFD" + kWideBlanks + u"\r\n"},
    {"a lead byte cut by a tab", "\x82\t", u"\uFFFD\t"},
    {"a lead byte cut by the end of the write", "ab\x82", u"ab\uFFFD"},
    {"a trail byte out of range, which stays", "\x82\x39\x82\xA9", u"\uFFFD9か"},
    {"a line end inside the field", "\x1B[1A\x82\xA9\r\n" + kBlanks + "\r\n",
     u"\x1B[1Aか\r\n" + kWideBlanks + u"\r\n"},
    {"a lone CR inside the field", "\x82\xA9\r\x82\xA9", u"か\rか"},
    {"empty", "", u""},
};

TEST_F(Cp932Text, ShowsEachCaseAsItsText) {
  for (const TextCase& c : kTextCases) EXPECT_EQ(shown(c.bytes), units_of(c.shown)) << c.name;
}

// Whatever a byte or two are, their text stays on the line: a single byte
// is one character, and a pair is one character or the first shown alone
// before the second, which a wrong pair never takes with it.
TEST_F(Cp932Text, EveryByteAndPairStaysOneOrTwoCharacters) {
  auto characters = [](const Units& units) {
    std::size_t n = 0;
    for (ConsoleUnit unit : units) n += sizeof(ConsoleUnit) > 1 || (unit & 0xC0) != 0x80;
    return n;
  };
  auto breaks_line = [](const Units& units) {
    return units.find_first_of(units_of(u"\r\n")) != Units::npos;
  };
  auto line_end = [](int byte) { return byte == '\r' || byte == '\n'; };
  for (int first = 0; first < 256; ++first) {
    const std::string one(1, static_cast<char>(first));
    const Units alone = shown(one);
    ASSERT_EQ(characters(alone), 1u) << "byte " << first;
    ASSERT_EQ(breaks_line(alone), line_end(first)) << "byte " << first;
    for (int second = 0; second < 256; ++second) {
      const Units pair = shown(one + static_cast<char>(second));
      if (characters(pair) == 1) {
        // No character of code page 932 is U+FFFD: this one took both bytes.
        ASSERT_NE(pair, units_of(u"\uFFFD")) << "bytes " << first << " " << second;
        ASSERT_FALSE(breaks_line(pair)) << "bytes " << first << " " << second;
        continue;
      }
      ASSERT_EQ(pair, alone + shown(std::string(1, static_cast<char>(second))))
          << "bytes " << first << " " << second;
    }
  }
}

// Records of nothing: the progress lines alone.
struct NoRecord {
  template <class Kernels>
  static void convert(const ScannedLine&, std::size_t, TextBuffer&) {}
};

// The longest progress lines, and the widest: one write each, as they came.
TEST_F(Cp932Text, EachProgressLineIsOneWrite) {
  const std::string longest_with_line_end = std::string(MAX_LINE_BYTES - 1, '\xB6') + "\r\n";
  const std::string longest_cut = std::string(MAX_LINE_BYTES, '\xC5');
  ChunkedSource source(longest_with_line_end + "\x82\xA9\x82\xF1 rest\r\n" + longest_cut);
  auto reader = std::make_unique<LineReader>(source);
  auto console = std::make_unique<OwningOutputStream>(sink_, true);
  StringSink records;
  auto output = std::make_unique<OwningOutputStream>(records, false);
  const ConverterProfile profile = {"", "", "", LOOPS_OF<NoRecord>, "", ""};
  auto marks = std::make_unique<RecordLedger::Mark[]>(RecordLedger::CAPACITY);
  RecordLedger ledger(marks.get());
  convert_lines(*reader, *console, *output, profile, ledger);
  ASSERT_TRUE(console->flush());

  const std::u16string prefix = u"\x1B[1A", suffix = kWideBlanks + u"\r\n";
  const std::u16string expected[] = {
      prefix + std::u16string(MAX_LINE_BYTES - 1, u'ｶ') + u"\r\n" + suffix,
      prefix + u"かん" + suffix,
      prefix + std::u16string(MAX_LINE_BYTES, u'ﾅ') + suffix,
  };
  ASSERT_EQ(screen_.writes.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(screen_.writes[i], units_of(expected[i])) << "line " << i;
  }
}

// A write of more than a progress line goes out in pieces, and no
// character is cut between two of them, wherever the pieces end.
TEST_F(Cp932Text, LongerWritesKeepEveryCharacterWhole) {
  for (std::size_t lead = 0; lead < 3; ++lead) {
    std::string bytes(lead, 'a');
    std::u16string text(lead, u'a');
    for (int i = 0; i < 2000; ++i) {
      bytes += i % 7 ? "\x82\xA0" : "\xB1";
      text += i % 7 ? u"あ" : u"ｱ";
    }
    screen_.writes.clear();
    ASSERT_EQ(sink_.write(bytes.data(), bytes.size()), bytes.size()) << lead;
    EXPECT_GT(screen_.writes.size(), 1u) << lead;
    EXPECT_EQ(screen_.shown(), units_of(text)) << lead;
  }
}

TEST_F(Cp932Text, AFailedScreenWriteFailsTheStream) {
  screen_.fail = true;
  EXPECT_EQ(sink_.write("\x82\xA9", 2), 0u);
  auto console = std::make_unique<OwningOutputStream>(sink_, true);
  console->write("x\n");
  console->end_write();
  EXPECT_TRUE(console->failed());
}

// Text only where the console shows text and the platform decodes code
// page 932; elsewhere, a file or pipe and a static build among them, the
// bytes as they are.
TEST(ConsoleOutput, TextOnlyWhereShownAndDecodable) {
  const bool decodable = platform::Cp932Decoder().open();
#if defined(CONVERTER_STATIC_PROGRAMS) || defined(__EMSCRIPTEN__)
  if (!decodable) {
    std::cout << "[   NOTE   ] no code page 932 here (a static build, or Emscripten's C library): "
                 "the progress lines keep their bytes on every console\n";
  }
#else
  EXPECT_TRUE(decodable) << "the platform has no code page 932 decoder";
#endif
  const std::string bytes = "\x1B[1A\x82\xA9^" + kBlanks + "\r\n";
  for (const auto encoding : {platform::ConsoleEncoding::kBytes, kTextEncoding}) {
    const bool as_text = encoding != platform::ConsoleEncoding::kBytes && decodable;
    StringSink file;
    Screen screen;
    ConsoleOutput output(encoding, file, screen);
    ASSERT_EQ(output.sink().write(bytes.data(), bytes.size()), bytes.size());
    EXPECT_EQ(file.bytes, as_text ? "" : bytes) << static_cast<int>(encoding);
    EXPECT_EQ(screen.shown(), as_text ? units_of(u"\x1B[1Aか^" + kWideBlanks + u"\r\n") : Units())
        << static_cast<int>(encoding);
  }
}

// The null device is a character device but no terminal: a run whose
// progress goes there takes it as a file would.
TEST(ConsoleOutput, TheNullDeviceIsNoTerminal) {
#ifdef _WIN32
  std::FILE* null_device = std::fopen("NUL", "wb");
  const int fd = null_device ? _fileno(null_device) : -1;
#else
  std::FILE* null_device = std::fopen("/dev/null", "wb");
  const int fd = null_device ? fileno(null_device) : -1;
#endif
  ASSERT_NE(null_device, nullptr);
  EXPECT_FALSE(platform::is_terminal(fd));
  EXPECT_EQ(platform::console_encoding(fd), platform::ConsoleEncoding::kBytes);
  std::fclose(null_device);
}

}  // namespace
}  // namespace converter
