// Every fast byte routine against its plain twin, at every length and
// alignment the code hands it, with bytes of every kind in the slack.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "block_scan.h"
#include "byte_chunks.h"
#include "kernels.h"
#include "line_reader.h"
#include "memory_io.h"
#include "wide_chunks.h"

namespace converter {
namespace {

using testing::PaddedText;

// The text of `size` bytes at `begin` in `buffer`, in an allocation of its
// own that ends where the slack behind it ends.
PaddedText padded(const std::string& buffer, std::size_t begin, std::size_t size) {
  return PaddedText(std::string_view(buffer).substr(0, begin + size + SLACK));
}

TEST(ByteMasks, VectorFormAgreesWithTheByteLoop) {
  // Every byte value at every place, beside the values looked for.
  for (int value = 0; value < 256; ++value) {
    for (std::size_t at = 0; at < MASK_BYTES; ++at) {
      char bytes[MASK_BYTES];
      for (std::size_t i = 0; i < MASK_BYTES; ++i) bytes[i] = "^~+|\x7E\x5E"[i % 6];
      bytes[at] = static_cast<char>(value);
      ASSERT_EQ((match_mask<'^', '|', '+'>(bytes)), (match_mask_plain<'^', '|', '+'>(bytes)))
          << value << " at " << at;
      ASSERT_EQ(match_mask<'~'>(bytes), match_mask_plain<'~'>(bytes)) << value << " at " << at;
    }
  }
  const char sample[MASK_BYTES + 1] = "a^b|c+d~\x83^ \t^|+~";
  EXPECT_EQ((match_mask_plain<'^', '|', '+'>(sample)), 0b0111001000101010u);
}

// Room for any text of up to kLongest bytes at any of kAlignments offsets,
// with the slack behind it.
constexpr std::size_t kLongest = 3 * SLACK;
constexpr std::size_t kAlignments = 64;

using Span = std::size_t (*)(std::string_view);

// A fast span routine against its plain twin: `fill` is a byte the span
// stops at (a "span to") or goes over (a "span of"), and the slack behind a
// text of it is full of `slack`, which must not count either way.
void expect_span_agrees(Span fast, Span plain, char fill, char slack, const char* what) {
  // Hits everywhere, in the slack too, where they must not count; and
  // stretches without any.
  const std::string bytes = "a^ b|\tc+~d\x83\x5E" "efgh" "\0\n\r" "ijklmnopqrstuvwxyz0123456789";
  std::string buffer(kAlignments + kLongest + SLACK, '\0');
  for (std::size_t seed = 0; seed < 6; ++seed) {
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      // seed 0: only hits; 4: one hit in about 40 bytes; 5: runs of
      // separators between words.
      const std::size_t pick = (i * (7 + seed) + i / (3 + seed)) % bytes.size();
      buffer[i] = seed == 0 ? "^ \t+"[i % 4] : seed == 5 ? (i % 11 < 3 + i % 5 ? " \t"[i / 11 % 2] : 'x') : bytes[pick];
    }
    for (std::size_t align = 0; align < kAlignments; ++align) {
      for (std::size_t size = 0; size <= kLongest; ++size) {
        const PaddedText copy = padded(buffer, align, size);
        const std::string_view text = copy.text(align);
        ASSERT_EQ(fast(text), plain(text)) << what << ", pattern " << seed << ", offset " << align
                                           << ", size " << size;
      }
    }
  }
  for (std::size_t size = 0; size <= kLongest; ++size) {
    const PaddedText text(std::string(size, fill) + std::string(SLACK, slack));
    ASSERT_EQ(fast(text.text()), size) << what << size;
  }
}

TEST(ByteChunks, SpanAgreesWithTheByteLoop) {
  expect_span_agrees(span_to_any<' ', '\t'>, span_to_any_plain<' ', '\t'>, 'x', ' ', "to separators");
  expect_span_agrees(span_to_any<'+'>, span_to_any_plain<'+'>, 'x', '+', "to plus");
  expect_span_agrees(span_to_any<'\n'>, span_to_any_plain<'\n'>, 'x', '\n', "to line end");
  expect_span_agrees(span_of_any<' ', '\t'>, span_of_any_plain<' ', '\t'>, '\t', ' ', "of separators");
  expect_span_agrees(span_to_byte<'\n'>, span_to_any_plain<'\n'>, 'x', '\n', "to line end, by byte");
  expect_span_agrees(span_to_byte<'\0'>, span_to_any_plain<'\0'>, 'x', '\0', "to NUL, by byte");
}

TEST(ByteChunks, ByteSpanFindsOneByteAnywhereInABlock) {
  // The line splitter's longest texts, a line's window and a block read
  // behind the bytes carried over, each in an allocation of its own without
  // slack: one byte to find near either end, or none.
  for (const std::size_t size : {MAX_LINE_BYTES + 1, LineReader::READ_BLOCK_SIZE + CARRY_ROOM}) {
    const std::unique_ptr<char[]> bytes(new char[size]);
    std::memset(bytes.get(), 'x', size);
    const std::string_view text(bytes.get(), size);
    ASSERT_EQ(span_to_byte<END_OF_INPUT>(text), size) << size << " bytes, none";
    for (std::size_t at = 0; at < size; at = at == 2 * SLACK ? size - 2 * SLACK : at + 1) {
      bytes[at] = END_OF_INPUT;
      ASSERT_EQ(span_to_byte<END_OF_INPUT>(text), at) << size << " bytes, at " << at;
      bytes[at] = 'x';
    }
  }
}

using Replace = void (*)(char*, std::size_t);

// A fast replacement against its plain twin, at every length and
// alignment; `reach` bytes behind the text may be rewritten, with their own
// values.
void expect_replacement_agrees(Replace fast, std::size_t reach, const char* what) {
  ASSERT_LE(reach, SLACK) << what;
  std::string source(kAlignments + kLongest + SLACK, '\0');
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = "a+b++ +\xAB"[(i * 7 + i / 13) % 8];
  for (std::size_t align = 0; align < kAlignments; ++align) {
    for (std::size_t size = 0; size <= kLongest; ++size) {
      PaddedText fast_copy(source.substr(0, align + size + SLACK));
      std::string plain_copy = source.substr(0, align + size + SLACK);
      fast(fast_copy.data() + align, size);
      replace_bytes_plain<'+', ' '>(plain_copy.data() + align, size);
      ASSERT_EQ(fast_copy.bytes(), plain_copy) << what << ", offset " << align << ", size " << size;
    }
  }
}

TEST(ByteChunks, ReplacementAgreesWithTheByteLoop) {
  expect_replacement_agrees(replace_bytes<'+', ' '>, MASK_BYTES - 1, "chunks");
}

using Copy = char* (*)(char*, const char*, std::size_t);

template <std::size_t kAtOnce>
void expect_copy_agrees(Copy copy = copy_chunked<kAtOnce>) {
  std::string source(kAlignments + kLongest + SLACK, '\0');
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i * 37 + i / 251);
  for (std::size_t from = 0; from < kAlignments; from += 3) {
    for (std::size_t to = 0; to < kAlignments; to += 5) {
      for (std::size_t n = 0; n <= kLongest; ++n) {
        std::string fast(kAlignments + kLongest + SLACK + 1, '.');
        std::string plain = fast;
        const PaddedText padded_source = padded(source, from, n);
        char* const fast_end =
            copy(fast.data() + to, padded_source.text(from).data(), n);
        char* const plain_end = copy_plain(plain.data() + to, source.data() + from, n);
        const auto where = [&] {
          return ::testing::Message() << kAtOnce << " at once, from " << from << " to " << to
                                      << ", " << n << " bytes";
        };
        ASSERT_EQ(fast_end - fast.data(), plain_end - plain.data()) << where();
        ASSERT_EQ(fast.substr(0, to + n), plain.substr(0, to + n)) << where();
        // Nothing is written past the chunk or the copy, whichever is longer.
        const std::size_t written = to + (n > kAtOnce ? n : kAtOnce);
        ASSERT_EQ(fast.substr(written), plain.substr(written)) << where();
      }
    }
  }
}

TEST(ByteChunks, CopyAgreesWithThePlainCopyAtEveryWidth) {
  expect_copy_agrees<MASK_BYTES>();
  expect_copy_agrees<2 * MASK_BYTES>();
  expect_copy_agrees<SLACK>();
}

using Marks = ByteSet<'^', '|', '+'>;
using Drops = ByteSet<'~'>;

// The copy and the places of the noted bytes in it, as offsets.
struct Removed {
  std::string copy;
  std::vector<std::ptrdiff_t> noted_at;
  bool operator==(const Removed&) const = default;
};

Removed remove_into(Removal (*remove)(char*, std::string_view, char**), std::string& out,
                    std::string_view text) {
  std::vector<char*> noted_at(text.size() + 4, out.data());
  const Removal removal = remove(out.data(), text, noted_at.data());
  Removed removed{std::string(out.data(), removal.end), {}};
  for (std::size_t k = 0; k < removal.noted; ++k) {
    removed.noted_at.push_back(noted_at[k] - out.data());
  }
  return removed;
}

using Remove = Removal (*)(char*, std::string_view, char**);

// A fast removal against its plain twin on texts around every mask and
// word edge, dense and sparse in the bytes that go, with more of them in the
// slack.
void expect_removal_agrees(Remove fast, const char* what) {
  const std::string bytes = "^a|b+c~d\x83^efghij\x83~klmnop|qrstuvw+xyz~0123456789ABCDEFGHIJ";
  std::string buffer(kAlignments + kLongest + SLACK, '\0');
  for (std::size_t seed = 0; seed < 6; ++seed) {
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      const std::size_t pick = (i * (5 + 2 * seed) + i / (2 + seed)) % bytes.size();
      buffer[i] = seed == 0 ? "^~|+"[i % 4] : bytes[pick];
    }
    for (std::size_t align = 0; align < kAlignments; align += 7) {
      for (std::size_t size = 0; size <= kLongest; ++size) {
        const PaddedText copy = padded(buffer, align, size);
        const std::string_view text = copy.text(align);
        std::string fast_out(size + SLACK, '.');
        std::string plain_out(size, '.');
        ASSERT_EQ(remove_into(fast, fast_out, text), remove_into(remove_bytes_plain<Marks, Drops>, plain_out, text))
            << what << ", pattern " << seed << ", offset " << align << ", size " << size;
        // What lies past the copy stays within the chunk it moves.
        ASSERT_EQ(fast_out.substr(size + MASK_BYTES), std::string(SLACK - MASK_BYTES, '.'))
            << what << ", pattern " << seed << ", offset " << align << ", size " << size;
      }
    }
  }
}

TEST(ByteChunks, RemovalAgreesWithTheByteLoop) {
  expect_removal_agrees(remove_bytes<Marks, Drops>, "chunks");
}


// Classes of one, two and three values, as a scan may look for: the
// record cut's and a conversion's marks.
using Scanned = ScanClasses<ByteSet<'\n', '\0'>, ByteSet<' ', '\t'>>;
using MarkClasses = ScanClasses<ByteSet<'^', '|', '+'>, ByteSet<'~'>>;

template <class Kernels, class Classes>
void expect_words_agree(Classes classes, const std::string& buffer, const char* what, std::size_t seed) {
  constexpr std::size_t kWords = ScanRing::SCAN_AHEAD;
  for (std::size_t align = 0; align < kAlignments; ++align) {
    for (std::size_t count = 1; count <= kWords; ++count) {
      const PaddedText copy(std::string_view(buffer).substr(align, count * SCAN_BYTES + SLACK - SCAN_BYTES));
      std::uint64_t fast[kWords][Classes::COUNT] = {};
      Kernels::scan_words(classes, copy.bytes().data(), count, fast);
      for (std::size_t w = 0; w < count; ++w) {
        std::uint64_t plain[Classes::COUNT];
        scan_word_plain(classes, copy.bytes().data() + w * SCAN_BYTES, plain);
        for (std::size_t k = 0; k < Classes::COUNT; ++k) {
          ASSERT_EQ(fast[w][k], plain[k]) << what << ", pattern " << seed << ", offset " << align << ", words "
                                          << count << ", word " << w << ", class " << k;
        }
      }
    }
  }
}

// A level's scan of a block against the byte loop's, word by word, at
// every alignment and for every count of words the ring asks for at once,
// and the ring's searches against a plain search at every place.
template <class Kernels>
void expect_scan_agrees(const char* what) {
  const std::string bytes = "a^ b|\tc+~d\x83\x5E" "efgh" "\0\n\r" "ijklmnopqrstuvwxyz0123456789\xFF";
  constexpr std::size_t kWords = ScanRing::SCAN_AHEAD;
  std::string buffer(kAlignments + kWords * SCAN_BYTES, '\0');
  for (std::size_t seed = 0; seed < 4; ++seed) {
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      buffer[i] = seed == 0 ? "\n ^~"[i % 4] : bytes[(i * (7 + seed) + i / (3 + seed)) % bytes.size()];
    }
    expect_words_agree<Kernels>(Scanned{}, buffer, what, seed);
    expect_words_agree<Kernels>(MarkClasses{}, buffer, what, seed);
  }
  // The ring over a long block: every search from every place to every
  // end a line may have, as a byte loop finds it.
  const std::size_t size = 3 * ScanRing::RING_WORDS * SCAN_BYTES + 17;
  std::string block(size + SLACK, '\n');
  for (std::size_t i = 0; i < size; ++i) block[i] = bytes[(i * 13 + i / 29) % bytes.size()];
  ScanRing ring;
  ring.reset(block.data(), size);
  for (std::size_t from = 0; from < size; ++from) {
    const std::size_t to = std::min(size, from + MAX_LINE_BYTES + 1);
    const std::size_t stop = ring.find<Scanned, Kernels>(0, from, to);
    std::size_t expected = from;
    while (expected < to && block[expected] != '\n' && block[expected] != '\0') ++expected;
    ASSERT_EQ(stop, expected) << what << ", stop from " << from;
    for (const std::size_t end : {from + 1, from + 40, to}) {
      if (end > to) continue;
      ring.find<Scanned, Kernels>(0, end - 1, end);
      std::size_t separator = from, other = from;
      while (separator < end && block[separator] != ' ' && block[separator] != '\t') ++separator;
      while (other < end && (block[other] == ' ' || block[other] == '\t')) ++other;
      ASSERT_EQ(ring.find_scanned(1, from, end), separator) << what << ", separator from " << from << " to " << end;
      ASSERT_EQ(ring.find_scanned<true>(1, from, end), other) << what << ", other from " << from << " to " << end;
    }
    std::uint64_t separators = 0;
    for (std::size_t i = 0; i < 64 && from + i < to; ++i) {
      separators |= std::uint64_t{block[from + i] == ' ' || block[from + i] == '\t'} << i;
    }
    const std::uint64_t inside = to - from >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (to - from)) - 1;
    ASSERT_EQ(ring.bits(1, from) & inside, separators) << what << ", separators from " << from;
  }
}

TEST(BlockScan, AgreesWithTheByteLoop) { expect_scan_agrees<ChunkKernels>("chunks"); }

#ifdef CONVERTER_WIDE_CHUNKS
// The AVX2 forms against the same twins, where this processor has them;
// the conversions' tests run both levels.
class WideChunks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (best_kernel_level() != KernelLevel::kWide) GTEST_SKIP() << "no AVX2, BMI1 or POPCNT here";
  }
};

TEST_F(WideChunks, SpanAgreesWithTheByteLoop) {
  expect_span_agrees(wide::span_to_any<' ', '\t'>, span_to_any_plain<' ', '\t'>, 'x', ' ', "to separators");
  expect_span_agrees(wide::span_to_any<'+'>, span_to_any_plain<'+'>, 'x', '+', "to plus");
  expect_span_agrees(wide::span_of_any<' ', '\t'>, span_of_any_plain<' ', '\t'>, '\t', ' ', "of separators");
}

TEST_F(WideChunks, CopyAgreesWithThePlainCopyAtEveryWidth) {
  expect_copy_agrees<32>(wide::copy_chunked<32>);
  expect_copy_agrees<SLACK>(wide::copy_chunked<SLACK>);
}

TEST_F(WideChunks, ReplacementAgreesWithTheByteLoop) {
  expect_replacement_agrees(wide::replace_bytes<'+', ' '>, 31, "wide");
}

TEST_F(WideChunks, RemovalAgreesWithTheByteLoop) {
  expect_removal_agrees(wide::remove_bytes<Marks, Drops>, "wide");
}

TEST_F(WideChunks, ScanAgreesWithTheByteLoop) { expect_scan_agrees<WideKernels>("wide"); }

TEST_F(WideChunks, KeepingAgreesWithTheByteLoop) {
  // Every single byte kept or left, and masks of every density.
  std::string bytes(32 + SLACK, '\0');
  for (std::size_t i = 0; i < 32; ++i) bytes[i] = static_cast<char>('a' + i);
  std::vector<std::uint32_t> masks = {0, ~std::uint32_t{0}, 0xFFFF, 0xFFFF0000};
  for (unsigned bit = 0; bit < 32; ++bit) {
    masks.push_back(std::uint32_t{1} << bit);
    masks.push_back(~(std::uint32_t{1} << bit));
  }
  for (std::uint32_t seed = 1; seed < 2000; ++seed) masks.push_back(seed * 2654435761u ^ (seed << 7));
  for (const std::uint32_t kept : masks) {
    std::string fast(32 + SLACK, '.'), plain(32, '.');
    const char* const fast_end = wide::keep_bytes(fast.data(), bytes.data(), kept);
    const char* const plain_end = keep_bytes_plain(plain.data(), bytes.data(), kept);
    ASSERT_EQ(std::string_view(fast.data(), static_cast<std::size_t>(fast_end - fast.data())),
              std::string_view(plain.data(), static_cast<std::size_t>(plain_end - plain.data())))
        << "mask " << kept;
  }
}

TEST_F(WideChunks, RemovalPointsFourPlacesIntoTheCopy) {
  // A short text's first four places past the noted bytes point at the
  // copy's end, which lets the codes be written four at a time.
  const std::string bytes = "ab^c|d~~e+fghijklmnopqrstuvwxyz^^";
  for (std::size_t size = 0; size < 32; ++size) {
    for (std::size_t from = 0; from + size <= bytes.size(); from += 3) {
      const PaddedText copy(bytes.substr(from, size) + std::string(SLACK, '^'));
      std::string out(size + SLACK, '.');
      std::vector<char*> noted_at(size + 4, nullptr);
      const Removal removal = wide::remove_bytes<Marks, Drops>(out.data(), copy.text(), noted_at.data());
      for (std::size_t k = removal.noted; k < 4; ++k) {
        ASSERT_EQ(noted_at[k], removal.end) << "size " << size << ", from " << from << ", place " << k;
      }
    }
  }
}
#endif  // CONVERTER_WIDE_CHUNKS

}  // namespace
}  // namespace converter
